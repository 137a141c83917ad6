#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

class HttpRouter;
class LibraryApi;
class TokenService;

// POST /graphql as AppSync answers it, for the library API: the caller's access token in
// "Authorization" (no scheme word), a JSON body {"query", "operationName", "variables"}.
//
// - no or a bad token: 401 {"errors":[{"errorType":"UnauthorizedException", ...}]}
// - a body that is empty or not a request, or a query that does not parse: 400
//   MalformedHttpRequestException
// - a document that is not one of GraphqlDocuments::served(), an operationName that is not
//   the document's, or variables that do not fit their types: 200, "data": null and the
//   error (path null, no errorType)
// - a resolver's refusal: 200, the field null in "data" and an error with its errorType,
//   path and location.
class GraphqlEndpoint
{
public:
    struct Answer
    {
        int status = 200;
        QJsonObject body;
        QByteArray errorType; // for the x-amzn-ErrorType header; empty for 200
    };

    static constexpr qsizetype kMaxDocumentLength = 64 * 1024;

    GraphqlEndpoint(const TokenService &tokens, LibraryApi &api);

    void install(HttpRouter &routes);
    Answer answer(const QByteArray &authorization, const QByteArray &body);

private:
    const TokenService &m_tokens;
    LibraryApi &m_api;
    QHash<QString, QString> m_servedByCanonical; // canonical text -> operation name
};
