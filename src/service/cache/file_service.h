#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>

class HttpClient;
class QIODevice;

using RequestHeaders = QList<std::pair<QString, QString>>;

// A download that did not deliver the whole object: an error answer (status set, with
// S3's code and message when it sent them), a transport failure, or a body cut short.
class FileDownloadError : public std::runtime_error
{
public:
    explicit FileDownloadError(const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_status(status)
    {
    }
    int status() const { return m_status; }

    // The bucket could not be reached at all (no network, or no credentials for want of one).
    static FileDownloadError unreachable(const QString &message)
    {
        FileDownloadError error(message);
        error.m_unreachable = true;
        return error;
    }
    bool isUnreachable() const { return m_unreachable; }

private:
    int m_status;
    bool m_unreachable = false;
};

// A download given up on purpose: its object was removed, or the session that asked for it
// ended. Nothing went wrong; whoever waited simply gets no file.
class DownloadWithdrawn : public FileDownloadError
{
public:
    DownloadWithdrawn() : FileDownloadError(QStringLiteral("the object was removed while it was downloading")) {}
};

// A download that could not reach the bucket (no network, no credentials for want of one)
// of an object this computer keeps no copy of.
class NotOnThisComputer : public FileDownloadError
{
public:
    NotOnThisComputer()
        : FileDownloadError(
              QStringLiteral("This item isn't on this computer yet. Connect to the internet to open it."))
    {
    }
};

// What arrived with a complete download.
struct FileResponse
{
    int status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    qint64 bytes = 0;
    QByteArray header(const QByteArray &name) const;
};

// The cache's download step: a GET whose body is written into `sink` as it arrives.
class FileService
{
public:
    virtual ~FileService() = default;
    // Throws FileDownloadError unless the whole body arrived with a 2xx status.
    virtual QCoro::Task<FileResponse> get(QString url, RequestHeaders headers, QIODevice *sink) = 0;
};

// The plain HTTP download step over this thread's network access manager.
class HttpFileService : public FileService
{
public:
    explicit HttpFileService(std::shared_ptr<HttpClient> http, int transferTimeoutMs = 60000);
    QCoro::Task<FileResponse> get(QString url, RequestHeaders headers, QIODevice *sink) override;

private:
    std::shared_ptr<HttpClient> m_http;
    int m_transferTimeoutMs;
};
