#pragma once

#include "range_fetcher.h"
#include "utils/s3.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;

// The signed GET headers of the object at the moment they are asked for, or nothing
// without a signed-in user's complete credentials (BookService::downloadFileHeaders).
using SignedHeadersSource = std::function<QCoro::Task<std::optional<S3Utils::Headers>>()>;

// Range GETs of one bucket object, each signed afresh from the credentials current at
// that moment, so a stream keeps working past the 15 minutes S3 allows a signature and
// past the hour the identity-pool credentials last. Without credentials the request goes
// out unsigned and the bucket's refusal is the answer. Header values are never logged.
// A server that ignores Range answers with the whole object: that answer is kept once,
// in a private temporary file, and every later range is read from it without a request.
class SignedS3Fetcher : public RangeFetcher
{
public:
    SignedS3Fetcher(QUrl url, SignedHeadersSource headers, std::shared_ptr<HttpClient> http);

    QCoro::Task<RangeAnswer> fetch(qint64 offset, qint64 length) override;

private:
    struct WholeObject;

    QUrl m_url;
    SignedHeadersSource m_headers;
    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<std::shared_ptr<WholeObject>> m_whole; // set once a whole answer is kept
};
