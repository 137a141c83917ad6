// The Notion OAuth stand-in of korvel-local, driven as the app's link page and token
// exchange drive it: consent page, Allow / Deny redirects, the code exchange with its
// single-use and client checks, and the landing page.
#include "bucket_test_client.h"
#include "local_deployment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Accepts lower-case hexadecimal in 8-4-4-4-12 groups and nothing before or after. A missing or
// non-string member becomes an empty string through toString() and fails, so the callers need no
// separate presence check.
bool isUuid(const QJsonValue &value)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(value.toString()).hasMatch();
}

} // namespace

// Walks the OAuth code flow against one server shared by all the tests. decide() fetches the
// consent page and posts the form to get the redirect's query, and exchange() trades the code from
// that query for a token. Tests that need a code obtain their own through decide(), so none relies
// on what another left behind.
class NotionOAuthTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    TestHttp m_http;

    // A name the deployment does not have reads as an empty string rather than an error.
    QString setting(const char *name) const { return m_local->deployment().value(QLatin1String(name)).toString(); }
    QUrl endpoint(const QString &path) const { return QUrl(setting("notionApiUrl") + path); }

    // The authorisation URL as the app builds it.
    QUrl authorizeUrl(const QString &clientId, const QString &redirectUri, const QString &responseType) const
    {
        return QUrl(setting("notionApiUrl") +
                    QStringLiteral("/v1/oauth/authorize?client_id=%1&response_type=%2&owner=user&redirect_uri=%3"
                                   "&state=s%20t%26te")
                        .arg(clientId, responseType, QString::fromLatin1(QUrl::toPercentEncoding(redirectUri))));
    }

    // Opens the consent page and presses a button; the redirect's query.
    QUrlQuery decide(const QByteArray &decision)
    {
        const HttpResult page =
            m_http.send(QNetworkRequest(authorizeUrl(setting("notionClientId"), setting("notionRedirectUri"),
                                                     QStringLiteral("code"))),
                        "GET");
        // The form's request value ties the button press to the page just fetched. The pattern
        // needs name and value side by side in this order; without a match the value is empty and
        // the post goes out with no usable request.
        const QString request = QRegularExpression(QStringLiteral("name=\"request\" value=\"([0-9a-f]+)\""))
                                    .match(QString::fromUtf8(page.body))
                                    .captured(1);
        QNetworkRequest post(endpoint(QStringLiteral("/v1/oauth/authorize")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        // Both values go into the form body unescaped, which works because the request is
        // hexadecimal and the decision a plain word. The 302 itself is needed here, as the code or
        // error is read from its Location header.
        const HttpResult redirect = m_http.send(post, "POST", "request=" + request.toLatin1() + "&decision=" + decision);
        const QUrl location = QUrl(QString::fromUtf8(redirect.header("location")));
        // QVERIFY returns without a value and so does not fit a function that returns one. An
        // empty query stands for failure instead, and the callers' checks on code or error then
        // fail.
        if (redirect.status != 302 || !location.toString().startsWith(setting("notionRedirectUri")))
            return {};
        return QUrlQuery(location);
    }

    // The token request as the app sends it.
    HttpResult exchange(const QString &code, const QString &redirectUri, const QByteArray &body = {},
                        const QString &secret = {})
    {
        QNetworkRequest request(endpoint(QStringLiteral("/v1/oauth/token")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // A null secret selects the registered one. The test is for null, not empty, so an empty
        // but non-null string would be sent as it is.
        const QString credentials =
            setting("notionClientId") + u':' + (secret.isNull() ? setting("notionClientSecret") : secret);
        request.setRawHeader("Authorization", "Basic " + credentials.toUtf8().toBase64());
        // A body that is not null replaces the whole JSON, and then code and redirectUri are
        // ignored. The default body is put together without escaping, so neither value may hold a
        // quote or backslash.
        const QByteArray json = body.isNull() ? "{\"code\":\"" + code.toUtf8() +
                                                    "\",\"grant_type\":\"authorization_code\",\"redirect_uri\":\"" +
                                                    redirectUri.toUtf8() + "\"}"
                                              : body;
        return m_http.send(request, "POST", json);
    }

private slots:
    // Runs once before the other slots; if the server does not start, Qt Test skips them all.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
    }

    void consentPage()
    {
        const HttpResult page = m_http.send(
            QNetworkRequest(authorizeUrl(setting("notionClientId"), setting("notionRedirectUri"), QStringLiteral("code"))),
            "GET");
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("content-type").startsWith("text/html"));
        // Decoded as UTF-8 because the title compared below holds a dash outside ASCII.
        const QString html = QString::fromUtf8(page.body);
        QVERIFY(html.contains(QStringLiteral("<title>Korvel Local — Notion</title>")));
        QVERIFY(html.contains(setting("notionClientId")));
        QVERIFY(html.contains(QStringLiteral(">Allow</button>")));
        QVERIFY(html.contains(QStringLiteral(">Deny</button>")));
    }

    // Follows one code from consent to token and then offers it again.
    void allowThenExchange()
    {
        const QUrlQuery redirect = decide("allow");
        const QString code = redirect.queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());
        // The state holds a space and an ampersand to show that it comes back escaped. Unescaped,
        // the ampersand would end the value at "s t". FullyDecoded is needed because the default
        // decoding leaves %26 as it is.
        QCOMPARE(redirect.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("s t&te"));

        const HttpResult grant = exchange(code, setting("notionRedirectUri"));
        QVERIFY2(grant.status == 200, qPrintable(grant.describe()));
        const QJsonObject body = QJsonDocument::fromJson(grant.body).object();
        QVERIFY(body.value(QStringLiteral("access_token")).toString().startsWith(QLatin1String("secret_")));
        // More than 20 characters in all leaves at least 14 after the 7 of "secret_".
        QVERIFY(body.value(QStringLiteral("access_token")).toString().size() > 20);
        QCOMPARE(body.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
        QVERIFY(isUuid(body.value(QStringLiteral("bot_id"))));
        QVERIFY(isUuid(body.value(QStringLiteral("workspace_id"))));
        QVERIFY(body.value(QStringLiteral("workspace_name")).isString());
        // Only presence is checked for the icon and the refresh token, so null passes for both.
        QVERIFY(body.contains(QStringLiteral("workspace_icon")));
        QVERIFY(isUuid(body.value(QStringLiteral("duplicated_template_id"))));
        QVERIFY(body.contains(QStringLiteral("refresh_token")));
        QVERIFY(!body.value(QStringLiteral("request_id")).toString().isEmpty());
        const QJsonObject owner = body.value(QStringLiteral("owner")).toObject();
        QCOMPARE(owner.value(QStringLiteral("type")).toString(), QStringLiteral("user"));
        QCOMPARE(owner[QStringLiteral("user")][QStringLiteral("object")].toString(), QStringLiteral("user"));
        QVERIFY(isUuid(owner[QStringLiteral("user")][QStringLiteral("id")]));

        // Same code, client and redirect URI as the exchange that has just succeeded, so earlier
        // use is the only reason left for the refusal.
        const HttpResult again = exchange(code, setting("notionRedirectUri"));
        QCOMPARE(again.status, 400);
        QCOMPARE(QJsonDocument::fromJson(again.body).object().value(QStringLiteral("code")).toString(),
                 QStringLiteral("invalid_grant"));
    }

    // A refusal by the user still goes back to the registered redirect URI with the state intact,
    // but with an error in place of a code.
    void deny()
    {
        const QUrlQuery redirect = decide("deny");
        QCOMPARE(redirect.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QVERIFY(!redirect.hasQueryItem(QStringLiteral("code")));
        QCOMPARE(redirect.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("s t&te"));
    }

    // Each row spoils one parameter and keeps the other two valid, so the refusal can be put down
    // to that one.
    void consentPageRefuses_data()
    {
        QTest::addColumn<bool>("knownClient");
        QTest::addColumn<QString>("redirectUri"); // empty: the registered one
        QTest::addColumn<QString>("responseType");
        QTest::newRow("unknown client") << false << QString() << QStringLiteral("code");
        QTest::newRow("unregistered redirect URI") << true << QStringLiteral("http://127.0.0.1:1/elsewhere/")
                                                   << QStringLiteral("code");
        QTest::newRow("response type token") << true << QString() << QStringLiteral("token");
    }

    void consentPageRefuses()
    {
        QFETCH(bool, knownClient);
        QFETCH(QString, redirectUri);
        QFETCH(QString, responseType);
        const QString client = knownClient ? setting("notionClientId") : QStringLiteral("00000000-0000-4000-8000-000000000000");
        const HttpResult page = m_http.send(
            QNetworkRequest(authorizeUrl(client, redirectUri.isEmpty() ? setting("notionRedirectUri") : redirectUri,
                                         responseType)),
            "GET");
        // A plain 400, not a redirect: an error must not be sent on to a redirect URI that is not
        // registered.
        QCOMPARE(page.status, 400);
        QVERIFY(!page.body.contains("Allow"));
    }

    void tokenRefuses_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong client secret") << "secret" << 401 << "unauthorized";
        QTest::newRow("body is not JSON") << "not json" << 400 << "invalid_request";
        QTest::newRow("another grant type") << "grant type" << 400 << "invalid_request";
        QTest::newRow("unknown code") << "unknown code" << 400 << "invalid_grant";
        QTest::newRow("another redirect URI") << "redirect" << 400 << "invalid_grant";
    }

    // Takes a fresh code for each row, so a refusal comes from the row's change and not from a
    // code used before.
    void tokenRefuses()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, code);
        const auto is = [&](const char *name) { return change == QLatin1String(name); };
        const QString issued = decide("allow").queryItemValue(QStringLiteral("code"));
        QVERIFY(!issued.isEmpty());
        // Stays null unless the row sets it, which makes exchange() build its normal JSON.
        QByteArray body;
        if (is("not json"))
            body = "code=" + issued.toUtf8();
        // Complete and valid JSON with a real code, so only the grant type can be refused.
        if (is("grant type"))
            body = "{\"code\":\"" + issued.toUtf8() + "\",\"grant_type\":\"refresh_token\",\"redirect_uri\":\"" +
                   setting("notionRedirectUri").toUtf8() + "\"}";
        const HttpResult reply = exchange(is("unknown code") ? QStringLiteral("0000") : issued,
                                          is("redirect") ? QStringLiteral("http://127.0.0.1:1/other/")
                                                         : setting("notionRedirectUri"),
                                          body, is("secret") ? QStringLiteral("not-the-secret") : QString());
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        const QJsonObject error = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(error.value(QStringLiteral("object")).toString(), QStringLiteral("error"));
        QCOMPARE(error.value(QStringLiteral("status")).toInt(), status);
        QCOMPARE(error.value(QStringLiteral("code")).toString(), code);
    }

    // The code "abc" was never issued: the page is shown whatever code the redirect carries.
    void landingPage()
    {
        const HttpResult page =
            m_http.send(QNetworkRequest(QUrl(setting("notionRedirectUri") + QStringLiteral("?code=abc"))), "GET");
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("content-type").startsWith("text/html"));
        QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("Notion linked — you can return to Korvel.")));
    }
};

QTEST_GUILESS_MAIN(NotionOAuthTest)
#include "tst_notion_oauth.moc"
