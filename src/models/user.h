#pragma once

#include "notion/notion_auth.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The signed-in user as the app sees it, built from the user's Cognito attributes.
struct User
{
    std::optional<QString> id;       // "sub"
    std::optional<QString> email;
    std::optional<QString> username; // "preferred_username"
    std::optional<QString> password; // filled only by the sign-in forms
    std::optional<NotionAuth> notionAuth;
    qint64 storageUsedBytes = 0;
    bool confirmed = false;
    bool authenticated = false;

    using Attribute = std::pair<QString, std::optional<QString>>;
    // In the order Cognito gives them. Throws RecordError for an unreadable
    // "custom:notion_auth" or a "custom:storage_used_bytes" that is not a decimal integer.
    static User fromAttributes(const QList<Attribute> &attributes);
};
