// Usage events at korvel-local's Pinpoint (SigV4-verified): the exact bodies for a desktop
// and an Android demographic, guest then user signing, one session per run, and fresh
// credentials only with authChanged.
#include "analytics_hookup.h"
#include "library_fixture.h"
#include "pinpoint_shapes.h"

#include "core/clock.h"
#include "core/platform.h"
#include "service/analytics/client.h"
#include "service/analytics_service.h"
#include "service/settings_service.h"
#include "service/user_service.h"

#include "sync_wait.h"
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// const: chained [] then reads values instead of making references into a temporary.
const QJsonObject eventIn(const QByteArray &line)
{
    // Reads the first endpoint and its first event, so it suits bodies that carry a single event.
    // The line must not be empty, since begin() is dereferenced unchecked.
    const QJsonObject batch = QJsonDocument::fromJson(line)["BatchItem"].toObject();
    return batch.begin()->toObject()["Events"].toObject().begin()->toObject();
}

const QJsonObject endpointIn(const QByteArray &line)
{
    const QJsonObject batch = QJsonDocument::fromJson(line)["BatchItem"].toObject();
    return batch.begin()->toObject()["Endpoint"].toObject();
}

} // namespace

// All tests share one server and one signed-in state, and the server's event log keeps growing.
// Each test therefore picks out its own lines, by its client's session id or by their position
// after an earlier count. The order of the tests matters too: the guest test needs a fixture on
// which nobody has logged in yet.
class TestAnalyticsPinpoint : public QObject
{
    Q_OBJECT

    LibraryFixture m_fixture;
    QStringList m_keysHandedOut; // access keys of the credentials the client asked for

    // Builds a real client whose two credential sources are wrapped, so each request for
    // credentials leaves an entry in m_keysHandedOut. The original sources are copied out first
    // because the wrappers take their places in identity.
    std::shared_ptr<AnalyticsClient> makeClient(DeviceInfo device)
    {
        AnalyticsIdentity identity = AnalyticsIdentity::of(*m_fixture.users);
        const CredentialsSource user = identity.credentials;
        const GuestCredentialsSource guest = identity.guestCredentials;
        // A plain lambda that passes the source by value to a coroutine. If the lambda were a
        // coroutine itself, it would read its captures from the lambda object, which may be gone
        // by the time it resumes.
        identity.credentials = [this, user]() -> QCoro::Task<std::optional<AwsCredentials>> {
            return recorded(user, &m_keysHandedOut);
        };
        identity.guestCredentials = [this, guest] { return recordedGuest(guest, &m_keysHandedOut); };
        return std::make_shared<AnalyticsClient>(
            SettingsService(m_fixture.preferences).pinpointDeviceToken(), identity, std::move(device),
            PinpointEndpoint{m_fixture.deployment.pinpointUrl, m_fixture.deployment.pinpointAppId}, m_fixture.http,
            Clock::system());
    }
    // Notes "none" when there is no signed-in user, so a request that came back empty is still
    // counted.
    static QCoro::Task<std::optional<AwsCredentials>> recorded(CredentialsSource source, QStringList *keys)
    {
        const std::optional<AwsCredentials> credentials = co_await source();
        keys->append(credentials ? credentials->accessKeyId : QStringLiteral("none"));
        co_return credentials;
    }
    // The "guest " prefix tells these keys from a user's. It is six characters long, which the
    // guest test relies on when it strips it with mid(6).
    static QCoro::Task<AwsCredentials> recordedGuest(GuestCredentialsSource source, QStringList *keys)
    {
        const AwsCredentials credentials = co_await source();
        keys->append(QStringLiteral("guest ") + credentials.accessKeyId);
        co_return credentials;
    }
    // Finds the line at the given index among those of one session, or an empty array if it hasn't
    // arrived, so it can be polled. seen++ is reached only when the session matches: for index 1
    // the first match raises seen to 1 and the second is returned.
    QByteArray lineOfSession(const QString &sessionId, int index = 0) const
    {
        int seen = 0;
        for (const QByteArray &line : m_fixture.pinpointLines()) {
            if (eventIn(line)["Session"]["Id"].toString() == sessionId && seen++ == index)
                return line;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Set before any DeviceInfo is made, because the expected bodies contain version 0.1.0.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.local.errorString()));
        // Needed by oneSessionForTheWholeRun(), which sends through AnalyticsService; the other
        // tests make their own clients.
        sendAnalyticsTo(m_fixture);
    }

    void bodiesArriveWithTheirExactShape_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("shape");
        QTest::newRow("windows") << QByteArray("windows") << QByteArray(PinpointShapes::desktop);
        QTest::newRow("android") << QByteArray("android") << QByteArray(PinpointShapes::android);
    }
    // Sends one screen view as the given platform and compares the accepted line with its
    // template.
    void bodiesArriveWithTheirExactShape()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, shape);
        // The override is in force only while the DeviceInfo is made. Platform has to be reset
        // after each change to the variable, and the second reset keeps the pretended platform
        // from reaching later tests.
        qputenv("KORVEL_PLATFORM", platform);
        Platform::reset();
        const DeviceInfo device = DeviceInfo::current();
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();

        auto client = makeClient(device);
        syncWait(client->sendScreenView("library"));
        QByteArray line;
        // The condition also assigns line, so the first non-empty result is kept for the checks
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(!(line = lineOfSession(client->sessionId())).isEmpty(), 10000);
        const QJsonObject event = eventIn(line);
        const QString token = QJsonDocument::fromJson(line)["BatchItem"].toObject().keys().first();
        // Fills in the local copy of the template. Device and session values come from the objects
        // that sent the event and are really checked; the event id and timestamp come from the
        // line itself, so only their places are. Matching is case-sensitive, so keys such as
        // "StartTimestamp" stay as they are. MAKE and MODEL don't occur in the desktop body, where
        // replacing them changes nothing.
        shape.replace("TOKEN", token.toUtf8())
            .replace("LOCALE", device.localeName.toUtf8())
            .replace("OS_VERSION", device.platformVersion.toUtf8())
            .replace("MAKE", device.make.value_or(QString()).toUtf8())
            .replace("MODEL", device.model.value_or(QString()).toUtf8())
            .replace("EVENT_ID", QJsonDocument::fromJson(line)["BatchItem"][token]["Events"].toObject().keys().first().toUtf8())
            .replace("TIMESTAMP", event["Timestamp"].toString().toUtf8())
            .replace("SESSION_ID", client->sessionId().toUtf8())
            .replace("START", client->sessionStartTimestamp().toUtf8());
        QCOMPARE(line, shape);
        QCOMPARE(token, SettingsService(m_fixture.preferences).pinpointDeviceToken()); // the same on every run
    }

    // Sends four events around a login and checks two separate things: how often credentials are
    // asked for, and which events name the user.
    void guestThenUserCredentialsOnlyWithAuthChanged()
    {
        // The previous test's clients wrote to the same list.
        m_keysHandedOut.clear();
        auto client = makeClient(DeviceInfo::current());
        syncWait(client->sendScreenView("home"));
        QVERIFY(m_fixture.signUpAndLogin("pinpoint@example.com"));
        // Sent after the login but without authChanged, so it still goes out under the guest
        // credentials and adds no entry to the list.
        syncWait(client->sendEvent("email_confirmation", {{"result", "success"}}));
        // The last argument is authChanged: it makes the client ask for credentials again and get
        // the user's.
        syncWait(client->sendEvent("login", {{"result", "success"}}, true));
        syncWait(client->sendScreenView("library"));

        QCOMPARE(m_keysHandedOut.size(), 3); // none + guest, then the user's at login
        QCOMPARE(m_keysHandedOut.at(0), QStringLiteral("none"));
        QVERIFY(m_keysHandedOut.at(1).startsWith(QLatin1String("guest ")));
        QVERIFY(m_keysHandedOut.at(1).mid(6) != m_keysHandedOut.at(2));

        // Index 3 is the fourth and last line of the session, so all four have arrived before any
        // is read.
        QTRY_VERIFY_WITH_TIMEOUT(!lineOfSession(client->sessionId(), 3).isEmpty(), 10000);
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            const QByteArray line = lineOfSession(client->sessionId(), i);
            seen.append(eventIn(line)["EventType"].toString() + (endpointIn(line).contains("User") ? " user" : " nobody"));
        }
        // The second event names the user although it was signed as a guest: the endpoint follows
        // who is signed in, not whose keys are in use.
        QCOMPARE(seen, QStringList({"screen_view nobody", "email_confirmation user", "login user", "screen_view user"}));
        QCOMPARE(endpointIn(lineOfSession(client->sessionId(), 3))["User"]["UserId"].toString(), m_fixture.userId());
    }

    void eventsKeepArrivingAfterTheCredentialsExpire()
    {
        // Uses a server of its own, so the short lifetime doesn't affect the shared one.
        LibraryFixture brief({QStringLiteral("--credentials-lifetime"), QStringLiteral("3")});
        QVERIFY2(brief.start(), qPrintable(brief.local.errorString()));
        auto client = std::make_shared<AnalyticsClient>(
            SettingsService(brief.preferences).pinpointDeviceToken(), AnalyticsIdentity::of(*brief.users), DeviceInfo::current(),
            PinpointEndpoint{brief.deployment.pinpointUrl, brief.deployment.pinpointAppId}, brief.http, Clock::system());
        syncWait(client->sendScreenView("home"));
        QTRY_COMPARE_WITH_TIMEOUT(brief.pinpointLines().size(), 1, 10000);
        // Waits 3.5 s against a lifetime of 3 s. No authChanged follows, so the client has to
        // replace the expired credentials by itself.
        QTest::qWait(3500); // the first credentials have expired
        syncWait(client->sendScreenView("login"));
        QTRY_COMPARE_WITH_TIMEOUT(brief.pinpointLines().size(), 2, 10000);
        QCOMPARE(eventIn(brief.pinpointLines().at(1))["Attributes"]["screen_name"].toString(), QStringLiteral("login"));
    }

    // Goes through the static AnalyticsService functions to show that they share one client and
    // with it one session.
    void oneSessionForTheWholeRun()
    {
        // The log already holds lines from earlier tests; with 5 before, the test waits for 8 and
        // reads from index 5.
        const int before = int(m_fixture.pinpointLines().size());
        syncWait(AnalyticsService::sendLibraryScreenView());
        syncWait(AnalyticsService::sendLogoutSuccessEvent());
        syncWait(AnalyticsService::sendException("line one\nline two"));
        QTRY_COMPARE_WITH_TIMEOUT(int(m_fixture.pinpointLines().size()), before + 3, 10000);
        const QList<QByteArray> lines = m_fixture.pinpointLines().mid(before);
        // Compares the whole Session object, so the start time has to match as well as the id.
        QCOMPARE(eventIn(lines.at(0))["Session"], eventIn(lines.at(1))["Session"]);
        QCOMPARE(eventIn(lines.at(0))["Session"], eventIn(lines.at(2))["Session"]);
        QCOMPARE(eventIn(lines.at(1))["Attributes"].toObject(), QJsonObject({{"result", "success"}}));
        // The line break in the message arrives as "; ".
        QCOMPARE(eventIn(lines.at(2))["Attributes"]["error_message"].toString(), QStringLiteral("line one; line two"));
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsPinpoint)
#include "tst_analytics_pinpoint.moc"
