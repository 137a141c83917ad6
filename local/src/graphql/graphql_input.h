#pragma once

#include "graphql_document.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

// A variable value that does not fit the type its definition declares.
class GraphqlInputError : public std::runtime_error
{
public:
    GraphqlInputError(const QString &message, GraphqlLocation location)
        : std::runtime_error(message.toStdString()), m_location(location)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    GraphqlLocation location() const { return m_location; }

private:
    GraphqlLocation m_location;
};

// The input types of local/schema.graphql (scalars String, ID, Int; the enums BookType,
// BookmarkType, HighlightType; the input objects), and coercion of request variables to
// them as a GraphQL server does: a missing nullable variable is null, a non-null one must be
// given, input objects accept only their own fields, enums only their member names.
namespace GraphqlInput {

// The operation's variables, coerced: every defined variable is present (null when absent
// and nullable; its default when it has one). Throws GraphqlInputError.
QJsonObject coerceVariables(const QList<GraphqlVariable> &definitions, const QJsonObject &given);

// The value of a field argument: a literal as written, or the coerced variable it names.
QJsonValue argumentValue(const GraphqlValue &value, const QJsonObject &variables);

// The members of an enum of the schema; empty for an unknown name.
QStringList enumMembers(const QString &enumName);

} // namespace GraphqlInput
