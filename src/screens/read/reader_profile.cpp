/*
 * Confines the reader pages to one off-the-record web profile: the filter blocks requests by
 * scheme, and the handler answers those for the reader scheme by letting ReaderSite map the URL to
 * a file, which is sent back with its content type.
 */
#include "reader_profile.h"

#include "reader_site.h"

#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

void ReaderSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QByteArray method = job->requestMethod();
    if (method != "GET" && method != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto resource = ReaderSite::resolve(job->requestUrl());
    if (!resource) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *file = new QFile(resource->path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads from the file after this function has returned, so the file is tied to the end
    // of the job rather than deleted here.
    connect(job, &QObject::destroyed, file, &QObject::deleteLater);
    job->reply(resource->contentType, file);
}

void ReaderRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String(ReaderScheme::kName) && scheme != QLatin1String("blob")
        && scheme != QLatin1String("data"))
        info.block(true);
}

ReaderProfile::ReaderProfile(QObject *parent)
    : QObject(parent), m_profile(new QQuickWebEngineProfile(this)), m_handler(new ReaderSchemeHandler(this)),
      m_filter(new ReaderRequestFilter(this))
{
    m_profile->setOffTheRecord(true);
    // The profile takes no ownership of the filter or the handler; both are children of this
    // object.
    m_profile->setUrlRequestInterceptor(m_filter);
    m_profile->installUrlSchemeHandler(ReaderScheme::kName, m_handler);
}
