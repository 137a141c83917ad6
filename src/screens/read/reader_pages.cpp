/*
 * Finds the folder that holds the reader pages by testing for their index.html files, and builds
 * the path of one page from it.
 */
#include "reader_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Where an installed Korvel keeps them, relative to its executable's folder (the build
// sets it from the install layout).
#ifndef KORVEL_INSTALLED_ASSETS
#define KORVEL_INSTALLED_ASSETS "../share/korvel/assets"
#endif

namespace ReaderPages {

QString assetsDirectory(const QString &applicationDir)
{
    const QDir dir(applicationDir);
    const QString beside = dir.filePath(QStringLiteral("assets"));
    // cleanPath folds the dots: /opt/bin with ../share/korvel/assets becomes
    // /opt/share/korvel/assets.
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral(KORVEL_INSTALLED_ASSETS)));
    // One of the two pages is enough for a folder to count.
    const auto hasPages = [](const QString &assets) {
        return QFileInfo::exists(assets + QStringLiteral("/epub-reader/index.html"))
            || QFileInfo::exists(assets + QStringLiteral("/pdf-reader/index.html"));
    };
    if (!hasPages(beside) && hasPages(installed))
        return installed;
    // Also reached when neither folder has pages, so the result is a path to test, not proof that
    // a page exists.
    return beside;
}

QString pagePath(Kind kind, const QString &assets)
{
    const QString page = kind == Kind::Book ? QStringLiteral("epub-reader") : QStringLiteral("pdf-reader");
    const QDir dir(assets.isEmpty() ? assetsDirectory(QCoreApplication::applicationDirPath()) : assets);
    return dir.filePath(page + QStringLiteral("/index.html"));
}

} // namespace ReaderPages
