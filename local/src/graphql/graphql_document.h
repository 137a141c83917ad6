#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct GraphqlLocation
{
    int line = 0;
    int column = 0;
};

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
};

struct GraphqlField
{
    QString alias;
    QString name;
    QList<std::pair<QString, GraphqlValue>> arguments;
    QList<GraphqlField> selections;
    GraphqlLocation location;

    QString responseKey() const { return alias.isEmpty() ? name : alias; }
};

struct GraphqlVariable
{
    QString name;
    QString type; // as written, without blanks: "Int", "CreateHighlightInput!", "[String!]"
    std::optional<GraphqlValue> defaultValue;
    GraphqlLocation location;
};

// One operation of a GraphQL document. The subset read here is what the library API serves:
// a single query or mutation with variable definitions, fields, aliases and arguments; no
// fragments or directives.
struct GraphqlOperation
{
    QString type; // "query" or "mutation"
    QString name;
    QList<GraphqlVariable> variables;
    QList<GraphqlField> selections;
    QString canonical; // the document's tokens joined by one blank (layout and commas dropped)
};

namespace GraphqlDocument {

// nullopt with *error set when the text is not one operation of that subset.
std::optional<GraphqlOperation> parse(const QString &text, QString *error = nullptr);

// The canonical form of a document (see GraphqlOperation), empty when it does not lex.
QString canonical(const QString &text);

// The value with only the fields a selection set asks for, under their response keys, in
// the order asked; lists are projected item by item, null stays null.
QJsonValue project(const QJsonValue &value, const QList<GraphqlField> &selections);

} // namespace GraphqlDocument
