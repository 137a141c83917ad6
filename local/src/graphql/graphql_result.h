#pragma once

#include "graphql_lexer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

// A value of an answer. Objects keep their members in the order the document asked for
// them, as GraphQL answers (QJsonObject would sort them).
struct GraphqlResult
{
    enum class Kind
    {
        Null,
        Leaf,
        List,
        Object
    };
    Kind kind = Kind::Null;
    QJsonValue leaf;
    QList<GraphqlResult> items;
    QList<std::pair<QString, GraphqlResult>> members;

    static GraphqlResult null() { return {}; }
    static GraphqlResult fromLeaf(QJsonValue value);

    void appendTo(QByteArray &out) const;
};

// One error of an answer, in AppSync's shape.
struct GraphqlAnswerError
{
    QString message;
    QString errorType;       // empty: none (validation and execution errors)
    QJsonValue path;         // null, or the response keys and list indices to the field
    QList<GraphqlLocation> locations;
    bool fieldError = false; // written with errorInfo and data, as resolvers' errors are
};

namespace GraphqlAnswer {

// JSON text of a leaf value (string, number, boolean or null).
QByteArray leafText(const QJsonValue &value);
// {"data": ..., "errors": [...]} (errors left out when there are none); data null when
// dataResult is null.
QByteArray body(const GraphqlResult *data, const QList<GraphqlAnswerError> &errors);

} // namespace GraphqlAnswer
