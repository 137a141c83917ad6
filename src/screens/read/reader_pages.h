#pragma once

#include <QString>
#include <QUrl>

// Where the two reader pages are: the build puts them in "assets" beside the executable.
namespace ReaderPages {

enum class Kind { Book, Document };

// <assets>/epub-reader/index.html (or pdf-reader); assets is "assets" beside the
// executable unless another directory is given.
QString pagePath(Kind kind, const QString &assets = {});
QUrl pageUrl(Kind kind, const QString &assets = {});

} // namespace ReaderPages
