#pragma once

#include "local_module.h"

#include <QString>

#include <memory>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class PinpointEventLog;
class SigV4Verifier;

// Amazon Pinpoint's PutEvents at pinpointUrl: POST /v1/apps/{application id}/events,
// SigV4 (region us-east-1, service mobiletargeting) with the identity pool's guest or user
// credentials. Every accepted body is answered 202 with an "Accepted" result for each
// endpoint and event, and appended as one compact line to DIR/pinpoint-events.jsonl.
class PinpointModule : public LocalModule
{
public:
    PinpointModule();
    ~PinpointModule() override;

    void install(LocalContext &context) override;

private:
    void putEvents(const httplib::Request &req, httplib::Response &res) const;

    QString m_applicationId;
    std::unique_ptr<SigV4Verifier> m_verifier;
    std::unique_ptr<PinpointEventLog> m_log;
};
