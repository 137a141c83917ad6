#pragma once

#include <signing/post_policy.h>
#include <signing/sigv4.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class CognitoTestClient;
class LocalDeployment;

// One HTTP answer, headers by lower-case name.
struct HttpResult
{
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QString transportError;

    QByteArray header(const QByteArray &lowerName) const;
    QString xmlElement(const QString &name) const; // text of the first <name> in the body
    QString s3Code() const { return xmlElement(QStringLiteral("Code")); }
    QString describe() const; // for failure messages
};

// Synchronous HTTP for the tests, each exchange bounded to 120 s; never follows redirects.
class TestHttp
{
public:
    HttpResult send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = {});

private:
    QNetworkAccessManager m_network;
};

// A user (or guest) of the identity pool with the temporary credentials it was given.
struct TestIdentity
{
    AwsCredentials credentials;
    QString sub; // empty for a guest
};

// Signs up, confirms and signs in email, then gets the identity pool's credentials for it.
std::optional<TestIdentity> newUserIdentity(CognitoTestClient &client, const QString &email, QString *error);
std::optional<TestIdentity> guestIdentity(CognitoTestClient &client, QString *error);

// A POST upload form in the order the app sends it: key, X-Amz-Credential, X-Amz-Algorithm,
// X-Amz-Date, Policy, X-Amz-Signature, x-amz-security-token, Content-Type, then the file.
struct UploadForm
{
    QList<std::pair<QByteArray, QByteArray>> fields;
    QString fileName;
    QByteArray content;

    // The form the app makes for `policy`, signed with `secret`.
    static UploadForm forPolicy(const Policy &policy, const QString &secret, const QByteArray &content,
                                const QString &fileName);
    void set(const QByteArray &name, const QByteArray &value); // replaces a field of that name or appends
    void remove(const QByteArray &name);

    static QByteArray boundary() { return "----korvel-test-boundary-7MA4YWxkTrZu0gW"; }
    static QByteArray contentType() { return "multipart/form-data; boundary=" + boundary(); }
    // The multipart body around the file's content: everything before it, everything after it.
    QByteArray bodyBeforeContent() const;
    static QByteArray bodyAfterContent();
};

// Requests to the bucket listener of a running korvel-local.
class BucketTestClient
{
public:
    explicit BucketTestClient(const LocalDeployment &local);

    QString host() const; // 127.0.0.1:<bucket port>
    QUrl url(const QByteArray &wirePath) const; // the path exactly as given

    // GET (or HEAD) of wirePath with the app's four signed headers over signedPath.
    HttpResult signedGet(const QByteArray &wirePath, const QString &signedPath, const AwsCredentials &credentials,
                         const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {},
                         const QDateTime &signedAt = QDateTime::currentDateTimeUtc(),
                         const QByteArray &verb = "GET");
    // GET of the object key at the root, signed over the same path.
    HttpResult get(const QString &key, const AwsCredentials &credentials,
                   const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {});
    // A presigned URL of signedPath (query authentication, host signed, UNSIGNED-PAYLOAD).
    QUrl presignedUrl(const QString &signedPath, const AwsCredentials &credentials, const QDateTime &signedAt,
                      int expiresSeconds) const;
    HttpResult fetch(const QUrl &url);

    HttpResult upload(const UploadForm &form, const QByteArray &path = "/");
    // Uploads `content` under key with the app's policy and form; the status is the answer's.
    HttpResult uploadAsApp(const QString &key, const AwsCredentials &credentials, const QByteArray &content,
                           const QString &contentType);

    TestHttp &http() { return m_http; }

private:
    const LocalDeployment &m_local;
    TestHttp m_http;
};
