#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace PrivateFiles {

namespace {
// Sets the mode unless it is already exactly that (QFile also reports the owner's bits a
// second time as the current user's; those are left out of the comparison).
bool restrict(const QString &path, QFileDevice::Permissions wanted)
{
#if !defined(Q_OS_WIN)
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((QFile::permissions(path) & mode) == wanted)
        return true;
    return QFile::setPermissions(path, wanted);
#else
    Q_UNUSED(path);
    Q_UNUSED(wanted);
    return true;
#endif
}
} // namespace

bool makeFolder(const QString &path, bool restrictExisting)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    for (QString level = folder; !QFileInfo::exists(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString &level : std::as_const(missing)) {
        if (!QDir().mkdir(level, kFolder) && !QFileInfo(level).isDir())
            return false;
    }
    if (!QFileInfo(folder).isDir())
        return false;
    if (restrictExisting || !missing.isEmpty())
        return restrict(folder, kFolder);
    return true;
}

bool restrictFile(const QString &path)
{
    return restrict(path, kFile);
}

} // namespace PrivateFiles
