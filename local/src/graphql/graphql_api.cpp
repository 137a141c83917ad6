#include "graphql_api.h"

#include "graphql_document.h"
#include "graphql_documents.h"
#include "graphql_input.h"
#include "http_router.h"
#include "library_api.h"
#include "library_books.h"
#include "random_text.h"
#include "token_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <httplib.h>

#include <cstdio>

namespace {

using Answer = GraphqlEndpoint::Answer;

Answer requestError(int status, const QString &errorType, const QString &message)
{
    const QJsonObject error{{QStringLiteral("errorType"), errorType}, {QStringLiteral("message"), message}};
    return {status, QJsonObject{{QStringLiteral("errors"), QJsonArray{error}}}, errorType.toUtf8()};
}

Answer unauthorized()
{
    return requestError(401, QStringLiteral("UnauthorizedException"),
                        QStringLiteral("Valid authorization header not provided."));
}

Answer malformed(const QString &message)
{
    return requestError(400, QStringLiteral("MalformedHttpRequestException"), message);
}

QJsonValue locations(GraphqlLocation at)
{
    if (at.line == 0)
        return QJsonValue::Null;
    return QJsonArray{QJsonObject{{QStringLiteral("line"), at.line},
                                  {QStringLiteral("column"), at.column},
                                  {QStringLiteral("sourceName"), QJsonValue::Null}}};
}

// An error of the whole operation: nothing was run.
Answer validationError(const QString &message, GraphqlLocation at)
{
    const QJsonObject error{{QStringLiteral("path"), QJsonValue::Null},
                            {QStringLiteral("locations"), locations(at)},
                            {QStringLiteral("message"), message}};
    return {200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}, {QStringLiteral("errors"), QJsonArray{error}}}, {}};
}

QJsonObject fieldError(const GraphqlField &field, const QString &errorType, const QString &message)
{
    return {{QStringLiteral("path"), QJsonArray{field.responseKey()}},
            {QStringLiteral("data"), QJsonValue::Null},
            {QStringLiteral("errorType"), errorType},
            {QStringLiteral("errorInfo"), QJsonValue::Null},
            {QStringLiteral("locations"), locations(field.location)},
            {QStringLiteral("message"), message}};
}

} // namespace

GraphqlEndpoint::GraphqlEndpoint(const TokenService &tokens, LibraryApi &api) : m_tokens(tokens), m_api(api)
{
    for (const auto &document : GraphqlDocuments::served())
        m_servedByCanonical.insert(GraphqlDocument::canonical(document.text), document.operationName);
}

void GraphqlEndpoint::install(HttpRouter &routes)
{
    routes.post("/graphql", [this](const httplib::Request &req, httplib::Response &res) {
        const Answer result =
            answer(QByteArray::fromStdString(req.get_header_value("Authorization")), QByteArray::fromStdString(req.body));
        res.status = result.status;
        res.set_header("x-amzn-RequestId", RandomText::uuid().toStdString());
        if (!result.errorType.isEmpty())
            res.set_header("x-amzn-ErrorType", result.errorType.toStdString());
        HttpRouter::writeJson(res, result.body, "application/json; charset=UTF-8");
    });
}

GraphqlEndpoint::Answer GraphqlEndpoint::answer(const QByteArray &authorization, const QByteArray &body)
{
    const TokenCheck check = m_tokens.verify(QString::fromUtf8(authorization), TokenUse::Access);
    if (authorization.isEmpty() || !check.ok() || check.sub.isEmpty())
        return unauthorized();
    if (body.trimmed().isEmpty())
        return malformed(QStringLiteral("Request body is empty."));

    const QString unparsable = QStringLiteral("Unable to parse GraphQL query.");
    QJsonParseError jsonError;
    const QJsonDocument json = QJsonDocument::fromJson(body, &jsonError);
    const QJsonObject request = json.object();
    const QJsonValue query = request.value(QStringLiteral("query"));
    const QJsonValue operationName = request.value(QStringLiteral("operationName"));
    const QJsonValue variables = request.value(QStringLiteral("variables"));
    if (jsonError.error != QJsonParseError::NoError || !json.isObject() || !query.isString() ||
        !(operationName.isUndefined() || operationName.isNull() || operationName.isString()) ||
        !(variables.isUndefined() || variables.isNull() || variables.isObject()))
        return malformed(unparsable);
    if (query.toString().size() > kMaxDocumentLength)
        return malformed(QStringLiteral("The query is longer than %1 characters.").arg(kMaxDocumentLength));
    const auto operation = GraphqlDocument::parse(query.toString());
    if (!operation)
        return malformed(unparsable);

    const GraphqlLocation start = operation->selections.first().location;
    if (operationName.isString() && operationName.toString() != operation->name)
        return validationError(QStringLiteral("Unknown operation named '%1'.").arg(operationName.toString()), start);
    const QString served = m_servedByCanonical.value(operation->canonical);
    if (served.isEmpty() || served != operation->name || operation->selections.size() != 1 ||
        !m_api.hasField(operation->selections.first().name))
        return validationError(QStringLiteral("Validation error: this API serves only the documents of the Korvel "
                                              "app, and this document is not one of them."),
                               start);

    QJsonObject coerced;
    try {
        coerced = GraphqlInput::coerceVariables(operation->variables, variables.toObject());
    } catch (const GraphqlInputError &e) {
        return validationError(e.message(), e.location());
    }

    const GraphqlField &field = operation->selections.first();
    QJsonObject arguments;
    for (const auto &[name, value] : field.arguments)
        arguments.insert(name, GraphqlInput::argumentValue(value, coerced));
    try {
        const QJsonValue value = m_api.resolve(check.sub, field.name, arguments);
        const QJsonObject data{{field.responseKey(), GraphqlDocument::project(value, field.selections)}};
        return {200, QJsonObject{{QStringLiteral("data"), data}}, {}};
    } catch (const LibraryError &e) {
        const QJsonObject data{{field.responseKey(), QJsonValue::Null}};
        return {200, QJsonObject{{QStringLiteral("data"), data},
                                 {QStringLiteral("errors"), QJsonArray{fieldError(field, e.errorType(), e.message())}}},
                {}};
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvel-local graphql: %s failed: %s\n", qPrintable(field.name), e.what());
        const QJsonObject data{{field.responseKey(), QJsonValue::Null}};
        const QJsonObject error =
            fieldError(field, QStringLiteral("InternalFailure"), QStringLiteral("An internal failure occurred."));
        return {200, QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("errors"), QJsonArray{error}}}, {}};
    }
}
