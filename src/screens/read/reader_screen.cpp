/*
 * Takes one item from start() to an open page, for books and documents alike. start() settles the
 * services, builds the highlights model and the site, and publishes the page URL; when the channel
 * reports the page loaded, openItem() fetches the file, waits for the highlights and posts the
 * derived class's open message. Book and variant have to be set before start(). m_load numbers the
 * openings, so that an overtaken one stops after its wait. Errors take two paths: onInitError()
 * fills the error text, while onLoadError() just reports to analytics.
 */
#include "reader_screen.h"

#include "core/clock.h"
#include "core/fire_and_forget.h"
#include "core/keep_awake.h"
#include "core/ordered_json.h"
#include "core/platform.h"
#include "provider/book_provider.h"
#include "provider/highlight_list_model.h"
#include "provider/highlight_provider.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "reader_channel.h"
#include "service/analytics_service.h"
#include "service/book_service.h"
#include "service/cache/file_service.h"
#include "toc_list_model.h"
#include "utils/text_format.h"

#include <QCoroSignal>

// The display stays on while a reading screen is open.
struct ReaderScreen::Awake
{
    KeepAwake hold;
};

namespace {
std::optional<ReaderServices> &installed()
{
    static std::optional<ReaderServices> services;
    return services;
}
} // namespace

ReaderServices ReaderServices::production()
{
    ReaderServices services;
    // The key is taken by value and bookService kept in a local, so both live in the coroutine's
    // frame until the file arrives.
    services.getFile = [](QString key) -> QCoro::Task<QString> {
        const auto bookService = RootObjects::bookService();
        co_return co_await bookService->getFile(std::move(key));
    };
    services.books = RootObjects::books();
    services.highlights = RootObjects::highlights();
    services.settings = RootObjects::settings();
    services.clock = Clock::system();
    return services;
}

ReaderServices ReaderServices::current()
{
    return installed() ? *installed() : production();
}

void ReaderServices::install(std::optional<ReaderServices> services)
{
    installed() = std::move(services);
}

ReaderScreen::ReaderScreen(ReaderPages::Kind kind, bool windowsVariant, QObject *parent)
    : QObject(parent), m_kind(kind), m_windowsVariant(windowsVariant), m_toc(new TocListModel(this))
{
}

ReaderScreen::~ReaderScreen() = default;

void ReaderScreen::setBook(const Book &book)
{
    m_book = book;
    emit bookChanged();
}

void ReaderScreen::setStartPosition(const QVariant &position)
{
    m_startPosition = position;
    emit startPositionChanged();
}

void ReaderScreen::setWindowsVariant(bool windows)
{
    if (m_windowsVariant == windows || m_started)
        return;
    m_windowsVariant = windows;
    emit variantChanged();
}

void ReaderScreen::setChannel(ReaderChannel *channel)
{
    if (m_channel == channel)
        return;
    // Otherwise the old channel's page could still reach dispatch() and trigger openings.
    if (m_channel)
        m_channel->disconnect(this);
    m_channel = channel;
    if (m_channel) {
        m_channel->setLogCategory(&logCategory());
        connect(m_channel, &ReaderChannel::pageLoaded, this, &ReaderScreen::onPageLoaded);
        connect(m_channel, &ReaderChannel::messageReceived, this, &ReaderScreen::dispatch);
        connect(m_channel, &ReaderChannel::loadError, this, &ReaderScreen::onLoadError);
        connect(m_channel, &ReaderChannel::initError, this, &ReaderScreen::onInitError);
    }
    emit channelChanged();
}

void ReaderScreen::setServices(ReaderServices services)
{
    // After start() the highlights model and the connections are bound to the services in use, and
    // a swap here would not move them.
    Q_ASSERT(!m_started);
    m_services = std::move(services);
}

bool ReaderScreen::highlightsLoaded() const
{
    return m_services.highlights && m_services.highlights->isLoaded();
}

void ReaderScreen::start()
{
    if (m_started)
        return;
    m_started = true;
    // books marks a supplied set: without it the whole set is replaced, including a clock or
    // settings given alone.
    if (!m_services.books)
        m_services = ReaderServices::current();
    if (!m_services.clock)
        m_services.clock = Clock::system();
    m_awake = std::make_unique<Awake>();
    recordScreenView();

    // The model takes the file name now; a later setBook() does not rebuild it.
    m_highlightsModel = new HighlightListModel(m_services.highlights, m_book.fileName, this);
    connect(m_services.highlights, &HighlightProvider::changed, this, &ReaderScreen::highlightsLoadedChanged);
    // Sent ahead of the page URL, so a derived class can connect to the providers before the page
    // begins to load. The highlights signal follows by hand, as they may have loaded already.
    emit servicesChanged();
    emit highlightsLoadedChanged();

    m_site = std::make_unique<ReaderSite>(m_kind, m_services.assets);
    if (!m_site->pageExists()) {
        onInitError(QStringLiteral("reader-page-missing"),
                    QStringLiteral("The reader page is missing: ") + ReaderPages::pagePath(m_kind, m_services.assets));
        return;
    }
    m_pageUrl = m_site->pageUrl();
    emit pageUrlChanged();
}

void ReaderScreen::post(const OrderedJson &message)
{
    // Without a channel the message is dropped; the queue belongs to the channel.
    if (m_channel)
        m_channel->post(message);
}

void ReaderScreen::onPageLoaded()
{
    qCDebug(logCategory()) << "The reader page has loaded";
    // If the page loads again while load 1 is fetching, this becomes load 2; load 1 then finds 1
    // != 2 after its wait and posts nothing.
    fireAndForget(openItem(++m_load), "opening the item");
}

void ReaderScreen::retryOpen()
{
    if (m_loadFailure.isEmpty() || !m_channel)
        return;
    fireAndForget(openItem(++m_load), "opening the item again");
}

void ReaderScreen::setOpening(bool opening, const QString &failure)
{
    if (m_opening == opening && m_loadFailure == failure)
        return;
    m_opening = opening;
    m_loadFailure = failure;
    emit openingChanged();
}

QCoro::Task<> ReaderScreen::openItem(int load)
{
    // The screen may be destroyed during a wait: self notices that, and the function and key are
    // copied so that they outlive the members.
    QPointer<ReaderScreen> self(this);
    const auto getFile = m_services.getFile;
    const QString key = m_book.bookFileKey;
    setOpening(true);
    QString path;
    QString failure;
    try {
        path = co_await getFile(key);
    } catch (const NotOnThisComputer &e) {
        failure = QString::fromUtf8(e.what()); // says what to do as it stands
    } catch (const std::exception &e) {
        failure = QStringLiteral("This item could not be downloaded: ") + QString::fromUtf8(e.what());
    }
    // self is tested first, since m_load belongs to an object that may be gone. An overtaken load
    // leaves the opening state to its successor.
    if (!self || load != m_load)
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(logCategory()).noquote() << "The item's file could not be fetched:" << failure;
        setOpening(false, failure);
        co_return;
    }
    // The highlights go out with the open message: wait for their first load.
    while (self && !highlightsLoaded())
        co_await qCoro(m_services.highlights, &HighlightProvider::changed);
    // The wait for the highlights is a second chance for the screen to go or a newer load to
    // begin, so both are tested again.
    if (!self || load != m_load)
        co_return;
    qCDebug(logCategory()) << "Opening the item in the page, load" << load;
    setOpening(false);
    // The page reads the file from the screen's own site, never from the file system.
    post(openMessage(m_site ? m_site->serve(path).toString() : QString()));
}

void ReaderScreen::onInitError(const QString &code, const QString &message)
{
    m_errorText = QStringLiteral("Code: %1\nMessage: %2").arg(code, message);
    emit errorChanged();
    fireAndForget(AnalyticsService::sendException(QStringLiteral("Failed to init reader state ") + message),
                  "reader init exception");
}

void ReaderScreen::onLoadError(const QString &statusName)
{
    fireAndForget(AnalyticsService::sendException(loadFailurePrefix() + statusName), "reader load exception");
}

void ReaderScreen::dismissError()
{
    if (m_errorText.isEmpty())
        return;
    m_errorText.clear();
    emit errorChanged();
}

QString ReaderScreen::createdAtText(const QDateTime &createdAt) const
{
    return DateText::highlightTime(createdAt.toLocalTime());
}

// m_book is the copy given to setBook() and is not touched by bookmark updates, so the provider's
// record comes first. The copy's bookmark serves when there is no provider, no such book or no
// bookmark stored.
std::optional<Bookmark> ReaderScreen::currentBookmark() const
{
    if (m_services.books) {
        if (const auto stored = m_services.books->getBook(m_book.fileName); stored && stored->bookmark)
            return stored->bookmark;
    }
    return m_book.bookmark;
}

// Position and text are taken by value, because dispatch() lets its event go while this coroutine
// may still be waiting. The kind of screen decides whether the position is stored as a CFI or as
// selection coordinates.
QCoro::Task<> ReaderScreen::storeHighlight(QString position, QString text)
{
    const Book item = book();
    std::shared_ptr<Highlight> highlight;
    if (m_kind == ReaderPages::Kind::Book)
        highlight = CfiHighlight::create(item.author, item.fileName, item.title, std::move(position), std::move(text),
                                         *m_services.clock);
    else
        highlight = SelectionCoordsHighlight::create(item.author, item.fileName, item.title, std::move(position),
                                                     std::move(text), *m_services.clock);
    const QLoggingCategory &category = logCategory(); // the screen may be gone once the store answers
    if (!co_await m_services.highlights->createHighlight(std::move(highlight)))
        qCWarning(category) << "A highlight was not stored";
}

// Nothing after the wait touches the screen, so it may be destroyed meanwhile.
QCoro::Task<> ReaderScreen::removeHighlight(QString position)
{
    co_await m_services.highlights->deleteHighlight(book().fileName, std::move(position));
}
