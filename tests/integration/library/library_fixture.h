#pragma once

#include "library_client.h"
#include "local_deployment.h"

#include "core/deployment_settings.h"
#include "models/book.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

class BookService;
class Clock;
class CountingFileService;
class HttpClient;
class PreferencesStore;
class S3CacheManager;
class UserService;

// A korvel-local on free ports and the app's own library stack over it: a UserService
// with its stores, and a BookService (API client, file cache in a temporary directory,
// the S3 download step counted). Items are added the way the app uploads them: a signed
// POST form to the bucket by the shared LibraryClient, then CreateBook.
struct LibraryFixture
{
    // serverArguments go to korvel-local (for example a short --credentials-lifetime).
    explicit LibraryFixture(QStringList serverArguments = {});
    ~LibraryFixture();

    bool start();
    // Signs up, confirms (code from the outbox) and logs in through the UserService.
    bool signUpAndLogin(const QString &email, const QString &password = QStringLiteral("Correct-Horse-9"));
    // The signed-in user's "sub".
    QString userId();
    // A signed POST form upload of bytes under key; throws when the bucket refuses it.
    void uploadObject(const QString &key, const QByteArray &bytes, const QString &contentType);
    // Uploads bytes under "v1/<sub>/<fileName, blanks as _>" and registers them.
    Book addBook(const QString &fileName, const QByteArray &bytes, const QString &contentType);
    // Every body Pinpoint accepted so far, one line each, as received.
    QList<QByteArray> pinpointLines() const;

    LocalDeployment local;
    QTemporaryDir dir;
    DeploymentSettings deployment;
    std::unique_ptr<LibraryClient> client; // the library API and bucket behind the app's back
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<UserService> users;
    std::shared_ptr<CountingFileService> downloads;
    std::shared_ptr<S3CacheManager> cache;
    std::shared_ptr<BookService> books;
};
