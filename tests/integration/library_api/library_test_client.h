#pragma once

#include <aws/sigv4.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <optional>

#include "cognito_test_client.h"

class CognitoTestClient;
class LocalDeployment;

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

// A confirmed, signed-in user with identity-pool credentials for the bucket.
struct LibraryUser
{
    QString sub;
    SessionTokens tokens;
    AwsCredentials credentials;

    const QString &token() const { return tokens.accessToken; }
};

// korvel-local's library API and bucket as the app uses them: the app's GraphQL documents
// (src/service/api/documents.cpp) with its variables, uploads by a POST form signed with identity-pool credentials, and
// SigV4-signed GETs. Synchronous, each call bounded to 30 s.
class LibraryTestClient
{
public:
    LibraryTestClient(const LocalDeployment &local, CognitoTestClient &cognito);

    // The raw request; no Authorization header when authorization is nullopt.
    GraphqlReply post(const QByteArray &body, const std::optional<QByteArray> &authorization);
    // {"query", "operationName", "variables"} with the app's document of that operation.
    GraphqlReply call(const QString &accessToken, const QString &operationName, const QJsonObject &variables = {});

    GraphqlReply listBooks(const QString &token) { return call(token, QStringLiteral("ListBooks")); }
    GraphqlReply listHighlights(const QString &token, const QJsonValue &limit = 1000);
    GraphqlReply createHighlight(const QString &token, const QString &fileName, const QString &type,
                                 const QString &position, const QString &text,
                                 const QString &author = QStringLiteral("An Author"),
                                 const QString &title = QStringLiteral("A Title"));
    GraphqlReply deleteHighlight(const QString &token, const QString &highlightId);
    GraphqlReply createBookmark(const QString &token, const QString &fileName, const QString &type,
                                const QString &position);
    GraphqlReply deleteBook(const QString &token, const QString &fileName);
    GraphqlReply createBook(const QString &token, const QString &fileName, const QString &key,
                            const QString &bucket = QStringLiteral("korvel-library"),
                            const QString &region = QStringLiteral("eu-west-2"));

    // The bucket, with the identity pool's credentials for a signed-in user.
    std::optional<AwsCredentials> credentials(const QString &idToken);
    int upload(const AwsCredentials &credentials, const QString &key, const QByteArray &bytes,
               const QString &contentType);
    int download(const AwsCredentials &credentials, const QString &key, QByteArray *bytes = nullptr);

    // Signs up, confirms and signs in; nullopt when a step failed.
    std::optional<LibraryUser> newUser(const QString &email);
    // Uploads bytes as the app would for fileName and registers them with CreateBook.
    GraphqlReply addBook(const LibraryUser &user, const QString &fileName, const QByteArray &bytes,
                         const QString &contentType);
    // custom:storage_used_bytes as GetUser reports it; -1 when absent.
    qint64 storageUsed(const LibraryUser &user);

    // "v1/<sub>/" + fileName with blanks as "_", as the app names uploads.
    static QString keyFor(const QString &sub, const QString &fileName);

private:
    QNetworkReply *wait(QNetworkReply *reply, QString *error);

    CognitoTestClient &m_cognito;
    QUrl m_api;
    QUrl m_bucket;
    QNetworkAccessManager m_network;
};
