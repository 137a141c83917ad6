#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <utility>

// JSON text whose object members keep the order they were given in (QJsonObject sorts
// them). Used wherever a peer or a stored form fixes the member order.
class OrderedJson
{
public:
    using Member = std::pair<QString, OrderedJson>;

    OrderedJson(const QJsonValue &value = QJsonValue::Null) : m_kind(Kind::Plain), m_plain(value) {}
    OrderedJson(const QString &text) : OrderedJson(QJsonValue(text)) {}
    OrderedJson(const char *text) : OrderedJson(QJsonValue(QString::fromUtf8(text))) {}

    static OrderedJson object(QList<Member> members = {});
    static OrderedJson array(QList<OrderedJson> items = {});
    // A number always written with a fraction or exponent: 16 is written 16.0.
    static OrderedJson real(double value);

    OrderedJson &insert(const QString &key, OrderedJson value);
    OrderedJson &append(OrderedJson value);

    QByteArray toJson() const;

private:
    enum class Kind { Plain, Object, Array, Real };
    explicit OrderedJson(Kind kind) : m_kind(kind) {}
    void write(QByteArray &out) const;

    Kind m_kind;
    QJsonValue m_plain;
    double m_real = 0;
    QList<Member> m_members;
    QList<OrderedJson> m_items;
};
