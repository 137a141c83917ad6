#pragma once

#include "core/ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The grant of Notion's OAuth token exchange, kept as the JSON text of one object in the
// user attribute "custom:notion_auth".
struct NotionAuth
{
    QString accessToken;
    QString botId;
    QString duplicatedTemplateId;
    QJsonObject owner;
    QString workspaceId;
    std::optional<QString> workspaceIcon;
    std::optional<QString> workspaceName;

    // Throws RecordError when a required member is missing, null or of another type.
    static NotionAuth fromJson(const QJsonObject &json);
    static NotionAuth fromJsonText(const QString &text);
    // Members in this order: access_token, bot_id, duplicated_template_id, owner,
    // workspace_id, workspace_icon, workspace_name (the last two may be null).
    OrderedJson toJson() const;
};
