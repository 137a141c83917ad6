/*
 * Reads the Notion grant from a JSON object or from its text, and writes it back as ordered JSON.
 * fromJsonText only parses and then relies on fromJson for the member checks, so both ways in
 * throw the same RecordError.
 */
#include "notion_auth.h"

#include "models/json_read.h"

#include <QJsonDocument>

using namespace JsonRead;

NotionAuth NotionAuth::fromJson(const QJsonObject &json)
{
    NotionAuth auth;
    auth.accessToken = requiredString(json, "NotionAuth", QStringLiteral("access_token"));
    auth.botId = requiredString(json, "NotionAuth", QStringLiteral("bot_id"));
    auth.duplicatedTemplateId = requiredString(json, "NotionAuth", QStringLiteral("duplicated_template_id"));
    // Only its being an object is checked; the contents are kept whole and written back by toJson.
    auth.owner = requiredObject(json, "NotionAuth", QStringLiteral("owner"));
    auth.workspaceId = requiredString(json, "NotionAuth", QStringLiteral("workspace_id"));
    auth.workspaceIcon = optionalString(json, "NotionAuth", QStringLiteral("workspace_icon"));
    auth.workspaceName = optionalString(json, "NotionAuth", QStringLiteral("workspace_name"));
    return auth;
}

NotionAuth NotionAuth::fromJsonText(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Malformed text and valid JSON of another kind, such as an array, both end here. The error
    // names the user attribute because no single member is at fault.
    if (!doc.isObject())
        fail("NotionAuth", QStringLiteral("custom:notion_auth"), QStringLiteral("is not a JSON object"));
    return fromJson(doc.object());
}

OrderedJson NotionAuth::toJson() const
{
    // Absent values become null, so both workspace members are present in the output.
    const auto orNull = [](const std::optional<QString> &value) {
        return value ? OrderedJson(*value) : OrderedJson(QJsonValue::Null);
    };
    return OrderedJson::object({{QStringLiteral("access_token"), accessToken},
                                {QStringLiteral("bot_id"), botId},
                                {QStringLiteral("duplicated_template_id"), duplicatedTemplateId},
                                {QStringLiteral("owner"), OrderedJson(QJsonValue(owner))},
                                {QStringLiteral("workspace_id"), workspaceId},
                                {QStringLiteral("workspace_icon"), orNull(workspaceIcon)},
                                {QStringLiteral("workspace_name"), orNull(workspaceName)}});
}
