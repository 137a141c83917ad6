#include "graphql_input.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct InputField
{
    QString name;
    QString type;
};

const QMap<QString, QList<InputField>> &inputObjects()
{
    static const QMap<QString, QList<InputField>> types{
        {QStringLiteral("CreateHighlightInput"),
         {{QStringLiteral("fileName"), QStringLiteral("String!")},
          {QStringLiteral("author"), QStringLiteral("String!")},
          {QStringLiteral("title"), QStringLiteral("String!")},
          {QStringLiteral("position"), QStringLiteral("String!")},
          {QStringLiteral("type"), QStringLiteral("HighlightType!")},
          {QStringLiteral("text"), QStringLiteral("String!")}}},
        {QStringLiteral("DeleteHighlightInput"), {{QStringLiteral("highlightId"), QStringLiteral("ID!")}}},
        {QStringLiteral("CreateBookmarkInput"),
         {{QStringLiteral("fileName"), QStringLiteral("String!")},
          {QStringLiteral("position"), QStringLiteral("String!")},
          {QStringLiteral("type"), QStringLiteral("BookmarkType!")}}},
        {QStringLiteral("CreateBookInput"),
         {{QStringLiteral("fileName"), QStringLiteral("String!")},
          {QStringLiteral("location"), QStringLiteral("S3ObjectInput!")}}},
        {QStringLiteral("S3ObjectInput"),
         {{QStringLiteral("bucket"), QStringLiteral("String!")},
          {QStringLiteral("key"), QStringLiteral("String!")},
          {QStringLiteral("region"), QStringLiteral("String!")}}},
    };
    return types;
}

const QMap<QString, QStringList> &enums()
{
    static const QMap<QString, QStringList> members{
        {QStringLiteral("BookType"), {QStringLiteral("EPUB"), QStringLiteral("MP3"), QStringLiteral("MP4"),
                                      QStringLiteral("PDF")}},
        {QStringLiteral("BookmarkType"),
         {QStringLiteral("CFI"), QStringLiteral("DURATION_MILLIS"), QStringLiteral("PAGE_NUMBER")}},
        {QStringLiteral("HighlightType"),
         {QStringLiteral("CFI"), QStringLiteral("DURATION_MILLIS"), QStringLiteral("SELECTION_COORDS")}},
    };
    return members;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("Boolean");
    case QJsonValue::Double:
        return QStringLiteral("Number");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Object");
    default:
        return QStringLiteral("Null");
    }
}

class Coercer
{
public:
    Coercer(QString variable, GraphqlLocation location) : m_variable(std::move(variable)), m_location(location) {}

    QJsonValue coerce(const QString &type, const QJsonValue &value, const QString &path)
    {
        const bool nonNull = type.endsWith(u'!');
        const QString base = nonNull ? type.chopped(1) : type;
        if (value.isNull() || value.isUndefined()) {
            if (nonNull)
                fail(path, QStringLiteral("has coerced Null value for NonNull type '%1'").arg(type));
            return QJsonValue::Null;
        }
        if (base.startsWith(u'[')) {
            const QString itemType = base.mid(1, base.size() - 2);
            QJsonArray out;
            const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray{value};
            for (qsizetype i = 0; i < items.size(); ++i)
                out.append(coerce(itemType, items.at(i), path + QStringLiteral("[%1]").arg(i)));
            return out;
        }
        if (base == QLatin1String("String") || base == QLatin1String("ID")) {
            if (value.isString())
                return value;
            if (base == QLatin1String("ID") && value.isDouble() && isInteger(value.toDouble()))
                return QString::number(qint64(value.toDouble()));
            mismatch(path, base, value);
        }
        if (base == QLatin1String("Int")) {
            const double number = value.toDouble();
            if (!value.isDouble() || !isInteger(number) || number < std::numeric_limits<qint32>::min() ||
                number > std::numeric_limits<qint32>::max())
                mismatch(path, base, value);
            return value;
        }
        if (enums().contains(base)) {
            if (!value.isString() || !enums().value(base).contains(value.toString()))
                fail(path, QStringLiteral("has an invalid value: Invalid input for enum '%1'. No value found for name "
                                          "'%2'")
                               .arg(base, value.isString() ? value.toString() : jsonTypeName(value)));
            return value;
        }
        if (inputObjects().contains(base)) {
            if (!value.isObject())
                mismatch(path, base, value);
            return coerceObject(base, value.toObject(), path);
        }
        fail(path, QStringLiteral("has an unknown type '%1'").arg(base));
    }

private:
    static bool isInteger(double number) { return std::isfinite(number) && std::floor(number) == number; }

    QJsonObject coerceObject(const QString &typeName, const QJsonObject &given, const QString &path)
    {
        const QList<InputField> &fields = inputObjects().value(typeName);
        for (auto it = given.begin(); it != given.end(); ++it) {
            const bool known = std::any_of(fields.begin(), fields.end(),
                                           [&](const InputField &f) { return f.name == it.key(); });
            if (!known)
                fail(path, QStringLiteral("has an invalid value: Field '%1' is not defined by type '%2'")
                               .arg(it.key(), typeName));
        }
        QJsonObject out;
        for (const InputField &field : fields) {
            const QJsonValue value = coerce(field.type, given.value(field.name), path + u'.' + field.name);
            if (given.contains(field.name) || !value.isNull())
                out.insert(field.name, value);
        }
        return out;
    }

    [[noreturn]] void mismatch(const QString &path, const QString &type, const QJsonValue &value)
    {
        fail(path, QStringLiteral("has an invalid value: Expected type '%1' but was '%2'").arg(type, jsonTypeName(value)));
    }

    [[noreturn]] void fail(const QString &path, const QString &problem)
    {
        const QString where = path == m_variable ? QString() : QStringLiteral(" at '%1'").arg(path);
        throw GraphqlInputError(QStringLiteral("Variable '%1'%2 %3.").arg(m_variable, where, problem), m_location);
    }

    QString m_variable;
    GraphqlLocation m_location;
};

QJsonValue literalToJson(const GraphqlValue &value)
{
    switch (value.kind) {
    case GraphqlValue::Kind::Int:
    case GraphqlValue::Kind::Float:
        return value.text.toDouble();
    case GraphqlValue::Kind::String:
    case GraphqlValue::Kind::Enum:
        return value.text;
    case GraphqlValue::Kind::Boolean:
        return value.text == QLatin1String("true");
    case GraphqlValue::Kind::List: {
        QJsonArray out;
        for (const GraphqlValue &item : value.items)
            out.append(literalToJson(item));
        return out;
    }
    case GraphqlValue::Kind::Object: {
        QJsonObject out;
        for (const auto &[name, field] : value.fields)
            out.insert(name, literalToJson(field));
        return out;
    }
    default:
        return QJsonValue::Null;
    }
}

} // namespace

namespace GraphqlInput {

QJsonObject coerceVariables(const QList<GraphqlVariable> &definitions, const QJsonObject &given)
{
    QJsonObject out;
    for (const GraphqlVariable &definition : definitions) {
        Coercer coercer(definition.name, definition.location);
        QJsonValue value = given.value(definition.name);
        if (!given.contains(definition.name) && definition.defaultValue)
            value = literalToJson(*definition.defaultValue);
        out.insert(definition.name, coercer.coerce(definition.type, value, definition.name));
    }
    return out;
}

QJsonValue argumentValue(const GraphqlValue &value, const QJsonObject &variables)
{
    if (value.kind == GraphqlValue::Kind::Variable)
        return variables.value(value.text).isUndefined() ? QJsonValue(QJsonValue::Null) : variables.value(value.text);
    return literalToJson(value);
}

QStringList enumMembers(const QString &enumName)
{
    return enums().value(enumName);
}

} // namespace GraphqlInput
