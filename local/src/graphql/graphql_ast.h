#pragma once

#include "graphql_lexer.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The parts of an executable GraphQL document (operations and fragments).

// A value written in the document: a variable reference or a literal.
struct GraphqlValue
{
    enum class Kind
    {
        Variable,
        Int,
        Float,
        String,
        Boolean,
        Null,
        Enum,
        List,
        Object
    };
    Kind kind = Kind::Null;
    QString text; // variable name, literal as written (strings unescaped), enum name
    QList<GraphqlValue> items;
    QList<std::pair<QString, GraphqlValue>> fields;
    GraphqlLocation location;
};

struct GraphqlArgument
{
    QString name;
    GraphqlValue value;
    GraphqlLocation location;
};

struct GraphqlDirective
{
    QString name;
    QList<GraphqlArgument> arguments;
    GraphqlLocation location;
};

struct GraphqlSelection
{
    enum class Kind
    {
        Field,
        FragmentSpread,
        InlineFragment
    };
    Kind kind = Kind::Field;
    QString alias;
    QString name;          // the field's name, or the spread fragment's
    QString typeCondition; // inline fragment; empty when it has none
    QList<GraphqlArgument> arguments;
    QList<GraphqlDirective> directives;
    QList<GraphqlSelection> selections;
    GraphqlLocation location;

    QString responseKey() const { return alias.isEmpty() ? name : alias; }
};

struct GraphqlVariableDefinition
{
    QString name;
    QString type; // as written, without blanks: "Int", "CreateHighlightInput!", "[String!]"
    std::optional<GraphqlValue> defaultValue;
    QList<GraphqlDirective> directives;
    GraphqlLocation location;
};

struct GraphqlOperation
{
    QString type; // "query", "mutation" or "subscription"
    QString name; // empty: anonymous
    QList<GraphqlVariableDefinition> variables;
    QList<GraphqlDirective> directives;
    QList<GraphqlSelection> selections;
    GraphqlLocation location;
};

struct GraphqlFragment
{
    QString name;
    QString typeCondition;
    QList<GraphqlDirective> directives;
    QList<GraphqlSelection> selections;
    GraphqlLocation location;
};

struct GraphqlDocument
{
    QList<GraphqlOperation> operations;
    QList<GraphqlFragment> fragments;

    const GraphqlFragment *fragment(const QString &name) const;
};
