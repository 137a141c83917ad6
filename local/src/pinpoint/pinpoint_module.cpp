/*
 * Registers one POST route and answers it from start to finish. A request passes the signature
 * check, the application id check and the body check in that order, then gets a result for each
 * endpoint and event, is written to the event log and only then answered 202. Each refusal returns
 * at once with an error body, and nothing is logged for it. install must run before the first
 * request, since putEvents uses the verifier and the log without testing for null.
 */
#include "pinpoint_module.h"

#include "deployment_config.h"
#include "http_router.h"
#include "pinpoint_event_log.h"
#include "random_text.h"
#include "sigv4_verifier.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace {

const QString kRegion = QStringLiteral("us-east-1");
const QString kService = QStringLiteral("mobiletargeting");

// Pinpoint's error answer: the code in x-amzn-ErrorType, {"Message", "RequestID"} as body.
void writeError(httplib::Response &res, int status, const QString &code, const QString &message)
{
    // One id serves both the header and the body, so a client can quote either of them.
    const QString requestId = RandomText::uuid();
    res.status = status;
    res.set_header("x-amzn-ErrorType", code.toStdString());
    res.set_header("x-amzn-RequestId", requestId.toStdString());
    HttpRouter::writeJson(res, {{QStringLiteral("Message"), message}, {QStringLiteral("RequestID"), requestId}});
}

// How the JSON services word a refused signature.
void writeSignatureError(httplib::Response &res, const SigV4Failure &failure, const QDateTime &now)
{
    using Kind = SigV4Failure::Kind;
    const QString invalidSignature = QStringLiteral("InvalidSignatureException");
    switch (failure.kind) {
    case Kind::Missing:
        return writeError(res, 403, QStringLiteral("MissingAuthenticationTokenException"),
                          QStringLiteral("Missing Authentication Token"));
    case Kind::Malformed:
        return writeError(res, 400, QStringLiteral("IncompleteSignatureException"), failure.message);
    case Kind::UnknownKey:
    case Kind::InvalidToken:
        return writeError(res, 403, QStringLiteral("UnrecognizedClientException"),
                          QStringLiteral("The security token included in the request is invalid."));
    case Kind::ExpiredToken:
        return writeError(res, 403, QStringLiteral("ExpiredTokenException"),
                          QStringLiteral("The security token included in the request is expired"));
    case Kind::Skewed: {
        const QString stamp = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
        const QString nowText = now.toUTC().toString(stamp);
        // Both texts are fixed-width UTC stamps with the largest unit first, so comparing them as
        // strings compares the times. This holds only while requestTime has the format of stamp.
        const bool late = failure.requestTime < nowText;
        // The limit is the edge of the window on the request's side. At 20240101T120000Z, a
        // request stamped 20240101T113000Z is late and the limit reads 20240101T114500Z; one
        // stamped 20240101T123000Z is early and the limit reads 20240101T121500Z.
        const QString limit = now.toUTC().addSecs(late ? -15 * 60 : 15 * 60).toString(stamp);
        return writeError(res, 403, invalidSignature,
                          late ? QStringLiteral("Signature expired: %1 is now earlier than %2 (%3 - 15 min.)")
                                     .arg(failure.requestTime, limit, nowText)
                               : QStringLiteral("Signature not yet current: %1 is still later than %2 (%3 + 15 min.)")
                                     .arg(failure.requestTime, limit, nowText));
    }
    case Kind::WrongScope:
        // The verifier reports every scope failure as one kind, so the wording of its message
        // picks the answer: a message that contains "region" is replaced by the fixed text, and
        // others pass through unchanged. Rewording the verifier's messages can therefore change
        // this answer.
        return writeError(res, 403, invalidSignature,
                          failure.message.contains(QLatin1String("region"))
                              ? QStringLiteral("Credential should be scoped to a valid region. ")
                              : failure.message);
    default:
        return writeError(res, 403, invalidSignature,
                          QStringLiteral("The request signature we calculated does not match the signature you "
                                         "provided. Check your AWS Secret Access Key and signing method. Consult "
                                         "the service documentation for details."));
    }
}

} // namespace

// The constructor and destructor are defined here because the header only forward-declares
// SigV4Verifier and PinpointEventLog, and unique_ptr needs the complete types to delete them.
PinpointModule::PinpointModule() = default;
PinpointModule::~PinpointModule() = default;

void PinpointModule::install(LocalContext &context)
{
    m_applicationId = context.config.pinpointAppId;
    m_verifier = std::make_unique<SigV4Verifier>(context.credentials, kRegion, kService, false);
    m_log = std::make_unique<PinpointEventLog>(QDir(context.dataDir).filePath(QStringLiteral("pinpoint-events.jsonl")));
    // The route captures this, so the module must live as long as the server can still call it.
    context.mainRoutes.post(R"(/v1/apps/([^/]+)/events)",
                            [this](const httplib::Request &req, httplib::Response &res) { putEvents(req, res); });
}

void PinpointModule::putEvents(const httplib::Request &req, httplib::Response &res) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const SigV4Input input = SigV4Input::fromHttp(req, QString::fromLatin1(SigV4Input::wirePath(req)));
    const SigV4Result verified = m_verifier->verify(input, now);
    if (!verified.ok())
        return writeSignatureError(res, verified.failure, now);

    const QString applicationId = QString::fromStdString(req.matches[1].str());
    // Compared only after the signature has passed, so an unsigned caller gets the signature error
    // whether or not the id exists.
    if (applicationId != m_applicationId)
        return writeError(res, 404, QStringLiteral("NotFoundException"),
                          QStringLiteral("Resource not found"));

    const QByteArray body = QByteArray::fromStdString(req.body);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // For a failed parse or a top-level array this is just an empty object, so it can be read
    // before the checks below refuse the request.
    const QJsonObject request = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        !request.value(QStringLiteral("BatchItem")).isObject())
        return writeError(res, 400, QStringLiteral("BadRequestException"),
                          QStringLiteral("The request body must be a JSON object with a BatchItem object."));

    const QJsonObject accepted{{QStringLiteral("StatusCode"), 202}, {QStringLiteral("Message"), QStringLiteral("Accepted")}};
    QJsonObject results;
    const QJsonObject batch = request.value(QStringLiteral("BatchItem")).toObject();
    // A BatchItem of {"e1": {"Events": {"a": {}, "b": {}}}} gives Results with "e1" holding an
    // accepted EndpointItemResponse and an EventsItemResponse with accepted entries for "a" and
    // "b".
    for (auto endpoint = batch.begin(); endpoint != batch.end(); ++endpoint) {
        QJsonObject events;
        // toObject gives an empty object for a missing or wrongly typed value, so an endpoint
        // without Events is still accepted, with an empty EventsItemResponse.
        const QJsonObject sent = endpoint.value().toObject().value(QStringLiteral("Events")).toObject();
        for (auto event = sent.begin(); event != sent.end(); ++event)
            events.insert(event.key(), accepted);
        results.insert(endpoint.key(), QJsonObject{{QStringLiteral("EndpointItemResponse"), accepted},
                                                   {QStringLiteral("EventsItemResponse"), events}});
    }
    // Recording comes before the 202, so a client is not told "Accepted" when the append failed.
    // compact needs valid JSON, which the parse above has established. It gets the raw body rather
    // than the parsed document, because writing a QJsonObject out again would sort the members and
    // could reword numbers.
    if (!m_log->append(PinpointEventLog::compact(body)))
        return writeError(res, 500, QStringLiteral("InternalServerErrorException"),
                          QStringLiteral("The events could not be recorded."));
    res.status = 202;
    res.set_header("x-amzn-RequestId", RandomText::uuid().toStdString());
    HttpRouter::writeJson(res, {{QStringLiteral("Results"), results}});
}
