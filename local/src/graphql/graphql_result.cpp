/*
 * Turns a result tree and its errors into the compact JSON text of an answer. body() writes the
 * data first, through appendTo(), which recurses into lists and objects, and then the errors when
 * there are any. The text is appended piece by piece to one byte array, so object members come out
 * in the order they were stored. Member names, messages and leaves go through leafText(), which
 * leaves the quoting and escaping to QJsonDocument.
 */
#include "graphql_result.h"

#include <QJsonDocument>

namespace {

QByteArray locationsText(const QList<GraphqlLocation> &locations)
{
    if (locations.isEmpty())
        return "null";
    QByteArray out = "[";
    for (const GraphqlLocation &at : locations) {
        // A size above 1 means that something already follows the opening bracket, so a comma is
        // due.
        if (out.size() > 1)
            out += ',';
        out += "{\"line\":" + QByteArray::number(at.line) + ",\"column\":" + QByteArray::number(at.column) +
               ",\"sourceName\":null}";
    }
    return out + ']';
}

QByteArray errorText(const GraphqlAnswerError &error)
{
    const QByteArray message = GraphqlAnswer::leafText(error.message);
    const QByteArray path = error.path.isArray()
                                ? QJsonDocument(error.path.toArray()).toJson(QJsonDocument::Compact)
                                : QByteArray("null");
    // A plain error carries three keys only: an errorType set on it is not written.
    if (!error.fieldError)
        return "{\"path\":" + path + ",\"locations\":" + locationsText(error.locations) + ",\"message\":" + message + '}';
    QByteArray out = "{\"message\":" + message;
    if (!error.errorType.isEmpty())
        out += ",\"errorType\":" + GraphqlAnswer::leafText(error.errorType);
    return out + ",\"errorInfo\":null,\"data\":null,\"path\":" + path + ",\"locations\":" +
           locationsText(error.locations) + '}';
}

} // namespace

GraphqlResult GraphqlResult::fromLeaf(QJsonValue value)
{
    GraphqlResult result;
    // An undefined value, such as a key missing from a QJsonObject, becomes an explicit null.
    result.kind = value.isNull() || value.isUndefined() ? Kind::Null : Kind::Leaf;
    result.leaf = std::move(value);
    return result;
}

void GraphqlResult::appendTo(QByteArray &out) const
{
    switch (kind) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Leaf:
        out += GraphqlAnswer::leafText(leaf);
        return;
    case Kind::List:
        out += '[';
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ',';
            items.at(i).appendTo(out);
        }
        out += ']';
        return;
    case Kind::Object:
        out += '{';
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (i > 0)
                out += ',';
            // A name needs the same quoting and escaping as a string value, so it is written as a
            // leaf.
            out += GraphqlAnswer::leafText(members.at(i).first) + ':';
            members.at(i).second.appendTo(out);
        }
        out += '}';
        return;
    }
}

namespace GraphqlAnswer {

QByteArray leafText(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return "null";
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the brackets are cut off again: true becomes "[true]", and the 4 bytes after the
    // first are kept.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray body(const GraphqlResult *data, const QList<GraphqlAnswerError> &errors)
{
    // A null pointer and a result of kind Null both give "data":null.
    QByteArray out = "{\"data\":";
    if (data)
        data->appendTo(out);
    else
        out += "null";
    if (!errors.isEmpty()) {
        out += ",\"errors\":[";
        for (qsizetype i = 0; i < errors.size(); ++i) {
            if (i > 0)
                out += ',';
            out += errorText(errors.at(i));
        }
        out += ']';
    }
    return out + '}';
}

} // namespace GraphqlAnswer
