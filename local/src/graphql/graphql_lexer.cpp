/*
 * Cuts GraphQL text into tokens and offers a cursor for parsers to read them. Lexer runs through
 * the text once, keeping its position and the start of the current line in step so that each token
 * knows its line and column. GraphqlTokens does this whole pass in its constructor, so a lexical
 * error anywhere is thrown before parsing begins. After that only the cursor moves, one token at a
 * time, and it stops for good at the End token that closes the list.
 */
#include "graphql_lexer.h"

#include <optional>

namespace {

// ASCII only: a letter such as é outside a string or comment is an unexpected character.
bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || isDigit(c);
}

// An empty line counts as blank too.
bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// The value of a block string: common indentation and blank first and last lines removed.
QString blockStringValue(const QString &raw)
{
    QStringList lines;
    QString line;
    // Splits at \n, \r and \r\n alike; the lines are joined with \n again at the end, so the value
    // does not depend on the line ends of the source.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < raw.size() && raw.at(i + 1) == u'\n')
                ++i;
            lines.append(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.append(line);
    std::optional<qsizetype> common;
    // The first line is left out, because its text follows the opening quotes directly and its
    // indentation says nothing. Lines of blanks only are passed over as well, or a short one would
    // lower the common indentation.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        qsizetype indent = 0;
        while (indent < lines[i].size() && (lines[i][indent] == u' ' || lines[i][indent] == u'\t'))
            ++indent;
        if (indent < lines[i].size() && (!common || indent < *common))
            common = indent;
    }
    // With the lines "", "    a", "      b" and "  ", the common indentation is 4 and they become
    // "", "a", "  b" and "". A blank line shorter than the indentation is simply emptied. Trimming
    // the ends then leaves "a\n  b".
    if (common) {
        for (qsizetype i = 1; i < lines.size(); ++i)
            lines[i].remove(0, *common);
    }
    // Must follow the indentation pass: dropping a blank opening line earlier would move the first
    // line of text to index 0, which that pass skips.
    while (!lines.isEmpty() && isBlank(lines.first()))
        lines.removeFirst();
    while (!lines.isEmpty() && isBlank(lines.last()))
        lines.removeLast();
    return lines.join(u'\n');
}

class Lexer
{
public:
    explicit Lexer(const QString &text) : m_text(text) {}

    QList<GraphqlToken> tokens()
    {
        QList<GraphqlToken> out;
        // The comma operator skips blanks and comments before each bounds test, so token() is not
        // called at the end of the text when only ignored characters remain.
        while (skipIgnored(), m_i < m_text.size())
            out.append(token());
        // The End token makes the list non-empty even for empty text, which peek() relies on.
        GraphqlToken end;
        end.location = here();
        out.append(end);
        return out;
    }

private:
    // Columns start at 1 and count UTF-16 units, so a character outside the basic plane takes two.
    GraphqlLocation here() const { return {m_line, int(m_i - m_lineStart) + 1}; }
    [[noreturn]] void fail(const QString &message, GraphqlLocation at) const { throw GraphqlSyntaxError(message, at); }
    // Gives a null character past the end, so the look-ahead tests need no bounds checks of their
    // own.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text.at(i) : QChar(); }

    // `next` is the index of the first character of the new line; here() derives columns from it.
    void newLine(qsizetype next)
    {
        ++m_line;
        m_lineStart = next;
    }

    void skipIgnored()
    {
        while (m_i < m_text.size()) {
            const QChar c = m_text.at(m_i);
            if (c == u'\n' || c == u'\r') {
                // \r\n is one line end, so it is taken whole; otherwise the line would be counted
                // twice.
                m_i += (c == u'\r' && at(m_i + 1) == u'\n') ? 2 : 1;
                newLine(m_i);
            } else if (c == u' ' || c == u'\t' || c == u',' || c == QChar(0xfeff)) {
                ++m_i;
            } else if (c == u'#') {
                // Stops before the line end, leaving it to the next turn of the loop, which counts
                // the line.
                while (m_i < m_text.size() && m_text.at(m_i) != u'\n' && m_text.at(m_i) != u'\r')
                    ++m_i;
            } else {
                return;
            }
        }
    }

    // Expects the position to be on a character that is not ignored.
    GraphqlToken token()
    {
        GraphqlToken token;
        token.location = here();
        const qsizetype start = m_i;
        const QChar c = m_text.at(m_i);
        if (QStringView(u"!$&():=@[]{}|").contains(c)) {
            token.kind = GraphqlToken::Kind::Punctuator;
            ++m_i;
        } else if (c == u'.') {
            if (at(m_i + 1) != u'.' || at(m_i + 2) != u'.')
                fail(QStringLiteral("Unexpected character \".\""), token.location);
            token.kind = GraphqlToken::Kind::Punctuator;
            m_i += 3;
        } else if (isNameStart(c)) {
            token.kind = GraphqlToken::Kind::Name;
            while (m_i < m_text.size() && isNameChar(m_text.at(m_i)))
                ++m_i;
        } else if (c == u'-' || isDigit(c)) {
            token.kind = number(token.location);
        } else if (c == u'"') {
            // An empty string "" also starts with two quotes; only a third one makes it a block
            // string.
            if (at(m_i + 1) == u'"' && at(m_i + 2) == u'"') {
                token.kind = GraphqlToken::Kind::BlockString;
                token.text = blockString(token.location);
            } else {
                token.kind = GraphqlToken::Kind::String;
                token.text = string(token.location);
            }
            // Strings return early because their text is the decoded value, while the other tokens
            // are cut from the source as written.
            return token;
        } else {
            fail(QStringLiteral("Unexpected character \"%1\"").arg(c), token.location);
        }
        token.text = m_text.mid(start, m_i - start);
        return token;
    }

    // Moves past the number and tells Int from Float: 12 is Int, while 1.5 and 2e3 are Float. The
    // value is not computed or checked for range here.
    GraphqlToken::Kind number(GraphqlLocation location)
    {
        if (m_text.at(m_i) == u'-')
            ++m_i;
        const qsizetype digits = m_i;
        while (m_i < m_text.size() && isDigit(m_text.at(m_i)))
            ++m_i;
        // Rejects a lone minus sign and leading zeros: 0 and -0 pass, 007 does not.
        if (m_i == digits || (m_text.at(digits) == u'0' && m_i - digits > 1))
            fail(QStringLiteral("Invalid number"), location);
        auto kind = GraphqlToken::Kind::Int;
        if (at(m_i) == u'.') {
            kind = GraphqlToken::Kind::Float;
            const qsizetype fraction = ++m_i;
            while (m_i < m_text.size() && isDigit(m_text.at(m_i)))
                ++m_i;
            if (m_i == fraction)
                fail(QStringLiteral("Invalid number, expected digit"), location);
        }
        if (at(m_i) == u'e' || at(m_i) == u'E') {
            kind = GraphqlToken::Kind::Float;
            ++m_i;
            if (at(m_i) == u'+' || at(m_i) == u'-')
                ++m_i;
            const qsizetype exponent = m_i;
            while (m_i < m_text.size() && isDigit(m_text.at(m_i)))
                ++m_i;
            if (m_i == exponent)
                fail(QStringLiteral("Invalid number, expected digit"), location);
        }
        // Without this check 12ab would split into the number 12 and the name ab.
        if (at(m_i) == u'.' || isNameStart(at(m_i)))
            fail(QStringLiteral("Invalid number"), location);
        return kind;
    }

    QString string(GraphqlLocation location)
    {
        QString value;
        ++m_i;
        for (;;) {
            // Tested before every character, so an ordinary string cannot run over a line end;
            // only block strings may.
            if (m_i >= m_text.size() || m_text.at(m_i) == u'\n' || m_text.at(m_i) == u'\r')
                fail(QStringLiteral("Unterminated string"), location);
            const QChar c = m_text.at(m_i++);
            if (c == u'"')
                return value;
            if (c < QChar(0x20) && c != u'\t')
                fail(QStringLiteral("Invalid character within String"), location);
            if (c != u'\\') {
                value += c;
                continue;
            }
            const QChar e = at(m_i++);
            // The two literals run in parallel: the index of the letter after the backslash picks
            // its character. For \n the index is 5, which is the line feed in the second one.
            const qsizetype simple = QStringView(u"\"\\/bfnrt").indexOf(e);
            if (simple >= 0 && !e.isNull()) {
                value += QStringView(u"\"\\/\b\f\n\r\t").at(simple);
            } else if (e == u'u' && m_i + 4 <= m_text.size()) {
                ushort code = 0;
                for (qsizetype k = m_i; k < m_i + 4; ++k) {
                    const int digit = QStringView(u"0123456789abcdef").indexOf(m_text.at(k).toLower());
                    if (digit < 0)
                        fail(QStringLiteral("Invalid Unicode escape sequence"), location);
                    code = ushort(code * 16 + digit);
                }
                value += QChar(code);
                m_i += 4;
            } else {
                fail(QStringLiteral("Invalid character escape sequence"), location);
            }
        }
    }

    QString blockString(GraphqlLocation location)
    {
        m_i += 3;
        QString raw;
        for (;;) {
            if (m_i >= m_text.size())
                fail(QStringLiteral("Unterminated string"), location);
            const QChar c = m_text.at(m_i);
            if (c == u'"' && at(m_i + 1) == u'"' && at(m_i + 2) == u'"') {
                m_i += 3;
                return blockStringValue(raw);
            }
            // \""" is the only escape in a block string; other backslashes stay in the value as
            // they are.
            if (c == u'\\' && at(m_i + 1) == u'"' && at(m_i + 2) == u'"' && at(m_i + 3) == u'"') {
                raw += QStringLiteral("\"\"\"");
                m_i += 4;
                continue;
            }
            raw += c;
            ++m_i;
            // Lines inside the string must be counted for later tokens to be located correctly.
            // For \r\n only the \n counts, and m_i is already past it.
            if (c == u'\n' || (c == u'\r' && at(m_i) != u'\n'))
                newLine(m_i);
        }
    }

    // Not a copy: the text must outlive the Lexer, which is therefore used only as a temporary.
    const QString &m_text;
    qsizetype m_i = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

} // namespace

GraphqlTokens::GraphqlTokens(const QString &text) : m_tokens(Lexer(text).tokens()) {}

// Returns the token just passed and stays put on End, so peek() remains valid however often this
// is called. The reference points into m_tokens, which does not change after construction.
const GraphqlToken &GraphqlTokens::advance()
{
    const GraphqlToken &token = m_tokens.at(m_next);
    if (token.kind != GraphqlToken::Kind::End)
        ++m_next;
    return token;
}

// The kind is compared as well, since a string whose value is "{" has the same text as the
// punctuator.
bool GraphqlTokens::peekPunctuator(QStringView p) const
{
    return peek().kind == GraphqlToken::Kind::Punctuator && peek().text == p;
}

bool GraphqlTokens::takePunctuator(QStringView p)
{
    if (!peekPunctuator(p))
        return false;
    advance();
    return true;
}

void GraphqlTokens::expectPunctuator(QStringView p)
{
    if (!takePunctuator(p))
        fail(QStringLiteral("Expected \"%1\", found %2").arg(p, peek().kind == GraphqlToken::Kind::End
                                                                     ? QStringLiteral("<EOF>")
                                                                     : u'"' + peek().text + u'"'));
}

// Keywords are ordinary names to the lexer; parsers recognise them here by their text.
bool GraphqlTokens::peekName(QStringView name) const
{
    return peek().kind == GraphqlToken::Kind::Name && peek().text == name;
}

const GraphqlToken &GraphqlTokens::expectName()
{
    if (peek().kind != GraphqlToken::Kind::Name)
        fail(QStringLiteral("Expected Name, found %1")
                 .arg(peek().kind == GraphqlToken::Kind::End ? QStringLiteral("<EOF>") : u'"' + peek().text + u'"'));
    return advance();
}

// Reports at the next unread token, so call it before advancing past the offending one.
void GraphqlTokens::fail(const QString &message) const
{
    throw GraphqlSyntaxError(message, peek().location);
}
