/*
 * Gets identity pool credentials, signs bucket requests with them and returns each answer as a
 * plain HttpResult. Reads are signed in headers by signedGet or in the query by presignedUrl;
 * uploads carry a signed policy as form fields. All of them end in TestHttp::send, which runs a
 * local event loop until the reply is finished or time is up. The client keeps only a reference to
 * its LocalDeployment, which must outlive it. Signed path, wire path and form fields can be varied
 * apart from each other, so a test can send a request that differs from what was signed.
 */
#include "bucket_test_client.h"

#include "cognito_test_client.h"
#include "local_deployment.h"

#include <signing/aws_crypto.h>

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

QByteArray HttpResult::header(const QByteArray &lowerName) const
{
    // Only the received name is lower-cased, so asking for "ETag" finds nothing while "etag" does.
    // The first match wins, and a missing header gives an empty value.
    for (const auto &[name, value] : headers) {
        if (name.toLower() == lowerName)
            return value;
    }
    return {};
}

QString HttpResult::xmlElement(const QString &name) const
{
    // The lazy group stops at the first closing tag, and [\s\S] lets the text span lines. An
    // opening tag with attributes does not match; without a match the result is empty. The name
    // goes into the pattern unescaped.
    const QRegularExpression element(QStringLiteral("<%1>([\\s\\S]*?)</%1>").arg(name));
    QString text = element.match(QString::fromUtf8(body)).captured(1);
    // &amp; has to be decoded last: "&amp;lt;" then gives the literal text "&lt;", where decoding
    // it first would go on to "<".
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#13;"), QStringLiteral("\r"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

QString HttpResult::describe() const
{
    // The two texts go into one arg call, so a "%1" inside the body is not taken for a
    // placeholder.
    return QStringLiteral("HTTP %1 %2 %3").arg(status).arg(QString::fromUtf8(body.left(600)), transportError);
}

HttpResult TestHttp::send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body)
{
    // A redirect comes back as the answer itself, so its status and headers can be checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = verb == "HEAD" ? m_network.head(request)
                                          : m_network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    // The loop is the timer's context object: when send returns early, the pending shot goes away
    // with it.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, no signal is left to end the loop and it would wait for
    // the timer.
    if (!reply->isFinished())
        loop.exec();
    HttpResult out;
    if (!reply->isFinished()) {
        reply->abort();
        out.transportError = QStringLiteral("timed out");
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // No status line arrived: the missing attribute converts to 0. Status 0 is thus the mark of a
    // transport failure, and the reason joins any text set by the timeout.
    if (out.status == 0)
        out.transportError += reply->errorString();
    reply->deleteLater();
    return out;
}

namespace {

// Takes two steps, GetId and then GetCredentialsForIdentity for the id it gave, with the same
// logins in both. Empty logins ask for a guest, and the Logins member is then left out altogether.
// On failure error is written, so it must not be null; it describes the earlier step that failed.
std::optional<TestIdentity> credentialsFor(CognitoTestClient &client, const QJsonObject &logins, QString *error)
{
    QJsonObject getId{{QStringLiteral("IdentityPoolId"), client.identityPoolId()}};
    if (!logins.isEmpty())
        getId.insert(QStringLiteral("Logins"), logins);
    const AwsReply id = client.identity(QStringLiteral("GetId"), getId);
    QJsonObject request{{QStringLiteral("IdentityId"), id.body.value(QStringLiteral("IdentityId"))}};
    if (!logins.isEmpty())
        request.insert(QStringLiteral("Logins"), logins);
    const AwsReply reply = client.identity(QStringLiteral("GetCredentialsForIdentity"), request);
    if (!id.ok() || !reply.ok()) {
        *error = id.ok() ? reply.describe() : id.describe();
        return std::nullopt;
    }
    const QJsonObject c = reply.body.value(QStringLiteral("Credentials")).toObject();
    TestIdentity identity;
    identity.credentials.accessKeyId = c.value(QStringLiteral("AccessKeyId")).toString();
    identity.credentials.secretAccessKey = c.value(QStringLiteral("SecretKey")).toString();
    identity.credentials.sessionToken = c.value(QStringLiteral("SessionToken")).toString();
    identity.credentials.identityId = reply.body.value(QStringLiteral("IdentityId")).toString();
    // Expiration is in seconds and may have a fraction; multiplying before the cast keeps it:
    // 1700000000.5 becomes 1700000000500.
    identity.credentials.expirationMillis = qint64(c.value(QStringLiteral("Expiration")).toDouble() * 1000);
    return identity;
}

} // namespace

std::optional<TestIdentity> newUserIdentity(CognitoTestClient &client, const QString &email, QString *error)
{
    bool ok = false;
    const SessionTokens tokens = client.newUser(email, QStringLiteral("Corr3ctHorse"), &ok);
    if (!ok) {
        *error = QStringLiteral("cannot make the user ") + email;
        return std::nullopt;
    }
    // The login maps the provider's name to the user's ID token, which ties the identity to that
    // user.
    auto identity = credentialsFor(client, {{client.loginProvider(), tokens.idToken}}, error);
    // The sub is read from the ID token's claims, as the credentials reply is not asked for it.
    if (identity)
        identity->sub = jwtClaims(tokens.idToken).value(QStringLiteral("sub")).toString();
    return identity;
}

std::optional<TestIdentity> guestIdentity(CognitoTestClient &client, QString *error)
{
    return credentialsFor(client, {}, error);
}

// The encoded policy and its signature come from the same Policy here. A later set or remove
// changes the fields without signing again.
UploadForm UploadForm::forPolicy(const Policy &policy, const QString &secret, const QByteArray &content,
                                 const QString &fileName)
{
    UploadForm form;
    form.fields = {{"key", policy.key.toUtf8()},
                   {"X-Amz-Credential", policy.credential.toUtf8()},
                   {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
                   {"X-Amz-Date", policy.date.toUtf8()},
                   {"Policy", policy.encode()},
                   {"X-Amz-Signature", policy.signature(secret).toLatin1()},
                   {"x-amz-security-token", policy.securityToken.toUtf8()},
                   {"Content-Type", policy.contentType.toUtf8()}};
    form.content = content;
    form.fileName = fileName;
    return form;
}

void UploadForm::set(const QByteArray &name, const QByteArray &value)
{
    // Replacing in place keeps the field's position in the form; only a new name goes to the end.
    for (auto &field : fields) {
        if (field.first == name) {
            field.second = value;
            return;
        }
    }
    fields.append({name, value});
}

void UploadForm::remove(const QByteArray &name)
{
    fields.removeIf([&](const auto &field) { return field.first == name; });
}

// Writes the fields in list order, each after its own boundary line. A null fileName leaves out
// the head of the file part, whereas an empty one still writes it with filename="".
QByteArray UploadForm::bodyBeforeContent() const
{
    QByteArray body;
    for (const auto &[name, value] : fields)
        body += "--" + boundary() + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
                "\r\n";
    if (!fileName.isNull())
        body += "--" + boundary() + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                fileName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    return body;
}

QByteArray UploadForm::bodyAfterContent()
{
    // The leading line break belongs to the boundary, not to the file, so the content's own bytes
    // stay as they are.
    return "\r\n--" + boundary() + "--\r\n";
}

BucketTestClient::BucketTestClient(const LocalDeployment &local) : m_local(local) {}

QString BucketTestClient::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_local.bucketPort());
}

QUrl BucketTestClient::url(const QByteArray &wirePath) const
{
    // wirePath must begin with a slash, as it directly follows the port.
    return QUrl::fromEncoded("http://" + host().toLatin1() + wirePath, QUrl::StrictMode);
}

HttpResult BucketTestClient::signedGet(const QByteArray &wirePath, const QString &signedPath,
                                       const AwsCredentials &credentials,
                                       const QList<std::pair<QByteArray, QByteArray>> &extraHeaders,
                                       const QDateTime &signedAt, const QByteArray &verb)
{
    QNetworkRequest request(url(wirePath));
    for (const auto &[name, value] : SigV4::s3GetHeaders(host(), signedPath, credentials, signedAt))
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    // These are set after signing and are not covered by the signature. One with the name of a
    // signed header replaces its value.
    for (const auto &[name, value] : extraHeaders)
        request.setRawHeader(name, value);
    return m_http.send(request, verb);
}

HttpResult BucketTestClient::get(const QString &key, const AwsCredentials &credentials,
                                 const QList<std::pair<QByteArray, QByteArray>> &extraHeaders)
{
    const QString path = SigV4::s3KeyPath(key);
    return signedGet(path.toLatin1(), path, credentials, extraHeaders);
}

QUrl BucketTestClient::presignedUrl(const QString &signedPath, const AwsCredentials &credentials,
                                    const QDateTime &signedAt, int expiresSeconds) const
{
    // The same region, date stamp and service go into the scope and the signing key; a difference
    // would make the signature fail.
    const QString region = QStringLiteral("eu-west-2");
    const QString stamp = SigV4::dateStamp(signedAt);
    const QString scope = SigV4::credentialScope(stamp, region, QStringLiteral("s3"));
    SigV4::Request request;
    request.method = "GET";
    request.path = signedPath;
    // The parameters stand in sorted order, which SigV4 requires of the canonical query.
    request.query = {{QStringLiteral("X-Amz-Algorithm"), QStringLiteral("AWS4-HMAC-SHA256")},
                     {QStringLiteral("X-Amz-Credential"), credentials.accessKeyId + u'/' + scope},
                     {QStringLiteral("X-Amz-Date"), SigV4::amzDate(signedAt)},
                     {QStringLiteral("X-Amz-Expires"), QString::number(expiresSeconds)},
                     {QStringLiteral("X-Amz-Security-Token"), credentials.sessionToken},
                     {QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("host")}};
    request.headers = {{"host", host().toLatin1()}};
    request.payloadHash = QStringLiteral("UNSIGNED-PAYLOAD");
    const QString signature = SigV4::signature(
        SigV4::signingKey(credentials.secretAccessKey, stamp, region, QStringLiteral("s3")),
        SigV4::stringToSign(SigV4::amzDate(signedAt), scope, SigV4::canonicalRequest(request, {"host"}, false)));
    QStringList query;
    for (const auto &[name, value] : request.query)
        query.append(name + u'=' + SigV4::uriEncode(value, true));
    // The signature cannot cover itself, so it joins the query only after the other parameters
    // have been signed.
    query.append(QStringLiteral("X-Amz-Signature=") + signature);
    return url((signedPath + u'?' + query.join(u'&')).toLatin1());
}

HttpResult BucketTestClient::fetch(const QUrl &target)
{
    return m_http.send(QNetworkRequest(target), "GET");
}

HttpResult BucketTestClient::upload(const UploadForm &form, const QByteArray &path)
{
    QNetworkRequest request(url(path));
    // The header must name the same boundary that separates the parts of the body.
    request.setHeader(QNetworkRequest::ContentTypeHeader, UploadForm::contentType());
    return m_http.send(request, "POST", form.bodyBeforeContent() + form.content + UploadForm::bodyAfterContent());
}

HttpResult BucketTestClient::uploadAsApp(const QString &key, const AwsCredentials &credentials,
                                         const QByteArray &content, const QString &contentType)
{
    // The policy is made for this exact content size and the current time. The file name is the
    // key's last segment: "a/b/c.epub" is sent as "c.epub".
    const Policy policy = Policy::fromS3PresignedPost(key, credentials.accessKeyId, content.size(),
                                                      credentials.sessionToken, contentType,
                                                      QDateTime::currentDateTimeUtc());
    return upload(UploadForm::forPolicy(policy, credentials.secretAccessKey, content, key.section(u'/', -1)));
}
