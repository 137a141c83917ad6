#pragma once

#include "file_service.h"
#include "service/identity_sources.h"

#include <optional>

class Clock;

// The cache's download step for the library bucket: signs every GET afresh with the
// signed-in user's credentials at the moment it is made.
class S3FileService : public HttpFileService
{
public:
    S3FileService(CredentialsSource credentials, std::shared_ptr<HttpClient> http, std::shared_ptr<Clock> clock,
                  int transferTimeoutMs = 60000);

    // Fails with "Failed to generate s3 headers" when there are no usable credentials.
    QCoro::Task<FileResponse> get(QString url, RequestHeaders headers, QIODevice *sink) override;

    // The four signed headers for a GET of `path` on `host`, or nothing without complete
    // credentials.
    QCoro::Task<std::optional<RequestHeaders>> s3FileHeaders(QString host, QString path);

private:
    CredentialsSource m_credentials;
    std::shared_ptr<Clock> m_clock;
};
