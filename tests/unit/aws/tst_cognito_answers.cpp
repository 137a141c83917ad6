/*
 * Tests UserService and its JSON client against a local server that replays queued answers. Most
 * tests queue an answer, make one call and compare the result, the error code or the recorded
 * request. The later ones start from a stored session and hold the server's answer back, so that a
 * sign-out can overtake a request already on its way. For these the preferences and secrets are
 * shared between the fixture and the service, which lets a test look at what was left behind or
 * start a second service on it.
 */
#include "canned_answers.h"
#include "canned_server.h"

#include "aws/aws_json_client.h"
#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "service/secret_store.h"
#include "service/user_service.h"

#include "cognito_error_code.h"
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds header, claims and signature joined by dots. The parts use the URL-safe base64 alphabet
// without padding, as the JWT format demands; the signature is a fixed text and not computed from
// the claims.
QString jwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part("{\"alg\":\"RS256\",\"kid\":\"k\"}") + '.' + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln";
}

// Issue time is an hour ago, whatever the argument: 3600 gives a token good for another hour, -60
// one that ran out a minute ago. The clock is read once so that both claims rest on the same
// instant.
QString tokenExpiringIn(qint64 seconds)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return jwt({{"sub", "sub-ann"}, {"iat", now - 3600}, {"exp", now + seconds}});
}

// A credential store that takes its time over every call, as the OS one does over D-Bus.
class SlowSecretStore : public SecretStore
{
public:
    // Shares the wrapped store instead of copying it, so entries written by the test are visible
    // through the wrapper.
    explicit SlowSecretStore(std::shared_ptr<SecretStore> store) : m_store(std::move(store)) {}
    // The key is taken by value: a coroutine keeps its parameters in its own frame, so they
    // outlive the suspension, which a reference to a caller's temporary would not.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return co_await m_store->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await m_store->write(key, value);
    }
    QCoro::Task<bool> remove(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return co_await m_store->remove(key);
    }

private:
    std::shared_ptr<SecretStore> m_store;
};

// Starts a task and lets it run on its own; `done` turns true when it ended either way.
template<typename T>
void startDetached(QCoro::Task<T> task, bool &done)
{
    // The lambda captures nothing because its captures would die with the temporary while the
    // coroutine is still suspended; parameters move into the coroutine frame. `done` remains a
    // reference, so the caller's flag has to live until the task has ended.
    [](QCoro::Task<T> task, bool &done) -> QCoro::Task<> {
        // The exception is dropped on purpose: the callers wait only for the end, and an escaping
        // one would skip the flag and leave them polling until they time out.
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    }(std::move(task), done);
}
} // namespace

// The identity service against a canned peer: what it sends, and how it survives answers
// that are errors, malformed or missing pieces, or that arrive after a sign-out.
class TestCognitoAnswers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced before every test function and data row, so queued answers and recorded requests do
    // not carry over.
    std::unique_ptr<CannedServer> m_server;
    std::unique_ptr<UserService> m_service;
    // Set by serviceWithStoredSession() alone, like the secrets below; both are null until a test
    // has called it.
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<MemorySecretStore> m_secrets;

    // A service over the stores of the test, with a session of ann@example.com stored as a
    // previous run left it (tokens valid for `validForSeconds`).
    std::unique_ptr<UserService> serviceWithStoredSession(qint64 validForSeconds)
    {
        // Named after the running function with a suffix, which keeps it apart from other tests
        // and from the file that serviceAt() opens for the same function.
        m_preferences = PreferencesStore::openFile(m_dir.filePath(QTest::currentTestFunction() + QStringLiteral("-stored")));
        m_secrets = std::make_shared<MemorySecretStore>();
        // The middle part is the app client id, so it has to equal appClientId below or the
        // service would not find the session.
        const QString prefix = QStringLiteral("CognitoIdentityServiceProvider.client.ann@example.com.");
        // Stored values are JSON text, so a string carries its own quotes inside the C++ literal.
        m_preferences->setString(QStringLiteral("CognitoIdentityServiceProvider.client.LastAuthUser"), "\"ann@example.com\"");
        m_preferences->setString(prefix + "clockDrift", "\"0\"");
        syncWait(m_secrets->write(prefix + "idToken", '"' + tokenExpiringIn(validForSeconds) + '"'));
        syncWait(m_secrets->write(prefix + "accessToken", '"' + tokenExpiringIn(validForSeconds) + '"'));
        syncWait(m_secrets->write(prefix + "refreshToken", "\"refresh-1\""));
        DeploymentSettings deployment;
        deployment.userPoolId = QStringLiteral("eu-west-2_pool");
        deployment.appClientId = QStringLiteral("client");
        deployment.identityPoolId = QStringLiteral("eu-west-2:pool");
        // Both endpoints lead to the same server, so a test queues its answers in the order of the
        // requests, whichever endpoint they go to.
        deployment.cognitoIdpUrl = m_server->url();
        deployment.cognitoIdentityUrl = m_server->url();
        return std::make_unique<UserService>(deployment, std::make_shared<HttpClient>(5000), m_preferences, m_secrets,
                                             Clock::system());
    }

    // A service without a stored session. The rows of one data-driven test share the preferences
    // file, since its name has no row in it, but each call gets a new, empty secret store.
    std::unique_ptr<UserService> serviceAt(const QUrl &url)
    {
        DeploymentSettings deployment;
        deployment.userPoolId = QStringLiteral("eu-west-2_pool");
        deployment.appClientId = QStringLiteral("client");
        deployment.identityPoolId = QStringLiteral("eu-west-2:pool");
        deployment.cognitoIdpUrl = url;
        deployment.cognitoIdentityUrl = url;
        return std::make_unique<UserService>(deployment, std::make_shared<HttpClient>(5000),
                                             PreferencesStore::openFile(m_dir.filePath(QTest::currentTestFunction())),
                                             std::make_shared<MemorySecretStore>(), Clock::system());
    }

private slots:
    void init()
    {
        m_server = std::make_unique<CannedServer>();
        m_service = serviceAt(m_server->url());
    }

    void signUpSendsTheDisplayNameAndReadsConfirmation_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("needs confirmation") << QByteArray(Canned::json0) << false;
        QTest::newRow("confirmed by the pool") << QByteArray(Canned::json1) << true;
        // A missing flag has to count as not confirmed, so the user is still asked for the code.
        QTest::newRow("flag absent") << QByteArray(Canned::json2) << false;
    }
    void signUpSendsTheDisplayNameAndReadsConfirmation()
    {
        QFETCH(QByteArray, answer);
        m_server->enqueueJson(200, answer);
        const User user = syncWait(m_service->signUp("ann@example.com", "Secret123", "Ann"));
        QTEST(user.confirmed, "confirmed");
        QCOMPARE(user.email, QStringLiteral("ann@example.com"));
        QCOMPARE(user.username, QStringLiteral("Ann"));
        // Signing up does not sign in: even an account the pool has already confirmed comes back
        // unauthenticated.
        QVERIFY(!user.authenticated);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.header("X-Amz-Target"), QByteArray("AWSCognitoIdentityProviderService.SignUp"));
        // Sign-up is a public operation, sent without credentials.
        QVERIFY(request.header("Authorization").isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("Username").toString(), QStringLiteral("ann@example.com"));
        QCOMPARE(body.value("ClientId").toString(), QStringLiteral("client"));
        QCOMPARE(body.value("UserAttributes").toArray().first().toObject().value("Name").toString(),
                 QStringLiteral("preferred_username"));
    }

    void errorCodesAreReadAsTheOfficialClientsDo_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("header with colon") << QByteArray("NotAuthorizedException:") << QByteArray("{}") << "NotAuthorizedException";
        // The header is cut at its first colon, so the URL after it, with its own colon and comma,
        // does not get into the code.
        QTest::newRow("header with text after") << QByteArray("UserNotFoundException:http://x,y") << QByteArray("{}") << "UserNotFoundException";
        QTest::newRow("header wins over body") << QByteArray("A") << QByteArray(Canned::json3) << "A";
        // For a type in the body, what counts is the part after the hash sign:
        // com.amazon#CodeMismatchException gives CodeMismatchException.
        QTest::newRow("namespaced body type") << QByteArray() << QByteArray(Canned::json4) << "CodeMismatchException";
        QTest::newRow("code member") << QByteArray() << QByteArray(Canned::json5) << "LimitExceededException";
        QTest::newRow("nothing") << QByteArray() << QByteArray("{}") << "UnknownError";
    }
    void errorCodesAreReadAsTheOfficialClientsDo()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        QTEST(AwsJsonClient::errorCode(header, QJsonDocument::fromJson(body).object()), "code");
    }

    void passwordResetSwallowsOnlyTheStatedCodes_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("raised");
        // "no error" is the expected text when the call ends without raising. An unknown user is
        // swallowed in both steps, so the caller cannot tell whether an account exists.
        QTest::newRow("request, unknown user") << false << QByteArray("UserNotFoundException") << "no error";
        QTest::newRow("request, not delivered") << false << QByteArray("CodeDeliveryFailureException") << "no error";
        QTest::newRow("request, limit") << false << QByteArray("LimitExceededException") << "LimitExceededException";
        QTest::newRow("complete, unknown user") << true << QByteArray("UserNotFoundException") << "no error";
        QTest::newRow("complete, wrong code") << true << QByteArray("CodeMismatchException") << "CodeMismatchException";
    }
    void passwordResetSwallowsOnlyTheStatedCodes()
    {
        QFETCH(bool, complete);
        QFETCH(QByteArray, code);
        // The body holds only a message, so the code can come from nowhere but the header, sent
        // here with the trailing colon.
        m_server->enqueueJson(400, Canned::json6, code + ":");
        const QString raised = complete ? cognitoErrorCodeOf(m_service->completeForgotPassword("a@b.c", "1", "Pass1234"))
                                        : cognitoErrorCodeOf(m_service->initiateForgotPassword("a@b.c"));
        QTEST(raised, "raised");
    }

    void unreadableAnswersFailTheLoginCleanly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("code");
        const QByteArray challenge = Canned::json7;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << QByteArray() << CognitoError::invalidResponseCode;
        // The same kind of unreadable body counts differently by status: with 200 it is an invalid
        // response, with an error status an error of unknown code.
        QTest::newRow("error status, junk body") << 500 << QByteArray("junk") << QByteArray() << "UnknownError";
        QTest::newRow("challenge without salt")
            << 200 << QByteArray(Canned::json8)
            << QByteArray() << CognitoError::invalidResponseCode;
        QTest::newRow("other challenge") << 200 << QByteArray(Canned::json9) << QByteArray() << "UnsupportedChallengeException";
        // SRP requires the client to stop when the server's public value is zero, as the shared
        // secret would then be predictable. The replacement works on a copy, so the later rows
        // still get the intact challenge.
        QTest::newRow("B of zero") << 200 << QByteArray(challenge).replace("2ab3c4d5e6f7", "00") << QByteArray() << CognitoError::invalidResponseCode;
        QTest::newRow("tokens that are not JWTs") << 200 << challenge
            << QByteArray(Canned::json10)
            << CognitoError::invalidResponseCode;
        QTest::newRow("no result") << 200 << challenge << QByteArray("{}") << CognitoError::invalidResponseCode;
    }
    void unreadableAnswersFailTheLoginCleanly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, result);
        m_server->enqueueJson(status, challenge);
        // An empty result marks the rows in which the login has to end at the challenge. The "{}"
        // of the last row is not empty, so it is sent as a second answer.
        if (!result.isEmpty())
            m_server->enqueueJson(200, result);
        QTEST(cognitoErrorCodeOf(m_service->login("a@b.c", "Secret123")), "code");
        // The failed attempt left a user handle without a session: asking for a token says so.
        QVERIFY_THROWS_EXCEPTION(SessionError, syncWait(m_service->getAccessToken()));
    }

    void unreachableServiceIsANetworkError()
    {
        // Nothing is expected to listen on port 1, so the connection is refused and the error
        // comes from the transport, not from an answer.
        auto service = serviceAt(QUrl("http://127.0.0.1:1/"));
        QCOMPARE(cognitoErrorCodeOf(service->signUp("a@b.c", "Secret123", "A")), CognitoError::networkErrorCode);
    }

    void withoutAUserNothingIsSent()
    {
        QCOMPARE(syncWait(m_service->init()), false);
        QCOMPARE(syncWait(m_service->checkAuthenticated()), false);
        QCOMPARE(syncWait(m_service->setCognitoAttribute("{}")), false);
        // With no user at all the getters return empty values; the SessionError seen after a
        // failed login needs a user handle that lacks a session.
        QVERIFY(!syncWait(m_service->getAccessToken()));
        QVERIFY(!syncWait(m_service->getCredentials()));
        QVERIFY(!syncWait(m_service->getCurrentUser()));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void aRefreshAnsweredAfterSignOutIsDropped()
    {
        auto service = serviceWithStoredSession(-60); // expired: the restore refreshes
        const QString fresh = tokenExpiringIn(3600);
        m_server->enqueueJson(200, QJsonDocument(QJsonObject{{"AuthenticationResult",
                                                              QJsonObject{{"IdToken", fresh}, {"AccessToken", fresh}}}})
                                       .toJson(QJsonDocument::Compact));
        // Held before the restore starts, so the refresh request reaches the server but its answer
        // cannot arrive ahead of the sign-out.
        m_server->hold();
        bool restored = false;
        startDetached(service->init(), restored);
        // Waits until the refresh is really on its way; a sign-out before that point would not
        // test a late answer.
        QTRY_COMPARE(m_server->requestCount(), 1);

        syncWait(service->signOut());
        m_server->release();
        QTRY_VERIFY(restored);

        // The late answer carried valid tokens, so anything found here would mean it had been
        // stored after the sign-out emptied the store.
        QCOMPARE(m_secrets->size(), 0);
        QVERIFY(!m_preferences->contains("CognitoIdentityServiceProvider.client.LastAuthUser"));
        QVERIFY_THROWS_EXCEPTION(SessionError, syncWait(service->getAccessToken()));
        DeploymentSettings deployment; // the next start
        deployment.userPoolId = QStringLiteral("eu-west-2_pool");
        deployment.appClientId = QStringLiteral("client");
        deployment.identityPoolId = QStringLiteral("eu-west-2:pool");
        deployment.cognitoIdpUrl = deployment.cognitoIdentityUrl = m_server->url();
        // Opens the same preferences and secrets as a new run would, and has to find nobody signed
        // in.
        UserService next(deployment, std::make_shared<HttpClient>(5000), m_preferences, m_secrets, Clock::system());
        QCOMPARE(syncWait(next.init()), false);
    }

    // Start-up shows the window while the stored session is restored: a sign-in check made
    // meanwhile waits for the restore and agrees with it, also while the restore has not yet
    // read who was signed in (it first finishes a removal a sign-out left to the store).
    void aCheckDuringTheRestoreWaitsForIt()
    {
        // Called only to fill the stores; the service it returns is dropped at once and another
        // one is built on them below.
        serviceWithStoredSession(3600);
        // A leftover removal for another user gives the restore slow work to do before it reads
        // who was signed in, the earliest point at which the check could go wrong.
        m_preferences->setString(QStringLiteral("korvel.secretsToRemove"),
                                 R"(["CognitoIdentityServiceProvider.client.bob@example.com.idToken"])");
        DeploymentSettings deployment;
        deployment.userPoolId = QStringLiteral("eu-west-2_pool");
        deployment.appClientId = QStringLiteral("client");
        deployment.identityPoolId = QStringLiteral("eu-west-2:pool");
        deployment.cognitoIdpUrl = deployment.cognitoIdentityUrl = m_server->url();
        UserService service(deployment, std::make_shared<HttpClient>(5000), m_preferences,
                            std::make_shared<SlowSecretStore>(m_secrets), Clock::system());
        bool restored = false;
        startDetached(service.init(), restored);
        // Proves that the restore is still suspended in the slow store; had it finished already,
        // the check below would have nothing to wait for.
        QVERIFY(!restored);
        QVERIFY(syncWait(service.checkAuthenticated()));
        QTRY_VERIFY(restored);
        QCOMPARE(service.currentUserName(), QStringLiteral("ann@example.com"));
        QCOMPARE(m_server->requestCount(), 0); // the tokens were valid: nothing was refreshed
    }

    void credentialsAnsweredAfterSignOutAreDropped()
    {
        auto service = serviceWithStoredSession(3600);
        QVERIFY(syncWait(service->init()));
        // Fetching credentials takes two requests, first the identity id and then the keys. Both
        // answers are queued, but only the first may be used up.
        m_server->enqueueJson(200, R"({"IdentityId":"eu-west-2:ann-identity"})");
        m_server->enqueueJson(200, R"({"IdentityId":"eu-west-2:ann-identity","Credentials":{"AccessKeyId":"AKANN",)"
                                   R"("SecretKey":"s","SessionToken":"t","Expiration":4102444800}})");
        m_server->hold();
        bool fetched = false;
        startDetached(service->getCredentials(), fetched);
        QTRY_COMPARE(m_server->requestCount(), 1);

        syncWait(service->signOut());
        m_server->release();
        QTRY_VERIFY(fetched);
        // Leaves time for a wrongly sent second request to arrive before the requests are counted.
        QTest::qWait(50);
        // The identity id did arrive, but too late: kept in the preferences, it would outlast the
        // sign-out.
        QVERIFY(!m_preferences->contains("aws.cognito.identity-id.eu-west-2:pool"));
        QCOMPARE(m_server->requestCount(), 1); // nothing more asked for the signed-out user
    }
};

// Network and coroutines need an event loop but no screen, so this variant creates a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestCognitoAnswers)
#include "tst_cognito_answers.moc"
