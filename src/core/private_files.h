#pragma once

#include <QFileDevice>
#include <QString>

// Where the user's own data lives on disk (cached books, transcripts and covers, the
// settings, a feedback screenshot) nobody else on the machine may read it: folders are
// owner-only (0700) and files owner read/write (0600). On Windows the profile's access
// rules already keep other users out and nothing is changed.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions kFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Makes the folder with every missing parent owner-only. An existing folder is left as it
// is unless `restrictExisting` (for a folder that is the app's own); false when the folder
// is missing afterwards or could not be restricted.
bool makeFolder(const QString &path, bool restrictExisting);
// Restricts an existing file to its owner; false when that failed.
bool restrictFile(const QString &path);

} // namespace PrivateFiles
