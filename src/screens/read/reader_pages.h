#pragma once

#include <QString>

// Where the two reader pages are: the build puts them in "assets" beside the executable,
// an installed Korvel in share/korvel/assets (or "assets" beside it on Windows).
namespace ReaderPages {

enum class Kind { Book, Document };

// The assets folder for an executable in applicationDir: "assets" beside it when the pages
// are there, else the installed folder when they are there, else "assets" beside it.
QString assetsDirectory(const QString &applicationDir);

// <assets>/epub-reader/index.html (or pdf-reader); assets is assetsDirectory() of the
// executable's folder unless another directory is given. The web view loads it
// through a ReaderSite, never by its file: URL.
QString pagePath(Kind kind, const QString &assets = {});

} // namespace ReaderPages
