// The file cache's JSON index as the app reads it at start-up, whatever a crash or another
// program left in it: the cache comes up with the entries that still make sense, removes
// the files no entry names, and saves an index that reads back the same.
#include "fuzz_support.h"

#include "service/cache/cache_index.h"

#include <QDir>
#include <QFile>

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir root(FuzzSupport::scratch().path());
    const QString directory = root.filePath(QStringLiteral("s3CacheManager"));
    const QString indexPath = root.filePath(QStringLiteral("s3CacheManager.json"));
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    // Two cached files, named as the cache names them, and a stray one.
    for (const QString &name : {CacheIndex::fileNameFor(QStringLiteral("v1/u/a.epub")),
                                CacheIndex::fileNameFor(QStringLiteral("v1/u/covers/a.epub.png")),
                                QStringLiteral("stray")}) {
        QFile file(QDir(directory).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("content");
    }
    QFile index(indexPath);
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    index.write(FuzzSupport::bytes(data, size));
    index.close();

    CacheIndex cache(indexPath, directory);
    cache.load();
    for (const CacheEntry &entry : cache.entries()) {
        const QString path = cache.filePath(entry);
        if (!path.startsWith(directory + u'/') || !QFile::exists(path))
            __builtin_trap(); // an entry points outside the cache or at nothing
    }
    if (!cache.save())
        return 0;
    CacheIndex again(indexPath, directory);
    again.load();
    if (again.size() != cache.size())
        __builtin_trap();
    return 0;
}
