#pragma once

#include "local_module.h"

#include <QString>

#include <memory>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class NotionOAuthGrants;

// Notion's public OAuth, standing in at notionApiUrl for the deployment's integration
// (notionClientId / notionClientSecret / notionRedirectUri of deployment.json):
//   GET  /v1/oauth/authorize  the consent page, Allow and Deny
//   POST /v1/oauth/authorize  the choice: 302 to the redirect URI with ?code= or
//                             ?error=access_denied (and the state sent)
//   POST /v1/oauth/token      Basic client credentials + {"code", "grant_type", "redirect_uri"}
//                             → a grant with every member Notion answers
//   GET  /notion-link/        the landing page the redirect URI points at
class NotionModule : public LocalModule
{
public:
    NotionModule();
    ~NotionModule() override;

    void install(LocalContext &context) override;

private:
    void authorizePage(const httplib::Request &req, httplib::Response &res) const;
    void decide(const httplib::Request &req, httplib::Response &res) const;
    void token(const httplib::Request &req, httplib::Response &res) const;

    QString m_clientId;
    QString m_clientSecret;
    QString m_redirectUri;
    std::unique_ptr<NotionOAuthGrants> m_grants;
};
