// Reads a JSON table of signing cases on stdin and prints what Korvel's signer makes of each,
// so that an independent signer can be compared with it.
//
// Input:  {"cases": [{"kind": "s3get" | "request" | "policy", ...}, ...]}; an "s3get" case
// may name another bodiless "method" (HEAD).
// Output: {"results": [...]}, one result per case, in order.
#include "signing/post_policy.h"
#include "signing/sigv4.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <cstdio>

namespace {

// A missing field becomes an empty string, and a case without credentials gets empty ones
// throughout; nothing is reported here.
AwsCredentials credentialsOf(const QJsonObject &c)
{
    const QJsonObject o = c.value("credentials").toObject();
    return {o.value("accessKeyId").toString(), o.value("secretAccessKey").toString(),
            o.value("sessionToken").toString(), o.value("identityId").toString(), 0};
}

// Reads times such as "2026-01-02T03:04:05.678Z". Text that does not parse gives an invalid
// QDateTime, which goes on to the signer unchecked.
QDateTime timeOf(const QJsonObject &c)
{
    return QDateTime::fromString(c.value("time").toString(), Qt::ISODateWithMs);
}

// Each header becomes a two-element array and not an object member, because a JSON object would
// lose the order of the list and any repeated names.
QJsonArray pairs(const QList<std::pair<QString, QString>> &list)
{
    QJsonArray out;
    for (const auto &[name, value] : list)
        out.append(QJsonArray{name, value});
    return out;
}

QJsonObject objectGet(const QJsonObject &c)
{
    // The encoded path is both signed and printed, so a difference in key encoding can be told
    // from one in the signing itself.
    const QString path = SigV4::s3KeyPath(c.value("key").toString());
    // A case may leave out the method and the region; GET and eu-west-2 then apply.
    const auto headers = SigV4::s3ObjectHeaders(c.value("method").toString("GET").toLatin1(), c.value("host").toString(),
                                                path, credentialsOf(c), timeOf(c), c.value("region").toString("eu-west-2"));
    return {{"path", path}, {"headers", pairs(headers)}};
}

QJsonObject signedRequest(const QJsonObject &c)
{
    QNetworkRequest request{QUrl(c.value("url").toString())};
    for (const QJsonValue &header : c.value("headers").toArray()) {
        const QJsonArray pair = header.toArray();
        // A name given twice keeps only its last value, since setRawHeader() replaces the earlier
        // one.
        request.setRawHeader(pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8());
    }
    const QString authorization =
        SigV4::sign(request, c.value("method").toString().toLatin1(), c.value("body").toString().toUtf8(),
                    credentialsOf(c), c.value("region").toString(), c.value("service").toString(), timeOf(c),
                    c.value("s3").toBool());
    // The headers are read back after sign() has run, so the list shows the request as it stands
    // then and not just the case's own headers.
    QList<std::pair<QString, QString>> headers;
    for (const QByteArray &name : request.rawHeaderList())
        headers.append({QString::fromUtf8(name), QString::fromUtf8(request.rawHeader(name))});
    return {{"authorization", authorization},
            {"headers", pairs(headers)},
            {"url", request.url().toString(QUrl::FullyEncoded)}};
}

QJsonObject policy(const QJsonObject &c)
{
    const AwsCredentials credentials = credentialsOf(c);
    // The access key id and the session token go into the policy, while the secret key is used
    // only for the signature below. A size that is missing or not a whole number counts as 0.
    const Policy policy = Policy::fromS3PresignedPost(c.value("key").toString(), credentials.accessKeyId,
                                                      c.value("size").toInteger(), credentials.sessionToken,
                                                      c.value("contentType").toString(), timeOf(c));
    // The text, its base64 form and the signature are printed separately, so that a mismatch can
    // be traced to the first step that differs.
    return {{"text", policy.toString()},
            {"base64", QString::fromLatin1(policy.encode())},
            {"signature", policy.signature(credentials.secretAccessKey)},
            {"expiration", policy.expiration},
            {"date", policy.date},
            {"credential", policy.credential}};
}

} // namespace

// Exit code 2 means that stdin could not be opened, the JSON did not parse or a case had an
// unknown kind. The results are written in one piece after the last case, so stdout stays empty in
// those events.
int main()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "bad input: %s\n", qPrintable(error.errorString()));
        return 2;
    }

    QJsonArray results;
    // Input without a "cases" array runs the loop zero times and prints an empty result list with
    // exit code 0.
    for (const QJsonValue &value : document.object().value("cases").toArray()) {
        const QJsonObject c = value.toObject();
        const QString kind = c.value("kind").toString();
        if (kind == QLatin1String("s3get"))
            results.append(objectGet(c));
        else if (kind == QLatin1String("request"))
            results.append(signedRequest(c));
        else if (kind == QLatin1String("policy"))
            results.append(policy(c));
        else {
            // An unknown kind stops the run instead of being skipped, because results are matched
            // to cases by position and a gap would shift all later ones.
            std::fprintf(stderr, "unknown case kind: %s\n", qPrintable(kind));
            return 2;
        }
    }
    const QByteArray out = QJsonDocument(QJsonObject{{"results", results}}).toJson();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
