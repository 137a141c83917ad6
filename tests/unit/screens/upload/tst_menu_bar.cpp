// The frame's state: tab choice on both layouts, and the upload run over a scripted
// library with sparse files at and just over the limits, a failing file among several,
// and the busy state cleared whichever way a run ends; files and folders dropped on the
// window, sorted into what can be uploaded and what is named as left out.
#include "core/platform.h"
#include "core/snack_bar.h"
#include "provider/book_provider.h"
#include "recording_analytics.h"
#include "screens/frame/custom_menu_bar_state.h"
#include "scripted_library.h"
#include "sync_wait.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the file name varies, so two calls with the same name describe the same item:
// bookNamed("a.epub") has the key "v1/u/a.epub" and the title "a.epub". The re-upload test relies
// on this.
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

// Each test scripts the library's answers, builds a state over the real BookProvider, and then
// reads the outcome from the library's recorded calls, the snack bar and the recorded analytics.
// The states hold a bare pointer to m_books. They are locals of a test, so they are gone before
// the next init() replaces the provider.
class TestMenuBar : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared with the provider, so a test can still queue answers and read the recorded calls
    // after handing it over.
    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<BookProvider> m_books;
    // An empty optional stands for nobody being signed in. It is read when the lookup runs, not
    // when the state is made.
    std::optional<User> m_user;
    // Raised by the lookup that makeState() hands out, so a test can tell whether a run got as far
    // as asking for the user.
    int m_userLookups = 0;

    // A sparse file of that size: no bytes are written.
    QUrl sparseFile(const QString &name, qint64 size)
    {
        // WriteOnly truncates a file left by an earlier test or data row, so a name can be reused
        // with another size. On failure the result is an empty URL, which callers can test with
        // isEmpty().
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return {};
        return QUrl::fromLocalFile(file.fileName());
    }

    std::unique_ptr<CustomMenuBarState> makeState()
    {
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. This
        // body never suspends, so it is done with the captured pointer before the call returns.
        auto lookup = [this]() -> QCoro::Task<std::optional<User>> {
            ++m_userLookups;
            co_return std::optional<User>(m_user); // a copy: QCoro moves from a returned lvalue
        };
        return std::make_unique<CustomMenuBarState>(lookup, m_books.get());
    }

    // Files (and the folders on their paths) under a fresh folder of the test, each one byte.
    static bool makeFiles(const QString &root, const QStringList &relativePaths)
    {
        // Stops at the first failure. For "book/more/x.m4a" mkpath creates book/more first, and it
        // also succeeds when the folder is already there, so files may share one.
        for (const QString &relative : relativePaths) {
            const QString path = root + QLatin1Char('/') + relative;
            QFile file(path);
            if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                return false;
        }
        return true;
    }

    // Starts a run with these files and waits until it is over.
    bool runWith(CustomMenuBarState &state, const QList<QUrl> &files)
    {
        // The order matters: upload() marks the state busy and asks for the picker, and
        // filesPicked() is ignored unless a picker is open. False means either that the run never
        // began or that it was still busy after ten seconds.
        state.upload();
        if (!state.isUploading())
            return false;
        state.filesPicked(files);
        // qWaitFor keeps the event loop turning, which the run's coroutines need in order to go
        // on.
        return QTest::qWaitFor([&] { return !state.isUploading(); }, 10000);
    }

private slots:
    // If this fails, Qt Test runs none of the test functions, so no test goes on without the
    // recorder.
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }

    // Runs before each test function and again before each data row, so scripted answers, recorded
    // calls and the user never carry over. The snack bar is a single instance that is not reset
    // here, which is why tests compare its count with an earlier one.
    void init()
    {
        RecordingAnalytics::clear();
        m_library = std::make_shared<ScriptedLibrary>();
        m_books = std::make_unique<BookProvider>(m_library);
        // The first listing has to be over before a test queues its own, or it could take the
        // answer meant for a later refresh.
        QTRY_VERIFY(m_books->isLoaded());
        m_user = User();
        m_user->id = QStringLiteral("u");
        m_userLookups = 0;
        // The variable is changed first and reset() called after it, the order the tests here keep
        // whenever they switch platform.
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

        // Answers are queued before the refresh that is to use them.
        m_library->bookListings.push_back({{bookNamed("a.epub")}});
        m_books->refresh();
        QTRY_COMPARE(m_books->books().size(), 1);
        QVERIFY(!state->isOffline());
        QCOMPARE(state->syncStatus(), QString());
        // Kept from the last good listing, because the offline text has to show this time and not
        // that of the failed attempt.
        const QDateTime synced = m_books->syncedAt();
        QVERIFY(synced.isValid());

        // A listing with an error text counts as failed. Its empty book list must not replace the
        // one on screen.
        m_library->bookListings.push_back({{}, 0, QStringLiteral("Failed to list books: network error")});
        m_books->refresh();
        QTRY_VERIFY(state->isOffline());
        QCOMPARE(m_books->books().size(), 1); // still shown
        // The expected text is formatted from the same instant in local time, so the check holds
        // in any time zone.
        QCOMPARE(state->syncStatus(),
                 QStringLiteral("Offline: library as of ") + synced.toLocalTime().toString(QStringLiteral("d MMM, hh:mm")));
        // One change to offline and the listings around it give several signals; only a lower
        // bound is checked, so extra notices do no harm.
        QVERIFY(changed.size() >= 2);

        m_library->bookListings.push_back({{bookNamed("a.epub")}});
        state->retrySync();
        QTRY_VERIFY(!state->isOffline());
        // Not strictly greater, as both listings can fall within the same millisecond.
        QVERIFY(m_books->syncedAt() >= synced);
    }

    void tabsOnBothLayouts_data()
    {
        QTest::addColumn<QString>("platform");
        // How often tapping the tab that is already current asks for its root page: once on
        // Windows, not at all on Linux.
        QTest::addColumn<int>("popsOnSecondTap");
        QTest::newRow("windows") << "windows" << 1;
        QTest::newRow("linux") << "linux" << 0;
    }
    void tabsOnBothLayouts()
    {
        QFETCH(QString, platform);
        // Set before the state is made, so that the state sees the row's platform from its
        // construction on.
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
        // The first call moves from tab 2 to tab 0, and only the second is a tap on the current
        // tab. That is why Windows gives exactly one request, carrying the tab's index 0.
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
        // The first call already makes the state busy, before any file is chosen, so the second
        // must not ask for another picker.
        state->upload();
        state->upload();
        QCOMPARE(picker.count(), 1);
        QVERIFY(state->isUploading());
        state->filesPicked({}); // the picker closed without a choice
        QVERIFY(!state->isUploading());
        state->filesPicked({sparseFile("late.epub", 1)}); // no picker is open: ignored
        QVERIFY(!state->isUploading());
        // Compares the whole list: neither the refused second upload nor the late file may add an
        // event. It retries because events are recorded with a delay.
        QTRY_COMPARE(RecordingAnalytics::sent(),
                     QStringList({"upload_book|result=initiated", "upload_book|result=cancelled"}));
        // The account is not asked for when there is nothing to send.
        QCOMPARE(m_userLookups, 0);
    }

    void limits_data()
    {
        // The limits count decimal bytes and are inclusive: 200,000,000 for one file, and
        // 500,000,000 for what is stored plus everything picked.
        QTest::addColumn<qint64>("storageUsed");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("message");
        const QString storage = QStringLiteral(
            "This upload will take you over your storage limit of 500MB! Please upgrade your storage and try again.");
        const QString perFile = QStringLiteral("Maximum upload file size is 200MB! Please try again!");
        const QString ok = QStringLiteral("Books uploaded successfully!");
        QTest::newRow("file of exactly 200,000,000 bytes") << 0LL << QList<qint64>{200'000'000} << ok;
        QTest::newRow("one byte more") << 0LL << QList<qint64>{200'000'001} << perFile;
        // 300,000,000 stored plus twice 100,000,000 is exactly 500,000,000 and passes, which also
        // shows that the picked sizes are summed.
        QTest::newRow("total reaching exactly 500,000,000")
            << 300'000'000LL << QList<qint64>{100'000'000, 100'000'000} << ok;
        // 300,000,001 plus 200,000,000 is 500,000,001. The file alone is within its own limit, so
        // only the storage check can refuse it.
        QTest::newRow("one byte over the storage limit") << 300'000'001LL << QList<qint64>{200'000'000} << storage;
        // 500,000,001 bytes breaks both limits, so the message shows which check comes first.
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
            // Queued for refused rows too; there the check on the recorded calls proves that no
            // answer was used.
            m_library->uploadAnswers.push_back(bookNamed(name));
        }
        const auto state = makeState();
        QVERIFY(runWith(*state, files));
        QCOMPARE(SnackBar::instance().text(), message);
        QCOMPARE(SnackBar::instance().durationMs(), 5000);
        const bool refused = message != QLatin1String("Books uploaded successfully!");
        // A refusal covers the whole pick: not even the files that would have fitted are sent.
        QCOMPARE(m_library->calls.filter("uploadBook").size(), refused ? 0 : sizes.size());
        // Gives late events time to arrive, since the check that no failure was recorded would
        // otherwise pass too early.
        QTest::qWait(10);
        // A run refused for its size counts neither as a success nor as a failure.
        QCOMPARE(RecordingAnalytics::sent().contains("upload_book|result=success"), !refused);
        QVERIFY(!RecordingAnalytics::sent().contains("upload_book|result=failure"));
    }

    // A drop sorted into the files that go up, in the order dropped (a folder's in name
    // order, numbers by value, its subfolders included, hidden files left out), each once,
    // and the names of what cannot go up.
    void sortingADrop_data()
    {
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("dropped"); // relative paths, or a URL with a scheme
        QTest::addColumn<QStringList>("uploaded");
        QTest::addColumn<QStringList>("notUploadable");
        QTest::newRow("mixed files, suffixes in any case")
            << QStringList{"a.epub", "notes.txt", "B.PDF", "talk.M4B"}
            << QStringList{"notes.txt", "B.PDF", "a.epub", "talk.M4B"}
            << QStringList{"B.PDF", "a.epub", "talk.M4B"} << QStringList{"notes.txt"};
        // Plain text order would put "Chapter 10" first, by its capital and by "1" before "2". The
        // hidden file is in neither result list, so it is dropped without being named.
        QTest::newRow("a folder, in name order with its subfolders")
            << QStringList{"book/Chapter 10.mp3", "book/chapter 2.mp3", "book/cover.jpg", "book/more/x.m4a",
                           "book/.hidden.epub"}
            << QStringList{"book"} << QStringList{"chapter 2.mp3", "Chapter 10.mp3", "x.m4a"}
            << QStringList{"cover.jpg"};
        // One file reached three ways, twice directly and once through its folder, must go up
        // once.
        QTest::newRow("a file dropped twice and with its folder")
            << QStringList{"f/a.epub"} << QStringList{"f/a.epub", "f/a.epub", "f"} << QStringList{"a.epub"}
            << QStringList{};
        // The link ends in .epub but is no local file, so it is refused and named by the last part
        // of its path. The missing file is named likewise.
        QTest::newRow("a web link and a file gone meanwhile")
            << QStringList{"here.pdf"} << QStringList{"https://example.com/shop/book.epub", "gone.epub", "here.pdf"}
            << QStringList{"here.pdf"} << QStringList{"book.epub", "gone.epub"};
        // The hidden .keep is there only to make the folder exist; being hidden, it leaves both
        // lists empty.
        QTest::newRow("an empty folder") << QStringList{"empty/.keep"} << QStringList{"empty"} << QStringList{}
                                         << QStringList{};
        // The whole name is "epub" with no dot, so it has no suffix to go by.
        QTest::newRow("a file without a suffix") << QStringList{"epub"} << QStringList{"epub"} << QStringList{}
                                                 << QStringList{"epub"};
    }
    void sortingADrop()
    {
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, uploaded);
        QFETCH(QStringList, notUploadable);
        // A folder of its own for each row, so that dropping a folder cannot pick up another row's
        // files.
        QTemporaryDir root;
        QVERIFY(makeFiles(root.path(), onDisk));
        QList<QUrl> urls;
        // Entries with "://" are taken as URLs as they stand; the others become local files under
        // the row's folder, whether or not they exist there.
        for (const QString &entry : dropped)
            urls.append(entry.contains(QLatin1String("://")) ? QUrl(entry) : QUrl::fromLocalFile(root.filePath(entry)));

        const CustomMenuBarState::Drop drop = CustomMenuBarState::sortDrop(urls);
        QStringList names;
        for (const CustomMenuBarState::PickedFile &file : drop.files) {
            names.append(file.name);
            // makeFiles() writes one byte into each file, so a size of 1 shows that it was read
            // from disk.
            QVERIFY2(QFileInfo(file.path).isFile() && file.size == 1, qPrintable(file.path));
        }
        QCOMPARE(names, uploaded);
        QCOMPARE(drop.notUploadable, notUploadable);
        // The pattern matches entries without a colon, which are the local ones. One local entry
        // is enough to accept a drop, even if nothing in it can be uploaded, as with the empty
        // folder.
        QCOMPARE(CustomMenuBarState::acceptsDrop(urls), !dropped.filter(QRegularExpression("^[^:]+$")).isEmpty());
    }

    // A drop runs like a pick: the same limits, order and messages, with the files left
    // out named in the one closing message; a drop while a run goes on is refused with a
    // word and sends nothing.
    void droppedFilesRunLikePicked_data()
    {
        QTest::addColumn<QList<qint64>>("epubSizes"); // the uploadable files of the drop
        QTest::addColumn<QStringList>("others");      // files it cannot take
        QTest::addColumn<int>("uploads");
        QTest::addColumn<QString>("message");
        const QString leftOut = QStringLiteral("Not uploaded, as only EPUB, PDF, MP3, M4A and M4B files can be: ");
        QTest::newRow("books and a text file")
            << QList<qint64>{1, 2} << QStringList{"notes.txt"} << 2
            << QStringLiteral("Books uploaded successfully!\n") + leftOut + "notes.txt";
        // With nothing to upload the closing message is the left-out line alone, without a line
        // about success.
        QTest::newRow("only files it cannot take") << QList<qint64>{} << QStringList{"a.txt", "b.docx"} << 0
                                                   << leftOut + "a.txt, b.docx";
        // Five names are written out and the rest counted: 7 - 5 gives "and 2 more".
        QTest::newRow("many left out are counted")
            << QList<qint64>{} << QStringList{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "6.txt", "7.txt"} << 0
            << leftOut + "1.txt, 2.txt, 3.txt, 4.txt, 5.txt and 2 more";
        // A refused size and the left-out names share one message, on two lines.
        QTest::newRow("a file over the size limit")
            << QList<qint64>{200'000'001} << QStringList{"photo.jpg"} << 0
            << QStringLiteral("Maximum upload file size is 200MB! Please try again!\n") + leftOut + "photo.jpg";
        QTest::newRow("books only: the picker's message") << QList<qint64>{5} << QStringList{} << 1
                                                          << QStringLiteral("Books uploaded successfully!");
    }
    void droppedFilesRunLikePicked()
    {
        QFETCH(QList<qint64>, epubSizes);
        QFETCH(QStringList, others);
        QFETCH(int, uploads);
        QFETCH(QString, message);
        QList<QUrl> urls;
        for (qsizetype i = 0; i < epubSizes.size(); ++i) {
            const QString name = QStringLiteral("drop%1.epub").arg(i);
            urls.append(sparseFile(name, epubSizes.at(i)));
            m_library->uploadAnswers.push_back(bookNamed(name));
        }
        for (const QString &name : others)
            urls.append(sparseFile(name, 1));
        const auto state = makeState();
        // The text may still be that of an earlier row, so the count is what proves that this drop
        // showed exactly one new message.
        const int before = SnackBar::instance().count();
        // No upload() comes first: unlike a pick, a drop starts its own run.
        state->filesDropped(urls);
        QTRY_VERIFY(!state->isUploading());
        QTRY_COMPARE(SnackBar::instance().count(), before + 1);
        QCOMPARE(SnackBar::instance().text(), message);
        QCOMPARE(m_library->calls.filter("uploadBook").size(), uploads);
        QCOMPARE(m_books->books().size(), uploads);
        QTest::qWait(10);
        // A drop with nothing to upload is not recorded as an upload begun.
        QCOMPARE(RecordingAnalytics::sent().contains("upload_book|result=initiated"), !epubSizes.isEmpty());
    }

    void dropWhileARunGoesOnIsRefused()
    {
        // Keeps the first run going long enough for the second drop to meet it.
        m_library->delayMs = 100;
        m_library->uploadAnswers = {bookNamed("a.epub")};
        const auto state = makeState();
        state->filesDropped({sparseFile("a.epub", 1)});
        QVERIFY(state->isUploading());
        state->filesDropped({sparseFile("b.epub", 1)});
        // Checked without waiting, so the refusal has to be shown within the call itself.
        QCOMPARE(SnackBar::instance().text(),
                 QStringLiteral("An upload is already going on. Please drop the files again once it has finished."));
        state->upload(); // nor does the picker open meanwhile
        QTRY_VERIFY(!state->isUploading());
        // The refused file is not queued for later either.
        QCOMPARE(m_library->calls.filter("uploadBook").size(), 1);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Books uploaded successfully!"));
    }

    void failingSecondFileOfThree()
    {
        const QList<QUrl> files{sparseFile("a.epub", 10), sparseFile("b two.pdf", 20), sparseFile("c.mp3", 30)};
        // The empty answer in the middle makes the second upload fail; the third must still be
        // tried.
        m_library->uploadAnswers = {bookNamed("a.epub"), std::nullopt, bookNamed("c.mp3")};
        const auto state = makeState();
        QList<int> filesLeft;
        QStringList names;
        // The signal may come several times for one file, so a name and its count are taken only
        // when the name is first seen. The empty name between runs is skipped.
        connect(state.get(), &CustomMenuBarState::uploadProgressChanged, this, [&] {
            if (!state->uploadFileName().isEmpty() && !names.contains(state->uploadFileName())) {
                names.append(state->uploadFileName());
                filesLeft.append(state->uploadFilesLeft());
            }
        });
        QVERIFY(runWith(*state, files));
        QCOMPARE(m_library->calls.filter("uploadBook").size(), 3);
        QCOMPARE(names, QStringList({"a.epub", "b two.pdf", "c.mp3"}));
        // The count includes the file being sent, so it starts at 3 and ends at 1.
        QCOMPARE(filesLeft, QList<int>({3, 2, 1}));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to upload files b two.pdf"));
        QStringList inLibrary;
        for (const Book &book : m_books->books())
            inLibrary.append(book.fileName);
        QCOMPARE(inLibrary, QStringList({"a.epub", "c.mp3"}));
        // One failed file makes the whole run count as a failure, although two books arrived.
        QTRY_VERIFY(RecordingAnalytics::sent().contains("upload_book|result=failure"));
        QVERIFY(state->uploadFileName().isEmpty());
    }

    void reUploadReplacesTheItemInPlace()
    {
        // The third answer repeats the first book's file name. The list must stay at two with
        // a.epub still first, where appending would give three, and removing and appending would
        // put b.epub first.
        m_library->uploadAnswers = {bookNamed("a.epub"), bookNamed("b.epub"), bookNamed("a.epub")};
        const auto state = makeState();
        QVERIFY(runWith(*state, {sparseFile("a.epub", 1), sparseFile("b.epub", 1)}));
        QVERIFY(runWith(*state, {sparseFile("a.epub", 2)}));
        QCOMPARE(m_books->books().size(), 2);
        QCOMPARE(m_books->books().first().fileName, QStringLiteral("a.epub"));
    }

    void noCurrentUserEndsSilently()
    {
        // Without a user the run still has to end and clear the busy state, which runWith()
        // checks, but it shows no message and sends nothing.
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
        // The short sleep makes the error arrive from a suspended coroutine, after filesPicked()
        // has returned, as a real network failure would. The lambda captures nothing, so
        // suspending leaves no capture to outlive.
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
        // The state may go only once the upload has reached the library, or the test would end the
        // run before its critical moment.
        QTRY_VERIFY(!m_library->calls.filter("uploadBook").isEmpty());
        state.reset();
        // Three times the library's delay of 50 ms, so the answer arrives while the state is
        // already gone.
        QTest::qWait(150);
        QCOMPARE(SnackBar::instance().count(), before);
        QCOMPARE(m_books->books().size(), 1); // the library itself still took the new book
    }
};

// A QCoreApplication is enough, as no window is made; its event loop drives the timers and
// coroutines.
QTEST_GUILESS_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
