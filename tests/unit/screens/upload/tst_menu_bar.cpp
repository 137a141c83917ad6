// The frame's state: tab choice on both layouts, and the upload run over a scripted
// library with sparse files at and just over the limits, a failing file among several,
// and the busy state cleared whichever way a run ends.
#include "core/platform.h"
#include "core/snack_bar.h"
#include "provider/book_provider.h"
#include "recording_analytics.h"
#include "screens/frame/custom_menu_bar_state.h"
#include "scripted_library.h"
#include "sync_wait.h"

#include <QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

Book bookNamed(const QString &fileName)
{
    Book book;
    book.fileName = fileName;
    book.title = fileName;
    book.author = QStringLiteral("Ann");
    book.bookFileKey = QStringLiteral("v1/u/") + fileName;
    return book;
}

} // namespace

class TestMenuBar : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<BookProvider> m_books;
    std::optional<User> m_user;
    int m_userLookups = 0;

    // A sparse file of that size: no bytes are written.
    QUrl sparseFile(const QString &name, qint64 size)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return {};
        return QUrl::fromLocalFile(file.fileName());
    }

    std::unique_ptr<CustomMenuBarState> makeState()
    {
        auto lookup = [this]() -> QCoro::Task<std::optional<User>> {
            ++m_userLookups;
            co_return std::optional<User>(m_user); // a copy: QCoro moves from a returned lvalue
        };
        return std::make_unique<CustomMenuBarState>(lookup, m_books.get());
    }

    // Starts a run with these files and waits until it is over.
    bool runWith(CustomMenuBarState &state, const QList<QUrl> &files)
    {
        state.upload();
        if (!state.isUploading())
            return false;
        state.filesPicked(files);
        return QTest::qWaitFor([&] { return !state.isUploading(); }, 10000);
    }

private slots:
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }

    void init()
    {
        RecordingAnalytics::clear();
        m_library = std::make_shared<ScriptedLibrary>();
        m_books = std::make_unique<BookProvider>(m_library);
        QTRY_VERIFY(m_books->isLoaded());
        m_user = User();
        m_user->id = QStringLiteral("u");
        m_userLookups = 0;
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    // The offline line: shown only while a library is on screen that the last listing
    // could not confirm, with the time of the last listing; its "Retry" lists again.
    void offlineLineFollowsTheListings()
    {
        auto state = makeState();
        QSignalSpy changed(state.get(), &CustomMenuBarState::syncChanged);
        QVERIFY(!state->isOffline()); // an empty library, listed

        m_library->bookListings.push_back({{bookNamed("a.epub")}});
        m_books->refresh();
        QTRY_COMPARE(m_books->books().size(), 1);
        QVERIFY(!state->isOffline());
        QCOMPARE(state->syncStatus(), QString());
        const QDateTime synced = m_books->syncedAt();
        QVERIFY(synced.isValid());

        m_library->bookListings.push_back({{}, 0, QStringLiteral("Failed to list books: network error")});
        m_books->refresh();
        QTRY_VERIFY(state->isOffline());
        QCOMPARE(m_books->books().size(), 1); // still shown
        QCOMPARE(state->syncStatus(),
                 QStringLiteral("Offline: library as of ") + synced.toLocalTime().toString(QStringLiteral("d MMM, hh:mm")));
        QVERIFY(changed.size() >= 2);

        m_library->bookListings.push_back({{bookNamed("a.epub")}});
        state->retrySync();
        QTRY_VERIFY(!state->isOffline());
        QVERIFY(m_books->syncedAt() >= synced);
    }

    void tabsOnBothLayouts_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("popsOnSecondTap");
        QTest::newRow("windows") << "windows" << 1;
        QTest::newRow("linux") << "linux" << 0;
    }
    void tabsOnBothLayouts()
    {
        QFETCH(QString, platform);
        qputenv("KORVEL_PLATFORM", platform.toLatin1());
        Platform::reset();
        const auto state = makeState();
        QSignalSpy pops(state.get(), &CustomMenuBarState::popToRootRequested);
        QSignalSpy picker(state.get(), &CustomMenuBarState::filePickerRequested);
        QCOMPARE(state->currentTab(), 0);
        state->selectTab(2);
        QCOMPARE(state->currentTab(), 2);
        state->selectTab(1); // Upload is an action, never the current tab
        QCOMPARE(state->currentTab(), 2);
        QCOMPARE(picker.count(), 1);
        state->selectTab(0);
        state->selectTab(0);
        QCOMPARE(state->currentTab(), 0);
        QTEST(int(pops.count()), "popsOnSecondTap");
        if (!pops.isEmpty())
            QCOMPARE(pops.first().first().toInt(), 0);
    }

    void secondUploadIsRefusedWhileOneRuns()
    {
        const auto state = makeState();
        QSignalSpy picker(state.get(), &CustomMenuBarState::filePickerRequested);
        state->upload();
        state->upload();
        QCOMPARE(picker.count(), 1);
        QVERIFY(state->isUploading());
        state->filesPicked({}); // the picker closed without a choice
        QVERIFY(!state->isUploading());
        state->filesPicked({sparseFile("late.epub", 1)}); // no picker is open: ignored
        QVERIFY(!state->isUploading());
        QTRY_COMPARE(RecordingAnalytics::sent(),
                     QStringList({"upload_book|result=initiated", "upload_book|result=cancelled"}));
        QCOMPARE(m_userLookups, 0);
    }

    void limits_data()
    {
        QTest::addColumn<qint64>("storageUsed");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("message");
        const QString storage = QStringLiteral(
            "This upload will take you over your storage limit of 500MB! Please upgrade your storage and try again.");
        const QString perFile = QStringLiteral("Maximum upload file size is 200MB! Please try again!");
        const QString ok = QStringLiteral("Books uploaded successfully!");
        QTest::newRow("file of exactly 200,000,000 bytes") << 0LL << QList<qint64>{200'000'000} << ok;
        QTest::newRow("one byte more") << 0LL << QList<qint64>{200'000'001} << perFile;
        QTest::newRow("total reaching exactly 500,000,000")
            << 300'000'000LL << QList<qint64>{100'000'000, 100'000'000} << ok;
        QTest::newRow("one byte over the storage limit") << 300'000'001LL << QList<qint64>{200'000'000} << storage;
        QTest::newRow("one file over both limits: storage first") << 0LL << QList<qint64>{500'000'001} << storage;
    }
    void limits()
    {
        QFETCH(qint64, storageUsed);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, message);
        m_user->storageUsedBytes = storageUsed;
        QList<QUrl> files;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QString name = QStringLiteral("file%1.epub").arg(i);
            files.append(sparseFile(name, sizes.at(i)));
            QVERIFY(!files.last().isEmpty());
            m_library->uploadAnswers.push_back(bookNamed(name));
        }
        const auto state = makeState();
        QVERIFY(runWith(*state, files));
        QCOMPARE(SnackBar::instance().text(), message);
        QCOMPARE(SnackBar::instance().durationMs(), 5000);
        const bool refused = message != QLatin1String("Books uploaded successfully!");
        QCOMPARE(m_library->calls.filter("uploadBook").size(), refused ? 0 : sizes.size());
        QTest::qWait(10);
        QCOMPARE(RecordingAnalytics::sent().contains("upload_book|result=success"), !refused);
        QVERIFY(!RecordingAnalytics::sent().contains("upload_book|result=failure"));
    }

    void failingSecondFileOfThree()
    {
        const QList<QUrl> files{sparseFile("a.epub", 10), sparseFile("b two.pdf", 20), sparseFile("c.mp3", 30)};
        m_library->uploadAnswers = {bookNamed("a.epub"), std::nullopt, bookNamed("c.mp3")};
        const auto state = makeState();
        QList<int> filesLeft;
        QStringList names;
        connect(state.get(), &CustomMenuBarState::uploadProgressChanged, this, [&] {
            if (!state->uploadFileName().isEmpty() && !names.contains(state->uploadFileName())) {
                names.append(state->uploadFileName());
                filesLeft.append(state->uploadFilesLeft());
            }
        });
        QVERIFY(runWith(*state, files));
        QCOMPARE(m_library->calls.filter("uploadBook").size(), 3);
        QCOMPARE(names, QStringList({"a.epub", "b two.pdf", "c.mp3"}));
        QCOMPARE(filesLeft, QList<int>({3, 2, 1}));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to upload files b two.pdf"));
        QStringList inLibrary;
        for (const Book &book : m_books->books())
            inLibrary.append(book.fileName);
        QCOMPARE(inLibrary, QStringList({"a.epub", "c.mp3"}));
        QTRY_VERIFY(RecordingAnalytics::sent().contains("upload_book|result=failure"));
        QVERIFY(state->uploadFileName().isEmpty());
    }

    void reUploadReplacesTheItemInPlace()
    {
        m_library->uploadAnswers = {bookNamed("a.epub"), bookNamed("b.epub"), bookNamed("a.epub")};
        const auto state = makeState();
        QVERIFY(runWith(*state, {sparseFile("a.epub", 1), sparseFile("b.epub", 1)}));
        QVERIFY(runWith(*state, {sparseFile("a.epub", 2)}));
        QCOMPARE(m_books->books().size(), 2);
        QCOMPARE(m_books->books().first().fileName, QStringLiteral("a.epub"));
    }

    void noCurrentUserEndsSilently()
    {
        m_user.reset();
        const auto state = makeState();
        const int before = SnackBar::instance().count();
        QVERIFY(runWith(*state, {sparseFile("a.epub", 1)}));
        QCOMPARE(SnackBar::instance().count(), before);
        QVERIFY(m_library->calls.filter("uploadBook").isEmpty());
    }

    // Offline, the account's storage use cannot be read: nothing is sent, and the reader
    // is told so rather than left with a run that ended without a word.
    void anUnreachableAccountSaysSoAndSendsNothing()
    {
        auto failing = []() -> QCoro::Task<std::optional<User>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("NetworkError: Connection refused");
            co_return std::nullopt;
        };
        CustomMenuBarState state(failing, m_books.get());
        const int before = SnackBar::instance().count();
        QVERIFY(runWith(state, {sparseFile("a.epub", 1)}));
        QCOMPARE(SnackBar::instance().count(), before + 1);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Your library can't be reached, so nothing was uploaded. "
                                                             "Please check your connection and try again."));
        QVERIFY(m_library->calls.filter("uploadBook").isEmpty());
        QVERIFY(!state.isUploading());
    }

    void frameGoneDuringTheRunShowsNothing()
    {
        m_library->delayMs = 50;
        m_library->uploadAnswers = {bookNamed("a.epub")};
        auto state = makeState();
        state->upload();
        state->filesPicked({sparseFile("a.epub", 1)});
        state->filesPicked({}); // a second answer of the same picker changes nothing
        QVERIFY(state->isUploading());
        const int before = SnackBar::instance().count();
        QTRY_VERIFY(!m_library->calls.filter("uploadBook").isEmpty());
        state.reset();
        QTest::qWait(150);
        QCOMPARE(SnackBar::instance().count(), before);
        QCOMPARE(m_books->books().size(), 1); // the library itself still took the new book
    }
};

QTEST_GUILESS_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
