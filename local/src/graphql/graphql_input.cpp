/*
 * Turns request variables and values written in the document into JSON that fits the schema's
 * types. coerceVariables runs first, and its result is what coerceArguments expects, because a
 * variable's value is inserted there without another type check. Variables go through
 * VariableCoercer, which throws with the path of the bad value; literals go through literalValue,
 * which returns nullopt and leaves the message to its caller. Throughout, undefined means not
 * given and is kept apart from an explicit null, since only the former lets a default apply.
 */
#include "graphql_input.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

using TypeKind = GraphqlTypeDefinition::Kind;

// Used for error messages; null and undefined both end in the default branch as "Null".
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

bool isWhole(double number)
{
    // The finite test is needed because floor of infinity equals infinity and would pass as whole.
    return std::isfinite(number) && std::floor(number) == number;
}

// Both ends are included: 2147483647 fits and 2147483648 does not. A double holds these limits
// exactly, so the comparison does not round.
bool fitsInt32(double number)
{
    return isWhole(number) && number >= std::numeric_limits<qint32>::min() &&
           number <= std::numeric_limits<qint32>::max();
}

// A request variable (JSON) coerced to its declared type; messages name the variable and
// the path inside it.
class VariableCoercer
{
public:
    VariableCoercer(const GraphqlSchema &schema, const GraphqlVariableDefinition &definition)
        : m_schema(schema), m_variable(definition.name), m_location(definition.location)
    {
    }

    // Calls itself for list items and, through coerceObject, for input fields, extending the path
    // each time. Either returns a value that fits the type or throws.
    QJsonValue coerce(const QString &type, const QJsonValue &value, const QString &path)
    {
        // Handled before the list branch, so null for "[Int]" stays null and is not wrapped into a
        // list holding null.
        if (value.isNull() || value.isUndefined()) {
            if (GraphqlSchema::isNonNull(type))
                fail(path, QStringLiteral("has coerced Null value for NonNull type '%1'").arg(type));
            return QJsonValue::Null;
        }
        const QString base = GraphqlSchema::nullable(type);
        if (GraphqlSchema::isList(base)) {
            const QString item = GraphqlSchema::itemType(base);
            QJsonArray out;
            // A lone value counts as a list of one: 5 for "[Int]" gives [5], and for "[[Int]]" the
            // recursion wraps it twice, giving [[5]].
            const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray{value};
            for (qsizetype i = 0; i < items.size(); ++i)
                out.append(coerce(item, items.at(i), path + QStringLiteral("[%1]").arg(i)));
            return out;
        }
        const GraphqlTypeDefinition *definition = m_schema.type(base);
        // fail does not return, so the definition can be used below without another check.
        if (!definition)
            fail(path, QStringLiteral("has an unknown type '%1'").arg(base));
        if (definition->kind == TypeKind::Enum) {
            if (!value.isString() || !definition->hasEnumValue(value.toString()))
                fail(path, QStringLiteral("has an invalid value: Invalid input for enum '%1'. No value found for name '%2'")
                               .arg(base, value.isString() ? value.toString() : jsonTypeName(value)));
            return value;
        }
        if (definition->kind == TypeKind::InputObject) {
            if (!value.isObject())
                mismatch(path, base, value);
            return coerceObject(*definition, value.toObject(), path);
        }
        return coerceScalar(base, value, path);
    }

private:
    // Kinds are not converted into each other, so the text "5" is refused for Int; a whole number
    // given for ID is the exception.
    QJsonValue coerceScalar(const QString &name, const QJsonValue &value, const QString &path)
    {
        if (name == QLatin1String("Int")) {
            if (!value.isDouble() || !fitsInt32(value.toDouble()))
                mismatch(path, name, value);
            return value;
        }
        if (name == QLatin1String("Float")) {
            if (!value.isDouble() || !std::isfinite(value.toDouble()))
                mismatch(path, name, value);
            return value;
        }
        if (name == QLatin1String("Boolean")) {
            if (!value.isBool())
                mismatch(path, name, value);
            return value;
        }
        // Below 2 to the power 53 a double holds every whole number exactly, so 7 becomes "7"
        // without loss. Larger or fractional numbers fall through and are refused as not being
        // text.
        if (name == QLatin1String("ID") && value.isDouble() && isWhole(value.toDouble()) &&
            std::fabs(value.toDouble()) < 9007199254740992.0)
            return QString::number(qint64(value.toDouble()));
        if (!value.isString()) // String, ID and the custom scalars (AWSDateTime) are text
            mismatch(path, name, value);
        return value;
    }

    QJsonObject coerceObject(const GraphqlTypeDefinition &type, const QJsonObject &given, const QString &path)
    {
        // Unknown keys are refused first, because the loop below goes by the type's own fields and
        // would drop them silently.
        for (auto it = given.begin(); it != given.end(); ++it) {
            if (!type.inputField(it.key()))
                fail(path, QStringLiteral("has an invalid value: Field '%1' is not defined by type '%2'")
                               .arg(it.key(), type.name));
        }
        QJsonObject out;
        for (const GraphqlInputValueDefinition &field : type.inputFields) {
            QJsonValue value = given.value(field.name);
            // The default is for a missing key; an explicit null stays null and is judged by the
            // field's type.
            if (!given.contains(field.name) && field.defaultValue) {
                if (const auto fallback = GraphqlInput::literalValue(m_schema, field.type, *field.defaultValue, nullptr))
                    value = *fallback;
            }
            // Runs for a missing field too: a non-null one fails here, while a nullable one yields
            // null, which the next test keeps out of the result.
            const QJsonValue coerced = coerce(field.type, value, path + u'.' + field.name);
            if (given.contains(field.name) || !value.isUndefined())
                out.insert(field.name, coerced);
        }
        return out;
    }

    [[noreturn]] void mismatch(const QString &path, const QString &type, const QJsonValue &value)
    {
        fail(path, QStringLiteral("has an invalid value: Expected type '%1' but was '%2'").arg(type, jsonTypeName(value)));
    }

    // The path starts as the variable's name, so it is left out while equal to it. Deeper down the
    // text reads like "Variable 'input' at 'input.tags[0]' has ...".
    [[noreturn]] void fail(const QString &path, const QString &problem)
    {
        const QString where = path == m_variable ? QString() : QStringLiteral(" at '%1'").arg(path);
        throw GraphqlInputError(QStringLiteral("Variable '%1'%2 %3.").arg(m_variable, where, problem), m_location);
    }

    const GraphqlSchema &m_schema;
    QString m_variable;
    GraphqlLocation m_location;
};

// The literal's kind must match as well as its text, so the string "3" is refused for Int although
// it would parse.
std::optional<QJsonValue> scalarLiteral(const QString &name, const GraphqlValue &literal)
{
    using Kind = GraphqlValue::Kind;
    if (name == QLatin1String("Int")) {
        bool ok = false;
        // ok turns false on overflow, so 3000000000 is refused and not wrapped round.
        const qint32 number = literal.text.toInt(&ok);
        return literal.kind == Kind::Int && ok ? std::optional<QJsonValue>(number) : std::nullopt;
    }
    if (name == QLatin1String("Float")) {
        const double number = literal.text.toDouble();
        // An integer literal is accepted for Float, so 2 gives 2.0; a number too large for a
        // double becomes infinite and is refused.
        return (literal.kind == Kind::Int || literal.kind == Kind::Float) && std::isfinite(number)
                   ? std::optional<QJsonValue>(number)
                   : std::nullopt;
    }
    if (name == QLatin1String("Boolean"))
        return literal.kind == Kind::Boolean ? std::optional<QJsonValue>(literal.text == QLatin1String("true"))
                                             : std::nullopt;
    // The digits are kept as written and not parsed, so the length of an integer ID does not
    // matter.
    if (name == QLatin1String("ID") && literal.kind == Kind::Int)
        return QJsonValue(literal.text);
    return literal.kind == Kind::String ? std::optional<QJsonValue>(literal.text) : std::nullopt;
}

} // namespace

namespace GraphqlInput {

// Walks the declared variables, so keys in the request that the operation does not declare are
// left out of the result.
QJsonObject coerceVariables(const GraphqlSchema &schema, const QList<GraphqlVariableDefinition> &definitions,
                            const QJsonObject &given)
{
    QJsonObject out;
    for (const GraphqlVariableDefinition &definition : definitions) {
        VariableCoercer coercer(schema, definition);
        // An explicit null counts as given and does not bring in the default.
        if (!given.contains(definition.name) && definition.defaultValue) {
            const auto fallback = literalValue(schema, definition.type, *definition.defaultValue, nullptr);
            if (fallback)
                out.insert(definition.name, *fallback);
            continue;
        }
        // An omitted nullable variable stays out of the result instead of becoming null, which
        // lets an argument using it fall back to its own default. An omitted non-null one goes on
        // to coerce and fails there.
        if (!given.contains(definition.name) && !GraphqlSchema::isNonNull(definition.type))
            continue;
        out.insert(definition.name, coercer.coerce(definition.type, given.value(definition.name), definition.name));
    }
    return out;
}

// Goes by the definitions, so the result holds declared arguments only. Should a name be given
// twice, the later one wins.
QJsonObject coerceArguments(const GraphqlSchema &schema, const QList<GraphqlInputValueDefinition> &definitions,
                            const QList<GraphqlArgument> &given, const QJsonObject &variables, GraphqlLocation at)
{
    QJsonObject out;
    for (const GraphqlInputValueDefinition &definition : definitions) {
        const GraphqlArgument *argument = nullptr;
        for (const GraphqlArgument &candidate : given) {
            if (candidate.name == definition.name)
                argument = &candidate;
        }
        std::optional<QJsonValue> value;
        if (argument)
            value = literalValue(schema, definition.type, argument->value, &variables);
        // An argument set from an unset variable is treated as not written: "limit: $limit"
        // without a limit takes the argument's default, or is left out if there is none.
        if (!argument || (value && value->isUndefined())) {
            value = definition.defaultValue ? literalValue(schema, definition.type, *definition.defaultValue, nullptr)
                                            : std::optional<QJsonValue>(QJsonValue::Undefined);
        }
        // Must come before the value is dereferenced below. Without a written argument the error
        // points at the field or directive.
        if (!value)
            throw GraphqlInputError(QStringLiteral("Argument '%1' has an invalid value.").arg(definition.name),
                                    argument ? argument->location : at);
        // A literal null for a non-null type has already failed above; this catches a null brought
        // in by a variable and a required argument left out.
        if ((value->isNull() || value->isUndefined()) && GraphqlSchema::isNonNull(definition.type))
            throw GraphqlInputError(QStringLiteral("Argument '%1' of non-null type '%2' must not be null.")
                                        .arg(definition.name, definition.type),
                                    argument ? argument->location : at);
        if (!value->isUndefined())
            out.insert(definition.name, *value);
    }
    return out;
}

// Has three outcomes: nullopt when the literal does not fit, undefined when it is an unset
// variable, otherwise the value. Defaults are read with variables as nullptr, so a variable inside
// one is refused.
std::optional<QJsonValue> literalValue(const GraphqlSchema &schema, const QString &type, const GraphqlValue &literal,
                                       const QJsonObject *variables)
{
    using Kind = GraphqlValue::Kind;
    if (literal.kind == Kind::Variable) {
        if (!variables)
            return std::nullopt;
        return variables->contains(literal.text) ? variables->value(literal.text) : QJsonValue(QJsonValue::Undefined);
    }
    if (literal.kind == Kind::Null)
        return GraphqlSchema::isNonNull(type) ? std::nullopt : std::optional<QJsonValue>(QJsonValue::Null);
    const QString base = GraphqlSchema::nullable(type);
    if (GraphqlSchema::isList(base)) {
        const QString item = GraphqlSchema::itemType(base);
        // A single literal is wrapped as in variable coercion. A variable has already returned
        // above, so its value is not wrapped here.
        const QList<GraphqlValue> items = literal.kind == Kind::List ? literal.items : QList<GraphqlValue>{literal};
        QJsonArray out;
        for (const GraphqlValue &entry : items) {
            auto value = literalValue(schema, item, entry, variables);
            if (!value || (value->isUndefined() && GraphqlSchema::isNonNull(item)))
                return std::nullopt;
            // An unset variable inside a list becomes null to keep the positions: [1, $x] gives
            // [1, null] for "[Int]", while "[Int!]" is refused just above.
            out.append(value->isUndefined() ? QJsonValue(QJsonValue::Null) : *value);
        }
        return out;
    }
    const GraphqlTypeDefinition *definition = schema.type(base);
    if (!definition)
        return std::nullopt;
    // Needs a bare enum name; the same word in quotes is a string literal and is refused.
    if (definition->kind == TypeKind::Enum)
        return literal.kind == Kind::Enum && definition->hasEnumValue(literal.text)
                   ? std::optional<QJsonValue>(literal.text)
                   : std::nullopt;
    if (definition->kind != TypeKind::InputObject)
        return scalarLiteral(base, literal);
    if (literal.kind != Kind::Object)
        return std::nullopt;
    QJsonObject out;
    for (const auto &[name, value] : literal.fields) {
        if (!definition->inputField(name))
            return std::nullopt;
    }
    for (const GraphqlInputValueDefinition &field : definition->inputFields) {
        // Starts as undefined, so a field that is not written and one set from an unset variable
        // take the same way to the default.
        std::optional<QJsonValue> value = QJsonValue(QJsonValue::Undefined);
        for (const auto &[name, written] : literal.fields) {
            if (name == field.name)
                value = literalValue(schema, field.type, written, variables);
        }
        if (value && value->isUndefined() && field.defaultValue)
            value = literalValue(schema, field.type, *field.defaultValue, nullptr);
        // Tested after the default is applied, so a non-null field may be omitted when it has a
        // valid default. One bad field refuses the whole object.
        if (!value || ((value->isUndefined() || value->isNull()) && GraphqlSchema::isNonNull(field.type)))
            return std::nullopt;
        if (!value->isUndefined())
            out.insert(field.name, *value);
    }
    return out;
}

} // namespace GraphqlInput
