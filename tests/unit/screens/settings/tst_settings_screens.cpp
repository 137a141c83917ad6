// The settings tab and the theme screen over scripted account answers and a real
// settings store: storage texts, the user fetch and its failures, the Notion switch
// either way, the unlink outcomes, sign-out, and store failures shown as messages.
#include "feedback_state.h"
#include "settings_page_state.h"
#include "theme_screen_state.h"

#include "core/deployment_settings.h"
#include "file_modes.h"
#include "core/http_client.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "core/snack_bar.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "recording_analytics.h"
#include "service/notion_service.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <unistd.h>

namespace {

// The link state rests on notionAuth alone: with linked false the field keeps its default, and the
// tests expect isNotionLinked() to be false for such a user.
User userWith(qint64 storageUsedBytes, bool linked)
{
    User user;
    user.email = QStringLiteral("reader@example.com");
    user.storageUsedBytes = storageUsedBytes;
    user.authenticated = true;
    if (linked)
        user.notionAuth = NotionAuth::fromJsonText(QStringLiteral(
            R"({"access_token":"t","bot_id":"b","duplicated_template_id":"d","owner":{},"workspace_id":"w"})"));
    return user;
}

} // namespace

// The fixture plays the account behind the page. A test queues its answers in m_users, page()
// starts the first fetch, and each later fetch takes the next answer from the front. The lambdas
// given to the page call back into this object, so counters and queued answers stay readable even
// after a test destroys the page.
class TestSettingsScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts up over the whole run, because m_dir is shared by the tests. Each data row passes
    // through init() too, so rows get prefs-1.ini, prefs-2.ini and so on, and no row reads
    // settings saved by another.
    int m_stores = 0;
    // Pages and theme screens receive this as a raw pointer. Replace it only while none of them is
    // alive: init() does so between tests, and storeFailuresBecomeMessages() does so before it
    // builds its page.
    std::unique_ptr<SettingsProvider> m_settings;
    // One answer per user fetch: a user, nothing, or (no value in the deque) a failure.
    std::deque<std::optional<User>> m_users;
    // Counts fetches begun, not fetches answered, so failed ones are included.
    int m_fetches = 0;
    int m_logouts = 0;
    // Holds the values passed to the attribute writer in call order, so a test can check both how
    // often it was called and with what.
    QStringList m_attributeWrites;
    bool m_attributeAnswer = true;
    qint64 m_keptBytes = 0;

    // The path need not lead to a usable file: storeFailuresBecomeMessages() passes a directory to
    // get a store that cannot save.
    std::unique_ptr<SettingsProvider> provider(const QString &path)
    {
        auto settings = std::make_unique<SettingsProvider>(
            std::make_shared<SettingsService>(PreferencesStore::openFile(path)));
        // Loading happens here so that no page is built on a provider whose settings have not been
        // read yet.
        settings->loadSettings();
        return settings;
    }

    // The scripted answers. Member coroutines, not capturing lambdas: a lambda coroutine
    // reads its captures from the closure, which dies with the state that holds it.
    QCoro::Task<std::optional<User>> scriptedUser()
    {
        // Counted before the pause, so m_fetches rises as soon as a fetch is asked for, while the
        // answer is taken from the queue only after the pause.
        ++m_fetches;
        // The pause keeps the answer from arriving inside the call that asked for it. Without it a
        // test could not see isFetchingUser() true straight after refreshUser().
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // An empty queue is the thrown failure, and its text ends up in userFailure() after a
        // colon. A queued nullopt is the other failure: the fetch succeeds but brings no user, and
        // the message then has no reason attached.
        if (m_users.empty())
            throw std::runtime_error("no answer scripted");
        // Copied before pop_front(), which destroys the element that front() refers to.
        auto user = m_users.front();
        m_users.pop_front();
        co_return user;
    }
    QCoro::Task<> scriptedLogout()
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Counted after the pause, unlike the fetches, so a count of 1 means the logout ran to its
        // end and was not merely started.
        ++m_logouts;
    }
    QCoro::Task<bool> scriptedAttributeWrite(QString value)
    {
        // There is no pause here: the answer is whatever m_attributeAnswer holds at the moment of
        // the call, so a test must set it before calling unlink().
        m_attributeWrites.append(value);
        co_return m_attributeAnswer;
    }

    // Returns a page that has already been shown, so its first fetch is under way on return. Queue
    // the first user before calling this; a test that needs a page not yet shown has to build one
    // by hand.
    std::unique_ptr<SettingsPageState> page()
    {
        SettingsActions actions;
        actions.currentUser = [this] { return scriptedUser(); };
        actions.logout = [this] { return scriptedLogout(); };
        actions.keptBytes = [this] { return m_keptBytes; };
        actions.removeKept = [this] { m_keptBytes = 0; };
        // The third argument is how an unlink reaches scriptedAttributeWrite(). The fixture hands
        // the raw pointer to the page and does not delete it.
        auto *notion = new NotionService({}, std::make_shared<HttpClient>(),
                                         [this](QString value) { return scriptedAttributeWrite(std::move(value)); });
        auto state = std::make_unique<SettingsPageState>(std::move(actions), m_settings.get(), notion);
        state->shown();
        return state;
    }

private slots:
    void initTestCase()
    {
        // Installed once for the whole class, while init() empties the recorded events before each
        // test, so checks on sent() see only the events of the running test.
        QVERIFY(RecordingAnalytics::install());
        DeploymentSettings::setCurrent(DeploymentSettings::fromJson(
            QJsonObject{{"userPoolId", "eu-west-2_Test"}, {"appClientId", "client"}, {"identityPoolId", "eu-west-2:pool"},
                        {"apiUrl", "https://api.example.com/graphql"}, {"bucketUrl", "https://bucket.example.com"},
                        {"pinpointUrl", "https://pinpoint.example.com"}, {"pinpointAppId", "app"},
                        {"notionApiUrl", "https://api.notion.com"}, {"notionClientId", "id"},
                        {"notionClientSecret", "secret"}, {"notionRedirectUri", "https://korvel.example/notion-link/"},
                        {"feedbackEmail", "feedback@korvel.example"}},
            "test"));
    }

    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with no queued users, zero counters and a new settings file.
    void init()
    {
        m_settings = provider(m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_stores)));
        m_users.clear();
        m_fetches = 0;
        m_logouts = 0;
        m_attributeWrites.clear();
        m_attributeAnswer = true;
        m_keptBytes = 0;
        RecordingAnalytics::clear();
        // The snack bar is one shared instance. A message left by an earlier test would spoil the
        // checks that it is not visible.
        SnackBar::instance().hide();
        // Undoes what platformTiles() sets. The variable changes before the reset, in the same
        // order as there, so the platform of one row does not carry over to the next test.
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    void storageText_data()
    {
        // Used space is rounded up to whole megabytes of 1,000,000 bytes: 1 byte reads as 1,
        // 1,000,000 still as 1, and 1,000,001 as 2. Zero is a case of its own and gives an empty
        // text, not "0 / 500 MB".
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing used") << qint64(0) << QString();
        QTest::newRow("one byte") << qint64(1) << "1 / 500 MB";
        QTest::newRow("exactly one megabyte") << qint64(1'000'000) << "1 / 500 MB";
        QTest::newRow("one byte more") << qint64(1'000'001) << "2 / 500 MB";
        QTest::newRow("two megabytes and a byte") << qint64(2'000'001) << "3 / 500 MB";
        QTest::newRow("the whole quota") << qint64(500'000'000) << "500 / 500 MB";
    }
    void storageText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The rounding is checked twice: here through the static function with a plain number, and
        // below through a page that got the same number from a fetched user.
        QCOMPARE(SettingsPageState::storageText(bytes), text);
        m_users.push_back(userWith(bytes, false));
        const auto state = page();
        QTRY_VERIFY(state->isUserLoaded());
        QCOMPARE(state->storageText(), text);
    }

    // What this computer keeps, read afresh each time the screen shows, and removed on
    // the reader's word.
    void downloadsKeptOnThisComputer_data()
    {
        // Units are decimal and keep one digit after the point, so 12,345,678 bytes become 12.3 MB
        // and 48,000 bytes become 48.0 kB. Zero has its own wording.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing kept") << qint64(0) << "Nothing yet";
        QTest::newRow("a cover") << qint64(48'000) << "48.0 kB";
        QTest::newRow("a few books") << qint64(12'345'678) << "12.3 MB";
        QTest::newRow("a large audiobook") << qint64(1'500'000'000) << "1.5 GB";
    }
    void downloadsKeptOnThisComputer()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        m_users.push_back(userWith(0, false));
        const auto state = page();
        QTRY_VERIFY(state->isUserLoaded()); // the fetch of the first showing is over
        QCOMPARE(state->keptText(), QStringLiteral("Nothing yet"));
        QSignalSpy changed(state.get(), &SettingsPageState::keptChanged);
        // Changes the amount without telling the page. The text follows only because the next
        // shown() asks the keptBytes action again, which is what the single keptChanged signal
        // confirms.
        m_keptBytes = bytes;
        state->shown(); // shown again later
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state->keptText(), text);

        // Compared as a difference, since init() hides the bar but does not set its count back.
        const int before = SnackBar::instance().count();
        // The removeKept action sets m_keptBytes to 0, and the page must then read the amount
        // again by itself: the text changes and a second signal arrives without another shown().
        state->removeKept();
        QCOMPARE(m_keptBytes, qint64(0));
        QCOMPARE(state->keptText(), QStringLiteral("Nothing yet"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(SnackBar::instance().count(), before + 1);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Downloads removed from this computer."));
    }

    // The page is built by hand because page() calls shown() at once, which would hide whether
    // construction alone fetches a user or reports a view.
    void firstShownFetchesAndCountsTheViewOnce()
    {
        m_users.push_back(userWith(1, false));
        SettingsActions actions;
        actions.currentUser = [this] { return scriptedUser(); };
        SettingsPageState state(actions, m_settings.get(), new NotionService({}, {}, {}));
        // Runs the event loop for a while, so that a fetch put off by the constructor would also
        // have started before the count is checked.
        QTest::qWait(20);
        QCOMPARE(m_fetches, 0); // built with the frame, not yet shown
        QVERIFY(!RecordingAnalytics::sent().contains(QStringLiteral("screen_view|screen_name=settings")));
        state.shown();
        // This comes while the first fetch is still in its 5 ms pause, as the event loop has not
        // run in between. Both calls together must give one fetch and one view event.
        state.shown(); // shown again after another tab
        QTRY_VERIFY(state.isUserLoaded());
        QCOMPARE(m_fetches, 1);
        QTRY_COMPARE(RecordingAnalytics::sent().count(QStringLiteral("screen_view|screen_name=settings")), 1);
    }

    // A failed fetch says why (for "Retry") instead of spinning for ever, and keeps the
    // user already shown.
    void aFailedFetchSaysWhyAndKeepsTheLastUser()
    {
        m_users.push_back(std::nullopt); // no user
        auto state = page();
        QTRY_COMPARE(state->userFailure(), QStringLiteral("Your account details could not be loaded."));
        QVERIFY(!state->isUserLoaded());
        QVERIFY(!state->isFetchingUser());
        // The queue is empty now, so this fetch takes the throwing path and the message gains the
        // text of the exception.
        state->refreshUser(); // throws
        QVERIFY(state->isFetchingUser());
        QTRY_COMPARE(state->userFailure(),
                     QStringLiteral("Your account details could not be loaded: no answer scripted"));
        m_users.push_back(userWith(5, true));
        state->refreshUser();
        QTRY_VERIFY(state->isUserLoaded());
        // A success must clear the earlier message, or the screen would show a failure beside a
        // loaded user.
        QVERIFY(state->userFailure().isEmpty());
        QVERIFY(state->isNotionLinked());

        state->refreshUser(); // fails again: the user stays shown
        // Waits for the fetch to end, not for isUserLoaded(), which is already true from the fetch
        // before and would let the checks below run too early.
        QTRY_VERIFY(!state->isFetchingUser());
        QVERIFY(!state->userFailure().isEmpty());
        QVERIFY(state->isUserLoaded());
        QVERIFY(state->isNotionLinked());
        QTRY_VERIFY(RecordingAnalytics::sent().contains(QStringLiteral("screen_view|screen_name=settings")));
    }

    // The link page left while its code was being exchanged: when the exchange ends, the
    // settings fetch the user again and show the link.
    void anExchangeEndingAfterItsPageWentAwayShowsTheLink()
    {
        m_users.push_back(userWith(5, false));
        auto state = page();
        QTRY_VERIFY(state->isUserLoaded());
        QVERIFY(!state->isNotionLinked());
        m_users.push_back(userWith(5, true)); // what the account holds once the exchange ended
        // Taken before the exchange starts, so the later comparison counts only the fetch that the
        // end of the exchange causes. The test itself never calls refreshUser() here.
        const int fetches = m_fetches;
        // The exchange the link page started; the page itself is gone. (It fails here, with
        // no token endpoint: whatever its outcome, the settings ask again.)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to exchange auth code")));
        // Started on the page's own service, because the page learns of the ending through that
        // object. The expected log message is registered first, as Qt Test only matches messages
        // that come after the registration.
        auto linking = state->notionService()->enableSyncing(QStringLiteral("code-1"));
        QTRY_VERIFY(linking.isReady());
        QTRY_COMPARE(m_fetches, fetches + 1);
        QTRY_VERIFY(state->isNotionLinked());
    }

    // The switch does not alter the link by itself. It asks for the link page when the current
    // user is not linked and for the unlink dialog when they are, so the same call gives a
    // different signal once the fetched user has changed.
    void notionSwitchEitherWay()
    {
        m_users.push_back(userWith(0, false));
        auto state = page();
        QTRY_VERIFY(state->isUserLoaded());
        QSignalSpy link(state.get(), &SettingsPageState::linkPageRequested);
        QSignalSpy unlink(state.get(), &SettingsPageState::unlinkDialogRequested);
        state->toggleNotion();
        QCOMPARE(link.count(), 1);
        QCOMPARE(unlink.count(), 0);
        QTRY_VERIFY(RecordingAnalytics::sent().contains(QStringLiteral("notion_sync_setup|result=initiated")));

        m_users.push_back(userWith(0, true));
        state->refreshUser(); // as after the link page closes
        QTRY_VERIFY(state->isNotionLinked());
        state->toggleNotion();
        // The spies keep counting across both halves, so a link count still at 1 shows that the
        // second toggle asked only for the dialog.
        QCOMPARE(link.count(), 1);
        QCOMPARE(unlink.count(), 1);
    }

    void unlinkOutcomes_data()
    {
        // An empty message column means that no snack bar may appear. In the refused row the
        // account still holds the link, so the page must go on showing it as linked.
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("linkedAfter");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("event");
        QTest::newRow("unlinked") << true << false << QString() << "notion_sync_disable|result=success";
        QTest::newRow("refused") << false << true << "Failed to disable notion sync. Please try again later."
                                 << "notion_sync_disable|result=failure";
    }
    void unlinkOutcomes()
    {
        QFETCH(bool, written);
        QFETCH(bool, linkedAfter);
        QFETCH(QString, message);
        QFETCH(QString, event);
        m_attributeAnswer = written;
        // The first user answers the showing of the page and the second answers the fetch that
        // follows the unlink. Both are queued up front, as the page consumes them in this order.
        m_users.push_back(userWith(0, true));
        m_users.push_back(userWith(0, linkedAfter));
        auto state = page();
        QTRY_VERIFY(state->isNotionLinked());
        QSignalSpy finished(state.get(), &SettingsPageState::unlinkFinished);
        state->unlink();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(m_attributeWrites, QStringList{QString()});
        // One fetch for the showing and one after the unlink, in the refused row too. It is
        // compared without retrying, so the second fetch must have begun by the time
        // unlinkFinished is emitted.
        QCOMPARE(m_fetches, 2);
        QCOMPARE(state->isNotionLinked(), linkedAfter);
        QCOMPARE(SnackBar::instance().isVisible(), !message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(SnackBar::instance().text(), message);
        QTRY_VERIFY(RecordingAnalytics::sent().contains(event));
    }

    void unlinkAnsweredAfterTheScreenWentAway()
    {
        m_users.push_back(userWith(0, true));
        auto state = page();
        QTRY_VERIFY(state->isNotionLinked());
        // A refusal is the outcome that shows a message while the page lives, as the refused row
        // of unlinkOutcomes() has it. A hidden bar at the end therefore means that the result was
        // not reported for a closed screen.
        m_attributeAnswer = false;
        state->unlink();
        state.reset();
        QTest::qWait(50);
        QVERIFY(!SnackBar::instance().isVisible());
    }

    void signOutThenTheLogoutEvent()
    {
        m_users.push_back(userWith(0, false));
        auto state = page();
        // The page is destroyed on the next line while the logout is still in its pause. The
        // logout and its event must both complete without the page.
        state->signOut();
        state.reset(); // the frame goes away with the sign-in state
        QTRY_COMPARE(m_logouts, 1);
        QTRY_VERIFY(RecordingAnalytics::sent().contains(QStringLiteral("logout|result=success")));
    }

    void themeAndEInkFollowTheSettings()
    {
        m_users.push_back(userWith(0, false));
        auto state = page();
        QSignalSpy changed(state.get(), &SettingsPageState::settingsChanged);
        QCOMPARE(state->themeName(), QStringLiteral("System"));
        // The theme screen and the page share nothing but the provider. A choice made on one
        // reaches the other through the provider's change signals, here once for the theme and
        // once for e-ink, which makes the count of 2.
        ThemeScreenState theme(m_settings.get());
        theme.choose(2);
        QCOMPARE(m_settings->themeMode(), ThemeMode::dark);
        QCOMPARE(state->themeName(), QStringLiteral("Dark"));
        state->setEInkMode(true);
        QVERIFY(state->eInkMode());
        QCOMPARE(changed.count(), 2);
    }

    void storeFailuresBecomeMessages()
    {
        const QString blocked = m_dir.filePath(QStringLiteral("blocked-%1.ini").arg(++m_stores));
        // A directory stands where the settings file should be, so the store has no file it could
        // write and saving fails.
        QVERIFY(QDir().mkpath(blocked));
        m_settings = provider(blocked);
        m_users.push_back(userWith(0, false));
        auto state = page();
        state->setEInkMode(true);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to save the setting. Please try again later."));
        // Hidden again so that the last check can only be satisfied by the theme screen's own
        // failure, not by the message left from the e-ink setting.
        SnackBar::instance().hide();
        ThemeScreenState(m_settings.get()).choose(1);
        QVERIFY(SnackBar::instance().isVisible());
    }

    void platformTiles_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("androidTiles");
        QTest::addColumn<QString>("system");
        QTest::newRow("windows") << "windows" << false << "Based on windows theme";
        QTest::newRow("android") << "android" << true << "Based on android theme";
        QTest::newRow("linux") << "linux" << false << "Based on linux theme";
    }
    void platformTiles()
    {
        QFETCH(QString, platform);
        QFETCH(bool, androidTiles);
        QFETCH(QString, system);
        // Set before the reset and before the page is built, so that both the tiles and the
        // description come from this row's platform.
        qputenv("KORVEL_PLATFORM", platform.toUtf8());
        Platform::reset();
        // No user is queued because the checks below run at once and do not depend on the fetch.
        auto state = page();
        QCOMPARE(state->androidTiles(), androidTiles);
        QCOMPARE(ThemeScreenState::systemDescription(), system);
    }

    void feedbackPictureAndMail()
    {
        // FeedbackState takes no settings in its constructor, so the provider is handed over
        // before the object is made. The handed function holds a raw pointer to the provider,
        // which is why the last line of the test clears it.
        RootObjects::handOver({.settings = [settings = m_settings.get()] { return settings; }});
        FeedbackState feedback;
        QCOMPARE(feedback.drawingColors().size(), 5);
        QSignalSpy themeChanged(&feedback, &FeedbackState::themeChanged);
        m_settings->updateEInkMode(true);
        QCOMPARE(themeChanged.count(), 1);
        QCOMPARE(feedback.drawingColors(), QStringList{"#F44336"}); // e-ink: red only

        // What the composer is handed while it runs: the picture in a file of the user's
        // alone, under a name nobody could guess or take first.
        struct Handed
        {
            FeedbackState::Mail mail;
            QSize size;
            int mode = -1;
            int folderMode = -1;
            uint folderOwner = 0;
        };
        QList<Handed> sent;
        FeedbackState::setComposer([&](const FeedbackState::Mail &mail) {
            // Size, modes and owner are read inside the composer because the picture is gone once
            // submitImage() returns. Reading them later from the stored path would find nothing.
            sent.append({mail, QImage(mail.attachment).size(), fileMode(mail.attachment),
                         fileMode(QFileInfo(mail.attachment).path()), QFileInfo(QFileInfo(mail.attachment).path()).ownerId()});
            return true;
        });
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(feedback.submitImage(QStringLiteral("The font is too small.\nThanks"), picture));
        QImage second(10, 10, QImage::Format_RGB32);
        second.fill(Qt::blue);
        QVERIFY(feedback.submitImage(QStringLiteral("Second"), second));
        QCOMPARE(sent.size(), 2);
        // A reference into the list is fine here: both mails have been appended, and the composer
        // set further down does not add to it.
        const FeedbackState::Mail &mail = sent.first().mail;
        QCOMPARE(mail.subject, QStringLiteral("In-App Feedback"));
        QCOMPARE(mail.recipients, QStringList{QStringLiteral("feedback@korvel.example")});
        QCOMPARE(mail.body, QStringLiteral("The font is too small.\nThanks"));
        QCOMPARE(sent.at(0).size, QSize(30, 20));
        QCOMPARE(sent.at(1).size, QSize(10, 10));
        for (const Handed &handed : std::as_const(sent)) {
            // Octal modes: 0600 lets only the owner read and write the picture, and 0700 lets only
            // the owner enter its folder.
            QCOMPARE(handed.mode, 0600);
            QCOMPARE(handed.folderMode, 0700);
            QCOMPARE(handed.folderOwner, uint(getuid()));
            QVERIFY2(!QFile::exists(handed.mail.attachment), "the picture is removed once the composer has it");
        }
        QVERIFY(sent.at(0).mail.attachment != sent.at(1).mail.attachment);

        // A composer that returns false means no mail program took the mail; submitImage() must
        // pass that on and tell the user.
        FeedbackState::setComposer([](const FeedbackState::Mail &) { return false; });
        QVERIFY(!feedback.submitImage(QStringLiteral("x"), picture));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("No e-mail app could be opened to send the feedback."));
        // The first composer captured the local list by reference, so no composer may stay
        // installed beyond this test.
        FeedbackState::setComposer({});
        RootObjects::handOver({});
    }
};

// Runs with a core application and no window system. The pictures here are plain QImage objects,
// which need no GUI application.
QTEST_GUILESS_MAIN(TestSettingsScreens)
#include "tst_settings_screens.moc"
