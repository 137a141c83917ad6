/*
 * Runs the real library and player services against a local server started for the test, signed in
 * with an account read from the server's data directory. start() has to succeed before the other
 * calls, because audiobook(), bookmarkWrites() and services() dereference pointers it fills. Both
 * providers reach BookService through a counting wrapper, so bookmark writes made by way of them
 * are tallied. services() then shares the same BookService and cache with the player and notes the
 * credentials handed out for its stream.
 */
#include "listening_fixture.h"

#include <clocale>

#include "core/clock.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/api/client.h"
#include "service/audio/audio_source_resolver.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// BookService as the providers see it, with bookmark writes counted.
class CountingLibrary : public LibraryService
{
public:
    explicit CountingLibrary(std::shared_ptr<BookService> books) : m_books(std::move(books)) {}

    int bookmarkWrites = 0;

    QCoro::Task<Listing<Book>> listBooks() override { return m_books->listBooks(); }
    QCoro::Task<Listing<std::shared_ptr<Highlight>>> listHighlights() override { return m_books->listHighlights(); }
    QCoro::Task<WriteOutcome> createHighlight(std::shared_ptr<Highlight> highlight) override
    {
        return m_books->createHighlight(std::move(highlight));
    }
    QCoro::Task<WriteOutcome> deleteHighlight(std::shared_ptr<Highlight> highlight) override
    {
        return m_books->deleteHighlight(std::move(highlight));
    }
    QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type, QString position) override
    {
        // Counted at the call itself, before the task is created, so the number covers attempts
        // whatever their outcome.
        ++bookmarkWrites;
        return m_books->updateBookmark(std::move(fileName), type, std::move(position));
    }
    QCoro::Task<bool> deleteBook(Book book) override { return m_books->deleteBook(std::move(book)); }
    QCoro::Task<std::optional<Book>> uploadBook(QString fileName, QString filePath, UploadProgress progress) override
    {
        return m_books->uploadBook(std::move(fileName), std::move(filePath), std::move(progress));
    }

private:
    std::shared_ptr<BookService> m_books;
};

ListeningFixture::ListeningFixture(QStringList extraArguments)
    : local(QStringList{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")} + extraArguments)
{
    std::setlocale(LC_NUMERIC, "C"); // as start-up does: mpv reads numbers in the C locale
}

// Defaulted here, where the types held by unique_ptr are complete; the header just
// forward-declares them.
ListeningFixture::~ListeningFixture() = default;

bool ListeningFixture::start()
{
    if (!local.start())
        return false;
    deployment = DeploymentSettings::fromFile(local.deploymentFile());
    // Preferences and cache both live in the temporary directory, so each fixture begins without
    // any saved state.
    preferences = PreferencesStore::openFile(dir.filePath(QStringLiteral("preferences.ini")));
    http = std::make_shared<HttpClient>(20000);
    users = std::make_unique<UserService>(deployment, http, preferences, std::make_shared<MemorySecretStore>(),
                                          Clock::system());
    const CredentialsSource credentials = IdentitySources::credentials(*users);
    CacheConfig config;
    config.rootDirectory = dir.filePath(QStringLiteral("cache"));
    cache = std::make_shared<S3CacheManager>(config, std::make_shared<S3FileService>(credentials, http, Clock::system()),
                                             Clock::system());
    ApiAnalytics quiet{[](const QString &) {}, [](const QString &) {}};
    auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, http, IdentitySources::accessToken(*users), quiet);
    books = std::make_shared<BookService>(api, cache, credentials, deployment.bucketUrl, Clock::system());

    QFile accountFile(QDir(local.dataDir()).filePath(QStringLiteral("demo-account.json")));
    if (!accountFile.open(QIODevice::ReadOnly))
        return false;
    // Malformed JSON gives an empty object, and login then gets empty strings instead of a parse
    // error being reported here.
    const QJsonObject account = QJsonDocument::fromJson(accountFile.readAll()).object();
    if (!syncWait(users->login(account[QLatin1String("email")].toString(), account[QLatin1String("password")].toString())))
        return false;

    library = std::make_shared<CountingLibrary>(books);
    bookProvider = std::make_unique<BookProvider>(library);
    highlightProvider = std::make_unique<HighlightProvider>(library);
    // qWaitFor keeps the event loop running so the providers can finish loading. An empty library
    // counts as a failed start.
    return QTest::qWaitFor([this] { return bookProvider->isLoaded() && highlightProvider->isLoaded(); }, 20000) &&
           !bookProvider->books().isEmpty();
}

Book ListeningFixture::audiobook() const
{
    // The first audio book in the provider's order is taken; with none, the caller gets a
    // default-constructed Book and no error.
    for (const Book &book : bookProvider->books()) {
        if (book.isAudio())
            return book;
    }
    return {};
}

int ListeningFixture::bookmarkWrites() const
{
    return library->bookmarkWrites;
}

ListenServices ListeningFixture::services(std::shared_ptr<Clock> clock)
{
    ListenServices services;
    // The lambda holds its own shared pointer, so it keeps BookService alive without depending on
    // the fixture.
    const auto bookService = books;
    services.getFile = [bookService](QString key) { return bookService->getFile(std::move(key)); };
    const auto cacheManager = cache;
    services.audio = std::make_shared<AudioSourceResolver>(
        deployment.bucketUrl, [cacheManager](const QString &key) { return cacheManager->cachedFile(key); },
        [this, credentials = IdentitySources::credentials(*users)]() -> QCoro::Task<std::optional<AwsCredentials>> {
            // Read at each request for credentials, so a test can switch signing off in
            // mid-stream. This lambda captures the fixture itself, which therefore has to outlive
            // the resolver.
            if (withholdSignatures)
                co_return std::nullopt;
            std::optional<AwsCredentials> current = co_await credentials();
            // A fetch that yields nothing leaves no entry, so the list's size counts the
            // credentials actually handed out.
            if (current)
                streamCredentials.append(*current);
            co_return current;
        },
        Clock::system(), http);
    // Raw pointers: the fixture keeps ownership of both providers and must outlive whatever uses
    // these services.
    services.books = bookProvider.get();
    services.highlights = highlightProvider.get();
    // The caller's clock goes in here alone; the resolver above stays on the system clock, so a
    // substituted clock does not shift it.
    services.clock = std::move(clock);
    services.player.audioOutput = QStringLiteral("null");
    services.sendScreenView = false;
    return services;
}
