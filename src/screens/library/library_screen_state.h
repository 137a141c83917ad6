#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class BookProvider;
class BookService;
class SettingsProvider;
class LibraryFilterModel;
class QAbstractItemModel;

// The library tab: the search text, the order and kind chosen (kept in the settings, so
// the next run shows the grid as it was left), the books they let through, and the refresh (pull,
// F5 or the toolbar) that reloads the library. A reload that fails keeps the books shown
// and says why in the message bar with "Retry"; with no books to show, the reason and
// "Retry" take the place of the empty text.
class LibraryScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    // "recentlyOpened", "title" or "author".
    Q_PROPERTY(QString order READ order WRITE setOrder NOTIFY viewChanged)
    // "all", "books", "documents" or "audiobooks".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY viewChanged)
    // The items opened most recently (at most 10, newest first), for the "Continue" row:
    // maps of book, title, author, coverFileKey and type.
    Q_PROPERTY(QVariantList continueItems READ continueItems NOTIFY continueChanged)
    Q_PROPERTY(QAbstractItemModel *filteredBooks READ filteredBooks CONSTANT)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY libraryChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY libraryChanged)
    Q_PROPERTY(bool refreshing READ isRefreshing NOTIFY refreshingChanged)
    // Why the library could not be loaded, while nothing is shown instead; else empty.
    Q_PROPERTY(QString failure READ failure NOTIFY libraryChanged)
    // Changes whenever an item may have come onto or left this computer.
    Q_PROPERTY(int offlineRevision READ offlineRevision NOTIFY offlineChanged)

public:
    // Over the app's BookProvider; sends the "library" screen view.
    explicit LibraryScreenState(QObject *parent = nullptr);
    // Over the given provider (tests); without files no item counts as on this computer,
    // without settings the order and kind last as long as the screen.
    explicit LibraryScreenState(BookProvider *provider, std::shared_ptr<BookService> files = {},
                                SettingsProvider *settings = nullptr, QObject *parent = nullptr);

    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    QString order() const { return m_order; }
    void setOrder(const QString &order);
    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QAbstractItemModel *filteredBooks() const;
    static constexpr int continueLimit = 10;
    QVariantList continueItems() const;
    bool isLoaded() const;
    bool isEmpty() const;
    bool isRefreshing() const { return m_refreshing; }
    QString failure() const;
    int offlineRevision() const { return m_offlineRevision; }
    // Whether the item (a Book) opens without a network.
    Q_INVOKABLE bool isOnThisComputer(const QVariant &book) const;

    // Reloads the library; a refresh asked for while one runs joins it.
    Q_INVOKABLE void refresh();
    QCoro::Task<> reload();

signals:
    void searchQueryChanged();
    void viewChanged();
    void continueChanged();
    void libraryChanged();
    void refreshingChanged();
    void offlineChanged();

private:
    // Sets the order and kind by name (unknown names give the first of each), and keeps
    // them when asked to.
    void applyView(const QString &order, const QString &kind, bool keep);

    QPointer<BookProvider> m_provider;
    LibraryFilterModel *m_filter = nullptr;
    QString m_searchQuery;
    QPointer<SettingsProvider> m_settings;
    QString m_order;
    QString m_kind;
    bool m_refreshing = false;
    std::shared_ptr<BookService> m_files;
    int m_offlineRevision = 0;
};
