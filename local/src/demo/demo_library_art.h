#pragma once

#include <QByteArray>
#include <QString>

// The demo library's pictures, drawn with QPainter (no fonts needed: lettering uses a small
// built-in pixel alphabet). All are PNG and come out the same on every run.
namespace DemoArt {

enum class CoverStyle
{
    Book,      // an open book under a rising sun
    Document,  // a stack of pages
    Audiobook, // sound waves
};

// 600 x 900. Lines of the title are separated by "\n"; letters outside A-Z print as blanks.
QByteArray cover(const QString &title, const QString &byline, CoverStyle style);

// 800 x 450: "library" (a shelf of covers) or "highlight" (a page with a marked passage).
QByteArray figure(const QString &name);

} // namespace DemoArt
