#pragma once

#include <QObject>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickWebEngineProfile;
Q_MOC_INCLUDE(<QtWebEngineQuick/qquickwebengineprofile.h>)

// Answers korvel-reader: requests from the reader sites (ReaderSite): GET and HEAD only,
// a file of the site or nothing.
class ReaderSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

// Lets the reader pages load nothing but their own site, blob: and data: URLs: no remote
// and no local file, whatever a page or a book names.
class ReaderRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

// The web profile of the reader pages, one per QML engine: off the record (nothing kept on
// disk), kept apart from other web views, with the korvel-reader: handler and the filter.
class ReaderProfile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)

public:
    explicit ReaderProfile(QObject *parent = nullptr);
    QQuickWebEngineProfile *profile() const { return m_profile; }

    static ReaderProfile *create(QQmlEngine *, QJSEngine *) { return new ReaderProfile; }

private:
    QQuickWebEngineProfile *m_profile;
    ReaderSchemeHandler *m_handler;
    ReaderRequestFilter *m_filter;
};
