// HighlightProvider over a scripted library: files in order of first appearance, each
// file's highlights newest first with the id as identity and one per position, changes
// once the service confirmed them, failures that keep what is shown, sessions that never
// mix, the changes waiting for a network (order, sent again once stored, kept across a
// restart, one user's never sent for another), and its list model.
#include "library_records.h"
#include "scripted_library.h"

#include "core/clock.h"
#include "core/session_generation.h"
#include "provider/highlight_list_model.h"
#include "provider/highlight_provider.h"
#include "service/offline/library_snapshot.h"

#include "sync_wait.h"
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace LibraryRecords;

namespace {
// Joins file name and position in the order given, so a single QCOMPARE checks content and order
// together. Two highlights at one position in the same file read alike here, and a test that must
// tell them apart compares pointers.
QStringList describe(const QList<std::shared_ptr<Highlight>> &highlights)
{
    QStringList texts;
    for (const auto &highlight : highlights)
        texts.append(highlight->fileName + QLatin1Char(' ') + highlight->position);
    return texts;
}
} // namespace

// Each test function, and each data row of one, starts from a new ScriptedLibrary made in init().
// Work is started by calling the provider, answers arrive while the event loop runs (syncWait,
// finish, a spy's wait or the QTRY macros), and a check placed before that sees the state with the
// answer outstanding.
class TestHighlightProvider : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;

    // Returns a provider whose first listing has already arrived, so a spy attached by the caller
    // counts what the test itself causes. An empty listing must emit changed too: several tests
    // pass {} and would otherwise end in the qFatal below.
    std::unique_ptr<HighlightProvider> loadedProvider(QList<std::shared_ptr<Highlight>> listing)
    {
        // Set before the provider is built, because construction alone starts the first listing.
        m_library->highlightListing = std::move(listing);
        auto provider = std::make_unique<HighlightProvider>(m_library);
        QSignalSpy changed(provider.get(), &HighlightProvider::changed);
        // QVERIFY leaves its function with a bare return, which a function returning a value
        // cannot do, so a missing listing ends the whole run here.
        if (!changed.wait(5000))
            qFatal("the first listing never arrived");
        // Drops the record of the first listing, so the call lists compared in the tests begin
        // with the test's own first action.
        m_library->calls.clear();
        return provider;
    }

    template<typename T>
    static void finish(QCoro::Task<T> &task)
    {
        // Runs the event loop until the task is done. On a timeout the macro returns from this
        // helper alone: the failure is recorded, but the calling test carries on with its next
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 5000);
    }

private slots:
    void init()
    {
        m_library = std::make_shared<ScriptedLibrary>();
        // Tests that need an answer to be still outstanding raise this after the first listing, to
        // 50 or 100.
        m_library->delayMs = 5;
    }

    void listingIsGroupedByFileNewestFirst()
    {
        // b.pdf is listed first, so its group leads although the files alternate. a-new is one
        // microsecond after a-mid but listed after it: comparing whole milliseconds would make
        // them equal and leave a-mid in front. a-old's 21:00 at -02:00 is 23:00 UTC on 31 January,
        // an hour before a-mid.
        m_library->highlightListing = {highlight("b.pdf", "b-old", "2024-01-01T00:00:00Z"),
                                       highlight("a.epub", "a-mid", "2024-02-01T00:00:00Z"),
                                       highlight("b.pdf", "b-new", "2024-03-01T00:00:00.000001Z"),
                                       highlight("a.epub", "a-new", "2024-02-01T00:00:00.000001Z"),
                                       highlight("b.pdf", "b-twin", "2024-03-01T00:00:00.000001Z"),
                                       highlight("a.epub", "a-old", "2024-01-31T21:00:00-02:00")};
        HighlightProvider provider(m_library);
        QSignalSpy changed(&provider, &HighlightProvider::changed);
        // The event loop has not run since construction, so no listing can have been taken in yet.
        QVERIFY(!provider.isLoaded());
        QVERIFY(provider.highlights().isEmpty());
        QVERIFY(changed.wait(5000));

        QVERIFY(provider.isLoaded());
        // One signal for the whole listing of six, not one per highlight or file.
        QCOMPARE(changed.size(), 1);
        // b-twin has b-new's instant: both stay, in listing order.
        QCOMPARE(describe(provider.highlights()), QStringList({"b.pdf b-new", "b.pdf b-twin", "b.pdf b-old",
                                                               "a.epub a-new", "a.epub a-mid", "a.epub a-old"}));
        QCOMPARE(describe(provider.getHighlights("a.epub")), QStringList({"a.epub a-new", "a.epub a-mid", "a.epub a-old"}));
        // A file without highlights gives an empty list, not an error.
        QVERIFY(provider.getHighlights("c.mp3").isEmpty());
    }

    void createdHighlightJoinsItsFile()
    {
        auto provider = loadedProvider({highlight("a.epub", "a1", "2024-01-01T00:00:00Z")});
        QSignalSpy changed(provider.get(), &HighlightProvider::changed);
        // The clock stands still, so both highlights made below carry the same creation time and
        // the order between them rests on the rule for ties.
        FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
        auto made = CfiHighlight::create("Author", "new.epub", "Title", "cfi-1", "text", clock);

        auto creation = provider->createHighlight(made);
        // The create has been started but its answer needs the event loop, so nothing may be shown
        // yet.
        QVERIFY(provider->getHighlights("new.epub").isEmpty());
        // Shared pointers compare by address: the task hands back the very object passed in, and
        // the next check finds that same object in the list.
        QCOMPARE(syncWait(std::move(creation)), made);
        // fromString gives a null QUuid for text that is not a UUID, so this checks the form of
        // the id as well as its presence.
        QVERIFY(made->highlightId && !QUuid::fromString(*made->highlightId).isNull()); // chosen before it was sent
        QCOMPARE(provider->getHighlights("new.epub"), QList<std::shared_ptr<Highlight>>{made});
        QCOMPARE(changed.size(), 1);

        // Another highlight made in the same instant is a highlight of its own.
        auto twin = CfiHighlight::create("Author", "new.epub", "Title", "cfi-2", "text", clock);
        QCOMPARE(syncWait(provider->createHighlight(twin)), twin);
        // Equal times keep the order of arrival, so cfi-1 stays ahead of cfi-2.
        QCOMPARE(describe(provider->getHighlights("new.epub")), QStringList({"new.epub cfi-1", "new.epub cfi-2"}));
        // Newest first holds inside a file, not between files: new.epub's highlights are from June
        // and a1 from January, yet a.epub appeared first and stays first.
        QCOMPARE(describe(provider->highlights()), QStringList({"a.epub a1", "new.epub cfi-1", "new.epub cfi-2"}));
    }

    // One highlight per position: a second create for a stored or pending one sends
    // nothing and gets the same record, so one Remove removes it.
    void oneHighlightPerPosition()
    {
        auto provider = loadedProvider({});
        FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
        auto first = provider->createHighlight(CfiHighlight::create("A", "a.epub", "T", "cfi-1", "text", clock));
        // Started before the event loop has run, so the first create is still unanswered and this
        // one has to join it. The create further down covers the other case, a position that is
        // already stored.
        auto pendingTwin = provider->createHighlight(CfiHighlight::create("A", "a.epub", "T", "cfi-1", "text", clock));
        const auto stored = syncWait(std::move(first));
        QVERIFY(stored);
        QCOMPARE(syncWait(std::move(pendingTwin)), stored);
        QCOMPARE(syncWait(provider->createHighlight(CfiHighlight::create("A", "a.epub", "T", "cfi-1", "text", clock))),
                 stored);
        // Three creates, one call. Compared before the delete below, which would add a call of its
        // own.
        QCOMPARE(m_library->calls, QStringList{"createHighlight"});

        syncWait(provider->deleteHighlight("a.epub", "cfi-1"));
        QVERIFY(provider->getHighlights("a.epub").isEmpty());
    }

    // Removed before its create answered: it is deleted as soon as it is stored, and never shown.
    void removeOfAPendingCreateDeletesItOnceStored()
    {
        auto provider = loadedProvider({});
        // Raised after the first listing, so the create is still unanswered when the delete is
        // asked for.
        m_library->delayMs = 50;
        QSignalSpy changed(provider.get(), &HighlightProvider::changed);
        auto creation = provider->createHighlight(highlight("a.epub", "cfi-1", "2024-01-01T00:00:00Z"));
        syncWait(provider->deleteHighlight("a.epub", "cfi-1"));
        // The create itself succeeded on the server, but its caller gets null because the
        // highlight was removed in the meantime.
        QVERIFY(!syncWait(std::move(creation)));
        // The order matters: a delete sent ahead of the create would find nothing to remove, and
        // the highlight would then be stored after all.
        QCOMPARE(m_library->calls, QStringList({"createHighlight", "deleteHighlight cfi-1"}));
        QVERIFY(provider->highlights().isEmpty());
        QCOMPARE(changed.size(), 0);
    }

    void failedReloadKeepsTheHighlights()
    {
        auto provider = loadedProvider({highlight("a.epub", "a1", "2024-01-01T00:00:00Z")});
        // Set after the first listing has loaded, so the reload is what fails and there is
        // something to keep.
        m_library->highlightFailure = QStringLiteral("Failed to list highlights: HTTP 500");
        QSignalSpy failed(provider.get(), &HighlightProvider::reloadFailed);
        syncWait(provider->reloadHighlights());
        QCOMPARE(describe(provider->highlights()), QStringList{"a.epub a1"});
        QCOMPARE(failed.size(), 1);
        // The service's text reaches failure() unchanged.
        QCOMPARE(provider->failure(), QStringLiteral("Failed to list highlights: HTTP 500"));
    }

    // A's highlights go at sign-out; a listing or a create of A's answered later lands nowhere.
    void aNewSessionStartsEmptyAndDropsLateAnswers()
    {
        auto session = std::make_shared<SessionGeneration>();
        m_library->highlightListing = {highlight("a.epub", "a1", "2024-01-01T00:00:00Z", "A's words")};
        HighlightProvider provider(m_library, session);
        QTRY_VERIFY_WITH_TIMEOUT(provider.isLoaded(), 5000);
        // Long enough for both the reload and the create to be unanswered when the session
        // advances.
        m_library->delayMs = 100;
        auto reload = provider.reloadHighlights();
        auto creation = provider.createHighlight(highlight("a.epub", "a2", "2024-02-01T00:00:00Z"));

        session->advance();
        // Checked without running the event loop: the highlights must be gone by the time
        // advance() returns, not at some later event.
        QVERIFY(provider.highlights().isEmpty());
        QVERIFY(!provider.isLoaded());
        // Late answers still have to finish their tasks, or a caller awaiting one would hang.
        // Landed in the new session, the listing would bring a1 back and the create would add a2,
        // which the next check rules out.
        QTRY_VERIFY_WITH_TIMEOUT(reload.isReady() && creation.isReady(), 5000);
        QVERIFY(provider.highlights().isEmpty());
        QVERIFY(!syncWait(std::move(creation)));
    }

    void failedCreationChangesNothing()
    {
        auto provider = loadedProvider({});
        m_library->createSucceeds = false;
        QSignalSpy changed(provider.get(), &HighlightProvider::changed);
        // A refused create gives null rather than the highlight that was passed in, and emits no
        // change.
        QVERIFY(!syncWait(provider->createHighlight(highlight("a.epub", "a1", "2024-01-01T00:00:00Z"))));
        QVERIFY(provider->highlights().isEmpty());
        QCOMPARE(changed.size(), 0);
    }

    void deletionFindsTheNewestAtThePosition_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("left");
        // The expected order after sorting March, February, January; the test hands the listing
        // over in another order.
        const QStringList all{"a.epub p", "a.epub q", "a.epub p"}; // newest first
        QTest::newRow("confirmed: the newest of two at that position")
            << "a.epub" << "p" << true << QStringList{"deleteHighlight p"} << QStringList({"a.epub q", "a.epub p"});
        QTest::newRow("refused") << "a.epub" << "p" << false << QStringList{"deleteHighlight p"} << all;
        // With nothing at that position there is no id to delete, so no call is sent even though
        // the library would have confirmed it.
        QTest::newRow("no highlight at that position") << "a.epub" << "z" << true << QStringList{} << all;
        QTest::newRow("file without highlights") << "b.pdf" << "p" << true << QStringList{} << all;
    }
    void deletionFindsTheNewestAtThePosition()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, position);
        QFETCH(bool, confirmed);
        // Kept as a pointer because both highlights at p read "a.epub p" in the lists. Finding
        // this object or not shows which of the two was deleted.
        const auto newest = highlight("a.epub", "p", "2024-03-01T00:00:00Z", "newest");
        auto provider = loadedProvider({highlight("a.epub", "p", "2024-01-01T00:00:00Z", "oldest"), newest,
                                        highlight("a.epub", "q", "2024-02-01T00:00:00Z")});
        m_library->deleteSucceeds = confirmed;
        QSignalSpy changed(provider.get(), &HighlightProvider::changed);

        auto deletion = provider->deleteHighlight(fileName, position);
        finish(deletion);
        QTEST(m_library->calls, "calls");
        QTEST(describe(provider->getHighlights("a.epub")), "left");
        // The newest goes when a call was sent and confirmed. In the rows without a call,
        // confirmed is true but nothing was deleted, hence the second half of the condition; the
        // signal count below follows the same rule.
        QCOMPARE(provider->getHighlights("a.epub").contains(newest), !(confirmed && !m_library->calls.isEmpty()));
        QCOMPARE(changed.size(), confirmed && !m_library->calls.isEmpty() ? 1 : 0);
    }

    // Steps, each finished before the next: "create P" / "delete P" at position P of
    // a.epub, "sync" (a listing, then the waiting changes). Answers, one per highlight
    // write in order: S stored, R refused, N no network, L stored but the answer lost.
    // The server starts with one highlight at "x".
    void changesWaitingForTheNetwork_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("shown");    // positions, newest first
        QTest::addColumn<QStringList>("onServer"); // positions of the ids the server holds
        QTest::addColumn<int>("unsent");
        const QStringList create{"createHighlight"};
        // The two lists run in different orders: shown is newest first, so a (June) precedes x
        // (January), while onServer is the order of storing, x before a.
        QTest::newRow("online") << QStringList{"create a"} << "S" << create << QStringList{"a", "x"}
                                << QStringList{"x", "a"} << 0;
        // At a sync the listing comes first and the waiting changes after it. a is not in that
        // listing and must stay shown all the same.
        QTest::newRow("made offline, sent at the next sync")
            << QStringList{"create a", "sync"} << "NS" << QStringList{"createHighlight", "listHighlights", "createHighlight"}
            << QStringList{"a", "x"} << QStringList{"x", "a"} << 0;
        // The server already holds a when it is sent again. The id was fixed before the first
        // attempt, so the repeat is recognised and onServer has a once.
        QTest::newRow("answer lost: sent again, stored once")
            << QStringList{"create a", "sync"} << "LS" << QStringList{"createHighlight", "listHighlights", "createHighlight"}
            << QStringList{"a", "x"} << QStringList{"x", "a"} << 0;
        // Three steps but two writes: b is not tried while a waits, and at the sync the sending
        // stops at a's second failure. Trying b as well would need a third answer and could store
        // b ahead of a.
        QTest::newRow("still offline at the sync: both wait, in order")
            << QStringList{"create a", "create b", "sync"} << "NN"
            << QStringList{"createHighlight", "listHighlights", "createHighlight"} << QStringList{"b", "a", "x"}
            << QStringList{"x"} << 2;
        // The network is back when b is made, yet b causes no call at that point. Sent directly,
        // it would put a second createHighlight before listHighlights and reach the server ahead
        // of a.
        QTest::newRow("a change made while others wait goes after them")
            << QStringList{"create a", "create b", "sync"} << "NSS"
            << QStringList{"createHighlight", "listHighlights", "createHighlight", "createHighlight"}
            << QStringList{"b", "a", "x"} << QStringList{"x", "a", "b"} << 0;
        // The delete does not cancel the waiting create: both are sent, in that order, and a stays
        // hidden throughout.
        QTest::newRow("made and removed offline: created, then deleted")
            << QStringList{"create a", "delete a", "sync"} << "NSS"
            << QStringList{"createHighlight", "listHighlights", "createHighlight", "deleteHighlight a"}
            << QStringList{"x"} << QStringList{"x"} << 0;
        // The server still holds x during the sync's listing, so the waiting delete has to keep it
        // from being shown again.
        QTest::newRow("removed offline")
            << QStringList{"delete x", "sync"} << "NS" << QStringList{"deleteHighlight x", "listHighlights", "deleteHighlight x"}
            << QStringList{} << QStringList{} << 0;
        // The first delete took effect but its answer was lost, so the change goes on waiting. The
        // second attempt finds no network and the third is answered, which ends the wait although
        // x was long gone.
        QTest::newRow("removed offline, its answer lost")
            << QStringList{"delete x", "sync", "sync"} << "LNS"
            << QStringList{"deleteHighlight x", "listHighlights", "deleteHighlight x", "listHighlights", "deleteHighlight x"}
            << QStringList{} << QStringList{} << 0;
        // a was shown while it waited; the refusal takes it off the list and out of the queue, so
        // it is not sent at every later sync.
        QTest::newRow("refused when sent later: no longer shown")
            << QStringList{"create a", "sync"} << "NR" << QStringList{"createHighlight", "listHighlights", "createHighlight"}
            << QStringList{"x"} << QStringList{"x"} << 0;
        // One answer is enough, since the sync has nothing left to send. A refusal is final,
        // unlike a missing network.
        QTest::newRow("refused at once: never shown, nothing waits")
            << QStringList{"create a", "sync"} << "R" << QStringList{"createHighlight", "listHighlights"}
            << QStringList{"x"} << QStringList{"x"} << 0;
    }
    void changesWaitingForTheNetwork()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, answers);
        const auto stored = highlight("a.epub", "x", "2024-01-01T00:00:00Z");
        auto provider = loadedProvider({stored});
        // Must be the id used in the listing, or a delete of x would not match anything on the
        // scripted server.
        m_library->storedHighlightIds = {*stored->highlightId};
        for (const QChar answer : answers) {
            using Answer = ScriptedLibrary::Answer;
            static const QHash<QChar, Answer> kinds{{'S', Answer::Stored}, {'R', Answer::Refused},
                                                   {'N', Answer::NoNetwork}, {'L', Answer::AnswerLost}};
            // A letter without an entry in kinds gives the zero value of Answer and no failure, so
            // a new letter needs an entry there first.
            m_library->highlightAnswers.push_back(kinds.value(answer));
        }
        // Lets the server's ids be turned back into positions, the form the rows are written in.
        QHash<QString, QString> idOf{{QStringLiteral("x"), *stored->highlightId}};
        FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
        for (const QString &step : steps) {
            // "create a" gives "a"; "sync" has no second part and gives an empty string, which is
            // not used.
            const QString position = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("create"))) {
                // Makes each create newer than the one before. With equal times b would follow a,
                // and the rows expect b first.
                clock.advance(1000);
                const auto made = CfiHighlight::create("A", "a.epub", "T", position, "text", clock);
                syncWait(provider->createHighlight(made));
                // Read after the create has finished, because the provider sets the id during that
                // call.
                idOf.insert(position, made->highlightId.value_or(QString()));
            } else if (step.startsWith(QLatin1String("delete"))) {
                syncWait(provider->deleteHighlight("a.epub", position));
            } else {
                syncWait(provider->reloadHighlights());
            }
        }
        QTEST(m_library->calls, "calls");
        QStringList shown;
        for (const auto &each : provider->getHighlights("a.epub"))
            shown.append(each->position);
        QTEST(shown, "shown");
        QStringList onServer;
        // as_const keeps the range loop from detaching the member list. An id that belongs to no
        // known position shows up as "?" and fails the comparison.
        for (const QString &id : std::as_const(m_library->storedHighlightIds))
            onServer.append(idOf.key(id, QStringLiteral("?")));
        QTEST(onServer, "onServer");
        QTEST(provider->unsentChanges(), "unsent");
    }

    // The waiting changes survive a restart and go under their own user only: kept in
    // that user's file, shown at once by the next start, sent once the server answers;
    // another user's session neither shows nor sends them, and a sign-out keeps them.
    void waitingChangesSurviveARestartAndStayTheirUsers()
    {
        QTemporaryDir folder;
        QString user = QStringLiteral("ann@example.com");
        // The lambda holds user by reference, so assigning to user switches whose file is read and
        // written. user is declared before the snapshot and the providers, and so outlives them.
        auto snapshot = std::make_shared<LibrarySnapshot>(folder.path(), [&user] { return user; });
        auto session = std::make_shared<SessionGeneration>();
        m_library->highlightListing = {};
        FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
        auto made = CfiHighlight::create("A", "a.epub", "T", "cfi-ann", "Ann's words", clock);
        {
            HighlightProvider before(m_library, session, snapshot);
            QTRY_VERIFY_WITH_TIMEOUT(before.isLoaded(), 5000);
            // Set after the first listing, so that the create below meets the missing network.
            m_library->highlightAnswers = {ScriptedLibrary::Answer::NoNetwork};
            // Without a network the create still hands back the highlight, unlike a refusal, which
            // gives null.
            QCOMPARE(syncWait(before.createHighlight(made)), made); // shown as made
            QCOMPARE(before.unsentChanges(), 1);
        }

        // Another user on this computer: nothing of Ann's is shown or sent.
        user = QStringLiteral("bob@example.com");
        session->advance();
        m_library->calls.clear();
        {
            HighlightProvider bobs(m_library, session, snapshot);
            QTRY_VERIFY_WITH_TIMEOUT(bobs.isLoaded(), 5000);
            // Waiting changes go out after a listing, so a completed reload gives Ann's create
            // every chance to be sent wrongly before the checks below.
            syncWait(bobs.reloadHighlights());
            QVERIFY(bobs.highlights().isEmpty());
            QCOMPARE(bobs.unsentChanges(), 0);
            QVERIFY(!m_library->calls.contains("createHighlight"));
        }
        // This clears the kept libraries of all users, Ann's included, so what she sees below has
        // to come from her waiting change.
        snapshot->forgetAll(); // Bob signs out

        // Ann again, in a new run: her highlight shows at once, offline, and goes out once.
        user = QStringLiteral("ann@example.com");
        session->advance();
        m_library->calls.clear();
        // Set before the provider exists, because its first listing must fail.
        m_library->highlightFailure = QStringLiteral("Failed to list highlights: network error");
        HighlightProvider after(m_library, session, snapshot);
        // No event loop has run since construction: the highlight was read from this computer, not
        // from an answer.
        QCOMPARE(describe(after.highlights()), QStringList{"a.epub cfi-ann"});
        QCOMPARE(after.unsentChanges(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!after.failure().isEmpty(), 5000);
        // A failed listing must neither send the change nor drop it.
        QCOMPARE(after.unsentChanges(), 1);
        m_library->highlightFailure.clear();
        syncWait(after.reloadHighlights());
        QCOMPARE(after.unsentChanges(), 0);
        // calls was cleared before this run, so the count covers the failed first listing as well
        // as the reload.
        QCOMPARE(m_library->calls.count("createHighlight"), 1);
        // The id Ann's highlight got in the first run came back from the file unchanged, so a
        // repeated create would still be the same highlight to the server.
        QCOMPARE(m_library->storedHighlightIds, QStringList{*made->highlightId});
        QCOMPARE(describe(after.highlights()), QStringList{"a.epub cfi-ann"});
        // The kept file is emptied along with the provider's own count; otherwise the next start
        // would send the highlight again.
        QCOMPARE(snapshot->unsentHighlightChanges().size(), 0);
    }

    void listModelsFollowTheProvider()
    {
        auto provider = loadedProvider({highlight("a.epub", "a1", "2024-01-01T00:00:00Z"),
                                        highlight("b.pdf", "b1", "2024-01-02T00:00:00Z")});
        HighlightListModel *all = provider->model();
        // A second model on the same provider, limited to one file, while provider->model() covers
        // all files. Declared after the provider, so it is destroyed first.
        HighlightListModel ofA(provider.get(), QStringLiteral("a.epub"));
        // The testers recheck each model's rows and signals at every change and report a mismatch
        // as a test failure, so they have to stay in scope until the end.
        QAbstractItemModelTester allTester(all, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester aTester(&ofA, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(all->rowCount(), 2);
        QCOMPARE(ofA.rowCount(), 1);
        QCOMPARE(ofA.index(0).data(HighlightListModel::PositionRole).toString(), QStringLiteral("a1"));
        QCOMPARE(ofA.index(0).data(HighlightListModel::TypeRole).toString(), QStringLiteral("CFI"));
        QCOMPARE(ofA.index(0).data(HighlightListModel::CreatedAtRole).toDateTime(),
                 QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));

        QSignalSpy inserted(&ofA, &QAbstractItemModel::rowsInserted);
        auto creation = provider->createHighlight(highlight("a.epub", "a2", "2024-05-01T00:00:00Z"));
        finish(creation);
        // One row inserted, not a model reset, which would cost a view its scroll position and
        // selection.
        QCOMPARE(inserted.size(), 1);
        // a2 is from May and a1 from January, so the new row goes in at the top.
        QCOMPARE(ofA.index(0).data(HighlightListModel::PositionRole).toString(), QStringLiteral("a2"));
        QCOMPARE(all->rowCount(), 3);

        QSignalSpy removed(all, &QAbstractItemModel::rowsRemoved);
        auto deletion = provider->deleteHighlight("b.pdf", "b1");
        finish(deletion);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(all->rowCount(), 2);
        // Removing b1 takes the full model from 3 rows to 2 and leaves a1 and a2 here untouched.
        QCOMPARE(ofA.rowCount(), 2);

        ofA.setFileName(QStringLiteral("b.pdf"));
        // b1 was b.pdf's one highlight and has just been deleted, so switching the file gives an
        // empty model.
        QCOMPARE(ofA.rowCount(), 0);

        m_library->highlightListing = {highlight("b.pdf", "b2", "2024-06-01T00:00:00Z")};
        provider->refresh();
        // refresh() hands back nothing to wait on here, so the row count is polled. The listing
        // replaces everything: b2 appears here, and a1 and a2 leave the full model, which ends at
        // one row.
        QTRY_COMPARE_WITH_TIMEOUT(ofA.rowCount(), 1, 5000);
        QCOMPARE(all->rowCount(), 1);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop they depend on without
// needing a display.
QTEST_GUILESS_MAIN(TestHighlightProvider)
#include "tst_highlight_provider.moc"
