/*
 * Answers POST /graphql by taking a request through a fixed series of checks. install() binds the
 * route and turns an Answer into the HTTP response; answer() checks the token, the JSON body, the
 * query's length and syntax, its validity and its variables, and only then executes. The first
 * failure decides the reply: 401 or 400 with an error type up to parsing, 200 with null data after
 * it. Each step relies on what the earlier ones let through, so their order matters.
 */
#include "graphql_api.h"

#include "graphql_executor.h"
#include "graphql_input.h"
#include "graphql_parser.h"
#include "graphql_validator.h"
#include "http_router.h"
#include "random_text.h"
#include "token_service.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <httplib.h>

namespace {

using Answer = GraphqlEndpoint::Answer;

Answer requestError(int status, const QString &errorType, const QString &message, GraphqlLocation at = {})
{
    QByteArray error = "{\"errorType\":" + GraphqlAnswer::leafText(errorType) +
                       ",\"message\":" + GraphqlAnswer::leafText(message);
    // Lines count from 1, so a location without a positive line means that none is known.
    if (at.line > 0)
        error += ",\"locations\":[{\"line\":" + QByteArray::number(at.line) + ",\"column\":" + QByteArray::number(at.column) +
                 ",\"sourceName\":null}]";
    return {status, "{\"errors\":[" + error + "}]}", errorType.toUtf8()};
}

Answer malformed(const QString &message, GraphqlLocation at = {})
{
    return requestError(400, QStringLiteral("MalformedHttpRequestException"), message, at);
}

// Nothing was run: "data" is null.
Answer notRun(const QList<GraphqlError> &errors)
{
    // The errors carry no path or error type, as no field was reached. With the empty errorType
    // below, install() leaves out the x-amzn-ErrorType header.
    QList<GraphqlAnswerError> out;
    for (const GraphqlError &error : errors)
        out.append({error.message, {}, QJsonValue::Null, error.locations, false});
    return {200, GraphqlAnswer::body(nullptr, out), {}};
}

} // namespace

// The token service is held by reference and must outlive the endpoint; the schema and the
// resolver are its own.
GraphqlEndpoint::GraphqlEndpoint(const TokenService &tokens, GraphqlSchema schema, Resolver resolver)
    : m_tokens(tokens), m_schema(std::move(schema)), m_resolver(std::move(resolver))
{
}

void GraphqlEndpoint::install(HttpRouter &routes)
{
    // The handler keeps this, so the endpoint must stay in place for as long as the route can be
    // called.
    routes.post("/graphql", [this](const httplib::Request &req, httplib::Response &res) {
        const Answer result =
            answer(QByteArray::fromStdString(req.get_header_value("Authorization")), QByteArray::fromStdString(req.body));
        res.status = result.status;
        res.set_header("x-amzn-RequestId", RandomText::uuid().toStdString());
        if (!result.errorType.isEmpty())
            res.set_header("x-amzn-ErrorType", result.errorType.toStdString());
        res.set_content(result.body.toStdString(), "application/json; charset=UTF-8");
    });
}

GraphqlEndpoint::Answer GraphqlEndpoint::answer(const QByteArray &authorization, const QByteArray &body) const
{
    // Comes before any look at the body, so a caller without a valid token gets the same 401
    // whatever was sent.
    const TokenCheck check = m_tokens.verify(QString::fromUtf8(authorization), TokenUse::Access);
    if (authorization.isEmpty() || !check.ok() || check.sub.isEmpty())
        return requestError(401, QStringLiteral("UnauthorizedException"),
                            QStringLiteral("Valid authorization header not provided."));
    if (body.trimmed().isEmpty())
        return malformed(QStringLiteral("Request body is empty."));

    const QString unparsable = QStringLiteral("Unable to parse GraphQL query.");
    QJsonParseError jsonError;
    const QJsonDocument json = QJsonDocument::fromJson(body, &jsonError);
    // If the JSON does not parse, this is an empty object whose members read as undefined, so they
    // can be taken out before the check below. A missing or null operationName or variables is
    // accepted.
    const QJsonObject request = json.object();
    const QJsonValue query = request.value(QStringLiteral("query"));
    const QJsonValue operationName = request.value(QStringLiteral("operationName"));
    const QJsonValue variables = request.value(QStringLiteral("variables"));
    if (jsonError.error != QJsonParseError::NoError || !json.isObject() || !query.isString() ||
        !(operationName.isUndefined() || operationName.isNull() || operationName.isString()) ||
        !(variables.isUndefined() || variables.isNull() || variables.isObject()))
        return malformed(unparsable);
    // Bounds the parser's work: 65536 UTF-16 units pass, 65537 do not.
    if (query.toString().size() > kMaxDocumentLength)
        return malformed(QStringLiteral("The query is longer than %1 characters.").arg(kMaxDocumentLength));

    GraphqlDocument document;
    try {
        document = GraphqlParser::parse(query.toString());
    } catch (const GraphqlSyntaxError &e) {
        // Only the depth error shows its own message; other syntax errors share one text and
        // differ in location.
        return malformed(e.tooDeep() ? e.message() : unparsable, e.location());
    }
    // Covers the whole document, so an error in an operation that was not asked for also stops the
    // request.
    const QList<GraphqlError> invalid = GraphqlValidator::validate(m_schema, document);
    if (!invalid.isEmpty())
        return notRun(invalid);
    // A document may hold fragments alone. The branches below call first() on the operations and
    // need at least one.
    if (document.operations.isEmpty())
        return notRun({{QStringLiteral("The document has no operation."), {}}});

    // Points into document, which must stay unchanged until execute() returns.
    const GraphqlOperation *operation = nullptr;
    if (operationName.isString()) {
        for (const GraphqlOperation &candidate : document.operations) {
            if (candidate.name == operationName.toString())
                operation = &candidate;
        }
        if (!operation)
            return notRun({{QStringLiteral("Unknown operation named '%1'.").arg(operationName.toString()),
                            {document.operations.first().location}}});
    } else if (document.operations.size() == 1) {
        operation = &document.operations.first();
    } else {
        return notRun({{QStringLiteral("Must provide operation name if query contains multiple operations."),
                        {document.operations.first().location}}});
    }

    QJsonObject coerced;
    try {
        // Missing or null variables become an empty object here.
        coerced = GraphqlInput::coerceVariables(m_schema, operation->variables, variables.toObject());
    } catch (const GraphqlInputError &e) {
        return notRun({{e.message(), {e.location()}}});
    }
    const QString owner = check.sub;
    // The owner comes from the verified token and not from the request, so arguments cannot change
    // whom the resolver works for.
    const GraphqlExecution execution =
        GraphqlExecutor::execute(m_schema, document, *operation, coerced,
                                 [&](const QString &field, const QJsonObject &arguments) {
                                     return m_resolver(owner, field, arguments);
                                 });
    // Without data a null pointer is passed on, as in notRun(). Field errors still go out with
    // status 200.
    return {200, GraphqlAnswer::body(execution.data ? &*execution.data : nullptr, execution.errors), {}};
}
