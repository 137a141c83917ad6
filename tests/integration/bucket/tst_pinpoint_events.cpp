// Pinpoint PutEvents at korvel-local: requests signed by the app's SigV4 signer with guest or
// user credentials are accepted (202, every endpoint and event "Accepted") and recorded
// verbatim, one compact line each, in DIR/pinpoint-events.jsonl; everything else is refused
// and recorded nowhere.
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// An event as the app sends it, with white space between tokens and members in the app's
// (not alphabetical) order; USER stands for the optional User member.
const QByteArray kBody =
    "{\"BatchItem\": {\"0c1d2e3f-device\": {\n"
    "  \"Endpoint\": {\"Address\": \"0c1d2e3f-device\", \"Demographic\": {\"Locale\": \"en_GB\", \"AppVersion\": \"1.2.0\",\n"
    "    \"Platform\": \"linux\", \"PlatformVersion\": \"6.1\"}, \"ChannelType\": \"PUSH\"USER},\n"
    "  \"Events\": {\"9a8b7c6d-event\": {\"AppPackageName\": \"app.korvel\", \"AppVersionCode\": \"1.2.0\",\n"
    "    \"AppTitle\": \"korvel_app\", \"EventType\": \"screen_view\", \"Timestamp\": \"2024-03-05T14:07:09.123\",\n"
    "    \"Session\": {\"Id\": \"5e55-10n\", \"StartTimestamp\": \"2024-03-05T14:00:00.000\"},\n"
    "    \"Attributes\": {\"screen_name\": \"My Library \\\"shelf\\\" view\"}}}}}}";
// The same event as one compact line.
const QByteArray kLine =
    "{\"BatchItem\":{\"0c1d2e3f-device\":{\"Endpoint\":{\"Address\":\"0c1d2e3f-device\",\"Demographic\":{\"L"
    "ocale\":\"en_GB\",\"AppVersion\":\"1.2.0\",\"Platform\":\"linux\",\"PlatformVersion\":\"6.1\"},\"ChannelTy"
    "pe\":\"PUSH\"USER},\"Events\":{\"9a8b7c6d-event\":{\"AppPackageName\":\"app.korvel\",\"AppVersionCode\""
    ":\"1.2.0\",\"AppTitle\":\"korvel_app\",\"EventType\":\"screen_view\",\"Timestamp\":\"2024-03-05T14:07:0"
    "9.123\",\"Session\":{\"Id\":\"5e55-10n\",\"StartTimestamp\":\"2024-03-05T14:00:00.000\"},\"Attributes\""
    ":{\"screen_name\":\"My Library \\\"shelf\\\" view\"}}}}}}";

} // namespace

// Posts events signed with credentials from the same local server and compares the reply with the
// file the server writes. The tests share that file, so they measure its growth from a count taken
// at their start instead of expecting a fixed number of lines.
class PinpointEventsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    // Declared after m_local and so destroyed before the deployment it was made from.
    std::unique_ptr<CognitoTestClient> m_cognito;
    TestHttp m_http;
    TestIdentity m_user;
    TestIdentity m_guest;

    // A file that does not exist yet counts as no lines, which lets a test take its count before
    // anything is recorded. The newline ending the last line leaves an empty piece after the
    // split: "a\nb\n" gives "a", "b" and "", and dropping the last leaves 2.
    QList<QByteArray> recordedLines() const
    {
        QFile file(QDir(m_local->dataDir()).filePath(QStringLiteral("pinpoint-events.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Returned unsigned, so the caller can choose the credentials, service and time, or leave the
    // signature out.
    QNetworkRequest eventsRequest(const QString &applicationId) const
    {
        QNetworkRequest request(QUrl(m_local->deployment().value(QStringLiteral("pinpointUrl")).toString() +
                                     QStringLiteral("/v1/apps/%1/events").arg(applicationId)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-amz-json-1.1"));
        return request;
    }

    QString applicationId() const { return m_local->deployment().value(QStringLiteral("pinpointAppId")).toString(); }

private slots:
    // The order matters: the Cognito client needs a started deployment, and both identities come
    // from that client. They are dereferenced only after their checks.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        QString error;
        const auto user = newUserIdentity(*m_cognito, QStringLiteral("reader@example.com"), &error);
        QVERIFY2(user, qPrintable(error));
        const auto guest = guestIdentity(*m_cognito, &error);
        QVERIFY2(guest, qPrintable(error));
        m_user = *user;
        m_guest = *guest;
    }

    void acceptsAndRecordsSignedEvents_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("guest credentials") << false;
        QTest::newRow("user credentials") << true;
    }

    void acceptsAndRecordsSignedEvents()
    {
        QFETCH(bool, signedIn);
        const TestIdentity &caller = signedIn ? m_user : m_guest;
        // Starts with its own comma because it follows ChannelType directly. For a guest it is
        // empty, and the placeholder disappears without leaving a stray comma.
        const QByteArray user = signedIn ? ", \"User\": {\"UserId\": \"" + m_user.sub.toLatin1() + "\"}" : QByteArray();
        const QByteArray body = QByteArray(kBody).replace("USER", user);
        // Spaces are stripped from the inserted member only, so that , "User": {"UserId": "x"}
        // becomes ,"User":{"UserId":"x"}. Stripping the whole line would also damage the screen
        // name, whose spaces must survive.
        QByteArray line = QByteArray(kLine).replace("USER", QByteArray(user).replace(" ", ""));
        const qsizetype before = recordedLines().size();

        QNetworkRequest request = eventsRequest(applicationId());
        // The signature covers these exact bytes, so the same body has to be sent unchanged.
        SigV4::sign(request, "POST", body, caller.credentials, QStringLiteral("us-east-1"),
                    QStringLiteral("mobiletargeting"), QDateTime::currentDateTimeUtc());
        const HttpResult reply = m_http.send(request, "POST", body);
        QVERIFY2(reply.status == 202, qPrintable(reply.describe()));

        const QJsonObject item = QJsonDocument::fromJson(reply.body)
                                     .object()[QStringLiteral("Results")][QStringLiteral("0c1d2e3f-device")]
                                     .toObject();
        const QJsonObject accepted{{QStringLiteral("StatusCode"), 202}, {QStringLiteral("Message"), QStringLiteral("Accepted")}};
        // Whole objects are compared, so an extra member in either response fails as well as a
        // wrong one.
        QCOMPARE(item.value(QStringLiteral("EndpointItemResponse")).toObject(), accepted);
        QCOMPARE(item.value(QStringLiteral("EventsItemResponse")).toObject(),
                 (QJsonObject{{QStringLiteral("9a8b7c6d-event"), accepted}}));

        const QList<QByteArray> lines = recordedLines();
        QCOMPARE(lines.size(), before + 1);
        // A byte comparison, which also fixes the member order and the white space inside strings.
        QCOMPARE(lines.last(), line);
        // Parsed comparison ignores order and spacing. It ties the recorded line to the body sent,
        // and so also catches kBody and kLine drifting apart.
        QCOMPARE(QJsonDocument::fromJson(lines.last()), QJsonDocument::fromJson(body));
    }

    // Each row names one change, which the test below applies to an otherwise valid signed
    // request, with the status and error type expected for it.
    void refusesAndRecordsNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        QTest::newRow("body changed after signing") << "tamper" << 403 << "InvalidSignatureException";
        QTest::newRow("another secret") << "secret" << 403 << "InvalidSignatureException";
        QTest::newRow("signed for another service") << "service" << 403 << "InvalidSignatureException";
        QTest::newRow("signed 20 minutes ago") << "skew" << 403 << "InvalidSignatureException";
        QTest::newRow("another session token") << "token" << 403 << "UnrecognizedClientException";
        QTest::newRow("not signed") << "unsigned" << 403 << "MissingAuthenticationTokenException";
        QTest::newRow("unknown application id") << "application" << 404 << "NotFoundException";
        QTest::newRow("no BatchItem") << "no batch" << 400 << "BadRequestException";
        QTest::newRow("not JSON") << "not json" << 400 << "BadRequestException";
    }

    // Changes made before signing give a request whose signature matches its content; the one made
    // after it breaks that match. The order of the steps below therefore decides which check each
    // row reaches.
    void refusesAndRecordsNothing()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, code);
        const auto is = [&](const char *name) { return change == QLatin1String(name); };
        const qsizetype before = recordedLines().size();

        QByteArray body = QByteArray(kBody).replace("USER", "");
        // Valid JSON and properly signed, so the refusal is about the missing member and not the
        // signature.
        if (is("no batch"))
            body = "{\"Batch\": {}}";
        if (is("not json"))
            body = "BatchItem";
        // A copy, so the swaps below leave the shared user identity intact for later rows. Each
        // takes a real value from the guest: the secret or token is genuine but does not belong to
        // the user's access key.
        AwsCredentials credentials = m_user.credentials;
        if (is("secret"))
            credentials.secretAccessKey = m_guest.credentials.secretAccessKey;
        if (is("token"))
            credentials.sessionToken = m_guest.credentials.sessionToken;
        // The unknown id is part of the URL before signing, so the row ends in 404 and not in a
        // signature error.
        QNetworkRequest request = eventsRequest(is("application") ? QString(32, u'0') : applicationId());
        // The skew row signs with a time 20 * 60 = 1200 seconds in the past, while the others use
        // the current time.
        if (!is("unsigned"))
            SigV4::sign(request, "POST", body, credentials, QStringLiteral("us-east-1"),
                        is("service") ? QStringLiteral("pinpoint") : QStringLiteral("mobiletargeting"),
                        QDateTime::currentDateTimeUtc().addSecs(is("skew") ? -20 * 60 : 0));
        // Comes after signing on purpose. One letter changes case, so the body keeps its length
        // and is still valid JSON, and only the signature can give it away.
        if (is("tamper"))
            body.replace("screen_view", "screen_vieW");

        const HttpResult reply = m_http.send(request, "POST", body);
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        QCOMPARE(QString::fromLatin1(reply.header("x-amzn-errortype")), code);
        QVERIFY(!QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("Message")).toString().isEmpty());
        // A refused request must leave no line behind, not even a partial one.
        QCOMPARE(recordedLines().size(), before);
    }
};

QTEST_GUILESS_MAIN(PinpointEventsTest)
#include "tst_pinpoint_events.moc"
