#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "json_input.h"

// Which user attributes a client may write through SignUp and UpdateUserAttributes.
// Standard attributes and custom:* are writable; sub, the *_verified flags and
// custom:storage_used_bytes belong to the server (NotAuthorizedException); names outside
// the schema are refused (InvalidParameterException). Gives the changes as a map (later
// entries win; an empty value means "remove").
namespace AttributeRules {
QMap<QString, QString> clientWritable(const QList<JsonInput::Attribute> &attributes);
inline const QString kStorageUsedBytes = QStringLiteral("custom:storage_used_bytes");
} // namespace AttributeRules
