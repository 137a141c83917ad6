#pragma once

#include <signing/sigv4.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <optional>

class LocalDeployment;
class QNetworkReply;

// One answer of POST /graphql.
struct GraphqlReply
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
    QByteArray errorTypeHeader; // x-amzn-ErrorType
    QString transportError;

    QJsonValue data(const QString &field) const { return body.value(QStringLiteral("data"))[field]; }
    QJsonArray errors() const { return body.value(QStringLiteral("errors")).toArray(); }
    QString errorType() const { return errors().first()[QStringLiteral("errorType")].toString(); }
    QString message() const { return errors().first()[QStringLiteral("message")].toString(); }
    // 200 without errors
    bool ok() const { return status == 200 && !body.contains(QStringLiteral("errors")); }
    QString describe() const;
};

// The library API and the bucket of a korvel-local as the app uses them, spoken by the
// tests themselves: the app's GraphQL documents with its variables, uploads by the POST
// form signed with identity-pool credentials, and SigV4-signed GETs. Every layer that
// puts items in place or looks at them behind the app's back goes through this client.
// Synchronous, each exchange bounded to 30 s.
class LibraryClient
{
public:
    LibraryClient(QUrl apiUrl, QUrl bucketUrl);
    explicit LibraryClient(const LocalDeployment &local);
    virtual ~LibraryClient();

    // The raw request; no Authorization header when authorization is nullopt.
    GraphqlReply post(const QByteArray &body, const std::optional<QByteArray> &authorization);
    // {"query", "operationName", "variables"} with the app's document of that operation.
    GraphqlReply call(const QString &accessToken, const QString &operationName, const QJsonObject &variables = {});

    GraphqlReply listBooks(const QString &token) { return call(token, QStringLiteral("ListBooks")); }
    GraphqlReply listHighlights(const QString &token, const QJsonValue &limit = 1000);
    GraphqlReply createHighlight(const QString &token, const QString &fileName, const QString &type,
                                 const QString &position, const QString &text,
                                 const QString &author = QStringLiteral("An Author"),
                                 const QString &title = QStringLiteral("A Title"), const QString &clientId = {});
    GraphqlReply deleteHighlight(const QString &token, const QString &highlightId);
    GraphqlReply createBookmark(const QString &token, const QString &fileName, const QString &type,
                                const QString &position);
    GraphqlReply deleteBook(const QString &token, const QString &fileName);
    GraphqlReply createBook(const QString &token, const QString &fileName, const QString &key,
                            const QString &bucket = QStringLiteral("korvel-library"),
                            const QString &region = QStringLiteral("eu-west-2"));

    // The POST form upload; the HTTP status (0 when no answer came).
    int upload(const AwsCredentials &credentials, const QString &key, const QByteArray &bytes,
               const QString &contentType);
    int download(const AwsCredentials &credentials, const QString &key, QByteArray *bytes = nullptr);
    // Uploads bytes under keyFor(sub, fileName) and registers them with CreateBook, as the
    // app's upload does; a refused upload gives a reply with its status in transportError.
    GraphqlReply addBook(const QString &accessToken, const QString &sub, const AwsCredentials &credentials,
                         const QString &fileName, const QByteArray &bytes, const QString &contentType);

    // "v1/<sub>/" + fileName with blanks as "_", as the app names uploads.
    static QString keyFor(const QString &sub, const QString &fileName);

    QUrl apiUrl() const { return m_api; }
    QUrl bucketUrl() const { return m_bucket; }

private:
    QNetworkReply *wait(QNetworkReply *reply, QString *error);

    QUrl m_api;
    QUrl m_bucket;
    QNetworkAccessManager m_network;
};
