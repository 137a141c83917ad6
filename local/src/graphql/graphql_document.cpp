/*
 * Parses a single GraphQL operation and cuts JSON down to the fields it selects. lex() splits the
 * text into tokens closed by an End token, Parser reads them by recursive descent with one token
 * of lookahead, and parse() returns the operation with a canonical text made from the same tokens.
 * A mistake in either step throws SyntaxError, which parse() and canonical() catch and turn into
 * an empty result. project() works apart from the parser and needs only the selections.
 */
#include "graphql_document.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace {

struct Token
{
    enum class Kind
    {
        Punctuator,
        Name,
        Int,
        Float,
        String,
        // Closes each token list, so peek() has something to return after the last real token.
        End
    };
    Kind kind = Kind::End;
    QString text; // strings: their value
    QString source; // as written
    GraphqlLocation location;
};

// The position goes into the message itself, as parse() hands on only what().
struct SyntaxError : std::runtime_error
{
    SyntaxError(const QString &message, GraphqlLocation at)
        : std::runtime_error(QStringLiteral("%1 (line %2, column %3)")
                                 .arg(message)
                                 .arg(at.line)
                                 .arg(at.column)
                                 .toStdString())
    {
    }
};

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

QList<Token> lex(const QString &text)
{
    QList<Token> tokens;
    int line = 1;
    qsizetype lineStart = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto here = [&] { return GraphqlLocation{line, int(i - lineStart) + 1}; };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            // A CR LF pair counts as one line break.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            ++i;
            ++line;
            lineStart = i;
            continue;
        }
        // Commas count as blanks in GraphQL, so they reach neither the parser nor the canonical
        // text.
        if (c == u' ' || c == u'\t' || c == u',' || c == QChar(0xfeff)) {
            ++i;
            continue;
        }
        if (c == u'#') {
            while (i < n && text.at(i) != u'\n' && text.at(i) != u'\r')
                ++i;
            continue;
        }
        Token token;
        token.location = here();
        const qsizetype start = i;
        // Some of these, such as @ and |, have no rule in Parser, and neither has the spread
        // below: canonical() accepts them, parse() refuses them.
        if (QStringLiteral("!$&():=@[]{}|").contains(c)) {
            token.kind = Token::Kind::Punctuator;
            ++i;
        } else if (c == u'.' && text.mid(i, 3) == QLatin1String("...")) {
            token.kind = Token::Kind::Punctuator;
            i += 3;
        } else if (isNameStart(c)) {
            token.kind = Token::Kind::Name;
            while (i < n && isNameChar(text.at(i)))
                ++i;
        } else if (c == u'-' || c.isDigit()) {
            token.kind = Token::Kind::Int;
            if (c == u'-')
                ++i;
            const qsizetype digits = i;
            while (i < n && text.at(i).isDigit())
                ++i;
            // A minus sign needs a digit after it.
            if (i == digits)
                throw SyntaxError(QStringLiteral("Invalid number"), token.location);
            if (i < n && (text.at(i) == u'.' || text.at(i) == u'e' || text.at(i) == u'E')) {
                token.kind = Token::Kind::Float;
                while (i < n && (text.at(i).isDigit() || QStringLiteral(".eE+-").contains(text.at(i))))
                    ++i;
            }
        } else if (c == u'"') {
            token.kind = Token::Kind::String;
            if (text.mid(i, 3) == QLatin1String("\"\"\"")) {
                const qsizetype close = text.indexOf(QLatin1String("\"\"\""), i + 3);
                if (close < 0)
                    throw SyntaxError(QStringLiteral("Unterminated string"), token.location);
                token.text = text.mid(i + 3, close - i - 3);
                // The main loop does not see these line feeds, so they are counted here; otherwise
                // later locations would name a line too far up.
                for (qsizetype k = i; k < close; ++k) {
                    if (text.at(k) == u'\n') {
                        ++line;
                        lineStart = k + 1;
                    }
                }
                i = close + 3;
            } else {
                ++i;
                for (;;) {
                    if (i >= n || text.at(i) == u'\n' || text.at(i) == u'\r')
                        throw SyntaxError(QStringLiteral("Unterminated string"), token.location);
                    // Steps past the character at once, so i already stands behind the string when
                    // the closing quote ends the loop.
                    const QChar s = text.at(i++);
                    if (s == u'"')
                        break;
                    if (s != u'\\') {
                        token.text += s;
                        continue;
                    }
                    if (i >= n)
                        throw SyntaxError(QStringLiteral("Unterminated string"), token.location);
                    const QChar e = text.at(i++);
                    // The two literals run in parallel: n is at index 5 of the first, the line
                    // feed at index 5 of the second.
                    const int simple = QStringLiteral("\"\\/bfnrt").indexOf(e);
                    if (simple >= 0) {
                        token.text += QStringLiteral("\"\\/\b\f\n\r\t").at(simple);
                    } else if (e == u'u' && i + 4 <= n) {
                        // Four hex digits give one UTF-16 unit, so 0041 yields A, and a character
                        // beyond the basic plane takes two escapes.
                        bool ok = false;
                        token.text += QChar(text.mid(i, 4).toUShort(&ok, 16));
                        if (!ok)
                            throw SyntaxError(QStringLiteral("Invalid escape"), token.location);
                        i += 4;
                    } else {
                        throw SyntaxError(QStringLiteral("Invalid escape"), token.location);
                    }
                }
            }
        } else {
            throw SyntaxError(QStringLiteral("Unexpected character"), token.location);
        }
        // For strings the source keeps quotes and escapes, so that joinTokens() can repeat them as
        // written.
        token.source = text.mid(start, i - start);
        if (token.kind != Token::Kind::String)
            token.text = token.source;
        tokens.append(token);
    }
    Token end;
    end.location = here();
    tokens.append(end);
    return tokens;
}

// Selection sets, values and types all count together against this limit.
constexpr int kMaxNesting = 32;

// Each rule starts at the token peek() shows and leaves m_next behind what it read. The list loops
// end even on input that is cut off, because End fits no rule and makes the element's method
// throw.
class Parser
{
public:
    explicit Parser(QList<Token> tokens) : m_tokens(std::move(tokens)) {}

    GraphqlOperation operation()
    {
        GraphqlOperation op;
        // A leading brace is the short form of an unnamed query.
        if (peekPunctuator(u"{")) {
            op.type = QStringLiteral("query");
        } else {
            op.type = name().text;
            if (op.type != QLatin1String("query") && op.type != QLatin1String("mutation"))
                fail(QStringLiteral("Expected query or mutation"));
            if (peek().kind == Token::Kind::Name)
                op.name = name().text;
            if (takePunctuator(u"(")) {
                // Runs at least once, so empty parentheses are refused by variable().
                do {
                    op.variables.append(variable());
                } while (!takePunctuator(u")"));
            }
        }
        op.selections = selectionSet();
        // A second operation or a fragment definition after the selection set ends up here.
        if (peek().kind != Token::Kind::End)
            fail(QStringLiteral("Only one operation is served per request"));
        return op;
    }

private:
    const Token &peek() const { return m_tokens.at(m_next); }
    const Token &advance()
    {
        // End is not passed, so m_next remains a valid index however often this is called.
        const Token &token = m_tokens.at(m_next);
        if (token.kind != Token::Kind::End)
            ++m_next;
        return token;
    }
    [[noreturn]] void fail(const QString &message) const { throw SyntaxError(message, peek().location); }
    bool peekPunctuator(QStringView p) const
    {
        return peek().kind == Token::Kind::Punctuator && peek().text == p;
    }
    bool takePunctuator(QStringView p)
    {
        if (!peekPunctuator(p))
            return false;
        advance();
        return true;
    }
    void expect(QStringView p)
    {
        if (!takePunctuator(p))
            fail(QStringLiteral("Expected \"%1\"").arg(p));
    }
    const Token &name()
    {
        if (peek().kind != Token::Kind::Name)
            fail(QStringLiteral("Expected a name"));
        return advance();
    }

    GraphqlVariable variable()
    {
        GraphqlVariable variable;
        variable.location = peek().location;
        expect(u"$");
        variable.name = name().text;
        expect(u":");
        variable.type = type();
        if (takePunctuator(u"="))
            variable.defaultValue = value(true);
        return variable;
    }

    // Rebuilds the type without blanks: [ String ! ] ! becomes [String!]!.
    QString type()
    {
        const Nesting nesting(*this);
        QString out;
        if (takePunctuator(u"[")) {
            out = u'[' + type();
            expect(u"]");
            out += u']';
        } else {
            out = name().text;
        }
        if (takePunctuator(u"!"))
            out += u'!';
        return out;
    }

    // constant is handed down to list items and object fields, so a variable deep inside a default
    // value is refused too.
    GraphqlValue value(bool constant)
    {
        const Nesting nesting(*this);
        GraphqlValue v;
        // Still the current token in the branches that read it, since those are reached only when
        // no punctuator was taken.
        const Token &token = peek();
        if (takePunctuator(u"$")) {
            if (constant)
                fail(QStringLiteral("A default value cannot use a variable"));
            v.kind = GraphqlValue::Kind::Variable;
            v.text = name().text;
        } else if (takePunctuator(u"[")) {
            v.kind = GraphqlValue::Kind::List;
            while (!takePunctuator(u"]"))
                v.items.append(value(constant));
        } else if (takePunctuator(u"{")) {
            v.kind = GraphqlValue::Kind::Object;
            while (!takePunctuator(u"}")) {
                const QString field = name().text;
                expect(u":");
                v.fields.append({field, value(constant)});
            }
        } else if (token.kind == Token::Kind::Int || token.kind == Token::Kind::Float ||
                   token.kind == Token::Kind::String) {
            v.kind = token.kind == Token::Kind::Int     ? GraphqlValue::Kind::Int
                     : token.kind == Token::Kind::Float ? GraphqlValue::Kind::Float
                                                        : GraphqlValue::Kind::String;
            v.text = advance().text;
        } else if (token.kind == Token::Kind::Name) {
            v.text = advance().text;
            // The lexer knows true, false and null only as names; they are told apart from enum
            // values here.
            v.kind = v.text == QLatin1String("true") || v.text == QLatin1String("false") ? GraphqlValue::Kind::Boolean
                     : v.text == QLatin1String("null")                                    ? GraphqlValue::Kind::Null
                                                                                          : GraphqlValue::Kind::Enum;
        } else {
            fail(QStringLiteral("Expected a value"));
        }
        return v;
    }

    QList<GraphqlField> selectionSet()
    {
        const Nesting nesting(*this);
        expect(u"{");
        QList<GraphqlField> fields;
        // Runs at least once, so an empty selection set fails in field().
        do {
            fields.append(field());
        } while (!takePunctuator(u"}"));
        return fields;
    }

    GraphqlField field()
    {
        GraphqlField field;
        field.location = peek().location;
        field.name = name().text;
        // Only the colon shows that the first name was an alias: in n: notes, n moves to alias and
        // notes becomes the name.
        if (takePunctuator(u":")) {
            field.alias = field.name;
            field.name = name().text;
        }
        if (takePunctuator(u"(")) {
            do {
                const QString argument = name().text;
                expect(u":");
                field.arguments.append({argument, value(false)});
            } while (!takePunctuator(u")"));
        }
        // Only peeks, as selectionSet() expects the brace itself.
        if (peekPunctuator(u"{"))
            field.selections = selectionSet();
        return field;
    }

    // Selection sets, list and object values and list types each nest one level deeper;
    // a document nested deeper than kMaxNesting is refused before it can exhaust the stack.
    struct Nesting
    {
        // A scalar value or a plain type name takes a level as well while it is read: 32 nested
        // selection sets pass, but an argument in the innermost makes 33 and is refused. After a
        // throw here the destructor does not run and the depth stays raised, so the Parser must
        // not be used again.
        explicit Nesting(Parser &parser) : m_parser(parser)
        {
            if (++m_parser.m_depth > kMaxNesting)
                m_parser.fail(QStringLiteral("The document nests more than %1 levels deep").arg(kMaxNesting));
        }
        ~Nesting() { --m_parser.m_depth; }
        Parser &m_parser;
    };

    QList<Token> m_tokens;
    qsizetype m_next = 0;
    int m_depth = 0;
};

// Texts that differ only in blanks, commas and comments give the same result: { a(x:1), b }
// becomes { a ( x : 1 ) b }.
QString joinTokens(const QList<Token> &tokens)
{
    QStringList parts;
    for (const Token &token : tokens) {
        if (token.kind != Token::Kind::End)
            parts.append(token.source);
    }
    return parts.join(u' ');
}

} // namespace

namespace GraphqlDocument {

std::optional<GraphqlOperation> parse(const QString &text, QString *error)
{
    try {
        QList<Token> tokens = lex(text);
        // Must be joined before the tokens are moved into the Parser.
        const QString canonicalText = joinTokens(tokens);
        GraphqlOperation operation = Parser(std::move(tokens)).operation();
        operation.canonical = canonicalText;
        return operation;
    } catch (const SyntaxError &e) {
        // error may be null, and it is left untouched on success.
        if (error)
            *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

// Only lexes, so the text need not be a valid operation; one that does not lex gives an empty
// string.
QString canonical(const QString &text)
{
    try {
        return joinTokens(lex(text));
    } catch (const SyntaxError &) {
        return {};
    }
}

// Each member is read under its field name and stored under its response key, recursively.
// {"id":1} with the selections id and title becomes {"id":1,"title":null}.
QJsonValue project(const QJsonValue &value, const QList<GraphqlField> &selections)
{
    // A missing member arrives as undefined and leaves as null, so a selected field does not
    // vanish from the result. A value without selections is passed on whole.
    if (selections.isEmpty() || value.isNull() || value.isUndefined())
        return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    if (value.isArray()) {
        QJsonArray out;
        // The selections apply to each item, so the list keeps its length and order, null items
        // included.
        for (const QJsonValue &item : value.toArray())
            out.append(project(item, selections));
        return out;
    }
    const QJsonObject object = value.toObject();
    QJsonObject out;
    for (const GraphqlField &field : selections)
        out.insert(field.responseKey(), project(object.value(field.name), field.selections));
    return out;
}

} // namespace GraphqlDocument
