#pragma once

#include <QString>
#include <QUrl>

// Where the two reader pages are: the build puts them in "assets" beside the executable.
namespace ReaderPages {

enum class Kind { Book, Document };

// <directory of the executable>/assets/epub-reader/index.html (or pdf-reader).
QString pagePath(Kind kind);
QUrl pageUrl(Kind kind);

} // namespace ReaderPages
