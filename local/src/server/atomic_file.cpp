#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace AtomicFile {

void write(const QString &path, const QByteArray &content, bool privateFile)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    file.setPermissions(privateFile ? owner : owner | QFile::ReadGroup | QFile::ReadOther);
    if (file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void ensurePrivateDirectory(const QString &path)
{
    if (QDir(path).exists())
        return;
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create the data directory " + path.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace AtomicFile
