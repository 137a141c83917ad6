#include "reader_pages.h"

#include <QCoreApplication>
#include <QDir>

namespace ReaderPages {

QString pagePath(Kind kind)
{
    const QString page = kind == Kind::Book ? QStringLiteral("epub-reader") : QStringLiteral("pdf-reader");
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("assets/%1/index.html").arg(page));
}

QUrl pageUrl(Kind kind)
{
    return QUrl::fromLocalFile(pagePath(kind));
}

} // namespace ReaderPages
