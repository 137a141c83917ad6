/*
 * Builds a document tree from tokens by recursive descent and prints values back as GraphQL text.
 * Parser handles operations, fragments and selections, while the functions in GraphqlParser read
 * values, type references and directives from the same cursor, which they take by reference. Each
 * reader consumes just its own tokens and leaves the cursor on the next one. The first mistake
 * ends the parse with an exception, so no partial document is returned. Nesting depth is passed
 * down through the calls and checked wherever they recurse.
 */
#include "graphql_parser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Kind = GraphqlToken::Kind;

// Bounds the recursion, which could otherwise exhaust the stack on deeply nested text. Depth
// starts at 1, so kMaxNesting levels pass and one more throws. The `true` sets tooDeep(), which
// lets a caller tell this from a grammar error.
void checkDepth(const GraphqlTokens &tokens, int depth)
{
    if (depth > GraphqlParser::kMaxNesting)
        throw GraphqlSyntaxError(QStringLiteral("The document nests more than %1 levels deep.").arg(GraphqlParser::kMaxNesting),
                                 tokens.peek().location, true);
}

QString quoted(const GraphqlToken &token)
{
    return token.kind == Kind::End ? QStringLiteral("<EOF>") : u'"' + token.text + u'"';
}

// Lists here are read until their closing punctuator, with no separators to handle because the
// lexer drops commas. A missing closer cannot loop forever: the cursor stays on End, where the
// element reader fails.
class Parser
{
public:
    explicit Parser(const QString &text) : m_tokens(text) {}

    GraphqlDocument document()
    {
        GraphqlDocument document;
        // Runs at least once, so an empty document fails in operation() with "Unexpected <EOF>".
        do {
            if (m_tokens.peekName(u"fragment"))
                document.fragments.append(fragment());
            else
                document.operations.append(operation());
        } while (m_tokens.peek().kind != Kind::End);
        return document;
    }

private:
    GraphqlOperation operation()
    {
        GraphqlOperation op;
        op.location = m_tokens.peek().location;
        // The short form, a bare selection set, is a query without name, variables or directives.
        if (m_tokens.peekPunctuator(u"{")) {
            op.type = QStringLiteral("query");
            op.selections = selectionSet(1);
            return op;
        }
        if (!m_tokens.peekName(u"query") && !m_tokens.peekName(u"mutation") && !m_tokens.peekName(u"subscription"))
            m_tokens.fail(QStringLiteral("Unexpected %1").arg(quoted(m_tokens.peek())));
        op.type = m_tokens.advance().text;
        if (m_tokens.peek().kind == Kind::Name)
            op.name = m_tokens.advance().text;
        if (m_tokens.takePunctuator(u"(")) {
            // Parentheses, once opened, must hold something: for "()" variableDefinition() meets
            // ")" where it wants "$" and fails.
            do {
                op.variables.append(variableDefinition());
            } while (!m_tokens.takePunctuator(u")"));
        }
        op.directives = GraphqlParser::parseDirectives(m_tokens, false, 1);
        op.selections = selectionSet(1);
        return op;
    }

    // Called with the cursor on the word "fragment", which document() has only looked at.
    GraphqlFragment fragment()
    {
        GraphqlFragment fragment;
        fragment.location = m_tokens.advance().location; // "fragment"
        // A fragment named "on" could never be spread, because "... on" begins an inline fragment.
        if (m_tokens.peekName(u"on"))
            m_tokens.fail(QStringLiteral("Unexpected Name \"on\""));
        fragment.name = m_tokens.expectName().text;
        if (!m_tokens.peekName(u"on"))
            m_tokens.fail(QStringLiteral("Expected \"on\", found %1").arg(quoted(m_tokens.peek())));
        m_tokens.advance();
        fragment.typeCondition = m_tokens.expectName().text;
        fragment.directives = GraphqlParser::parseDirectives(m_tokens, false, 1);
        fragment.selections = selectionSet(1);
        return fragment;
    }

    GraphqlVariableDefinition variableDefinition()
    {
        GraphqlVariableDefinition variable;
        variable.location = m_tokens.peek().location;
        m_tokens.expectPunctuator(u"$");
        variable.name = m_tokens.expectName().text;
        m_tokens.expectPunctuator(u":");
        variable.type = GraphqlParser::parseTypeReference(m_tokens, 1);
        if (m_tokens.takePunctuator(u"="))
            variable.defaultValue = GraphqlParser::parseValue(m_tokens, true, 1);
        variable.directives = GraphqlParser::parseDirectives(m_tokens, true, 1);
        return variable;
    }

    // `depth` is the level of this set, 1 for the outermost. An empty set "{}" fails, since
    // selection() is called before the closing brace is looked for.
    QList<GraphqlSelection> selectionSet(int depth)
    {
        checkDepth(m_tokens, depth);
        m_tokens.expectPunctuator(u"{");
        QList<GraphqlSelection> selections;
        do {
            selections.append(selection(depth));
        } while (!m_tokens.takePunctuator(u"}"));
        return selections;
    }

    GraphqlSelection selection(int depth)
    {
        GraphqlSelection selection;
        // Taken before anything is consumed, so it points at the "..." or, for a field with an
        // alias, at the alias.
        selection.location = m_tokens.peek().location;
        if (m_tokens.takePunctuator(u"...")) {
            // After "...", a name other than "on" is a spread. Anything else is an inline
            // fragment, whose type condition may be missing, as in "... @include(if: $x) { a }".
            if (m_tokens.peek().kind == Kind::Name && !m_tokens.peekName(u"on")) {
                selection.kind = GraphqlSelection::Kind::FragmentSpread;
                selection.name = m_tokens.advance().text;
                selection.directives = GraphqlParser::parseDirectives(m_tokens, false, depth);
                return selection;
            }
            selection.kind = GraphqlSelection::Kind::InlineFragment;
            if (m_tokens.peekName(u"on")) {
                m_tokens.advance();
                selection.typeCondition = m_tokens.expectName().text;
            }
            selection.directives = GraphqlParser::parseDirectives(m_tokens, false, depth);
            // An inline fragment counts as a level of nesting, just like the selection set of a
            // field.
            selection.selections = selectionSet(depth + 1);
            return selection;
        }
        selection.name = m_tokens.expectName().text;
        // Only the colon shows that the first name was an alias. In "small: picture", "small" is
        // read as the name, then moved to alias when "picture" follows.
        if (m_tokens.takePunctuator(u":")) {
            selection.alias = selection.name;
            selection.name = m_tokens.expectName().text;
        }
        if (m_tokens.takePunctuator(u"(")) {
            do {
                GraphqlArgument argument;
                argument.location = m_tokens.peek().location;
                argument.name = m_tokens.expectName().text;
                m_tokens.expectPunctuator(u":");
                // Argument values carry on from the level of the selection. At depth 3, the value
                // [[1]] is checked at 3 for the outer list, 4 for the inner one and 5 for the
                // number.
                argument.value = GraphqlParser::parseValue(m_tokens, false, depth);
                selection.arguments.append(argument);
            } while (!m_tokens.takePunctuator(u")"));
        }
        selection.directives = GraphqlParser::parseDirectives(m_tokens, false, depth);
        // Whether a field needs a selection set depends on its type, so the parser accepts it with
        // or without one.
        if (m_tokens.peekPunctuator(u"{"))
            selection.selections = selectionSet(depth + 1);
        return selection;
    }

    GraphqlTokens m_tokens;
};

// Borrows JSON's escaping. The text is wrapped in an array to form a document, and the brackets
// are cut off afterwards: ["a\"b"] leaves "a\"b".
QString printString(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

// With duplicate names the first fragment wins. The pointer refers into `fragments`, so it holds
// only while the document lives and that list is unchanged; nullptr means there is no such
// fragment.
const GraphqlFragment *GraphqlDocument::fragment(const QString &name) const
{
    for (const GraphqlFragment &fragment : fragments) {
        if (fragment.name == name)
            return &fragment;
    }
    return nullptr;
}

namespace GraphqlParser {

GraphqlDocument parse(const QString &text)
{
    return Parser(text).document();
}

// With `constant` set, variables are refused at every level, since the flag is handed on to list
// items and object fields.
GraphqlValue parseValue(GraphqlTokens &tokens, bool constant, int depth)
{
    checkDepth(tokens, depth);
    GraphqlValue value;
    const GraphqlToken &token = tokens.peek();
    value.location = token.location;
    if (tokens.takePunctuator(u"$")) {
        if (constant)
            tokens.fail(QStringLiteral("Unexpected variable in a constant value"));
        value.kind = GraphqlValue::Kind::Variable;
        value.text = tokens.expectName().text;
    } else if (tokens.takePunctuator(u"[")) {
        value.kind = GraphqlValue::Kind::List;
        // Tests for the closer first, so [] and {} are valid values, unlike empty argument lists
        // or selection sets.
        while (!tokens.takePunctuator(u"]"))
            value.items.append(parseValue(tokens, constant, depth + 1));
    } else if (tokens.takePunctuator(u"{")) {
        value.kind = GraphqlValue::Kind::Object;
        while (!tokens.takePunctuator(u"}")) {
            const QString name = tokens.expectName().text;
            tokens.expectPunctuator(u":");
            // Fields keep the order of the source, and a repeated name is appended again rather
            // than replaced.
            value.fields.append({name, parseValue(tokens, constant, depth + 1)});
        }
    } else if (token.kind == Kind::Int || token.kind == Kind::Float || token.kind == Kind::String ||
               token.kind == Kind::BlockString) {
        // Both string forms become String, as the lexer has already decoded them. Numbers keep
        // their written text, so no precision is lost at this stage.
        value.kind = token.kind == Kind::Int     ? GraphqlValue::Kind::Int
                     : token.kind == Kind::Float ? GraphqlValue::Kind::Float
                                                 : GraphqlValue::Kind::String;
        value.text = tokens.advance().text;
    } else if (token.kind == Kind::Name) {
        value.text = tokens.advance().text;
        // true, false and null are plain names to the lexer and get their meaning here; any other
        // name is an enum member.
        value.kind = value.text == QLatin1String("true") || value.text == QLatin1String("false")
                         ? GraphqlValue::Kind::Boolean
                     : value.text == QLatin1String("null") ? GraphqlValue::Kind::Null
                                                           : GraphqlValue::Kind::Enum;
    } else {
        tokens.fail(QStringLiteral("Unexpected %1").arg(quoted(token)));
    }
    return value;
}

// Rebuilds the reference without blanks, so types can be compared as text. For "[ Book! ] !" the
// inner call returns "Book!" and the outer one makes it "[Book!]!". At most one "!" is taken per
// level.
QString parseTypeReference(GraphqlTokens &tokens, int depth)
{
    checkDepth(tokens, depth);
    QString out;
    if (tokens.takePunctuator(u"[")) {
        out = u'[' + parseTypeReference(tokens, depth + 1);
        tokens.expectPunctuator(u"]");
        out += u']';
    } else {
        out = tokens.expectName().text;
    }
    if (tokens.takePunctuator(u"!"))
        out += u'!';
    return out;
}

// Returns an empty list when no "@" follows, so callers need not look first. Names are stored
// without the "@", and repeated directives are kept in order.
QList<GraphqlDirective> parseDirectives(GraphqlTokens &tokens, bool constant, int depth)
{
    QList<GraphqlDirective> directives;
    while (tokens.peekPunctuator(u"@")) {
        GraphqlDirective directive;
        directive.location = tokens.advance().location;
        directive.name = tokens.expectName().text;
        if (tokens.takePunctuator(u"(")) {
            do {
                GraphqlArgument argument;
                argument.location = tokens.peek().location;
                argument.name = tokens.expectName().text;
                tokens.expectPunctuator(u":");
                argument.value = parseValue(tokens, constant, depth);
                directive.arguments.append(argument);
            } while (!tokens.takePunctuator(u")"));
        }
        directives.append(directive);
    }
    return directives;
}

// Writes a value on one line in GraphQL syntax, such as {a: 1, b: [2, 3]}. Text that came from a
// block string is printed in ordinary quotes, with its line ends escaped.
QString print(const GraphqlValue &value)
{
    switch (value.kind) {
    case GraphqlValue::Kind::Variable:
        return u'$' + value.text;
    case GraphqlValue::Kind::String:
        return printString(value.text);
    case GraphqlValue::Kind::Null:
        return QStringLiteral("null");
    case GraphqlValue::Kind::List: {
        QStringList items;
        for (const GraphqlValue &item : value.items)
            items.append(print(item));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case GraphqlValue::Kind::Object: {
        QStringList fields;
        for (const auto &[name, field] : value.fields)
            fields.append(name + QStringLiteral(": ") + print(field));
        return u'{' + fields.join(QStringLiteral(", ")) + u'}';
    }
    // Int, Float, Boolean and Enum values hold their source text, which is already in printable
    // form.
    default:
        return value.text;
    }
}

} // namespace GraphqlParser
