#pragma once

#include <QString>

// The bounds of what a reader page may send. A message outside them is refused whole
// (logged and ignored): nothing of it is cut to fit, so no shortened text or position is
// ever stored as a highlight or a bookmark.
namespace MessageBounds {

inline constexpr qsizetype kMessageLength = 32 * 1024 * 1024; // characters of one message
inline constexpr qsizetype kHighlightText = 10'000;
// A CFI, a CFI range, a document selection position, a contents entry's target.
inline constexpr qsizetype kPosition = 2'000;
inline constexpr qsizetype kTitle = 500; // chapter and contents entry titles
inline constexpr int kTocEntries = 10'000; // in the whole contents tree
inline constexpr int kTocDepth = 32;
// Page numbers are 1..kMaxPage; a book's page counts (0 while unknown) at most kMaxPage.
inline constexpr int kMaxPage = 100'000;
inline constexpr double kMaxScale = 10.0; // a document's scale is in (0, kMaxScale]
inline constexpr qsizetype kLoggedText = 1'000; // characters of page text in one log line

// Page text as it may go into the log: on one line, control and direction characters
// and the backslash written as escapes ("\n", "\u{202e}", "\\"), cut after kLoggedText
// characters with the number left out said.
inline QString forLog(const QString &pageText)
{
    const qsizetype shown = pageText.size() > kLoggedText
                                && QChar::isHighSurrogate(pageText.at(kLoggedText - 1).unicode())
                                ? kLoggedText - 1
                                : qMin(pageText.size(), kLoggedText);
    QString out;
    out.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t c = pageText.at(i).unicode();
        switch (c) {
        case u'\\': out += QStringLiteral("\\\\"); continue;
        case u'\n': out += QStringLiteral("\\n"); continue;
        case u'\r': out += QStringLiteral("\\r"); continue;
        case u'\t': out += QStringLiteral("\\t"); continue;
        default: break;
        }
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool separatorOrDirection = c == 0x2028 || c == 0x2029 || (c >= 0x200e && c <= 0x200f)
                                          || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (control || separatorOrDirection)
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        else
            out += QChar(c);
    }
    if (shown < pageText.size())
        out += QStringLiteral("… (%1 more characters)").arg(pageText.size() - shown);
    return out;
}

} // namespace MessageBounds
