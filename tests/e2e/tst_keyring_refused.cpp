// A reader whose keyring refuses to keep the sign-in (run inside with_keyring.sh
// --refusing): Korvel says the session lasts until quitting, keeps it through the run while
// its tokens and storage credentials expire and are renewed, writes no token to a file, and
// the next start asks again: the gate, a sign-in, the keyring asked once more.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "core/deployment_settings.h"
#include "core/snack_bar.h"
#include "local_deployment.h"
#include "provider/book_provider.h"
#include "screens/auth/login_screen_state.h"
#include "service/book_service.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {
const QRegularExpression keyringRefused(QStringLiteral("No usable credential store"));
}

class KeyringRun : public QObject
{
protected:
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 10000))
            return false;
        UiTest::click(find(name));
        return UiTest::settle(m_window);
    }

    // As start-up does: the stored session first (there is none), then the root at the gate.
    void startAtTheGate()
    {
        QVERIFY(!syncWait(KorvelApp::instance().users().init()));
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("loginButton")), 20000);
        QVERIFY(!find(QStringLiteral("customMenuBar")));
    }

    // The demo account's sign-in, which the keyring refuses to keep: the library opens and
    // the reader is told the sign-in lasts until quitting.
    void signInRefusedByTheKeyring()
    {
        QTest::ignoreMessage(QtWarningMsg, keyringRefused);
        const int before = SnackBar::instance().count();
        QVERIFY(tap(QStringLiteral("loginButton")));
        QVERIFY(tap(QStringLiteral("useDemoAccount")));
        QVERIFY(tap(QStringLiteral("loginSubmit")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("customMenuBar")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 3, 20000);
        QVERIFY(SnackBar::instance().count() > before);
        QCOMPARE(SnackBar::instance().text(), LoginScreenState::sessionForThisRunMessage());
        QVERIFY(SnackBar::instance().isVisible());
        UiTest::screenshot(m_window, QStringLiteral("keyring-refused"));
        QVERIFY(KorvelApp::instance().users().sessionLastsForThisRunOnly());
    }
};

// The second start: the sign-in was not kept, and the keyring is asked again.
class NextStart : public KeyringRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        DeploymentSettings::setCurrent(DeploymentSettings::load());
        startAtTheGate();
    }
    void init() { UiTest::failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void keyringIsAskedAgain() { signInRefusedByTheKeyring(); }

    // As the app quits: its last events answered first.
    void cleanupTestCase() { KorvelApp::instance().finishWrites(std::chrono::seconds(10)); }
};

class TestKeyringRefused : public KeyringRun
{
    Q_OBJECT

    // Tokens and storage credentials that expire during the run.
    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local"), QStringLiteral("--token-lifetime"),
                             QStringLiteral("10"), QStringLiteral("--credentials-lifetime"), QStringLiteral("10")}};

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        startAtTheGate();
    }
    void init() { UiTest::failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void signInIsKeptForThisRunOnly() { signInRefusedByTheKeyring(); }

    // Past the tokens' and credentials' lifetime the library still lists and downloads.
    void sessionLastsThroughTheRun()
    {
        const QString tokenBefore = syncWait(KorvelApp::instance().users().getAccessToken()).value_or(QString());
        QVERIFY(!tokenBefore.isEmpty());
        QTest::qWait(11000);
        BookProvider *books = KorvelApp::instance().bookProvider();
        QSignalSpy reloaded(books, &BookProvider::reloaded);
        books->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 20000);
        QCOMPARE(books->failure(), QString());
        QCOMPARE(books->books().size(), 3);
        const QString tokenAfter = syncWait(KorvelApp::instance().users().getAccessToken()).value_or(QString());
        QVERIFY(!tokenAfter.isEmpty());
        QVERIFY(tokenAfter != tokenBefore);
        const Book book = books->books().first();
        QVERIFY(QFile::exists(syncWait(KorvelApp::instance().bookService()->getFile(book.bookFileKey))));
        QVERIFY(!find(QStringLiteral("loginButton")));
    }

    // Kept for the run means kept in memory: no file Korvel wrote holds a token.
    void noTokenIsWrittenToAFile()
    {
        const QByteArray token = syncWait(KorvelApp::instance().users().getAccessToken()).value_or(QString()).toUtf8();
        QVERIFY(token.size() > 20);
        const QByteArray signature = token.mid(token.lastIndexOf('.') + 1);
        int scanned = 0;
        for (const QString &root : {qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_CONFIG_HOME")}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                ++scanned;
                QVERIFY2(!file.readAll().contains(signature), qPrintable(file.fileName()));
            }
        }
        QVERIFY(scanned > 0); // the preferences and the cache were there to look at
    }

    void nextStartAsksAgain()
    {
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        const QString failed = UiTest::runAgain(QStringLiteral("--next-start"),
                                                {{QStringLiteral("KORVEL_DEPLOYMENT"), m_local.deploymentFile()}}, 120000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Both sign-ins and both libraries reached Pinpoint, in order.
        const QStringList expected{"screen_view|login", "screen_view|library", "login|success",
                                   "screen_view|login", "screen_view|library", "login|success"};
        QCOMPARE(LocalDeployment::firstMissingInOrder(m_local.analyticsEvents(), expected), QString());
    }
};

// The second run inherits the first's folders and keyring.
int main(int argc, char *argv[])
{
    const bool nextStart = argc > 1 && qstrcmp(argv[argc - 1], "--next-start") == 0;
    if (nextStart)
        --argc;
    else
        UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    if (nextStart) {
        NextStart test;
        return QTest::qExec(&test, argc, argv);
    }
    TestKeyringRefused test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring_refused.moc"
