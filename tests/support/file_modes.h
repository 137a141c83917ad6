#pragma once

#include <QFile>
#include <QString>

// The permission bits of a file or folder as chmod writes them (0700, 0644, ...); -1 when
// it does not exist.
inline int fileMode(const QString &path)
{
    if (!QFile::exists(path))
        return -1;
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    const std::pair<QFileDevice::Permission, int> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 0040}, {QFileDevice::WriteGroup, 0020}, {QFileDevice::ExeGroup, 0010},
        {QFileDevice::ReadOther, 0004}, {QFileDevice::WriteOther, 0002}, {QFileDevice::ExeOther, 0001}};
    int mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (permissions & permission)
            mode |= bit;
    }
    return mode;
}
