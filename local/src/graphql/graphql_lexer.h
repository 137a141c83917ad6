#pragma once

#include <QList>
#include <QString>

#include <stdexcept>

struct GraphqlLocation
{
    int line = 0; // 0: no location
    int column = 0;
};

// A document that does not follow GraphQL's grammar, or nests deeper than allowed.
class GraphqlSyntaxError : public std::runtime_error
{
public:
    GraphqlSyntaxError(const QString &message, GraphqlLocation location, bool tooDeep = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_location(location), m_tooDeep(tooDeep)
    {
    }
    const QString &message() const { return m_message; }
    GraphqlLocation location() const { return m_location; }
    bool tooDeep() const { return m_tooDeep; }

private:
    QString m_message;
    GraphqlLocation m_location;
    bool m_tooDeep;
};

struct GraphqlToken
{
    enum class Kind
    {
        Punctuator, // ! $ & ( ) ... : = @ [ ] { | }
        Name,
        Int,
        Float,
        String,      // "..." and """...""": text holds the value
        BlockString, // """...""": text holds the value (common indentation removed)
        End
    };
    Kind kind = Kind::End;
    QString text; // the value of strings; otherwise the token as written
    GraphqlLocation location;
};

// The tokens of a GraphQL document (executable or type system) and a cursor over them for
// the parsers. Comments, commas, blanks and line ends are dropped.
class GraphqlTokens
{
public:
    // Throws GraphqlSyntaxError.
    explicit GraphqlTokens(const QString &text);

    const GraphqlToken &peek() const { return m_tokens.at(m_next); }
    const GraphqlToken &advance();
    bool peekPunctuator(QStringView p) const;
    bool takePunctuator(QStringView p);
    void expectPunctuator(QStringView p);
    bool peekName(QStringView name) const;
    const GraphqlToken &expectName();
    [[noreturn]] void fail(const QString &message) const;

private:
    QList<GraphqlToken> m_tokens;
    qsizetype m_next = 0;
};
