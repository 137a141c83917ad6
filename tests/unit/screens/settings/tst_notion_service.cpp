// The Notion link without a web view: the authorisation URL, the token request as Notion
// receives it (against a canned token endpoint), what is stored, every failure path, and
// the link page's handling of the URLs the web view moves to.
#include "link_page_state.h"

#include "canned_server.h"
#include "core/http_client.h"
#include "core/snack_bar.h"
#include "recording_analytics.h"
#include "service/notion_service.h"
#include "sync_wait.h"
#include "utils/user_agent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QDesktopServices>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString clientId = QStringLiteral("2f6d1a4e-0c3b-4a8e-9d71-5b0e8c2f4a19");
const QString clientSecret = QStringLiteral("secret_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHI");

// A reply with all the members the tests care about, plus token_type and request_id, which must
// not reach the stored text. The two workspace members are null here, and that null has to survive
// into storage.
const QByteArray fullGrant = R"({"access_token":"secret_tok","token_type":"bearer","bot_id":"bot-1",)"
                             R"("workspace_id":"ws-1","workspace_name":null,"workspace_icon":null,)"
                             R"("owner":{"type":"user","user":{"object":"user","id":"u-1"}},)"
                             R"("duplicated_template_id":"tpl-1","request_id":"r-1"})";

// Compared byte for byte with the request body, so member order and the absence of spaces count as
// well as the values. The code matches the one passed in the token request test.
const QByteArray expectedBody = R"({"code":"code-123","grant_type":"authorization_code",)"
                                R"("redirect_uri":"https://korvel.example/notion-link/"})";

// Members in the stored order, the two optional ones kept as null.
const QByteArray storedGrant = R"({"access_token":"secret_tok","bot_id":"bot-1","duplicated_template_id":"tpl-1",)"
                               R"("owner":{"type":"user","user":{"id":"u-1","object":"user"}},"workspace_id":"ws-1",)"
                               R"("workspace_icon":null,"workspace_name":null})";

const QByteArray errorBody = R"({"object":"error","code":"invalid_grant"})";

// The API address is a parameter so that most tests can aim the client at the local canned server,
// while the id, secret and redirect stay the same and can be compared with what was sent.
NotionOAuthClient client(const QUrl &api)
{
    return {api, clientId, clientSecret, QUrl(QStringLiteral("https://korvel.example/notion-link/"))};
}

} // namespace

// Stands in for the system's browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt calls this slot by its name, "open", once setUrlHandler has registered the object, so
    // renaming it breaks the string passed there.
    void open(const QUrl &url) { opened.append(url); }
};

class TestNotionService : public QObject
{
    Q_OBJECT

    std::unique_ptr<CannedServer> m_server;
    CannedServer &notion() { return *m_server; }
    // Holds each value handed to store(), including those whose write then throws or answers
    // false. Its size therefore counts attempts, not successes.
    QStringList m_stored;
    bool m_storeAnswer = true;
    bool m_storeThrows = false;

    // A member coroutine, not a capturing lambda: a lambda coroutine reads its captures
    // from the closure, which dies with the service that holds it.
    QCoro::Task<bool> store(QString value)
    {
        // Recorded before the throw below, so a failing write still shows up as one attempt.
        m_stored.append(value);
        if (m_storeThrows)
            throw std::runtime_error("no network");
        co_return m_storeAnswer;
    }

    // The parent owns the returned service, so callers keep a QObject on the stack for as long as
    // the service is needed. The callback is a plain lambda that hands back the task from store();
    // it captures this test object, which outlives the services.
    NotionService *service(QObject *parent)
    {
        return new NotionService(client(notion().url()), std::make_shared<HttpClient>(),
                                 [this](QString value) { return store(std::move(value)); }, parent);
    }

private slots:
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }

    // Runs before each test and each data row. A new server starts with no recorded requests,
    // which lets the tests compare exact request counts, and the snack bar and analytics record
    // are shared by the whole process, so leftovers from one row would show up in the next.
    void init()
    {
        m_server = std::make_unique<CannedServer>();
        m_stored.clear();
        m_storeAnswer = true;
        m_storeThrows = false;
        RecordingAnalytics::clear();
        SnackBar::instance().hide();
    }

    void authorizationUrlCarriesTheAttemptsState()
    {
        const QString state = NotionOAuthClient::newState();
        // The real API host is harmless here because the test just builds the URL and sends
        // nothing.
        const QUrl url = client(QUrl(QStringLiteral("https://api.notion.com"))).authorizationUrl(state);
        // The whole string is compared, so parameter order and escaping are fixed too: the
        // redirect's "://" must appear as %3A%2F%2F. The state is appended unescaped, which works
        // because base64url uses - and _ where plain base64 has + and /.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://api.notion.com/v1/oauth/authorize?client_id=") + clientId
                     + QStringLiteral("&response_type=code&owner=user&redirect_uri=https%3A%2F%2Fkorvel.example%2Fnotion-link%2F")
                     + QStringLiteral("&state=") + state);
        // The state must decode to 32 bytes, which is 256 bits or 43 base64url characters before
        // any padding.
        QCOMPARE(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        QVERIFY(NotionOAuthClient::newState() != state);
    }

    void tokenRequestAsNotionReceivesItAndTheGrantStoredWithNulls()
    {
        notion().put("/v1/oauth/token", {200, fullGrant, {{"Content-Type", "application/json"}}});
        QObject owner;
        QVERIFY(syncWait(service(&owner)->enableSyncing(QStringLiteral("code-123"))));

        QCOMPARE(notion().requestCount(), 1);
        const CannedServer::Request &request = notion().requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/oauth/token"));
        QCOMPARE(request.body, expectedBody);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const QByteArray authorization = request.header("authorization");
        QVERIFY(authorization.startsWith("Basic "));
        // Skips the six characters of "Basic " and decodes the rest, which must be the id and
        // secret joined by a colon.
        QCOMPARE(QByteArray::fromBase64(authorization.mid(6)), (clientId + u':' + clientSecret).toUtf8());

        // Comparing the whole list checks two things at once: the grant was written exactly once,
        // and its text has the expected members and nulls.
        QCOMPARE(m_stored, QStringList{QString::fromUtf8(storedGrant)});
    }

    // The writes column separates failures before storage, with 0 attempts, from failures in
    // storage itself, with 1. The status and body drive the first kind, the two store flags the
    // second.
    void failedExchangesStoreNothingAndGiveFalse_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("storeAnswer");
        QTest::addColumn<bool>("storeThrows");
        QTest::addColumn<int>("writes");
        QTest::newRow("error status") << 400 << errorBody << true << false << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << true << false << 0;
        // Unlike the workspace name and icon, this member may not be null: the same reply with
        // "tpl-1" turned into null must be refused. The replacement works on a copy because
        // replace() edits in place.
        QTest::newRow("null duplicated_template_id")
            << 200 << QByteArray(fullGrant).replace("\"tpl-1\"", "null") << true << false << 0;
        // The trailing comma is removed with the member, so the body stays valid JSON and the row
        // tests the missing member rather than a parse error.
        QTest::newRow("no bot_id") << 200 << QByteArray(fullGrant).replace("\"bot_id\":\"bot-1\",", "") << true << false << 0;
        QTest::newRow("no session to store it") << 200 << fullGrant << false << false << 1;
        // The callback throws here instead of answering false. The service has to turn that
        // exception into the same false result.
        QTest::newRow("storing fails") << 200 << fullGrant << true << true << 1;
    }
    void failedExchangesStoreNothingAndGiveFalse()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, storeAnswer);
        QFETCH(bool, storeThrows);
        QFETCH(int, writes);
        m_storeAnswer = storeAnswer;
        m_storeThrows = storeThrows;
        notion().put("/v1/oauth/token", {status, body, {{"Content-Type", "application/json"}}});
        QObject owner;
        QCOMPARE(syncWait(service(&owner)->enableSyncing(QStringLiteral("code"))), false);
        QCOMPARE(m_stored.size(), writes);
    }

    void unlinkWritesTheEmptyText()
    {
        QObject owner;
        QVERIFY(syncWait(service(&owner)->disableSyncing()));
        // QString treats a null and an empty string as equal, so either would pass. What matters
        // is that one write happened and carried no text.
        QCOMPARE(m_stored, QStringList{QString()});
        m_storeThrows = true;
        QCOMPARE(syncWait(service(&owner)->disableSyncing()), false);
    }

    // Only the redirect that brings back this attempt's state is exchanged: a page that
    // sends the view to the redirect with a code of its own links nothing.
    void linkPageExchangesOnlyItsOwnRedirect_data()
    {
        QTest::addColumn<QStringList>("urls"); // "{state}": this attempt's
        QTest::addColumn<int>("tokenRequests");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("event");
        const QString redirect = QStringLiteral("https://korvel.example/notion-link/");
        QTest::newRow("Notion's own pages") << QStringList{"https://api.notion.com/v1/oauth/authorize?x=1",
                                                           "https://www.notion.so/login", "https://korvel.example/"}
                                            << 0 << false << QString() << QString();
        // The redirect arrives twice with the right state, yet one token request is expected: a
        // repeated navigation must not exchange the code again. The install page before it must
        // have no effect.
        QTest::newRow("allowed") << QStringList{"https://www.notion.so/install", redirect + "?code=abc&state={state}",
                                                redirect + "?code=abc&state={state}"}
                                 << 1 << true << QString() << "notion_sync_setup|result=success";
        QTest::newRow("declined: no code") << QStringList{redirect + "?error=access_denied&state={state}"} << 0 << true
                                           << "Failed to establish link to notion."
                                           << "notion_sync_setup|result=failure";
        QTest::newRow("forged: no state") << QStringList{redirect + "?code=evil"} << 0 << true
                                          << "Failed to establish link to notion."
                                          << "notion_sync_setup|result=failure";
        // This state is well formed but was made separately from the page's own, so checking that
        // a state is merely present would not be enough to pass.
        QTest::newRow("forged: another attempt's state")
            << QStringList{redirect + "?code=evil&state=" + NotionOAuthClient::newState()} << 0 << true
            << "Failed to establish link to notion." << "notion_sync_setup|result=failure";
    }
    void linkPageExchangesOnlyItsOwnRedirect()
    {
        QFETCH(QStringList, urls);
        QFETCH(int, tokenRequests);
        QFETCH(bool, closed);
        QFETCH(QString, message);
        QFETCH(QString, event);
        notion().put("/v1/oauth/token", {200, fullGrant, {{"Content-Type", "application/json"}}});
        QObject owner;
        // Declared after the owner, so it is destroyed first and never outlives the service it was
        // given.
        LinkPageState page;
        page.setNotionService(service(&owner));
        // The state is read back from the page's own authorisation URL, since it differs on each
        // attempt and the redirects below must echo it.
        const QString state = QUrlQuery(page.authorizationUrl()).queryItemValue(QStringLiteral("state"));
        QVERIFY(!state.isEmpty());
        QSignalSpy closeRequested(&page, &LinkPageState::closeRequested);
        // Qt Test fails the test if an expected message never appears, so this also checks that
        // the refusal is logged.
        if (QByteArray(QTest::currentDataTag()).startsWith("forged"))
            QTest::ignoreMessage(QtWarningMsg, "A redirect without this link attempt's state was refused");
        for (QString url : urls)
            page.handleUrl(QUrl(url.replace(QStringLiteral("{state}"), state)));
        if (closed)
            QTRY_COMPARE(closeRequested.count(), 1);
        // Gives late work time to show itself: a second close signal or an extra token request in
        // the closing rows, or any reaction at all in the row that should stay open.
        QTest::qWait(50);
        QCOMPARE(closeRequested.count(), closed ? 1 : 0);
        // The page still reports linking after it has asked to close, for refused and declined
        // redirects as well as for the successful one.
        QCOMPARE(page.isLinking(), closed);
        QCOMPARE(notion().requestCount(), tokenRequests);
        QCOMPARE(SnackBar::instance().isVisible(), !message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(SnackBar::instance().text(), message);
        const auto reported = [&] {
            const QStringList sent = RecordingAnalytics::sent();
            return std::any_of(sent.cbegin(), sent.cend(), [&](const QString &e) { return e.startsWith(event); });
        };
        // An empty prefix would match whatever had been sent, so rows without an expected event
        // skip the check. The others match by prefix, which leaves room for further parameters
        // after the result.
        if (!event.isEmpty())
            QTRY_VERIFY(reported());
    }

    // The view stays on Notion's pages and the redirect; pop-ups and links to any other
    // site open in the system's browser.
    void otherSitesOpenInTheBrowser_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("inView");
        QTest::newRow("the authorisation page") << "https://api.notion.com/v1/oauth/authorize?client_id=x" << true;
        QTest::newRow("Notion's sign-in") << "https://www.notion.so/login" << true;
        QTest::newRow("notion.com") << "https://notion.com/help" << true;
        QTest::newRow("the redirect") << "https://korvel.example/notion-link/?code=a" << true;
        QTest::newRow("blank") << "about:blank" << true;
        // Here notion.so is in the path, and in the next row it is the start of a longer host
        // name. Both must be refused, so the decision has to rest on the end of the host, not on a
        // search through the URL.
        QTest::newRow("another site") << "https://evil.example/notion.so" << false;
        QTest::newRow("a look-alike") << "https://notion.so.evil.example/" << false;
        QTest::newRow("Notion over http") << "http://www.notion.so/login" << false;
        // Shares scheme and host with the redirect and differs in its path, so matching the host
        // alone would wrongly keep it in the view.
        QTest::newRow("the product's other pages") << "https://korvel.example/pricing" << false;
    }
    void otherSitesOpenInTheBrowser()
    {
        QFETCH(QString, url);
        QFETCH(bool, inView);
        QObject owner;
        LinkPageState page;
        page.setNotionService(service(&owner));
        UrlRecorder browser;
        // URL handlers are process-wide. Registering the recorder for both schemes keeps the test
        // from launching a real browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        const bool accepted = page.acceptNavigation(QUrl(url));
        // Unregistered before the comparisons, because a failing QCOMPARE returns at once and
        // would leave handlers pointing at a destroyed recorder.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(accepted, inView);
        QCOMPARE(browser.opened, inView ? QList<QUrl>{} : QList<QUrl>{QUrl(url)});
    }

    // The code and state are both right here, so the failure comes from the token endpoint's 401
    // and not from the redirect check.
    void failedExchangeClosesWithTheMessage()
    {
        notion().put("/v1/oauth/token", {401, errorBody, {}});
        QObject owner;
        LinkPageState page;
        page.setNotionService(service(&owner));
        QSignalSpy closeRequested(&page, &LinkPageState::closeRequested);
        const QString state = QUrlQuery(page.authorizationUrl()).queryItemValue(QStringLiteral("state"));
        page.handleUrl(QUrl(QStringLiteral("https://korvel.example/notion-link/?code=abc&state=") + state));
        QTRY_COMPARE(closeRequested.count(), 1);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to establish link to notion."));
        QVERIFY(m_stored.isEmpty());
    }

    void answerAfterThePageClosedIsDropped()
    {
        // The reply is held back until release(), so the page can be deleted while its exchange is
        // still waiting for an answer.
        notion().hold();
        notion().put("/v1/oauth/token", {200, fullGrant, {{"Content-Type", "application/json"}}});
        QObject owner;
        auto *page = new LinkPageState;
        page->setNotionService(service(&owner));
        const QString state = QUrlQuery(page->authorizationUrl()).queryItemValue(QStringLiteral("state"));
        page->handleUrl(QUrl(QStringLiteral("https://korvel.example/notion-link/?code=abc&state=") + state));
        // Waits until the server has the request. Deleting the page earlier could end the test's
        // scenario before the exchange had begun.
        QTRY_COMPARE(notion().requestCount(), 1);
        delete page;
        notion().release();
        QTRY_COMPARE(m_stored.size(), 1); // the grant is still stored
        // Leaves time for a late success or failure handler to run, so that one still touching the
        // deleted page or showing a message has a chance to be noticed.
        QTest::qWait(50);
        QVERIFY(!SnackBar::instance().isVisible());
    }

    // The system is passed in as a value, so all four strings can be checked on whichever platform
    // runs the tests.
    void userAgent_data()
    {
        QTest::addColumn<Platform::Os>("os");
        QTest::addColumn<QString>("agent");
        QTest::newRow("android") << Platform::Os::Android << "Mozilla/5.0 (Android; Mobile; en-gb)";
        QTest::newRow("macos") << Platform::Os::MacOS << "Mozilla/5.0 (Macintosh; Intel Mac OS X; Macintosh; en-gb)";
        QTest::newRow("windows") << Platform::Os::Windows << "Mozilla/5.0 (Windows; Windows; Windows; en-gb)";
        QTest::newRow("linux") << Platform::Os::Linux << "Mozilla/5.0 (Linux; Linux; Linux; en-gb)";
    }
    void userAgent()
    {
        QFETCH(Platform::Os, os);
        QFETCH(QString, agent);
        // The locale loses its encoding suffix, its underscore becomes a hyphen and it is put in
        // lower case: en_GB.UTF-8 gives en-gb.
        QCOMPARE(UserAgent::getPlatformLocale(QStringLiteral("en_GB.UTF-8")), QStringLiteral("en-gb"));
        QCOMPARE(UserAgent::getUserAgent(os, UserAgent::getPlatformLocale(QStringLiteral("en_GB.UTF-8"))), agent);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestNotionService)
#include "tst_notion_service.moc"
