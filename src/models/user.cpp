/*
 * Builds a User in one pass over name and value pairs, skipping names it does not know; when
 * "sub", "email" or "preferred_username" repeats, the last pair wins, even a null one.
 */
#include "user.h"

#include "json_read.h"

User User::fromAttributes(const QList<Attribute> &attributes)
{
    User user;
    for (const auto &[name, value] : attributes) {
        if (name == QLatin1String("email")) {
            user.email = value;
        } else if (name == QLatin1String("sub")) {
            user.id = value;
        } else if (name == QLatin1String("preferred_username")) {
            user.username = value;
        } else if (name == QLatin1String("custom:notion_auth") && value && !value->isEmpty()) {
            // An unlinked account keeps the attribute, empty.
            user.notionAuth = NotionAuth::fromJsonText(*value);
        } else if (name == QLatin1String("custom:storage_used_bytes") && value) {
            user.storageUsedBytes = JsonRead::parseInteger(*value, "User", name);
        } else if (value && name.toLower().contains(QLatin1String("verified"))
                   && value->toLower() == QLatin1String("true")) {
            // One matching attribute is enough and a later "false" does not undo it:
            // "email_verified" with "True" matches.
            user.confirmed = true;
        }
    }
    return user;
}
