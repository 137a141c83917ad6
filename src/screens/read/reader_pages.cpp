#include "reader_pages.h"

#include <QCoreApplication>
#include <QDir>

namespace ReaderPages {

QString pagePath(Kind kind, const QString &assets)
{
    const QString page = kind == Kind::Book ? QStringLiteral("epub-reader") : QStringLiteral("pdf-reader");
    const QDir dir(assets.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/assets") : assets);
    return dir.filePath(page + QStringLiteral("/index.html"));
}

} // namespace ReaderPages
