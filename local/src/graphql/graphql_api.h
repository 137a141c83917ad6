#pragma once

#include "graphql_schema.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

class HttpRouter;
class TokenService;

// POST /graphql as AppSync answers it: the caller's access token in "Authorization" (no
// scheme word), a JSON body {"query", "operationName", "variables"}, and any operation that
// is valid over the schema (graphql_parser, graphql_validator, graphql_input,
// graphql_executor).
//
// - no or a bad token: 401 {"errors":[{"errorType":"UnauthorizedException", ...}]}
// - a body that is empty or not a request, a query longer than kMaxDocumentLength, or one
//   that does not parse or nests too deep: 400 MalformedHttpRequestException
// - a document that is not valid, an operationName it does not have, or variables that do
//   not fit their types: 200, "data": null and the errors (path null, with locations, no
//   errorType)
// - a resolver's refusal: 200, the field null in "data" (or its parent, up to "data", when
//   the field cannot be null) and an error with its errorType, path and location.
class GraphqlEndpoint
{
public:
    // A root field for the user the token names (its "sub"); throws GraphqlFieldError.
    using Resolver =
        std::function<QJsonValue(const QString &owner, const QString &field, const QJsonObject &arguments)>;

    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray errorType; // for the x-amzn-ErrorType header; empty for 200
    };

    static constexpr qsizetype kMaxDocumentLength = 64 * 1024;

    GraphqlEndpoint(const TokenService &tokens, GraphqlSchema schema, Resolver resolver);

    void install(HttpRouter &routes);
    Answer answer(const QByteArray &authorization, const QByteArray &body) const;

private:
    const TokenService &m_tokens;
    GraphqlSchema m_schema;
    Resolver m_resolver;
};
