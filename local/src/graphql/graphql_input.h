#pragma once

#include "graphql_schema.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

// A variable or argument value that does not fit its type.
class GraphqlInputError : public std::runtime_error
{
public:
    GraphqlInputError(const QString &message, GraphqlLocation location)
        : std::runtime_error(message.toStdString()), m_message(message), m_location(location)
    {
    }
    const QString &message() const { return m_message; }
    GraphqlLocation location() const { return m_location; }

private:
    QString m_message;
    GraphqlLocation m_location;
};

// Input values coerced to the types of a schema, as a GraphQL service does: a nullable
// variable that is neither given nor defaulted is absent, a non-null one must be given;
// input objects accept only their own fields and fill in their defaults; enums take only
// their members' names; Int is a whole number in 32 bits; ID takes text or a whole number;
// a single value given for a list is a list of one.
namespace GraphqlInput {

// The operation's variables. Throws GraphqlInputError ("Variable 'input' at 'input.text'
// has coerced Null value for NonNull type 'String!'.").
QJsonObject coerceVariables(const GraphqlSchema &schema, const QList<GraphqlVariableDefinition> &definitions,
                            const QJsonObject &given);

// The arguments of a field or directive: literals and (coerced) variables, defaults filled
// in, absent ones left out. Throws GraphqlInputError.
QJsonObject coerceArguments(const GraphqlSchema &schema, const QList<GraphqlInputValueDefinition> &definitions,
                            const QList<GraphqlArgument> &given, const QJsonObject &variables, GraphqlLocation at);

// A literal of the document as a value of `type`, with the variables it names substituted
// (nullptr: none allowed). nullopt when it does not fit; Undefined for a variable not given.
std::optional<QJsonValue> literalValue(const GraphqlSchema &schema, const QString &type, const GraphqlValue &literal,
                                       const QJsonObject *variables);

} // namespace GraphqlInput
