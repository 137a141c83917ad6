#pragma once

#include <QByteArray>
#include <QString>

// Files in the data directory are replaced whole (write to a temporary, then rename), so a
// reader or a crash never sees half of one.
namespace AtomicFile {
// Throws std::runtime_error on failure. privateFile: owner read/write only (0600).
void write(const QString &path, const QByteArray &content, bool privateFile);
// Makes the directory (and parents) when missing and restricts it to its owner (0700).
// Throws when it exists but belongs to another user.
void ensurePrivateDirectory(const QString &path);
} // namespace AtomicFile
