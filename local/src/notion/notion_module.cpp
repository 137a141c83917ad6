/*
 * Plays Notion's side of the OAuth code flow for one configured integration. The consent page
 * stores the request in NotionOAuthGrants and carries just its id; the posted decision takes that
 * request out again and redirects with a code or an error; the token endpoint then exchanges the
 * code for a made-up grant. The handlers share the client settings and the grant store, which
 * install sets up before it registers the routes. Browser steps answer with HTML pages, the token
 * endpoint with JSON.
 */
#include "notion_module.h"

#include "deployment_config.h"
#include "http_router.h"
#include "notion_oauth_grants.h"
#include "random_text.h"

#include <signing/srp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

namespace {

constexpr const char *kHtml = "text/html; charset=utf-8";

QString param(const httplib::Request &req, const char *name)
{
    // httplib puts query parameters and URL-encoded form fields in the same collection, so this
    // serves both the GET page and the posted form. A missing parameter reads as empty.
    return QString::fromStdString(req.get_param_value(name));
}

// Heading and body go into the HTML as they are, so callers must escape whatever came from a
// request.
QString page(const QString &heading, const QString &body)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>Korvel Local — Notion</title><style>"
               "body{font-family:system-ui,sans-serif;background:#f7f6f3;color:#37352f;margin:0}"
               "main{max-width:28rem;margin:4rem auto;padding:2rem;background:#fff;border-radius:8px;"
               "box-shadow:0 1px 4px rgba(0,0,0,.12)}"
               "button{font-size:1rem;padding:.5rem 1.5rem;margin-right:.75rem;border-radius:4px;"
               "border:1px solid #ccc;cursor:pointer}"
               "button[value=allow]{background:#2383e2;color:#fff;border-color:#2383e2}"
               "code{word-break:break-all}</style></head>\n<body><main><h1>%1</h1>%2</main></body></html>\n")
        .arg(heading, body);
}

void writePage(httplib::Response &res, int status, const QString &heading, const QString &body)
{
    res.status = status;
    res.set_content(page(heading, body).toStdString(), kHtml);
}

// Notion's error shape: {"object":"error","status","code","message","request_id"}.
void writeError(httplib::Response &res, int status, const QString &code, const QString &message)
{
    res.status = status;
    HttpRouter::writeJson(res, {{QStringLiteral("object"), QStringLiteral("error")},
                                {QStringLiteral("status"), status},
                                {QStringLiteral("code"), code},
                                {QStringLiteral("message"), message},
                                {QStringLiteral("request_id"), RandomText::uuid()}});
}

// Appends the items to a URI that may already have a query: "cb?x=1" with code "ab" and state "s"
// gives "cb?x=1&code=ab&state=s", while plain "cb" starts with "?".
QString withQuery(const QString &uri, const QList<std::pair<QString, QString>> &items)
{
    QString out = uri;
    QChar separator = uri.contains(u'?') ? u'&' : u'?';
    for (const auto &[name, value] : items) {
        // A client that sent no state gets none back, rather than an empty one.
        if (value.isEmpty() && name == QLatin1String("state"))
            continue;
        // Values are encoded so that an "&" or "=" inside the state cannot split the query.
        out += separator + name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
        separator = u'&';
    }
    return out;
}

} // namespace

// Both are defined here because the header just forward-declares NotionOAuthGrants, and unique_ptr
// needs the complete type to delete it.
NotionModule::NotionModule() = default;
NotionModule::~NotionModule() = default;

void NotionModule::install(LocalContext &context)
{
    m_clientId = context.config.notionClientId;
    m_clientSecret = context.config.notionClientSecret;
    // The redirect URI is read from the deployment JSON built for these ports, so the value
    // compared in authorizePage is the one the deployment announces.
    m_redirectUri = context.config.deploymentJson(context.mainPort, context.bucketPort)
                        .value(QStringLiteral("notionRedirectUri"))
                        .toString();
    // The handlers use m_grants without a null check, so it must exist before the routes are
    // registered.
    m_grants = std::make_unique<NotionOAuthGrants>();

    HttpRouter &routes = context.mainRoutes;
    // The handlers capture this, so the module must outlive the routes that call them.
    routes.get("/v1/oauth/authorize", [this](const auto &req, auto &res) { authorizePage(req, res); });
    routes.post("/v1/oauth/authorize", [this](const auto &req, auto &res) { decide(req, res); });
    routes.post("/v1/oauth/token", [this](const auto &req, auto &res) { token(req, res); });
    routes.get("/notion-link/", [](const httplib::Request &req, httplib::Response &res) {
        // The page just reports the outcome, judged by whether an error parameter is present; a
        // code in the query is not exchanged here.
        const bool linked = !req.has_param("error");
        writePage(res, 200, linked ? QStringLiteral("Notion linked") : QStringLiteral("Notion not linked"),
                  linked ? QStringLiteral("<p>Notion linked — you can return to Korvel.</p>")
                         : QStringLiteral("<p>Notion was not linked — you can return to Korvel.</p>"));
    });
}

// Checks the request and shows the consent form. Refusals are shown as a page and not sent to the
// redirect URI, which is not known to be the registered one until the second check has passed.
void NotionModule::authorizePage(const httplib::Request &req, httplib::Response &res) const
{
    const QString clientId = param(req, "client_id");
    const QString redirectUri = param(req, "redirect_uri");
    if (clientId != m_clientId)
        return writePage(res, 400, QStringLiteral("Invalid request"),
                         QStringLiteral("<p>This integration is not known: <code>%1</code>.</p>")
                             .arg(clientId.toHtmlEscaped()));
    // The comparison is exact: another port, or an added slash at the end, is refused.
    if (redirectUri != m_redirectUri)
        return writePage(res, 400, QStringLiteral("Invalid request"),
                         QStringLiteral("<p>The redirect URI <code>%1</code> is not registered for this "
                                        "integration.</p>")
                             .arg(redirectUri.toHtmlEscaped()));
    if (param(req, "response_type") != QLatin1String("code"))
        return writePage(res, 400, QStringLiteral("Invalid request"),
                         QStringLiteral("<p>Only response_type=code is supported.</p>"));

    // Client, redirect URI and state stay on the server under this id. The form returns just the
    // id and the decision, so decide works with the values checked here.
    const QString request = m_grants->addRequest({clientId, redirectUri, param(req, "state")});
    writePage(res, 200, QStringLiteral("Korvel Local — Notion"),
              QStringLiteral("<p>The integration <code>%1</code> asks to connect to your Notion workspace "
                             "<strong>Korvel Local</strong>.</p>"
                             "<form method=\"post\" action=\"/v1/oauth/authorize\">"
                             "<input type=\"hidden\" name=\"request\" value=\"%2\">"
                             "<button type=\"submit\" name=\"decision\" value=\"allow\">Allow</button>"
                             "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>"
                             "</form>")
                  .arg(clientId.toHtmlEscaped(), request));
}

// Turns the posted decision into a redirect. Each stored request can be answered once.
void NotionModule::decide(const httplib::Request &req, httplib::Response &res) const
{
    const QString decision = param(req, "decision");
    // Checked before takeRequest, because that call removes the request; a post with an unknown
    // decision leaves it open to be answered.
    if (decision != QLatin1String("allow") && decision != QLatin1String("deny"))
        return writePage(res, 400, QStringLiteral("Invalid request"), QStringLiteral("<p>Choose Allow or Deny.</p>"));
    // A second click, or a post from the page after going back, finds nothing here and gets the
    // error page.
    const auto authorization = m_grants->takeRequest(param(req, "request"));
    if (!authorization)
        return writePage(res, 400, QStringLiteral("Invalid request"),
                         QStringLiteral("<p>This authorisation request has expired or was already answered. "
                                        "Start again from Korvel.</p>"));
    // A code is issued just when the allow branch is evaluated; a denial creates none. Both
    // branches return the state, by which the client matches the answer to its request.
    const QString location =
        decision == QLatin1String("allow")
            ? withQuery(authorization->redirectUri,
                        {{QStringLiteral("code"), m_grants->issueCode(*authorization)},
                         {QStringLiteral("state"), authorization->state}})
            : withQuery(authorization->redirectUri,
                        {{QStringLiteral("error"), QStringLiteral("access_denied")},
                         {QStringLiteral("state"), authorization->state}});
    res.set_redirect(location.toStdString(), 302);
}

// Exchanges a code for a grant. The checks run from client credentials to body to code, and the
// code is redeemed last, so a request refused earlier does not use it up.
void NotionModule::token(const httplib::Request &req, httplib::Response &res) const
{
    const QByteArray authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
    // Basic authentication carries "id:secret" in Base64, so the expected value is joined the same
    // way.
    const QByteArray expected = (m_clientId + u':' + m_clientSecret).toUtf8();
    const bool basic = authorization.startsWith("Basic ");
    // mid(6) skips "Basic " and gives an empty array for a shorter header. With
    // AbortOnBase64DecodingErrors a bad character makes the result false instead of being skipped.
    const auto credentials =
        QByteArray::fromBase64Encoding(authorization.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // A wrong scheme, bad Base64 and wrong credentials share one answer, so the caller cannot tell
    // which of them failed.
    if (!basic || !credentials || !Srp::constantTimeEquals(credentials.decoded, expected))
        return writeError(res, 401, QStringLiteral("unauthorized"), QStringLiteral("API token is invalid."));

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    // object() gives an empty object when the document is something else, so calling it ahead of
    // the check below does no harm.
    const QJsonObject body = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return writeError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("The body is not a JSON object."));
    if (body.value(QStringLiteral("grant_type")).toString() != QLatin1String("authorization_code"))
        return writeError(res, 400, QStringLiteral("invalid_request"),
                          QStringLiteral("body.grant_type should be \"authorization_code\"."));
    const QJsonValue code = body.value(QStringLiteral("code"));
    const QJsonValue redirectUri = body.value(QStringLiteral("redirect_uri"));
    // The type is checked because toString() would turn a missing member or a number into an empty
    // string, which would then be reported as a bad code.
    if (!code.isString() || !redirectUri.isString())
        return writeError(res, 400, QStringLiteral("invalid_request"),
                          QStringLiteral("body.code and body.redirect_uri should be strings."));

    // This call spends the code. When the redirect URI turns out not to match below, the client
    // must go through the consent page again.
    const auto granted = m_grants->redeemCode(code.toString());
    if (!granted)
        return writeError(res, 400, QStringLiteral("invalid_grant"),
                          QStringLiteral("Invalid code: this code is unknown, expired or was already used."));
    // The redirect URI must equal the one saved with the authorisation, which ties the exchange to
    // the request the user answered.
    if (granted->clientId != m_clientId || granted->redirectUri != redirectUri.toString())
        return writeError(res, 400, QStringLiteral("invalid_grant"),
                          QStringLiteral("Invalid redirect_uri: it does not match the one of the authorisation."));

    // Token and ids are generated for this one answer and not stored by the module, so a further
    // exchange yields different ones, the workspace and bot ids included.
    HttpRouter::writeJson(
        res, {{QStringLiteral("access_token"), QStringLiteral("secret_") + RandomText::fromAlphabet(
                                                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                  "0123456789"),
                                                   43)},
              {QStringLiteral("token_type"), QStringLiteral("bearer")},
              {QStringLiteral("refresh_token"), QJsonValue::Null},
              {QStringLiteral("bot_id"), RandomText::uuid()},
              {QStringLiteral("workspace_id"), RandomText::uuid()},
              {QStringLiteral("workspace_name"), QStringLiteral("Korvel Local")},
              {QStringLiteral("workspace_icon"), QJsonValue::Null},
              {QStringLiteral("owner"),
               QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("object"), QStringLiteral("user")},
                                                                {QStringLiteral("id"), RandomText::uuid()}}}}},
              {QStringLiteral("duplicated_template_id"), RandomText::uuid()},
              {QStringLiteral("request_id"), RandomText::uuid()}});
}
