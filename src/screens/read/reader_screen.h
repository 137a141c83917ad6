#pragma once

#include "models/book.h"
#include "reader_channel.h"
#include "reader_pages.h"
#include "reader_site.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class BookProvider;
class Clock;
class HighlightListModel;
class HighlightProvider;
class OrderedJson;
class SettingsProvider;
class TocListModel;

// What a reading screen works with. Screens made by QML take current(): the app's own
// (production()), unless a test or benchmark installed others.
struct ReaderServices
{
    // The local path of a stored file (downloaded first when not cached); throws on failure.
    std::function<QCoro::Task<QString>(QString key)> getFile;
    BookProvider *books = nullptr;
    HighlightProvider *highlights = nullptr;
    SettingsProvider *settings = nullptr;
    std::shared_ptr<Clock> clock;
    // Where the reader pages are; empty for "assets" beside the executable.
    QString assets;

    static ReaderServices production();
    static ReaderServices current();
    // Tests and benchmarks: what current() gives from now on; nothing restores production().
    static void install(std::optional<ReaderServices> services);
};

// What the book and document screens share: the item and its start position, the page's
// channel, opening the item on every page load (with progress while its file downloads,
// and the reason and a retry when it cannot be fetched), the highlights drawer's list,
// the initialisation error dialog, and keeping the display awake while the screen lives.
class ReaderScreen : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_MOC_INCLUDE("provider/highlight_list_model.h")
    Q_MOC_INCLUDE("screens/read/toc_list_model.h")
    Q_PROPERTY(Book book READ book WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(QVariant startPosition READ startPosition WRITE setStartPosition NOTIFY startPositionChanged)
    Q_PROPERTY(ReaderChannel *channel READ channel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(bool windowsVariant READ isWindowsVariant WRITE setWindowsVariant NOTIFY variantChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageUrlChanged)
    Q_PROPERTY(bool highlightsLoaded READ highlightsLoaded NOTIFY highlightsLoadedChanged)
    Q_PROPERTY(HighlightListModel *highlights READ highlightsModel NOTIFY servicesChanged)
    Q_PROPERTY(TocListModel *toc READ toc CONSTANT)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool opening READ isOpening NOTIFY openingChanged)
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY openingChanged)

public:
    ReaderScreen(ReaderPages::Kind kind, bool windowsVariant, QObject *parent);
    ~ReaderScreen() override;

    Book book() const { return m_book; }
    void setBook(const Book &book);
    QVariant startPosition() const { return m_startPosition; }
    void setStartPosition(const QVariant &position);
    ReaderChannel *channel() const { return m_channel; }
    void setChannel(ReaderChannel *channel);
    bool isWindowsVariant() const { return m_windowsVariant; }
    // Each page file names its variant; set before start().
    void setWindowsVariant(bool windows);
    QUrl pageUrl() const { return m_pageUrl; }
    bool highlightsLoaded() const;
    HighlightListModel *highlightsModel() const { return m_highlightsModel; }
    TocListModel *toc() const { return m_toc; }
    bool errorShown() const { return !m_errorText.isEmpty(); }
    QString errorText() const { return m_errorText; }
    // The page has loaded and the item's file is on its way.
    bool isOpening() const { return m_opening; }
    // Why the item could not be opened; empty otherwise.
    QString loadFailure() const { return m_loadFailure; }
    // Fetches the item again after a failure and opens it in the page.
    Q_INVOKABLE void retryOpen();

    // Before start(); current() otherwise.
    void setServices(ReaderServices services);
    // Keep-awake on, the screen view recorded, the page's site made and its location made
    // known. Called once the page has set the screen's inputs (or by a test).
    void start();

    // A highlight's creation time as the drawer shows it: the locale's numeric
    // year-month-day date, then hour and minute.
    Q_INVOKABLE QString createdAtText(const QDateTime &createdAt) const;
    Q_INVOKABLE void dismissError();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void bookChanged();
    void startPositionChanged();
    void channelChanged();
    void variantChanged();
    void pageUrlChanged();
    void highlightsLoadedChanged();
    void servicesChanged();
    void errorChanged();
    void openingChanged();

protected:
    virtual void recordScreenView() = 0;
    // The open message for the item the page reads from this URL of the screen's site;
    // called with the highlights loaded.
    virtual OrderedJson openMessage(const QString &fileUrl) = 0;
    virtual void dispatch(const QJsonObject &message) = 0;
    virtual QString loadFailurePrefix() const = 0;
    virtual const QLoggingCategory &logCategory() const = 0;

    void post(const OrderedJson &message);
    const ReaderServices &services() const { return m_services; }
    // Where the reader left the item: the library's bookmark as it stands now (it moves
    // while the item is read, so the copy of the item a screen was opened with can be
    // behind it), else the one that came with the item.
    std::optional<Bookmark> currentBookmark() const;
    // Keeps a passage the reader highlighted on the page, at its position in the page's own
    // terms (a CFI range in a book, selection coordinates in a document), and drops one the
    // reader removed.
    QCoro::Task<> storeHighlight(QString position, QString text);
    QCoro::Task<> removeHighlight(QString position);

private:
    void onPageLoaded();
    QCoro::Task<> openItem(int load);
    void setOpening(bool opening, const QString &failure = {});
    void onInitError(const QString &code, const QString &message);
    void onLoadError(const QString &statusName);

    ReaderPages::Kind m_kind;
    bool m_windowsVariant;
    bool m_started = false;
    Book m_book;
    QVariant m_startPosition;
    QPointer<ReaderChannel> m_channel;
    ReaderServices m_services;
    std::unique_ptr<ReaderSite> m_site;
    QUrl m_pageUrl;
    HighlightListModel *m_highlightsModel = nullptr;
    TocListModel *m_toc;
    QString m_errorText;
    bool m_opening = false;
    QString m_loadFailure;
    int m_load = 0;
    struct Awake;
    std::unique_ptr<Awake> m_awake;
};
