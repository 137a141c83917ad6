/*
 * Runs the book side of a reader screen. It answers the base class with an open message built from
 * the position, settings and stored highlights, and turns the page's JSON messages into bookmarks,
 * highlights, contents entries and page numbers. Commands go the other way as ReadEvents records
 * through post(). A page turn changes no number here: m_currentPage moves when the page answers
 * with position.updated. Reading settings are not kept in this object but read from the provider
 * on request, and its changed signal is passed on as readingSettingsChanged.
 */
#include "read_page_state.h"

#include "core/fire_and_forget.h"
#include "core/platform.h"
#include "models/reading_progress.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "screens/read/models/webview_event.h"
#include "service/analytics_service.h"
#include "toc_list_model.h"
#include "utils/text_format.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcRead, "korvel.read")

namespace {
constexpr QRgb kYellow = 0xFFFFEB3B;
constexpr QRgb kRed = 0xFFF44336;
} // namespace

ReadPageState::ReadPageState(QObject *parent) : ReadPageState(Platform::current() == Platform::Os::Windows, parent) {}

ReadPageState::ReadPageState(bool windowsVariant, QObject *parent)
    : ReaderScreen(ReaderPages::Kind::Book, windowsVariant, parent)
{
    // The services may be put in place as late as start(), so the provider cannot be connected in
    // the constructor. The signal is also emitted by hand, since bindings read before that moment
    // got default settings.
    connect(this, &ReaderScreen::servicesChanged, this, [this] {
        if (services().settings)
            connect(services().settings, &SettingsProvider::changed, this, &ReadPageState::readingSettingsChanged);
        emit readingSettingsChanged();
    });
}

QString ReadPageState::titleText() const
{
    return StringExtension::limitLength(m_chapterTitle, isWindowsVariant() ? 50 : 30);
}

QString ReadPageState::pageIndicator() const
{
    if (m_currentPage <= 0 || m_pageTotal <= 0)
        return {};
    return QStringLiteral(" (%1/%2)").arg(m_currentPage).arg(m_pageTotal);
}

ReadingSettings ReadPageState::readingSettings() const
{
    return services().settings ? services().settings->readingSettings() : ReadingSettings{};
}

ReadingLayout ReadPageState::readingLayout() const
{
    return services().settings ? services().settings->readingLayout() : ReadingLayout{};
}

std::optional<QString> ReadPageState::initialPosition() const
{
    const QVariant start = startPosition();
    // The start position is a QVariant that need not hold a CFI: a number, say, or an empty string
    // counts as no position, and the bookmark is tried instead.
    if (start.metaType().id() == QMetaType::QString && !start.toString().isEmpty())
        return start.toString();
    if (const auto bookmark = currentBookmark())
        return bookmark->position;
    return std::nullopt;
}

QString ReadPageState::highlightColor() const
{
    const bool eInk = !isWindowsVariant() && services().settings && services().settings->eInkMode();
    return HexColor::toHex(eInk ? kRed : kYellow);
}

void ReadPageState::recordScreenView()
{
    fireAndForget(AnalyticsService::sendReadScreenView(), "read screen view");
}

// openItem() calls this after the first load of the highlights, so the loop below sees the stored
// list and not an empty one from before loading. start() has to come first, as it fills in the
// services used here.
OrderedJson ReadPageState::openMessage(const QString &fileUrl)
{
    ReadEvents::BookOpenEvent event;
    event.filePath = fileUrl;
    event.position = initialPosition();
    event.highlightColor = highlightColor();
    event.settings = readingSettings();
    event.layout = readingLayout();
    event.desktop = isWindowsVariant();
    for (const auto &highlight : services().highlights->getHighlights(book().fileName))
        event.highlights.append(highlight->position);
    return event.toJson();
}

void ReadPageState::dispatch(const QJsonObject &message)
{
    // A message without a string "type" gives an empty text and matches no branch. Unknown types
    // are dropped in silence, as read stays true; the warning is for known types whose fromJson
    // gave nothing.
    const QString type = message.value(QStringLiteral("type")).toString();
    bool read = true;
    if (type == QLatin1String("position.updated")) {
        read = onPositionUpdated(message);
    } else if (type == QLatin1String("highlight.added")) {
        const auto event = ReadEvents::HighlightAddedEvent::fromJson(message);
        if ((read = event.has_value()))
            fireAndForget(storeHighlight(event->cfiRange, event->text), "storing a highlight");
    } else if (type == QLatin1String("highlight.removed")) {
        const auto event = ReadEvents::HighlightRemovedEvent::fromJson(message);
        if ((read = event.has_value()))
            fireAndForget(removeHighlight(event->cfiRange), "removing a highlight");
    } else if (type == QLatin1String("toc.loaded")) {
        const auto event = ReadEvents::TocLoadedEvent::fromJson(message);
        if ((read = event.has_value())) {
            toc()->setEntries(event->toc);
        }
    }
    if (!read)
        qCWarning(lcRead).noquote() << "Ignored a page message outside the reader contract or its bounds:"
                                    << MessageBounds::forLog(type);
}

bool ReadPageState::onPositionUpdated(const QJsonObject &message)
{
    const auto event = ReadEvents::PositionUpdatedEvent::fromJson(message);
    // Refused before anything changes, so bookmark, title and page numbers keep their last values.
    if (!event)
        return false;
    fireAndForget(services().books->updateBookmark(book().fileName, BookmarkType::CFI, event->cfi,
                                                   event->fraction ? ReadingProgress::ofFraction(*event->fraction)
                                                                   : std::nullopt),
                  "bookmark");
    if (event->title)
        m_chapterTitle = *event->title;
    m_currentPage = event->currentPage;
    m_pageTotal = event->pageTotal;
    // One signal after all three fields are set, so a handler does not read a new page number
    // beside an old title.
    emit positionChanged();
    return true;
}

void ReadPageState::nextPage()
{
    post(ReadEvents::PositionUpdateEvent::turn(MoveDirection::next).toJson());
}

void ReadPageState::previousPage()
{
    post(ReadEvents::PositionUpdateEvent::turn(MoveDirection::previous).toJson());
}

void ReadPageState::goToTocEntry(int row)
{
    const QVariant target = toc()->targetAt(row);
    if (target.isValid())
        post(ReadEvents::PositionUpdateEvent::to(target.toString()).toJson());
}

void ReadPageState::goToHighlight(const QString &position)
{
    post(ReadEvents::PositionUpdateEvent::to(position).toJson());
}

void ReadPageState::saveReadingSettings(const ReadingSettings &settings, const ReadingLayout &layout)
{
    // The page is told before the store, so it gets the new look even if the provider throws. A
    // throw from the first update also skips the layout, which is otherwise written when it
    // differs.
    post(ReadEvents::SettingsUpdatedEvent{{}, settings, layout}.toJson());
    if (SettingsProvider *provider = services().settings) {
        try {
            provider->updateReadingSettings(settings);
            if (layout != provider->readingLayout())
                provider->updateReadingLayout(layout);
        } catch (const std::exception &e) {
            qCWarning(lcRead) << "The reading settings were not stored:" << e.what();
        }
    }
}

void ReadPageState::stepFontSize(int steps)
{
    ReadingSettings settings = readingSettings();
    // A size of 31 with one step gives 33 and is cut to 32; 12 with -2 steps gives 8 and is raised
    // to 10. At 32 a step up changes nothing, so nothing is posted or stored.
    const double size = std::clamp(settings.fontSize + 2.0 * steps, 10.0, 32.0);
    if (size == settings.fontSize)
        return;
    settings.fontSize = size;
    saveReadingSettings(settings, readingLayout());
}

void ReadPageState::toggleAppBar()
{
    m_appBarShown = !m_appBarShown;
    emit appBarShownChanged();
}

void ReadPageState::hideAppBar()
{
    if (!m_appBarShown)
        return;
    m_appBarShown = false;
    emit appBarShownChanged();
}

void ReadPageState::swipeEnded(double velocity)
{
    if (velocity > 0)
        previousPage();
    else if (velocity < 0)
        nextPage();
}

bool ReadPageState::keyReleased(int key, bool autoRepeat)
{
    // A held key produces repeated releases marked autoRepeat; ignoring them leaves one turn per
    // press.
    if (autoRepeat)
        return false;
    if (key == Qt::Key_PageDown) {
        nextPage();
        return true;
    }
    if (key == Qt::Key_PageUp) {
        previousPage();
        return true;
    }
    return false;
}

QString ReadPageState::loadFailurePrefix() const
{
    // The other variant reports page failures of both screens in the document's words.
    return isWindowsVariant() ? QStringLiteral("Failed to open book ") : QStringLiteral("Failed to open document ");
}

// The reference outlives the screen, because the category is a static object. storeHighlight()
// relies on this after its wait, and so does the channel for the pointer it keeps.
const QLoggingCategory &ReadPageState::logCategory() const
{
    return lcRead();
}
