#pragma once

#include <QList>
#include <QString>

// The GraphQL documents the library API serves: the ones the Korvel app sends, as it sends
// them. A request is served when its document has the same tokens as one of these (layout,
// commas and comments do not matter).
namespace GraphqlDocuments {

struct Served
{
    QString operationName;
    QString text;
};

const QList<Served> &served();

} // namespace GraphqlDocuments
