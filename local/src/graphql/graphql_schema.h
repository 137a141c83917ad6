#pragma once

#include "graphql_ast.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct GraphqlInputValueDefinition
{
    QString name;
    QString description;
    QString type; // "String!", "[Int]", ...
    std::optional<GraphqlValue> defaultValue;
};

struct GraphqlFieldDefinition
{
    QString name;
    QString description;
    QList<GraphqlInputValueDefinition> arguments;
    QString type;
    bool deprecated = false;
    QString deprecationReason;

    const GraphqlInputValueDefinition *argument(const QString &name) const;
};

struct GraphqlEnumValueDefinition
{
    QString name;
    QString description;
    bool deprecated = false;
    QString deprecationReason;
};

struct GraphqlTypeDefinition
{
    enum class Kind
    {
        Scalar,
        Object,
        InputObject,
        Enum
    };
    Kind kind = Kind::Scalar;
    QString name;
    QString description;
    QList<GraphqlFieldDefinition> fields;           // Object
    QList<GraphqlInputValueDefinition> inputFields; // InputObject
    QList<GraphqlEnumValueDefinition> enumValues;   // Enum

    const GraphqlFieldDefinition *field(const QString &name) const;
    const GraphqlInputValueDefinition *inputField(const QString &name) const;
    bool hasEnumValue(const QString &name) const;
};

struct GraphqlDirectiveDefinition
{
    QString name;
    QString description;
    QStringList locations; // "FIELD", "FRAGMENT_SPREAD", ...
    QList<GraphqlInputValueDefinition> arguments;

    const GraphqlInputValueDefinition *argument(const QString &name) const;
};

// A schema read from GraphQL's schema language (schema, scalar, type, input and enum
// definitions with their descriptions, and @deprecated), completed with the built-in
// scalars, the introspection types (__Schema, __Type, ...) and the directives @include,
// @skip, @deprecated and @specifiedBy.
//
// Type references are kept as written ("[Book!]!"); the static helpers take them apart.
class GraphqlSchema
{
public:
    // Throws GraphqlSyntaxError, or std::runtime_error for a schema that does not hold
    // together (a type named twice, a reference to an unknown type, no query type).
    static GraphqlSchema fromSdl(const QString &sdl);

    QString queryType() const { return m_queryType; }
    QString mutationType() const { return m_mutationType; } // empty: none
    // In the order defined: the schema's own, then the built-in scalars and the
    // introspection types.
    const QList<GraphqlTypeDefinition> &types() const { return m_types; }
    const QList<GraphqlDirectiveDefinition> &directives() const { return m_directives; }

    const GraphqlTypeDefinition *type(const QString &name) const;
    const GraphqlDirectiveDefinition *directive(const QString &name) const;
    const GraphqlFieldDefinition *field(const QString &typeName, const QString &fieldName) const;
    // The root type of an operation ("query", "mutation", "subscription"); empty: none.
    QString rootType(const QString &operationType) const;

    bool isInputType(const QString &typeReference) const;
    bool isLeafType(const QString &typeName) const; // scalar or enum

    static bool isNonNull(const QString &type) { return type.endsWith(u'!'); }
    static QString nullable(const QString &type) { return isNonNull(type) ? type.chopped(1) : type; }
    static bool isList(const QString &type) { return nullable(type).startsWith(u'['); }
    static QString itemType(const QString &type); // of a list type
    static QString namedType(const QString &type); // the name inside every wrapper

private:
    void add(GraphqlTypeDefinition type);
    void check() const;

    QString m_queryType;
    QString m_mutationType;
    QList<GraphqlTypeDefinition> m_types;
    QHash<QString, qsizetype> m_index;
    QList<GraphqlDirectiveDefinition> m_directives;
};
