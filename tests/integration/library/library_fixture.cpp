#include "library_fixture.h"

#include "counting_file_service.h"

#include "aws/post_policy.h"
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

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QTest>

namespace {

// The browser-style POST upload with a signed policy, as the app's upload sends it.
QCoro::Task<int> postObject(std::shared_ptr<HttpClient> http, QUrl bucketUrl, AwsCredentials credentials, QString key,
                            QByteArray bytes, QString contentType)
{
    const Policy policy = Policy::fromS3PresignedPost(key, credentials.accessKeyId, bytes.size(),
                                                      credentials.sessionToken, contentType,
                                                      QDateTime::currentDateTimeUtc());
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [form](const QByteArray &name, const QByteArray &value) {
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
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"file\"; filename=\"" + key.section(u'/', -1).toUtf8() + "\"");
    file.setBody(bytes);
    form->append(file);
    bucketUrl.setPath(QStringLiteral("/"));
    QNetworkReply *reply = http->manager()->post(QNetworkRequest(bucketUrl), form);
    form->setParent(reply);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    co_return status;
}

} // namespace

LibraryFixture::LibraryFixture(QStringList serverArguments) : local(std::move(serverArguments)) {}
LibraryFixture::~LibraryFixture() = default;

bool LibraryFixture::start()
{
    if (!local.start())
        return false;
    deployment = DeploymentSettings::fromFile(local.deploymentFile());
    preferences = PreferencesStore::openFile(dir.filePath(QStringLiteral("preferences.ini")));
    http = std::make_shared<HttpClient>(20000);
    users = std::make_unique<UserService>(deployment, http, preferences, std::make_shared<MemorySecretStore>(),
                                          Clock::system());
    const CredentialsSource credentials = IdentitySources::credentials(*users);
    downloads = std::make_shared<CountingFileService>(std::make_shared<S3FileService>(credentials, http, Clock::system()));
    CacheConfig config;
    config.rootDirectory = dir.filePath(QStringLiteral("cache"));
    cache = std::make_shared<S3CacheManager>(config, downloads, Clock::system());
    auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, http, IdentitySources::accessToken(*users),
                                                 ApiAnalytics::toAnalyticsService());
    books = std::make_shared<BookService>(api, cache, credentials, deployment.bucketUrl, Clock::system());
    return true;
}

bool LibraryFixture::signUpAndLogin(const QString &email, const QString &password)
{
    syncWait(users->signUp(email, password, QStringLiteral("Reader")));
    const QString code = local.latestCode(email, QStringLiteral("confirm_sign_up"));
    if (code.isEmpty() || !syncWait(users->confirmAccount(email, code)))
        return false;
    return syncWait(users->login(email, password)).has_value();
}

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
    const int status = syncWait(postObject(http, deployment.bucketUrl, *credentials, key, bytes, contentType));
    if (status < 200 || status >= 300)
        throw std::runtime_error("the upload was refused with HTTP " + std::to_string(status));
}

Book LibraryFixture::addBook(const QString &fileName, const QByteArray &bytes, const QString &contentType)
{
    const QString key = QStringLiteral("v1/%1/%2").arg(userId(), QString(fileName).replace(u' ', u'_'));
    uploadObject(key, bytes, contentType);
    ApiAnalytics quiet{[](const QString &) {}, [](const QString &) {}};
    auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, http, IdentitySources::accessToken(*users), quiet);
    return syncWait(api->createBook(fileName, key));
}

QList<QByteArray> LibraryFixture::pinpointLines() const
{
    QFile file(QDir(local.dataDir()).filePath(QStringLiteral("pinpoint-events.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
