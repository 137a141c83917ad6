#pragma once

#include "core/clock.h"
#include "core/preferences_store.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "scripted_library.h"
#include "screens/read/reader_channel.h"
#include "screens/read/reader_screen.h"
#include "service/analytics/client.h"
#include "service/analytics_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Records every analytics event of the process: "type|attr=value,…".
class RecordingAnalytics : public AnalyticsSink
{
public:
    QStringList sent;

    static std::shared_ptr<RecordingAnalytics> install()
    {
        static auto sink = std::make_shared<RecordingAnalytics>();
        static const bool installed = AnalyticsService::setClientFactory(
            []() -> QCoro::Task<std::shared_ptr<AnalyticsSink>> { co_return std::shared_ptr<AnalyticsSink>(sink); });
        Q_UNUSED(installed);
        return sink;
    }

    QCoro::Task<> sendEvent(QString eventType, AnalyticsAttributes attributes, bool) override
    {
        QStringList pairs;
        for (const auto &[name, value] : attributes)
            pairs.append(name + QLatin1Char('=') + value);
        sent.append(eventType + QLatin1Char('|') + pairs.join(QLatin1Char(',')));
        co_return;
    }
    QCoro::Task<> sendScreenView(QString screenName) override
    {
        return sendEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen_name"), screenName}}, false);
    }
    QCoro::Task<> sendException(QString message) override
    {
        return sendEvent(QStringLiteral("exception"), {{QStringLiteral("error_message"), message}}, false);
    }
};

// The book the reading tests open: "book.epub" by Ann Author, with that bookmark.
inline Book fixtureBook(std::optional<QString> bookmark = std::nullopt, BookType type = BookType::EPUB);

// A reading screen's world: a scripted library behind real providers, settings in a
// temporary store, a file source answering with a path or failing, and the page's end of
// the channel, whose messages the test reads and writes as JSON.
class ReadingFixture
{
public:
    QTemporaryDir dir;
    std::shared_ptr<ScriptedLibrary> library = std::make_shared<ScriptedLibrary>();
    std::unique_ptr<BookProvider> books;
    std::unique_ptr<HighlightProvider> highlights;
    std::unique_ptr<SettingsProvider> settings;
    ReaderChannel channel;
    QStringList toPage; // JSON text the page was sent
    QStringList fileRequests;
    std::exception_ptr fileFailure; // what fetching the file throws, if anything

    ReadingFixture()
    {
        library->delayMs = 5;
        books = std::make_unique<BookProvider>(library);
        highlights = std::make_unique<HighlightProvider>(library);
        settings = std::make_unique<SettingsProvider>(std::make_shared<SettingsService>(
            PreferencesStore::openFile(dir.filePath(QStringLiteral("prefs.ini")))));
        settings->loadSettings();
        QObject::connect(channel.endpoint(), &ReaderEndpoint::message,
                         [this](const QString &text) { toPage.append(text); });
        channel.endpoint()->pageReady();
    }

    ReaderServices services()
    {
        ReaderServices services;
        services.getFile = [this](QString key) -> QCoro::Task<QString> {
            fileRequests.append(key);
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (fileFailure)
                std::rethrow_exception(fileFailure);
            co_return QStringLiteral("/cache/") + key;
        };
        services.books = books.get();
        services.highlights = highlights.get();
        services.settings = settings.get();
        services.clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        return services;
    }

    // The library lists this item, so that positions written for it are kept with it.
    bool lists(const QString &fileName, BookType type)
    {
        Book book = fixtureBook(std::nullopt, type);
        book.fileName = fileName;
        library->bookListings.push_back({{book}});
        auto reload = books->reloadBooks();
        return QTest::qWaitFor([&] { return reload.isReady() && books->getBook(fileName).has_value(); }, 5000);
    }

    // The page says something (any text: it need not be JSON).
    void fromPage(const QString &text) { channel.endpoint()->send(text); }
    void fromPage(const QJsonObject &object) { fromPage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))); }

    // Sent messages of one type, decoded.
    QList<QJsonObject> sent(const QString &type) const
    {
        QList<QJsonObject> found;
        for (const QString &text : toPage) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (object.value(QStringLiteral("type")).toString() == type)
                found.append(object);
        }
        return found;
    }

    bool waitForLoaded() { return QTest::qWaitFor([this] { return highlights->isLoaded() && books->isLoaded(); }); }
    int calls(const QString &prefix) const
    {
        int count = 0;
        for (const QString &call : library->calls)
            count += call.startsWith(prefix) ? 1 : 0;
        return count;
    }
};

inline Book fixtureBook(std::optional<QString> bookmark, BookType type)
{
    Book book;
    book.author = QStringLiteral("Ann Author");
    book.title = QStringLiteral("A Title");
    book.fileName = QStringLiteral("book.epub");
    book.bookFileKey = QStringLiteral("v1/user/book.epub");
    book.type = type;
    if (bookmark)
        book.bookmark = Bookmark{BookmarkType::CFI, *bookmark, Instant(QDateTime::currentDateTimeUtc())};
    return book;
}
