// The Pinpoint client against a canned endpoint: the exact body, guest or user signing with
// a valid signature, the credentials kept until authChanged, one session per client.
#include "canned_server.h"
#include "pinpoint_bodies.h"

#include "signing/aws_crypto.h"
#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "service/settings_service.h"
#include "service/analytics/client.h"

#include "sync_wait.h"
#include <QCoroTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Valid for an hour after the test's fixed clock.
AwsCredentials credentials(const QString &accessKey)
{
    const qint64 expiry = QDateTime(QDate(2024, 3, 5), QTime(15, 7, 9, 123), Qt::LocalTime).toMSecsSinceEpoch();
    // Secret and session token are built from the access key, so a test that knows the key can
    // work out both: AKUSER gives AKUSER/secret and AKUSER+token==.
    return {accessKey, accessKey + QStringLiteral("/secret"), accessKey + QStringLiteral("+token=="),
            QStringLiteral("eu-west-2:identity"), expiry};
}

// The identity service's answer as it was when asked, given after delayMs.
QCoro::Task<std::optional<AwsCredentials>> optionalOf(std::optional<AwsCredentials> value, int delayMs)
{
    // With no delay the coroutine answers without going back to the event loop. The value is a
    // by-value parameter kept in the coroutine frame, so a test may reset m_user during the sleep
    // without changing this answer.
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    co_return value;
}

// The guest lookup has three endings: SessionError while changes are pending, runtime_error when
// there is no value, otherwise the value itself, which may hold empty keys. The counter is a
// reference into the fixture, so it carries over from one lookup to the next.
QCoro::Task<AwsCredentials> guestOf(std::optional<AwsCredentials> value, int &sessionChanges)
{
    if (sessionChanges > 0) {
        // Counted down before the throw: with 1 the first lookup fails and the second answers,
        // with 2 both fail.
        --sessionChanges;
        throw SessionError("Signed out or signed in again while credentials were being fetched");
    }
    // No value means the lookup itself fails. That differs from an AwsCredentials with empty
    // fields, which is returned as a normal answer.
    if (!value)
        throw std::runtime_error("the identity pool refused a guest identity");
    co_return *value;
}

QCoro::Task<std::optional<QString>> userIdOf(std::optional<QString> value)
{
    co_return value;
}

// True when the Authorization of `request` is the signature of what arrived.
bool signatureHolds(const CannedServer::Request &request, const QString &secret)
{
    const auto parsed = SigV4::parseAuthorization(request.header("Authorization"));
    if (!parsed)
        return false;
    // The canonical request is rebuilt from what the server received, with the hash taken over the
    // received body, so bytes changed between signing and sending give another signature.
    SigV4::Request canonical{request.method, QString::fromUtf8(request.path), {}, request.headers,
                             AwsCrypto::sha256Hex(request.body)};
    const QString date = QString::fromLatin1(request.header("X-Amz-Date"));
    // Date, region and service are read from the header being checked, so this function alone
    // accepts a signature for a wrong region. The signing test compares region and service
    // separately.
    const QString scope = SigV4::credentialScope(parsed->dateStamp, parsed->region, parsed->service);
    const QString toSign = SigV4::stringToSign(date, scope, SigV4::canonicalRequest(canonical, parsed->signedHeaders, true));
    // The key is derived again from the secret the caller expects, so a request signed with other
    // credentials does not match.
    return SigV4::signature(SigV4::signingKey(secret, parsed->dateStamp, parsed->region, parsed->service), toSign) ==
           parsed->signature;
}

} // namespace

// Fixture whose members play the identity service: the client reaches them through lambdas, and a
// test changes them between sends to act out logins, logouts and renewals. Qt Test runs init
// before each test function and each data row, which puts these members back to a signed-in user.
class TestAnalyticsClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CannedServer> m_server;
    std::shared_ptr<FixedClock> m_clock;
    // An empty m_user means nobody is signed in and leads to the guest lookup; an empty m_guest
    // makes that lookup throw.
    std::optional<AwsCredentials> m_user, m_guest;
    std::optional<QString> m_userId;
    // Counts user lookups only. As the user is asked first, a send that ends with guest
    // credentials also adds one here.
    int m_credentialLookups = 0;
    int m_userLookupDelayMs = 0;
    int m_guestSessionChanges = 0; // guest lookups still to be cut short by a change of session
    // Set by makeClient, so eventOf finds nothing useful before a client exists. The preferences
    // file lies in m_dir, which init does not renew.
    QString m_token;

    // Builds a client on the canned server and the fixed clock. The lambdas capture this and read
    // the members at each lookup, so changing m_user after this call affects the next lookup, not
    // credentials the client already keeps.
    std::shared_ptr<AnalyticsClient> makeClient(DeviceInfo device)
    {
        m_token = SettingsService(PreferencesStore::openFile(m_dir.filePath("preferences.ini"))).pinpointDeviceToken();
        AnalyticsIdentity identity{[this] {
                                       // Counted when the lookup begins, so a slow one is included
                                       // before it has answered.
                                       ++m_credentialLookups;
                                       return optionalOf(m_user, m_userLookupDelayMs);
                                   },
                                   [this] { return guestOf(m_guest, m_guestSessionChanges); },
                                   [this] { return userIdOf(m_userId); }};
        // The clock is shared, not copied, so m_clock->advance() in a test moves the client's time
        // too.
        return std::make_shared<AnalyticsClient>(m_token, identity, std::move(device),
                                                 PinpointEndpoint{m_server->url(), QStringLiteral("0123456789abcdef0123456789abcdef")},
                                                 std::make_shared<HttpClient>(5000), m_clock);
    }
    static DeviceInfo windowsDevice()
    {
        return {"en_GB", "1.2.3", "com.korvel.korvel", "windows", "10", std::nullopt, std::nullopt};
    }
    // Takes the event by position because its key is an id made for the run. A body without events
    // gives an empty object instead of dereferencing begin() of an empty one.
    QJsonObject eventOf(const CannedServer::Request &request) const
    {
        const QJsonObject batch = QJsonDocument::fromJson(request.body)["BatchItem"][m_token].toObject();
        const QJsonObject events = batch["Events"].toObject();
        return events.isEmpty() ? QJsonObject() : events.begin()->toObject();
    }
    // The answer is queued before the event is sent, so the server has one ready when the request
    // arrives. syncWait runs the send to its end and passes on what it throws.
    void send(AnalyticsClient &client, const QString &type, bool authChanged = false)
    {
        m_server->enqueueJson(202, "{\"Results\":{}}");
        syncWait(client.sendEvent(type, {{"result", "success"}}, authChanged));
    }

private slots:
    void init()
    {
        // A new server starts with an empty request log, so requests().first() is the first
        // request of this test or row.
        m_server = std::make_unique<CannedServer>();
        // The origin of the expected times below: 14:07:09.123 local time, the same time spec that
        // credentials() uses for the expiry.
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), Qt::LocalTime));
        m_user = credentials("AKUSER");
        m_guest = credentials("AKGUEST");
        m_userId = QStringLiteral("sub-1");
        m_credentialLookups = 0;
        m_userLookupDelayMs = 0;
        m_guestSessionChanges = 0;
    }

    void bodyHasTheExactShape_data()
    {
        QTest::addColumn<DeviceInfo>("device");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("expected");
        // The two rows differ in device and in sign-in state, and each is tied to the body that
        // shows both differences.
        QTest::newRow("windows, signed in") << windowsDevice() << true << QByteArray(PinpointBodies::windows);
        QTest::newRow("android, nobody signed in")
            << DeviceInfo{"de_DE", "1.2.3", "com.korvel.korvel", "android", "14", QStringLiteral("Fairphone"), QStringLiteral("FP5")}
            << false << QByteArray(PinpointBodies::android);
    }
    void bodyHasTheExactShape()
    {
        QFETCH(DeviceInfo, device);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, expected);
        // Both must go: without m_user the event is signed as a guest, and without m_userId the
        // body has no User member.
        if (!signedIn) {
            m_user.reset();
            m_userId.reset();
        }
        // The client is made before the clock moves, which sets its session start at 14:07:09.123.
        // Adding 61377 ms gives 14:08:10.500 for the event, so a body that mixed up StartTimestamp
        // and Timestamp would not match.
        auto client = makeClient(device);
        m_clock->advance(61377);
        m_server->enqueueJson(202, "{}");
        syncWait(client->sendEvent("delete_book", {{"result", "failure"}, {"error_message", "x"}}));

        const CannedServer::Request &request = m_server->requests().first();
        // The event id is made by the client and not exposed, so it is read back from the body.
        // The size check makes sure there is exactly one key to take.
        const QJsonObject events = QJsonDocument::fromJson(request.body)["BatchItem"][m_token]["Events"].toObject();
        QCOMPARE(events.size(), 1);
        // QByteArray::replace changes expected in place and replaces each occurrence, so TOKEN is
        // filled in both as the batch key and as the Address.
        expected.replace("TOKEN", m_token.toLatin1())
            .replace("SESSION_ID", client->sessionId().toLatin1())
            .replace("EVENT_ID", events.keys().first().toLatin1());
        // Compared as bytes, not as parsed JSON, since parsing would hide a change of member order
        // or whitespace.
        QCOMPARE(request.body, expected);
        QCOMPARE(request.path, QByteArray("/v1/apps/0123456789abcdef0123456789abcdef/events"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    }

    void deviceInfoFollowsThePlatformSwitch_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("makeAndModel");
        QTest::newRow("windows") << QByteArray("windows") << false;
        // Only the android row expects make and model; linux is here to show that they do not
        // simply depend on not being windows.
        QTest::newRow("android") << QByteArray("android") << true;
        QTest::newRow("linux") << QByteArray("linux") << false;
    }
    void deviceInfoFollowsThePlatformSwitch()
    {
        QFETCH(QByteArray, platform);
        QFETCH(bool, makeAndModel);
        qputenv("KORVEL_PLATFORM", platform);
        // The reset follows the change of the variable, both when setting and when unsetting it,
        // so that no remembered platform outlives it.
        Platform::reset();
        const DeviceInfo device = DeviceInfo::current();
        // Undone before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the override in place for the tests after it.
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
        QCOMPARE(device.platformName, QString::fromLatin1(platform));
        QCOMPARE(device.make.has_value(), makeAndModel);
        QCOMPARE(device.model.has_value(), makeAndModel);
        QCOMPARE(device.packageName, QStringLiteral("com.korvel.korvel"));
        QVERIFY(!device.localeName.isEmpty());
    }

    void signedWithTheUsersOrGuestCredentials_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("accessKey");
        QTest::newRow("signed in") << true << "AKUSER";
        QTest::newRow("nobody signed in") << false << "AKGUEST";
    }
    void signedWithTheUsersOrGuestCredentials()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, accessKey);
        if (!signedIn) {
            m_user.reset();
            m_userId.reset();
        }
        auto client = makeClient(windowsDevice());
        send(*client, "login");
        const CannedServer::Request &request = m_server->requests().first();
        const auto authorization = SigV4::parseAuthorization(request.header("Authorization"));
        QVERIFY(authorization);
        QCOMPARE(authorization->accessKeyId, accessKey);
        QCOMPARE(authorization->region, QStringLiteral("us-east-1"));
        QCOMPARE(authorization->service, QStringLiteral("mobiletargeting"));
        // The session token is among the signed headers, so it has to be set before signing. The
        // name is passed as the message to show which header was absent.
        for (const char *name : {"content-type", "host", "x-amz-content-sha256", "x-amz-date", "x-amz-security-token"})
            QVERIFY2(authorization->signedHeaders.contains(name), name);
        QCOMPARE(request.header("X-Amz-Security-Token"), (accessKey + "+token==").toUtf8());
        // Checks the whole signature against the secret that belongs to the expected key, where
        // the comparison above covers only the key's name.
        QVERIFY(signatureHolds(request, accessKey + "/secret"));
        const QJsonObject endpoint =
            QJsonDocument::fromJson(request.body)["BatchItem"][m_token]["Endpoint"].toObject();
        // Signing and body must agree: the user's credentials go with a User member, the guest's
        // without one.
        QCOMPARE(endpoint.contains("User"), signedIn);
    }

    // Four sends and two lookups. The first keeps AKGUEST, the second reuses it although a user
    // now exists, the third has authChanged set and fetches AKUSER, and the fourth reuses that.
    void credentialsAreKeptUntilAuthChanged()
    {
        m_user.reset();
        auto client = makeClient(windowsDevice());
        send(*client, "screen_view");
        m_user = credentials("AKUSER"); // a login happened meanwhile
        send(*client, "screen_view");
        send(*client, "login", true);
        send(*client, "screen_view");
        QStringList keys;
        for (const auto &request : m_server->requests())
            keys.append(SigV4::parseAuthorization(request.header("Authorization"))->accessKeyId);
        QCOMPARE(keys, QStringList({"AKGUEST", "AKGUEST", "AKUSER", "AKUSER"}));
        QCOMPARE(m_credentialLookups, 2);
    }

    // Two lookups overlap: the login's, which will answer AKUSER after 300 ms, and the logout's,
    // which answers at once with a guest. The late answer may sign its own login event but must
    // not replace the newer credentials kept for later events.
    void aLookupBegunBeforeASignOutNeverSigns()
    {
        auto client = makeClient(windowsDevice());
        m_userLookupDelayMs = 300; // the login's lookup is slow
        m_server->enqueueJson(202, "{\"Results\":{}}");
        bool loginSent = false;
        const AnalyticsAttributes success{{"result", "success"}}; // GCC 12: no braced lists in co_await
        // The lambda captures nothing and takes its data as parameters, because the closure is
        // gone after this statement while the coroutine is still suspended. Parameters live in the
        // coroutine frame; sent refers to a local that the QTRY_VERIFY below waits on.
        [](std::shared_ptr<AnalyticsClient> client, AnalyticsAttributes attributes, bool &sent) -> QCoro::Task<> {
            co_await client->sendEvent("login", attributes, true);
            sent = true;
        }(client, success, loginSent);

        // Without a delay the logout's lookup overtakes the one still sleeping, which already
        // holds its own copy of the AKUSER credentials.
        m_userLookupDelayMs = 0;
        m_user.reset(); // signed out before that lookup answered
        m_userId.reset();
        send(*client, "logout", true);
        // Runs the event loop until the login has gone out, so the screen view below is sent after
        // the late answer came in.
        QTRY_VERIFY(loginSent);
        send(*client, "screen_view");

        // Looked up by event type since the logout arrives before the login, which makes positions
        // in the request log misleading.
        QMap<QString, QString> signer; // event type -> access key
        for (const auto &request : m_server->requests())
            signer.insert(eventOf(request)["EventType"].toString(),
                          SigV4::parseAuthorization(request.header("Authorization"))->accessKeyId);
        QCOMPARE(signer.value("login"), QStringLiteral("AKUSER"));
        QCOMPARE(signer.value("logout"), QStringLiteral("AKGUEST"));
        // The decisive check: had the late answer been kept, this event would be signed with
        // AKUSER.
        QCOMPARE(signer.value("screen_view"), QStringLiteral("AKGUEST"));
    }

    // The event carries the time it was sent at, not the time its slow lookup answered.
    void eventIsTimedWhenItHappened()
    {
        auto client = makeClient(windowsDevice());
        m_userLookupDelayMs = 300;
        m_server->enqueueJson(202, "{\"Results\":{}}");
        const AnalyticsAttributes success{{"result", "success"}};
        // The task starts running at the call and stops at the slow lookup, so the clock is moved
        // while the send is under way. A time taken after the lookup would read 14:07:14.123.
        auto login = client->sendEvent("login", success, true);
        m_clock->advance(5000); // while the credentials are looked up
        syncWait(std::move(login));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(eventOf(m_server->requests().at(0))["Timestamp"].toString(), QStringLiteral("2024-03-05T14:07:09.123"));
    }

    // A sign-in or sign-out during the lookup: asked once more, the event still goes out;
    // a second change in a row ends the send with the error.
    void sessionChangeDuringTheLookupAsksAgain()
    {
        // With no user the client goes on to the guest lookup, the one that can be cut short.
        m_user.reset();
        auto client = makeClient(windowsDevice());
        // One change: the first guest lookup throws and the second answers AKGUEST, which leaves a
        // single request.
        m_guestSessionChanges = 1;
        send(*client, "login");
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(SigV4::parseAuthorization(m_server->requests().at(0).header("Authorization"))->accessKeyId,
                 QStringLiteral("AKGUEST"));

        // Two changes use up both attempts. authChanged is true here because the credentials kept
        // from the first send would otherwise be used without a lookup, and nothing would throw.
        m_guestSessionChanges = 2;
        QVERIFY_THROWS_EXCEPTION(SessionError, syncWait(client->sendEvent("logout", {{"result", "success"}}, true)));
        QCOMPARE(m_server->requests().size(), 1);
    }

    void credentialsAboutToExpireAreFetchedAgain()
    {
        const qint64 now = m_clock->now().toMSecsSinceEpoch();
        // Good for 61 s at the first send and for 59 s after the clock moves by 2 s, which already
        // counts as too little. The renewed ones last until 15:07:09.123, so the third send keeps
        // them and the lookups stay at 2.
        m_user->expirationMillis = now + 61'000;
        auto client = makeClient(windowsDevice());
        send(*client, "screen_view");
        m_clock->advance(2000); // 59 s of them left
        m_user = credentials("AKRENEWED");
        send(*client, "screen_view");
        send(*client, "screen_view");
        QStringList keys;
        for (const auto &request : m_server->requests())
            keys.append(SigV4::parseAuthorization(request.header("Authorization"))->accessKeyId);
        QCOMPARE(keys, QStringList({"AKUSER", "AKRENEWED", "AKRENEWED"}));
        QCOMPARE(m_credentialLookups, 2);
    }

    void withoutAnyCredentialsTheEventIsDropped()
    {
        m_user.reset();
        // Here the lookup succeeds but gives no keys: the send ends quietly, without a request or
        // an exception. No answer is queued because none should be needed.
        m_guest = AwsCredentials{}; // an answer without keys
        auto client = makeClient(windowsDevice());
        syncWait(client->sendEvent("login", {{"result", "failure"}}));
        QVERIFY(m_server->requests().isEmpty());

        // Nothing was kept, so the next send asks again; a failing lookup ends that send.
        m_guest.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, syncWait(client->sendEvent("login", {{"result", "failure"}})));
        m_guest = credentials("AKGUEST");
        send(*client, "login");
        QCOMPARE(m_server->requests().size(), 1);
        // One lookup each for the dropped, the failing and the successful send, which shows that
        // neither of the first two left anything behind.
        QCOMPARE(m_credentialLookups, 3);
    }

    void oneSessionForEveryEventOfTheClient()
    {
        auto client = makeClient(windowsDevice());
        // The first event is refused with a 400, yet its send ends normally and the client carries
        // on with the same session and credentials.
        m_server->enqueueJson(400, "{\"Message\":\"bad\"}", "BadRequestException");
        syncWait(client->sendScreenView("library"));
        // Moves the second event to 14:07:10.623, while the StartTimestamp stays at 14:07:09.123
        // in both.
        m_clock->advance(1500);
        send(*client, "login");
        const QJsonObject first = eventOf(m_server->requests().at(0));
        const QJsonObject second = eventOf(m_server->requests().at(1));
        QCOMPARE(first["Session"], second["Session"]);
        QCOMPARE(first["Session"]["Id"].toString(), client->sessionId());
        QCOMPARE(first["Session"]["StartTimestamp"].toString(), QStringLiteral("2024-03-05T14:07:09.123"));
        QCOMPARE(first["Timestamp"].toString(), QStringLiteral("2024-03-05T14:07:09.123"));
        QCOMPARE(second["Timestamp"].toString(), QStringLiteral("2024-03-05T14:07:10.623"));
        QCOMPARE(first["Attributes"].toObject(), QJsonObject({{"screen_name", "library"}}));
        QVERIFY(QJsonDocument::fromJson(m_server->requests().at(0).body)["BatchItem"][m_token]["Endpoint"]["Address"] ==
                m_token);
        const auto eventKey = [](const CannedServer::Request &request, const QString &token) {
            return QJsonDocument::fromJson(request.body)["BatchItem"][token]["Events"].toObject().keys();
        };
        // The session is shared, but each event has an id of its own.
        QVERIFY(eventKey(m_server->requests().at(0), m_token) != eventKey(m_server->requests().at(1), m_token));
        QCOMPARE(m_credentialLookups, 1); // an error answer changed nothing
    }

    void exceptionMessagesAreShaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sent");
        QTest::newRow("two lines") << "a\nb" << "a; b";
        QTest::newRow("1200 characters") << QString(1200, 'x') << QString(1000, 'x');
        QTest::newRow("exactly 1000") << QString(1000, 'y') << QString(1000, 'y');
        // Line feeds become "; " before the text is cut to 1000 characters: 999 z plus the two new
        // characters make 1001, so the space and the rest are lost and the semicolon stays.
        // Cutting first would let the space through.
        QTest::newRow("line feeds count twice") << QString(999, 'z') + "\nrest" << QString(999, 'z') + ";";
    }
    void exceptionMessagesAreShaped()
    {
        QFETCH(QString, message);
        auto client = makeClient(windowsDevice());
        m_server->enqueueJson(202, "{}");
        syncWait(client->sendException(message));
        const QJsonObject event = eventOf(m_server->requests().first());
        QCOMPARE(event["EventType"].toString(), QStringLiteral("exception"));
        // The message is the only attribute; QTEST then compares its text with the "sent" column
        // of the row.
        QCOMPARE(event["Attributes"].toObject().keys(), QStringList{"error_message"});
        QTEST(event["Attributes"]["error_message"].toString(), "sent");
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsClient)
#include "tst_analytics_client.moc"
