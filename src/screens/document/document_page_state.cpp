/*
 * Keeps the application's side of the conversation with the document page. openMessage() builds
 * the first message from the start page, the saved zoom and the stored highlights; dispatch()
 * takes the page's reports and turns them into the page field, the bookmark, highlight changes and
 * the document's measures. Jumps only post a request, and the field follows when the page reports
 * back. Zoom is different: setZoom() changes the state at once, then tells the page and saves the
 * value. zoomStep, pageCount and pageScale hold their defaults until document.loaded arrives.
 */
#include "document_page_state.h"

#include "core/fire_and_forget.h"
#include "core/platform.h"
#include "models/reading_progress.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "screens/document/models/webview_event.h"
#include "screens/read/models/json_fields.h"
#include "screens/read/toc_list_model.h"
#include "service/analytics_service.h"
#include "utils/text_format.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcDocument, "korvel.document")

namespace {
constexpr QRgb kYellow = 0xFFFFEB3B;
constexpr QRgb kRed = 0xFFF44336;
constexpr double kMaxZoom = 3.0;
constexpr double kMinZoom = 0.5;

// Reads a whole decimal number, ignoring spaces around it: " 12 " gives 12, while "", "1.5" and
// "abc" give nothing.
std::optional<int> decimal(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}
} // namespace

DocumentPageState::DocumentPageState(QObject *parent)
    : DocumentPageState(Platform::current() == Platform::Os::Windows, parent)
{
}

DocumentPageState::DocumentPageState(bool windowsVariant, QObject *parent)
    : ReaderScreen(ReaderPages::Kind::Document, windowsVariant, parent)
{
}

void DocumentPageState::setPageField(const QString &text)
{
    if (m_pageField == text)
        return;
    m_pageField = text;
    emit pageFieldChanged();
}

int DocumentPageState::initialPage() const
{
    const QVariant start = startPosition();
    bool ok = false;
    if (start.isValid() && !start.isNull()) {
        const double page = start.toDouble(&ok);
        // Only a whole number counts as a page: 5.0 opens page 5, but 5.5 falls through to the
        // bookmark. A bookmark whose position is not a whole number falls through in turn to page
        // 1.
        if (ok && page == int(page))
            return int(page);
    }
    if (const auto bookmark = currentBookmark()) {
        if (const auto page = decimal(bookmark->position))
            return *page;
    }
    return 1;
}

QString DocumentPageState::highlightColor() const
{
    // Red replaces yellow only outside the Windows variant and with e-ink mode on; without
    // settings the colour is yellow.
    const bool eInk = !isWindowsVariant() && services().settings && services().settings->eInkMode();
    return HexColor::toHex(eInk ? kRed : kYellow);
}

void DocumentPageState::recordScreenView()
{
    fireAndForget(AnalyticsService::sendDocumentScreenView(), "document screen view");
}

OrderedJson DocumentPageState::openMessage(const QString &fileUrl)
{
    DocumentEvents::DocumentOpenEvent event;
    event.filePath = fileUrl;
    event.pageNumber = initialPage();
    event.highlightColor = highlightColor();
    event.fitToPage = isWindowsVariant() ? FitToPage::height : FitToPage::width;
    if (services().settings) {
        // A saved zoom outside 0.5 to 3.0 is left out, so the page is sent a null scale and
        // fitToPage decides.
        if (const auto zoom = services().settings->documentZoom(book().fileName); zoom && *zoom >= kMinZoom && *zoom <= kMaxZoom)
            event.scale = zoom;
    }
    for (const auto &highlight : services().highlights->getHighlights(book().fileName))
        event.highlights.append({highlight->highlightId, highlight->position});
    return event.toJson();
}

void DocumentPageState::dispatch(const QJsonObject &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    // Stays true for a type that matches no branch, so unknown messages pass without a warning.
    // Only a known type whose contents fail to parse turns it false.
    bool read = true;
    if (type == QLatin1String("position.updated")) {
        const auto event = DocumentEvents::PositionUpdatedEvent::fromJson(message);
        if ((read = event.has_value())) {
            const QString text = QString::number(event->pageNumber);
            setPageField(text);
            // The position is saved as text, which initialPage() reads back through decimal(). The
            // progress uses m_pageCount, which is 0 until document.loaded has been handled.
            fireAndForget(services().books->updateBookmark(book().fileName, BookmarkType::PAGE_NUMBER, text,
                                                           ReadingProgress::ofPage(event->pageNumber, m_pageCount)),
                          "bookmark");
        }
    } else if (type == QLatin1String("highlight.added")) {
        const auto event = DocumentEvents::HighlightAddedEvent::fromJson(message);
        if ((read = event.has_value()))
            fireAndForget(storeHighlight(event->position, event->text), "storing a highlight");
    } else if (type == QLatin1String("highlight.removed")) {
        const auto event = DocumentEvents::HighlightRemovedEvent::fromJson(message);
        if ((read = event.has_value()))
            fireAndForget(removeHighlight(event->position), "removing a highlight");
    } else if (type == QLatin1String("document.loaded")) {
        const auto event = DocumentEvents::DocumentLoadedEvent::fromJson(message);
        if ((read = event.has_value())) {
            toc()->setEntries(event->toc);
            m_pageCount = event->numOfPages;
            m_zoomFactor = event->initialScale;
            // A step is a tenth of the zoom the document opened at, so it stays the same size as
            // the zoom changes: opened at 1.2, the steps go 1.2, 1.32, 1.44.
            m_zoomStep = event->initialScale / 10;
            // May be empty when the page did not give it; canFitPage() is then false and fitPage()
            // does nothing.
            m_pageScale = event->pageScale;
            emit documentChanged();
        }
    }
    if (!read)
        qCWarning(lcDocument).noquote() << "Ignored a page message outside the document contract or its bounds:"
                                        << MessageBounds::forLog(type);
}

std::optional<int> DocumentPageState::fieldPage() const
{
    return decimal(m_pageField);
}

void DocumentPageState::goToPage(int page)
{
    post(DocumentEvents::PositionUpdateEvent::toPage(page).toJson());
}

void DocumentPageState::nextPage()
{
    // Counts from the text in the field, which may be a number typed but not yet submitted. With
    // "7" page 8 is asked for; with text that is no whole number nothing is sent.
    if (const auto page = fieldPage())
        goToPage(*page + 1);
}

void DocumentPageState::previousPage()
{
    if (const auto page = fieldPage())
        goToPage(*page - 1);
}

void DocumentPageState::submitPage(const QString &text)
{
    if (const auto page = decimal(text))
        goToPage(*page);
}

void DocumentPageState::goToTocEntry(int row)
{
    // An invalid target means there is nowhere to jump to, so no message is posted.
    const QVariant target = toc()->targetAt(row);
    if (target.isValid())
        goToPage(target.toInt());
}

void DocumentPageState::goToHighlight(const QString &position)
{
    post(DocumentEvents::PositionUpdateEvent::toHighlight(position).toJson());
}

bool DocumentPageState::setZoom(double zoom)
{
    // A step that would cross a bound is refused whole, not cut to the bound: from 2.95 with a
    // step of 0.1 the result would be 3.05, so the zoom stays at 2.95.
    if (zoom > kMaxZoom || zoom < kMinZoom)
        return false;
    m_zoomFactor = zoom;
    emit documentChanged();
    post(DocumentEvents::ScaleUpdatedEvent{{}, zoom}.toJson());
    if (SettingsProvider *settings = services().settings) {
        // Saving comes last and its failure is only logged, so the new zoom still holds on screen
        // and the method still returns true.
        try {
            settings->updateDocumentZoom(book().fileName, zoom);
        } catch (const std::exception &e) {
            qCWarning(lcDocument) << "The document's zoom was not kept:" << e.what();
        }
    }
    return true;
}

bool DocumentPageState::zoomIn()
{
    return setZoom(m_zoomFactor + m_zoomStep);
}

bool DocumentPageState::zoomOut()
{
    return setZoom(m_zoomFactor - m_zoomStep);
}

bool DocumentPageState::fitPage()
{
    // Clamped first, so setZoom() does not refuse it for being out of bounds: a page scale of 0.3
    // becomes 0.5. False therefore means that the page gave no scale.
    return m_pageScale && setZoom(std::clamp(*m_pageScale, kMinZoom, kMaxZoom));
}

QString DocumentPageState::loadFailurePrefix() const
{
    return QStringLiteral("Failed to open document ");
}

const QLoggingCategory &DocumentPageState::logCategory() const
{
    return lcDocument();
}
