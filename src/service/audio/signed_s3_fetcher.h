#pragma once

#include "range_fetcher.h"
#include "service/identity_sources.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class HttpClient;

// Range GETs of one bucket object, each signed afresh (SigV4, at the clock's time) with the
// signed-in user's credentials current at that moment, so a stream keeps working past the 15 minutes S3 allows a signature and
// past the hour the identity-pool credentials last. Without credentials the request goes
// out unsigned and the bucket's refusal is the answer. Header values are never logged.
// A server that ignores Range answers with the whole object: that answer is kept once,
// in a private temporary file, and every later range is read from it without a request.
class SignedS3Fetcher : public RangeFetcher
{
public:
    SignedS3Fetcher(QUrl url, CredentialsSource credentials, std::shared_ptr<Clock> clock,
                    std::shared_ptr<HttpClient> http);

    QCoro::Task<RangeAnswer> fetch(qint64 offset, qint64 length) override;

private:
    struct WholeObject;

    QUrl m_url;
    CredentialsSource m_credentials;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<std::shared_ptr<WholeObject>> m_whole; // set once a whole answer is kept
};
