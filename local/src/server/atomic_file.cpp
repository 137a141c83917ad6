/*
 * Replaces files whole and prepares a directory that only its owner can enter. Both functions
 * report failure by throwing std::runtime_error with the path in the text, so a normal return
 * means the work is done.
 */
#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

void write(const QString &path, const QByteArray &content, bool privateFile)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    // Set on the temporary file before any content goes in, so private content is at no moment
    // readable by others.
    file.setPermissions(privateFile ? owner : owner | QFile::ReadGroup | QFile::ReadOther);
    // A short write skips commit; the temporary is then discarded with file, and the old content
    // at path stays.
    if (file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void ensurePrivateDirectory(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!QDir(path).exists() && !QDir().mkpath(path))
        throw std::runtime_error("cannot create the directory " + path.toStdString());
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw std::runtime_error(path.toStdString() + " is not a directory");
    // Another user could replace the token-signing key in it and mint tokens for anyone.
    if (status.st_uid != ::geteuid())
        throw std::runtime_error(path.toStdString() + " belongs to another user (uid " +
                                 std::to_string(status.st_uid) + "); give korvel-local a directory of your own");
    // The mask includes the setuid, setgid and sticky bits, so a mode such as 02700 is also reset
    // to 0700.
    if ((status.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        throw std::runtime_error("cannot make " + path.toStdString() + " private to its owner");
}

} // namespace AtomicFile
