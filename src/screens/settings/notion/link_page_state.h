#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "service/notion_service.h"

// The Notion link page: shows Notion's authorisation page, catches the redirect back to
// the product's site, exchanges the code and asks the view to close. Leaving the page
// earlier stores nothing; an answer that arrives after it closed is not shown. Each page
// is one attempt with a random state: only a redirect that brings that state back is
// exchanged (any other page that sends the view to the redirect with a code of its own
// links nothing). Pages of other sites open in the system's browser, not in the view.
class LinkPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NotionService *notionService READ notionService WRITE setNotionService NOTIFY notionServiceChanged)
    Q_PROPERTY(QUrl authorizationUrl READ authorizationUrl NOTIFY notionServiceChanged)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)
    Q_PROPERTY(bool linking READ isLinking NOTIFY linkingChanged)

public:
    explicit LinkPageState(QObject *parent = nullptr);

    NotionService *notionService() const { return m_notion; }
    void setNotionService(NotionService *service);
    QUrl authorizationUrl() const;
    QString userAgent() const;
    bool isLinking() const { return m_linking; }

    // Every URL the web view moves to. Only the redirect with this attempt's state starts
    // the exchange, once; a redirect with another state (or none) fails the attempt.
    Q_INVOKABLE void handleUrl(const QUrl &url);
    // Whether the view may go to the URL (a navigation or a pop-up); when not, the URL
    // is opened in the system's browser instead.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url);
    // A page of the flow did not load; the page stays so that the user can retry or leave.
    Q_INVOKABLE void loadFailed(const QString &description);

    QCoro::Task<> exchange(QString code);

signals:
    void notionServiceChanged();
    void linkingChanged();
    void closeRequested();

private:
    void fail(const QString &why);

    QPointer<NotionService> m_notion;
    QString m_state = NotionOAuthClient::newState();
    bool m_linking = false;
};
