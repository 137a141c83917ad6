#pragma once

#include "models/highlight.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

class BookProvider;
class HighlightCardsModel;
class HighlightProvider;
class QAbstractItemModel;

// The highlights tab: the search text, the highlights it lets through (rebuilt from the
// providers on every change), opening an item at a highlight, and the Markdown export.
// A listing that fails keeps what is shown and says why with "Retry" (in the message bar
// while the tab is shown, in place of the list when there is nothing to show).
class HighlightsScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QAbstractItemModel *highlights READ highlights CONSTANT)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList exportItems READ exportItems NOTIFY highlightsChanged)
    Q_PROPERTY(QUrl exportFolder READ exportFolder CONSTANT)
    // Why the highlights could not be loaded, while none are shown; else empty.
    Q_PROPERTY(QString failure READ failure NOTIFY highlightsChanged)

public:
    // Over the app's providers.
    explicit HighlightsScreenState(QObject *parent = nullptr);
    HighlightsScreenState(HighlightProvider *highlights, BookProvider *books, QObject *parent = nullptr);

    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    QAbstractItemModel *highlights() const;
    bool isLoaded() const;
    QString failure() const;
    // Loads the highlights (and the library, when that failed too) again.
    Q_INVOKABLE void retry();
    // The items of the shown highlights, in order: {"fileName", "title"} each.
    QVariantList exportItems() const;

    // Below 3 characters everything; else those whose text, title or author matches the
    // query as a case-insensitive regular expression (an invalid one matches nothing).
    static QList<std::shared_ptr<Highlight>> filter(const QList<std::shared_ptr<Highlight>> &highlights,
                                                    const QString &query);
    static QString limitLength(const QString &text); // 50 UTF-16 units, then "..."
    // "<title> by <author>", each cut by limitLength.
    static QString titleLine(const Highlight &highlight);
    // The locale's short date (with the full year) and its short time, in the instant's zone.
    static QString createdAtText(const Instant &createdAt);
    // Where the item's screen starts for this highlight: milliseconds, page or CFI range;
    // invalid when the highlight's kind does not fit the item.
    static QVariant startPosition(const Highlight &highlight, BookType type);

    // The screen is shown: the first time, sends the "highlights" screen view.
    Q_INVOKABLE void shown();
    // The screen and its properties that open the card's item at its highlight; empty
    // when the item is no longer in the library.
    Q_INVOKABLE QVariantMap openTarget(int row) const;
    // Where the save dialog opens: the user's documents folder.
    static QUrl exportFolder();
    // A file name to offer in the save dialog: for all shown highlights, or one item's.
    Q_INVOKABLE QString exportFileName(const QString &fileName = {}) const;
    // That name in the export folder, as a file URL (a "#" or "?" in a title stays part
    // of the name).
    Q_INVOKABLE QUrl exportFileUrl(const QString &fileName = {}) const;
    // Writes the shown highlights (only that item's when fileName is set) as Markdown.
    // The outcome is shown in the message bar.
    Q_INVOKABLE bool exportTo(const QUrl &file, const QString &fileName = {});

signals:
    void searchQueryChanged();
    void highlightsChanged();
    void loadedChanged();

private:
    void rebuild();

    QPointer<HighlightProvider> m_highlightProvider;
    QPointer<BookProvider> m_bookProvider;
    HighlightCardsModel *m_cards = nullptr;
    QString m_searchQuery;
    bool m_shown = false;
};
