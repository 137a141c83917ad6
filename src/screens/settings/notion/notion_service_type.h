#pragma once

#include "service/notion_service.h"

#include <QtQml/qqml.h>

// The Notion service as QML sees it: made by the settings screen's state, never by QML.
struct NotionServiceForeign
{
    Q_GADGET
    QML_FOREIGN(NotionService)
    QML_NAMED_ELEMENT(NotionService)
    QML_UNCREATABLE("The settings screen makes the NotionService")
};
