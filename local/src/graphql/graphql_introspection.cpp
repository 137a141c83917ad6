/*
 * Turns a schema into the JSON values that introspection queries read. schemaObject and typeNamed
 * answer with type names as plain text, and typeObject expands one such reference into a full
 * object, peeling a single wrapper per call. The small builders above them shape fields, arguments
 * and enum members, and leave types as reference text too. No state is kept between calls, so a
 * caller walks a deep type by passing each ofType back to typeObject.
 */
#include "graphql_introspection.h"

#include "graphql_parser.h"
#include "graphql_schema.h"

#include <QJsonArray>

namespace {

using TypeKind = GraphqlTypeDefinition::Kind;

// Empty text stands for "not given", so a missing description or mutation type is answered as null
// rather than "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The default is given as GraphQL source text, not as a JSON value: a default string hi becomes
// "\"hi\"" with its quotes. A default of null gives the text "null", whereas no default at all
// gives a JSON null.
QJsonObject inputValue(const GraphqlInputValueDefinition &value)
{
    return {{QStringLiteral("name"), value.name},
            {QStringLiteral("description"), textOrNull(value.description)},
            {QStringLiteral("type"), value.type},
            {QStringLiteral("defaultValue"),
             value.defaultValue ? QJsonValue(GraphqlParser::print(*value.defaultValue)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("isDeprecated"), false},
            {QStringLiteral("deprecationReason"), QJsonValue::Null}};
}

QJsonArray inputValues(const QList<GraphqlInputValueDefinition> &values)
{
    QJsonArray out;
    for (const GraphqlInputValueDefinition &value : values)
        out.append(inputValue(value));
    return out;
}

// An empty deprecation reason stays an empty string here, unlike a description; null is kept for
// fields that are not deprecated.
QJsonObject field(const GraphqlFieldDefinition &field)
{
    return {{QStringLiteral("name"), field.name},
            {QStringLiteral("description"), textOrNull(field.description)},
            {QStringLiteral("args"), inputValues(field.arguments)},
            {QStringLiteral("type"), field.type},
            {QStringLiteral("isDeprecated"), field.deprecated},
            {QStringLiteral("deprecationReason"),
             field.deprecated ? QJsonValue(field.deprecationReason) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject enumValue(const GraphqlEnumValueDefinition &value)
{
    return {{QStringLiteral("name"), value.name},
            {QStringLiteral("description"), textOrNull(value.description)},
            {QStringLiteral("isDeprecated"), value.deprecated},
            {QStringLiteral("deprecationReason"),
             value.deprecated ? QJsonValue(value.deprecationReason) : QJsonValue(QJsonValue::Null)}};
}

// There is no default case, so a compiler can warn when a kind is added. Without a case of its
// own, such a kind would be reported as empty text.
QString kindName(TypeKind kind)
{
    switch (kind) {
    case TypeKind::Scalar:
        return QStringLiteral("SCALAR");
    case TypeKind::Object:
        return QStringLiteral("OBJECT");
    case TypeKind::InputObject:
        return QStringLiteral("INPUT_OBJECT");
    case TypeKind::Enum:
        return QStringLiteral("ENUM");
    }
    return {};
}

// Starts each type with all its members present and null, so a selection finds a value even for
// members that do not apply to the kind. typeObject then overwrites those that do; insert replaces
// the earlier null.
QJsonObject emptyType(const QString &kind)
{
    QJsonObject out;
    for (const char *member : {"name", "description", "specifiedByURL", "fields", "interfaces", "possibleTypes",
                               "enumValues", "inputFields", "ofType"})
        out.insert(QLatin1String(member), QJsonValue::Null);
    out.insert(QStringLiteral("kind"), kind);
    return out;
}

} // namespace

namespace GraphqlIntrospection {

QJsonObject schemaObject(const GraphqlSchema &schema)
{
    QJsonArray types;
    for (const GraphqlTypeDefinition &type : schema.types())
        types.append(type.name);
    // Unlike types, directives are expanded at once: their arguments refer to types by text only,
    // so the value stays finite.
    QJsonArray directives;
    for (const GraphqlDirectiveDefinition &directive : schema.directives()) {
        directives.append(QJsonObject{{QStringLiteral("name"), directive.name},
                                      {QStringLiteral("description"), textOrNull(directive.description)},
                                      {QStringLiteral("isRepeatable"), false},
                                      {QStringLiteral("locations"), QJsonArray::fromStringList(directive.locations)},
                                      {QStringLiteral("args"), inputValues(directive.arguments)}});
    }
    return {{QStringLiteral("description"), QJsonValue::Null},
            {QStringLiteral("types"), types},
            {QStringLiteral("queryType"), schema.queryType()},
            {QStringLiteral("mutationType"), textOrNull(schema.mutationType())},
            {QStringLiteral("subscriptionType"), QJsonValue::Null},
            {QStringLiteral("directives"), directives}};
}

// Takes off the outermost wrapper and leaves the rest as text. "[Book!]!" gives NON_NULL with
// ofType "[Book!]", that gives LIST with ofType "Book!", then NON_NULL with "Book", and the fourth
// call reaches the named type.
QJsonObject typeObject(const GraphqlSchema &schema, const QString &typeReference)
{
    if (GraphqlSchema::isNonNull(typeReference)) {
        QJsonObject out = emptyType(QStringLiteral("NON_NULL"));
        out.insert(QStringLiteral("ofType"), GraphqlSchema::nullable(typeReference));
        return out;
    }
    if (GraphqlSchema::isList(typeReference)) {
        QJsonObject out = emptyType(QStringLiteral("LIST"));
        out.insert(QStringLiteral("ofType"), GraphqlSchema::itemType(typeReference));
        return out;
    }
    const GraphqlTypeDefinition *type = schema.type(typeReference);
    // A name the schema does not hold is answered as a SCALAR whose name stays null.
    if (!type)
        return emptyType(QStringLiteral("SCALAR"));
    QJsonObject out = emptyType(kindName(type->kind));
    out.insert(QStringLiteral("name"), type->name);
    out.insert(QStringLiteral("description"), textOrNull(type->description));
    if (type->kind == TypeKind::Object) {
        QJsonArray fields;
        for (const GraphqlFieldDefinition &definition : type->fields)
            fields.append(field(definition));
        out.insert(QStringLiteral("fields"), fields);
        // An object lists no interfaces as an empty array; for the other kinds the member stays
        // null.
        out.insert(QStringLiteral("interfaces"), QJsonArray());
    } else if (type->kind == TypeKind::Enum) {
        QJsonArray values;
        for (const GraphqlEnumValueDefinition &value : type->enumValues)
            values.append(enumValue(value));
        out.insert(QStringLiteral("enumValues"), values);
    } else if (type->kind == TypeKind::InputObject) {
        out.insert(QStringLiteral("inputFields"), inputValues(type->inputFields));
    }
    return out;
}

QJsonValue typeNamed(const GraphqlSchema &schema, const QString &name)
{
    return schema.type(name) ? QJsonValue(name) : QJsonValue(QJsonValue::Null);
}

} // namespace GraphqlIntrospection
