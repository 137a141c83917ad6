/*
 * Builds the app's library stack by hand over a local server and offers helpers that sign in,
 * upload and register books as a user would. start() must succeed before any helper is used, and
 * the upload helpers also need a signed-in user. Requests to the API and the bucket take their
 * tokens and credentials from the one UserService.
 */
#include "library_fixture.h"

#include "counting_file_service.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QDir>
#include <QFile>

LibraryFixture::LibraryFixture(QStringList serverArguments) : local(std::move(serverArguments)) {}
LibraryFixture::~LibraryFixture() = default;

// The order follows the dependencies: the server, its deployment file, the stores, the user
// service, then the parts that draw on it for credentials.
bool LibraryFixture::start()
{
    if (!local.start())
        return false;
    deployment = DeploymentSettings::fromFile(local.deploymentFile());
    client = std::make_unique<LibraryClient>(deployment.apiUrl, deployment.bucketUrl);
    preferences = PreferencesStore::openFile(dir.filePath(QStringLiteral("preferences.ini")));
    http = std::make_shared<HttpClient>(20000);
    users = std::make_unique<UserService>(deployment, http, preferences, std::make_shared<MemorySecretStore>(),
                                          Clock::system());
    const CredentialsSource credentials = IdentitySources::credentials(*users);
    // The counter sits between the cache and S3, so it sees what the cache has to download and not
    // what the cache can answer itself.
    downloads = std::make_shared<CountingFileService>(std::make_shared<S3FileService>(credentials, http, Clock::system()));
    CacheConfig config;
    config.rootDirectory = dir.filePath(QStringLiteral("cache"));
    cache = std::make_shared<S3CacheManager>(config, downloads, Clock::system());
    auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, http, IdentitySources::accessToken(*users),
                                                 ApiAnalytics::toAnalyticsService());
    books = std::make_shared<BookService>(api, cache, credentials, deployment.bucketUrl, Clock::system());
    return true;
}

// Returns false when no code was sent, the code is refused or the login yields no user; errors
// from the service itself are thrown.
bool LibraryFixture::signUpAndLogin(const QString &email, const QString &password)
{
    syncWait(users->signUp(email, password, QStringLiteral("Reader")));
    const QString code = local.latestCode(email, QStringLiteral("confirm_sign_up"));
    if (code.isEmpty() || !syncWait(users->confirmAccount(email, code)))
        return false;
    return syncWait(users->login(email, password)).has_value();
}

// Empty when there is no user or the user has no id.
QString LibraryFixture::userId()
{
    const auto user = syncWait(users->getCurrentUser());
    return user && user->id ? *user->id : QString();
}

void LibraryFixture::uploadObject(const QString &key, const QByteArray &bytes, const QString &contentType)
{
    const auto credentials = syncWait(users->getCredentials());
    if (!credentials)
        throw std::runtime_error("no credentials to upload with");
    const int status = client->upload(*credentials, key, bytes, contentType);
    // Any status from 200 to 299 counts as success.
    if (status < 200 || status >= 300)
        throw std::runtime_error("the upload was refused with HTTP " + std::to_string(status));
}

// Uploads first, so the object is already in the bucket when the book is registered. Needs a
// signed-in user, whose id is part of the key.
Book LibraryFixture::addBook(const QString &fileName, const QByteArray &bytes, const QString &contentType)
{
    const QString key = LibraryClient::keyFor(userId(), fileName);
    uploadObject(key, bytes, contentType);
    // Both callbacks do nothing, so books added as test data leave no analytics events behind.
    ApiAnalytics quiet{[](const QString &) {}, [](const QString &) {}};
    auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, http, IdentitySources::accessToken(*users), quiet);
    return syncWait(api->createBook(fileName, key)); // through the app's client: the Book as the app reads it
}

QList<QByteArray> LibraryFixture::pinpointLines() const
{
    QFile file(QDir(local.dataDir()).filePath(QStringLiteral("pinpoint-events.jsonl")));
    // No file is treated as no events yet, so callers can poll.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
        // and "".
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
