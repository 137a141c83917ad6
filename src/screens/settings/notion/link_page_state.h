#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "service/notion_service.h"

// The Notion link page: shows Notion's authorisation page, catches the redirect back to
// the product's site, exchanges the code and asks the view to close. Leaving the page
// earlier stores nothing; an answer that arrives after it closed is not shown.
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

    // Every URL the web view moves to. Only the redirect starts the exchange, once.
    Q_INVOKABLE void handleUrl(const QUrl &url);
    // A page of the flow did not load; the page stays so that the user can retry or leave.
    Q_INVOKABLE void loadFailed(const QString &description);

    QCoro::Task<> exchange(QString code);

signals:
    void notionServiceChanged();
    void linkingChanged();
    void closeRequested();

private:
    QPointer<NotionService> m_notion;
    bool m_linking = false;
};
