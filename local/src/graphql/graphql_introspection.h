#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class GraphqlSchema;

// The values behind __schema and __type, for the executor. A __Type is handed around as the
// text of its type reference ("Book", "[Book!]!") and made into an object only when a
// selection reaches it (typeObject), so a schema whose types refer to each other never
// becomes an endless value.
namespace GraphqlIntrospection {

// The __Schema object: description, types (as references), queryType, mutationType,
// subscriptionType, directives.
QJsonObject schemaObject(const GraphqlSchema &schema);

// The __Type object of a type reference: kind, name, description, specifiedByURL, fields,
// interfaces, possibleTypes, enumValues, inputFields (with their types as references) and
// ofType (a reference).
QJsonObject typeObject(const GraphqlSchema &schema, const QString &typeReference);

// What __type(name:) answers: the reference of that named type, or null.
QJsonValue typeNamed(const GraphqlSchema &schema, const QString &name);

} // namespace GraphqlIntrospection
