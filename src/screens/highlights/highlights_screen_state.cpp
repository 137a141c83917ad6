/*
 * Connects the highlight and book providers to the highlights screen. A provider change or a new
 * query runs the filter again and refills the card model, and that model, not the provider, is
 * what opening, naming and exporting read, so all of them follow the current search. Both
 * providers are held through weak pointers and checked before use, because they may be destroyed
 * before this object.
 */
#include "highlights_screen_state.h"

#include "core/fire_and_forget.h"
#include "provider/root_objects.h"
#include "screens/routes/screen_routes.h"
#include "core/snack_bar.h"
#include "highlight_cards_model.h"
#include "highlights_export.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/analytics_service.h"
#include "utils/text_format.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

HighlightsScreenState::HighlightsScreenState(QObject *parent)
    : HighlightsScreenState(RootObjects::highlights(), RootObjects::books(), parent)
{
}

void HighlightsScreenState::shown()
{
    // The flag also gates the reload message set up in the constructor, so a failure before the
    // first showing raises no message.
    if (m_shown)
        return;
    m_shown = true;
    fireAndForget(AnalyticsService::sendHighlightsScreenView());
}

HighlightsScreenState::HighlightsScreenState(HighlightProvider *highlights, BookProvider *books, QObject *parent)
    : QObject(parent), m_highlightProvider(highlights), m_bookProvider(books), m_cards(new HighlightCardsModel(this))
{
    connect(highlights, &HighlightProvider::changed, this, &HighlightsScreenState::rebuild);
    connect(books, &BookProvider::changed, this, &HighlightsScreenState::loadedChanged);
    connect(highlights, &HighlightProvider::reloadFailed, this, [this](const QString &message) {
        // With an empty provider list no message is raised, since failure() then supplies the text
        // instead.
        if (m_shown && m_highlightProvider && !m_highlightProvider->highlights().isEmpty())
            SnackBar::instance().show(message, SnackBar::defaultDurationMs, [self = QPointer(this)] {
                // The message bar keeps this callback, which may run after the screen state is
                // gone, hence the guarded pointer.
                if (self)
                    self->retry();
            }, QStringLiteral("Retry"));
    });
    // The providers may already hold data that will not be signalled again, so the cards are
    // filled once here.
    rebuild();
}

QString HighlightsScreenState::failure() const
{
    // This looks at the provider's unfiltered list, so a search that finds nothing is not reported
    // as a failed load.
    if (!m_highlightProvider || !m_highlightProvider->highlights().isEmpty())
        return {};
    return m_highlightProvider->failure();
}

void HighlightsScreenState::retry()
{
    if (m_highlightProvider)
        m_highlightProvider->refresh();
    // The library is asked again only if its own last load left a failure text; the highlights are
    // refreshed regardless.
    if (m_bookProvider && !m_bookProvider->failure().isEmpty())
        m_bookProvider->refresh();
}

void HighlightsScreenState::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
    rebuild();
}

QAbstractItemModel *HighlightsScreenState::highlights() const
{
    return m_cards;
}

bool HighlightsScreenState::isLoaded() const
{
    return m_bookProvider && m_bookProvider->isLoaded();
}

void HighlightsScreenState::rebuild()
{
    // The model is filled before the signal goes out, because listeners then read exportItems()
    // from it. Without a provider the cards become empty.
    m_cards->setHighlights(m_highlightProvider ? filter(m_highlightProvider->highlights(), m_searchQuery)
                                               : QList<std::shared_ptr<Highlight>>());
    emit highlightsChanged();
}

QVariantList HighlightsScreenState::exportItems() const
{
    QVariantList items;
    QStringList seen;
    // Each file name is listed once, with the title of its first shown highlight.
    for (const auto &highlight : m_cards->highlights()) {
        if (seen.contains(highlight->fileName))
            continue;
        seen.append(highlight->fileName);
        items.append(QVariantMap{{QStringLiteral("fileName"), highlight->fileName},
                                 {QStringLiteral("title"), limitLength(highlight->title)}});
    }
    return items;
}

QList<std::shared_ptr<Highlight>> HighlightsScreenState::filter(const QList<std::shared_ptr<Highlight>> &highlights,
                                                                const QString &query)
{
    // The limit counts UTF-16 units: "ab" returns the list untouched, while "a.c" is compiled and
    // also finds "abc".
    if (query.size() < 3)
        return highlights;
    const QRegularExpression expression(query, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return {};
    QList<std::shared_ptr<Highlight>> shown;
    for (const auto &highlight : highlights) {
        if (expression.match(highlight->text).hasMatch() || expression.match(highlight->title).hasMatch()
            || expression.match(highlight->author).hasMatch())
            shown.append(highlight);
    }
    return shown;
}

QString HighlightsScreenState::limitLength(const QString &text)
{
    return StringExtension::limitLength(text);
}

QString HighlightsScreenState::titleLine(const Highlight &highlight)
{
    return limitLength(highlight.title) + QStringLiteral(" by ") + limitLength(highlight.author);
}

QString HighlightsScreenState::createdAtText(const Instant &createdAt)
{
    return DateText::highlightTime(createdAt.dateTime());
}

QVariant HighlightsScreenState::startPosition(const Highlight &highlight, BookType type)
{
    // The item's type picks the expected kind of highlight, and the cast confirms it, so a page
    // highlight on an MP3 item gives an invalid value rather than a wrong position. EPUB leaves
    // the switch for the check below.
    switch (type) {
    case BookType::MP3:
    case BookType::MP4:
        if (const auto *audio = dynamic_cast<const DurationHighlight *>(&highlight))
            return QVariant::fromValue(audio->startMillis);
        return {};
    case BookType::PDF:
        if (const auto *pdf = dynamic_cast<const SelectionCoordsHighlight *>(&highlight))
            return pdf->page;
        return {};
    case BookType::EPUB:
        break;
    }
    if (highlight.type() == HighlightType::CFI)
        return highlight.position;
    return {};
}

QVariantMap HighlightsScreenState::openTarget(int row) const
{
    const auto highlight = m_cards->highlightAt(row);
    // A row outside the shown cards comes back as null and ends in the same empty map as a missing
    // book.
    if (!highlight || !m_bookProvider)
        return {};
    const auto book = m_bookProvider->getBook(highlight->fileName);
    if (!book)
        return {};
    return {{QStringLiteral("url"), ScreenRoutes::itemScreen(*book)},
            {QStringLiteral("properties"),
             ScreenRoutes::itemScreenProperties(*book, startPosition(*highlight, book->type))}};
}

QUrl HighlightsScreenState::exportFolder()
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString HighlightsScreenState::exportFileName(const QString &fileName) const
{
    if (fileName.isEmpty())
        return QStringLiteral("Highlights.md");
    // Only shown highlights are searched, so a file name the current query has filtered out gets
    // the general name at the end.
    for (const auto &highlight : m_cards->highlights()) {
        if (highlight->fileName != fileName)
            continue;
        QString name = highlight->title.simplified();
        // These characters are path separators or are reserved in Windows file names. "A/B: C"
        // becomes "A_B_ C - Highlights.md". The title is cut to 80 units before the suffix is
        // added, so the ending and extension survive a long title.
        static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
        name.replace(unsafe, QStringLiteral("_"));
        return (name.isEmpty() ? QStringLiteral("Highlights") : name.left(80)) + QStringLiteral(" - Highlights.md");
    }
    return QStringLiteral("Highlights.md");
}

QUrl HighlightsScreenState::exportFileUrl(const QString &fileName) const
{
    return QUrl::fromLocalFile(exportFolder().toLocalFile() + QLatin1Char('/') + exportFileName(fileName));
}

bool HighlightsScreenState::exportTo(const QUrl &file, const QString &fileName)
{
    // The export writes through a local path, which a remote URL cannot supply, so it stops before
    // anything is collected.
    if (!file.isLocalFile()) {
        SnackBar::instance().show(QStringLiteral("Failed to export highlights: choose a file on this computer."));
        return false;
    }
    // The selection starts from the shown cards, so an active search narrows the export even when
    // no file name is given.
    QList<std::shared_ptr<Highlight>> chosen;
    for (const auto &highlight : m_cards->highlights()) {
        if (fileName.isEmpty() || highlight->fileName == fileName)
            chosen.append(highlight);
    }
    const QString path = file.toLocalFile();
    // A returned value is the error text; an empty optional means the file was written.
    if (const auto error = HighlightsExport::write(path, HighlightsExport::toMarkdown(chosen))) {
        SnackBar::instance().show(QStringLiteral("Failed to export highlights: ") + *error);
        return false;
    }
    SnackBar::instance().show(QStringLiteral("Highlights exported to ") + QFileInfo(path).fileName());
    return true;
}
