#pragma once

#include <QString>

// Where the two reader pages are: the build puts them in "assets" beside the executable.
namespace ReaderPages {

enum class Kind { Book, Document };

// <assets>/epub-reader/index.html (or pdf-reader); assets is "assets" beside the
// executable unless another directory is given. The web view loads it through a
// ReaderSite, never by its file: URL.
QString pagePath(Kind kind, const QString &assets = {});

} // namespace ReaderPages
