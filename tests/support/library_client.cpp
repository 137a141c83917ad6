/*
 * Talks to the library's GraphQL API and its bucket, blocking on each exchange through wait(). The
 * named GraphQL operations build their variables and go through call(), which adds the query text,
 * and then post(), which makes the GraphqlReply. Bucket traffic takes its own path: upload() sends
 * a form signed by a policy, download() a GET with signed headers, and both return the bare HTTP
 * status. addBook() joins the two sides, storing the bytes first and registering the book once the
 * bucket has accepted them.
 */
#include "library_client.h"

#include "local_deployment.h"
#include "service/api/documents.h"

#include <signing/post_policy.h>

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

QString GraphqlReply::describe() const
{
    return QStringLiteral("HTTP %1 %2 %3").arg(status).arg(QString::fromUtf8(raw.left(600)), transportError);
}

LibraryClient::LibraryClient(QUrl apiUrl, QUrl bucketUrl) : m_api(std::move(apiUrl)), m_bucket(std::move(bucketUrl)) {}

LibraryClient::LibraryClient(const LocalDeployment &local)
    : LibraryClient(QUrl(local.deployment().value(QStringLiteral("apiUrl")).toString()),
                    QUrl(local.deployment().value(QStringLiteral("bucketUrl")).toString()))
{
}

LibraryClient::~LibraryClient() = default;

// Returns the same reply, finished or aborted, so calls can be nested around it; the caller still
// has to dispose of it. The error text is written on a timeout alone, and other network failures
// have to be read from the reply.
QNetworkReply *LibraryClient::wait(QNetworkReply *reply, QString *error)
{
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Checked before entering the loop because a finished() emitted earlier would not end it.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        *error = QStringLiteral("timed out");
    }
    return reply;
}

GraphqlReply LibraryClient::post(const QByteArray &body, const std::optional<QByteArray> &authorization)
{
    QNetworkRequest request(m_api);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    GraphqlReply out;
    QNetworkReply *reply = wait(m_network.post(request, body), &out.transportError);
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.raw = reply->readAll();
    out.errorTypeHeader = reply->rawHeader("x-amzn-ErrorType");
    // An HTTP error status is an answer and leaves transportError alone; the Qt error text is
    // added when there was no status at all.
    if (out.status == 0)
        out.transportError += reply->errorString();
    out.body = QJsonDocument::fromJson(out.raw).object();
    reply->deleteLater();
    return out;
}

GraphqlReply LibraryClient::call(const QString &accessToken, const QString &operationName,
                                     const QJsonObject &variables)
{
    QString document;
    // The operation name is looked up in the app's own documents, so the tests send the text the
    // app sends. An operation missing from this list goes out with an empty query, so a new one
    // has to be added here.
    for (const QString *text : {&ApiDocuments::listBooks, &ApiDocuments::listHighlights, &ApiDocuments::createHighlight,
                                &ApiDocuments::deleteHighlight, &ApiDocuments::createBookmark, &ApiDocuments::deleteBook,
                                &ApiDocuments::createBook}) {
        if (ApiDocuments::operationName(*text) == operationName)
            document = *text;
    }
    QJsonObject body{{QStringLiteral("query"), document}, {QStringLiteral("operationName"), operationName},
                     {QStringLiteral("variables"), variables}};
    // The access token is the whole Authorization value, with no "Bearer " in front.
    return post(QJsonDocument(body).toJson(QJsonDocument::Compact), accessToken.toUtf8());
}

GraphqlReply LibraryClient::listHighlights(const QString &token, const QJsonValue &limit)
{
    // An undefined limit leaves the variable out, while a JSON null is sent as "limit": null, so
    // both cases can be tested.
    return call(token, QStringLiteral("ListHighlights"),
                limit.isUndefined() ? QJsonObject() : QJsonObject{{QStringLiteral("limit"), limit}});
}

GraphqlReply LibraryClient::createHighlight(const QString &token, const QString &fileName, const QString &type,
                                                const QString &position, const QString &text, const QString &author,
                                                const QString &title, const QString &clientId)
{
    QJsonObject input{{QStringLiteral("fileName"), fileName}, {QStringLiteral("author"), author},
                      {QStringLiteral("title"), title},       {QStringLiteral("position"), position},
                      {QStringLiteral("type"), type},         {QStringLiteral("text"), text}};
    // An empty clientId is left out of the input rather than sent as an empty string.
    if (!clientId.isEmpty())
        input.insert(QStringLiteral("clientId"), clientId);
    return call(token, QStringLiteral("CreateHighlight"), {{QStringLiteral("input"), input}});
}

GraphqlReply LibraryClient::deleteHighlight(const QString &token, const QString &highlightId)
{
    return call(token, QStringLiteral("DeleteHighlight"),
                {{QStringLiteral("input"), QJsonObject{{QStringLiteral("highlightId"), highlightId}}}});
}

GraphqlReply LibraryClient::createBookmark(const QString &token, const QString &fileName, const QString &type,
                                               const QString &position)
{
    const QJsonObject input{{QStringLiteral("fileName"), fileName},
                            {QStringLiteral("position"), position},
                            {QStringLiteral("type"), type}};
    return call(token, QStringLiteral("CreateBookmark"), {{QStringLiteral("input"), input}});
}

GraphqlReply LibraryClient::deleteBook(const QString &token, const QString &fileName)
{
    return call(token, QStringLiteral("DeleteBook"), {{QStringLiteral("fileName"), fileName}});
}

GraphqlReply LibraryClient::createBook(const QString &token, const QString &fileName, const QString &key,
                                           const QString &bucket, const QString &region)
{
    const QJsonObject location{{QStringLiteral("bucket"), bucket}, {QStringLiteral("key"), key},
                               {QStringLiteral("region"), region}};
    return call(token, QStringLiteral("CreateBook"),
                {{QStringLiteral("input"),
                  QJsonObject{{QStringLiteral("fileName"), fileName}, {QStringLiteral("location"), location}}}});
}

int LibraryClient::upload(const AwsCredentials &credentials, const QString &key, const QByteArray &bytes,
                              const QString &contentType)
{
    // The policy is built from the same key, size, content type and session token that the request
    // carries. Change a form field below and the policy has to change with it.
    const Policy policy = Policy::fromS3PresignedPost(key, credentials.accessKeyId, bytes.size(),
                                                      credentials.sessionToken, contentType,
                                                      QDateTime::currentDateTimeUtc());
    // Created without a parent because the reply does not exist yet. The form must live as long as
    // the request reads from it, so it is handed to the reply further down and deleted together
    // with it.
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [form](const QByteArray &name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
        part.setBody(value);
        form->append(part);
    };
    field("key", key.toUtf8());
    field("X-Amz-Credential", policy.credential.toUtf8());
    field("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
    field("X-Amz-Date", policy.date.toUtf8());
    field("Policy", policy.encode());
    field("X-Amz-Signature", policy.signature(credentials.secretAccessKey).toUtf8());
    field("x-amz-security-token", credentials.sessionToken.toUtf8());
    field("Content-Type", contentType.toUtf8());
    // The file has to be the last part: S3 ignores form fields that come after it.
    QHttpPart file;
    // The file name is the last segment of the key: "v1/u1/My_Book.epub" gives "My_Book.epub".
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"file\"; filename=\"" + key.section(u'/', -1).toUtf8() + "\"");
    file.setHeader(QNetworkRequest::ContentTypeHeader, contentType.toUtf8());
    file.setBody(bytes);
    form->append(file);
    // The form is posted to the root of the bucket URL, as the key travels in a field and not in
    // the path.
    QUrl url = m_bucket;
    url.setPath(QStringLiteral("/"));
    QString error;
    QNetworkReply *reply = wait(m_network.post(QNetworkRequest(url), form), &error);
    form->setParent(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

int LibraryClient::download(const AwsCredentials &credentials, const QString &key, QByteArray *bytes)
{
    // The encoded path is made once and used for both the signature and the URL, since a
    // difference between them would break the signature.
    const QString path = SigV4::s3KeyPath(key);
    const QString host = m_bucket.host() + u':' + QString::number(m_bucket.port());
    QNetworkRequest request(QUrl(m_bucket.toString() + path));
    for (const auto &[name, value] : SigV4::s3GetHeaders(host, path, credentials, QDateTime::currentDateTimeUtc()))
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    QString error;
    QNetworkReply *reply = wait(m_network.get(request), &error);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // On a refused request this is the body of the error answer, so check the status before using
    // the bytes.
    if (bytes)
        *bytes = reply->readAll();
    reply->deleteLater();
    return status;
}

// For sub "u1", "My Book.epub" becomes "v1/u1/My_Book.epub". "a b" and "a_b" share one key. The
// name is copied first because replace() changes the string in place.
QString LibraryClient::keyFor(const QString &sub, const QString &fileName)
{
    return QStringLiteral("v1/") + sub + u'/' + QString(fileName).replace(u' ', u'_');
}

GraphqlReply LibraryClient::addBook(const QString &accessToken, const QString &sub, const AwsCredentials &credentials,
                                    const QString &fileName, const QByteArray &bytes, const QString &contentType)
{
    const QString key = keyFor(sub, fileName);
    const int status = upload(credentials, key, bytes, contentType);
    // Any 2xx counts as stored, since S3 answers a form upload with 204 unless told otherwise. A
    // failed reply keeps status 0, so its ok() is false.
    if (status < 200 || status >= 300) {
        GraphqlReply failed;
        failed.transportError = QStringLiteral("upload of %1 answered %2").arg(key).arg(status);
        return failed;
    }
    // The book is registered under its name with the blanks kept; the underscores are in the key
    // alone.
    return createBook(accessToken, fileName, key);
}
