#pragma once

#include <QString>

// The library bucket every file lives in: its name and region, and the service its requests
// are signed for. The deployment file gives where it is reached (its URL).
namespace LibraryBucket {
inline const QString name = QStringLiteral("korvel-library");
inline const QString region = QStringLiteral("eu-west-2");
inline const QString service = QStringLiteral("s3");
} // namespace LibraryBucket
