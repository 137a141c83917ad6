#pragma once

#include "graphql_ast.h"
#include "graphql_result.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <optional>
#include <stdexcept>

class GraphqlSchema;

// A root field's refusal, answered in the field's place (errorType, message).
class GraphqlFieldError : public std::runtime_error
{
public:
    GraphqlFieldError(QString errorType, const QString &message)
        : std::runtime_error(message.toStdString()), m_errorType(std::move(errorType)), m_message(message)
    {
    }
    const QString &errorType() const { return m_errorType; }
    const QString &message() const { return m_message; }

private:
    QString m_errorType;
    QString m_message;
};

// The value of one field of the query or mutation type, as JSON holding at least every
// field of its type (the executor picks what the document selects). Throws
// GraphqlFieldError.
using GraphqlRootResolver = std::function<QJsonValue(const QString &field, const QJsonObject &arguments)>;

struct GraphqlExecution
{
    std::optional<GraphqlResult> data; // none: "data" is null
    QList<GraphqlAnswerError> errors;
};

// Runs a validated operation as GraphQL executes it: fields collected through fragments and
// @skip / @include, aliases, arguments coerced with the variables, root fields from the
// resolver (mutations one after another), __typename, __schema and __type, and every other
// field read from its parent's JSON by name. Values are completed by their types: lists item
// by item, enums and scalars checked, and a null or failed non-null field makes its parent
// null (up to "data"), with one error in the field's place. An answer that would hold more
// than kMaxResultValues values is abandoned with an error.
namespace GraphqlExecutor {

constexpr qint64 kMaxResultValues = 200000;

GraphqlExecution execute(const GraphqlSchema &schema, const GraphqlDocument &document,
                         const GraphqlOperation &operation, const QJsonObject &variables,
                         const GraphqlRootResolver &resolve);

} // namespace GraphqlExecutor
