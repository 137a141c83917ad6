/*
 * Builds a JSON tree and writes it compactly with object members in insertion order, which
 * QJsonObject would not keep because it sorts its keys. The kind of a node selects the field that
 * holds its value, and write() recurses through the tree, adding to one shared buffer. Keys and
 * plain values pass through Qt's own writer, which does the escaping.
 */
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

OrderedJson OrderedJson::object(QList<Member> members)
{
    OrderedJson json(Kind::Object);
    json.m_members = std::move(members);
    return json;
}

OrderedJson OrderedJson::array(QList<OrderedJson> items)
{
    OrderedJson json(Kind::Array);
    json.m_items = std::move(items);
    return json;
}

OrderedJson OrderedJson::real(double value)
{
    OrderedJson json(Kind::Real);
    json.m_real = value;
    return json;
}

// Does not look for an existing key: the same key inserted twice is written twice. Returns this
// object so that calls can be chained.
OrderedJson &OrderedJson::insert(const QString &key, OrderedJson value)
{
    Q_ASSERT(m_kind == Kind::Object);
    m_members.append({key, std::move(value)});
    return *this;
}

OrderedJson &OrderedJson::append(OrderedJson value)
{
    Q_ASSERT(m_kind == Kind::Array);
    m_items.append(std::move(value));
    return *this;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

namespace {
QByteArray plainText(const QJsonValue &value)
{
    // QJsonDocument only writes arrays and objects; wrap and unwrap a scalar.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // The string "a" is wrapped as ["a"], 5 bytes, and mid(1, 3) takes back the 3 bytes between
    // the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

void OrderedJson::write(QByteArray &out) const
{
    switch (m_kind) {
    case Kind::Plain:
        out += plainText(m_plain);
        return;
    case Kind::Real: {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(m_real)) {
            out += "null";
            return;
        }
        QString text = QString::number(m_real, 'g', QLocale::FloatingPointShortest);
        // Keeps a whole number recognisable as a real: 3 is written as 3.0, while 0.5 and 1e+21
        // stay as they are.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        out += text.toLatin1();
        return;
    }
    case Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto &[key, value] : m_members) {
            if (!first)
                out += ',';
            first = false;
            out += plainText(QJsonValue(key));
            out += ':';
            value.write(out);
        }
        out += '}';
        return;
    }
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const OrderedJson &item : m_items) {
            if (!first)
                out += ',';
            first = false;
            item.write(out);
        }
        out += ']';
        return;
    }
    }
}
