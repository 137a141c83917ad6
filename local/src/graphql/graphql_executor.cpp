/*
 * Walks an operation's selections and the JSON values side by side, building a result tree and a
 * list of errors. Each call gets its own Executor: run starts at the root type, executeSelections
 * merges selections into fields, executeField fetches a value, and complete shapes it by its
 * declared type, returning to executeSelections for objects. An empty Completed means that no
 * value is allowed here, and it travels up to the nearest nullable place. The error list and the
 * value count are shared by the whole walk.
 */
#include "graphql_executor.h"

#include "graphql_input.h"
#include "graphql_introspection.h"
#include "graphql_schema.h"

#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

using Selection = GraphqlSelection;
using Fields = QList<std::pair<QString, QList<const Selection *>>>; // response key -> its nodes
using Completed = std::optional<GraphqlResult>;                       // none: null reaches the parent

// Thrown by count and caught in run, so one throw unwinds the whole recursion. It is unrelated to
// the exception types that executeField catches and therefore passes through it.
struct TooLarge
{
};

// Keeps references to what it is given, so those objects must outlive it. The errors and the count
// are not reset, so one instance serves one run.
class Executor
{
public:
    Executor(const GraphqlSchema &schema, const GraphqlDocument &document, const QJsonObject &variables,
             const GraphqlRootResolver &resolve)
        : m_schema(schema), m_document(document), m_variables(variables), m_resolve(resolve)
    {
    }

    GraphqlExecution run(const GraphqlOperation &operation)
    {
        GraphqlExecution execution;
        try {
            const QString root = m_schema.rootType(operation.type);
            // The root has no parent value, hence the empty object; the empty path makes a root
            // field's response key the first path element.
            execution.data = executeSelections(root, {&operation.selections}, QJsonObject(), QJsonArray());
        } catch (const TooLarge &) {
            // Errors gathered before the limit was reached are replaced, so the answer carries
            // this one and no data.
            m_errors = {{QStringLiteral("The answer would hold more than %1 values.").arg(GraphqlExecutor::kMaxResultValues),
                         {}, QJsonValue::Null, {operation.location}, false}};
            execution.data.reset();
        } catch (const GraphqlInputError &e) { // a directive's argument given null by a variable
            m_errors = {{e.message(), {}, QJsonValue::Null, {e.location()}, false}};
            execution.data.reset();
        }
        execution.errors = m_errors;
        return execution;
    }

private:
    void count()
    {
        // The count is raised before the test: value 200000 still passes and value 200001 throws.
        if (++m_values > GraphqlExecutor::kMaxResultValues)
            throw TooLarge{};
    }

    void fieldError(const QString &message, const QString &errorType, const QJsonArray &path, const Selection *node)
    {
        m_errors.append({message, errorType, path, {node->location}, true});
    }

    // Directives other than skip and include are passed over. With several on one selection, the
    // first that excludes it decides. The schema has to define both, since their argument
    // definitions are read from it.
    bool included(const QList<GraphqlDirective> &directives) const
    {
        for (const GraphqlDirective &directive : directives) {
            const bool skip = directive.name == QLatin1String("skip");
            if (!skip && directive.name != QLatin1String("include"))
                continue;
            const GraphqlDirectiveDefinition *definition = m_schema.directive(directive.name);
            const QJsonObject arguments =
                GraphqlInput::coerceArguments(m_schema, definition->arguments, directive.arguments, m_variables, directive.location);
            // One comparison covers both directives: skip with true gives true == true and
            // excludes, include with false gives false == false and excludes, while skip with
            // false gives false == true and keeps the selection.
            if (arguments.value(QStringLiteral("if")).toBool() == skip)
                return false;
        }
        return true;
    }

    // Flattens fields and matching fragments into one list, ordered by first appearance. Nodes
    // with the same response key join one entry, so "a { x } b a { y }" gives a with two nodes,
    // then b. The entries point into the document and own nothing.
    void collect(const QString &type, const QList<Selection> &selections, Fields &fields, QSet<QString> &spread) const
    {
        for (const Selection &selection : selections) {
            // Tested before a spread is marked as seen, so a skipped spread does not block a later
            // one of the same fragment.
            if (!included(selection.directives))
                continue;
            if (selection.kind == Selection::Kind::Field) {
                auto it = std::find_if(fields.begin(), fields.end(),
                                       [&](const auto &entry) { return entry.first == selection.responseKey(); });
                if (it == fields.end())
                    fields.append({selection.responseKey(), {&selection}});
                else
                    it->second.append(&selection);
            } else if (selection.kind == Selection::Kind::InlineFragment) {
                if (selection.typeCondition.isEmpty() || selection.typeCondition == type)
                    collect(type, selection.selections, fields, spread);
            } else if (!spread.contains(selection.name)) {
                // Marked before descending, so a fragment that reaches itself again ends the
                // recursion instead of looping.
                spread.insert(selection.name);
                const GraphqlFragment *fragment = m_document.fragment(selection.name);
                if (fragment && fragment->typeCondition == type)
                    collect(type, fragment->selections, fields, spread);
            }
        }
    }

    // Takes several selection sets because a field written more than once has one per node;
    // merging them here yields a single object. Returns no value as soon as one field has none.
    Completed executeSelections(const QString &type, const QList<const QList<Selection> *> &sets,
                                const QJsonValue &value, const QJsonArray &path)
    {
        Fields fields;
        QSet<QString> spread;
        for (const QList<Selection> *set : sets)
            collect(type, *set, fields, spread);
        GraphqlResult object;
        object.kind = GraphqlResult::Kind::Object;
        count();
        // Each field is finished before the next one starts, which gives mutations their order.
        for (const auto &[key, nodes] : fields) {
            QJsonArray fieldPath = path;
            fieldPath.append(key);
            Completed field = executeField(type, value, nodes, fieldPath);
            // The members built so far are dropped and the remaining fields are not run, but
            // errors already recorded stay.
            if (!field)
                return std::nullopt;
            object.members.append({key, std::move(*field)});
        }
        return object;
    }

    // The first node supplies the name, the arguments and the error location; further nodes
    // contribute their selections.
    Completed executeField(const QString &type, const QJsonValue &parent, const QList<const Selection *> &nodes,
                           const QJsonArray &path)
    {
        const Selection *node = nodes.first();
        // Answered from the type being executed, before the schema lookup, so it needs no field
        // definition.
        if (node->name == QLatin1String("__typename")) {
            count();
            return GraphqlResult::fromLeaf(type);
        }
        const bool root = type == m_schema.queryType() || type == m_schema.mutationType();
        const bool meta = type == m_schema.queryType() &&
                          (node->name == QLatin1String("__schema") || node->name == QLatin1String("__type"));
        // Handmade definitions let both introspection fields use the same argument coercion and
        // completion as ordinary fields. __Type has no "!", so a null lookup result is answered as
        // null without an error.
        static const GraphqlFieldDefinition schemaField{QStringLiteral("__schema"), {}, {}, QStringLiteral("__Schema!"), false, {}};
        static const GraphqlFieldDefinition typeField{
            QStringLiteral("__type"), {}, {{QStringLiteral("name"), {}, QStringLiteral("String!"), std::nullopt}},
            QStringLiteral("__Type"), false, {}};
        const GraphqlFieldDefinition *definition =
            meta ? (node->name == QLatin1String("__schema") ? &schemaField : &typeField) : m_schema.field(type, node->name);
        // Passing the nullable type String makes failed put null in this field and leave the
        // parent intact.
        if (!definition) // validated documents name only fields that exist
            return failed(QStringLiteral("Unknown field %1.%2.").arg(type, node->name), {}, path, node, QStringLiteral("String"));
        QJsonValue value;
        try {
            // Coerced inside the try and before the resolver is called, so a bad argument becomes
            // this field's error and the resolver does not run. A key absent from the parent JSON
            // reads as undefined, which complete treats as null.
            const QJsonObject arguments = GraphqlInput::coerceArguments(m_schema, definition->arguments, node->arguments,
                                                                        m_variables, node->location);
            if (meta)
                value = node->name == QLatin1String("__schema")
                            ? QJsonValue(GraphqlIntrospection::schemaObject(m_schema))
                            : GraphqlIntrospection::typeNamed(m_schema, arguments.value(QStringLiteral("name")).toString());
            else if (root)
                value = m_resolve(node->name, arguments);
            else
                value = parent.toObject().value(node->name);
        } catch (const GraphqlInputError &e) {
            return failed(e.message(), {}, path, node, definition->type);
        } catch (const GraphqlFieldError &e) {
            return failed(e.message(), e.errorType(), path, node, definition->type);
        }
        // Stands outside the try: an input error from a directive deeper down must reach run
        // rather than be reported as this field's failure.
        return complete(definition->type, nodes, value, path);
    }

    // Records the error, then picks the outcome by the field's type: null for "String", no value
    // for "String!", which makes the parent give way.
    Completed failed(const QString &message, const QString &errorType, const QJsonArray &path, const Selection *node,
                     const QString &fieldType)
    {
        fieldError(message, errorType, path, node);
        return GraphqlSchema::isNonNull(fieldType) ? Completed() : Completed(GraphqlResult::null());
    }

    // A non-null type is completed as its nullable form first, and a null coming back is turned
    // into an error and no value.
    Completed complete(const QString &type, const QList<const Selection *> &nodes, const QJsonValue &value,
                       const QJsonArray &path)
    {
        if (GraphqlSchema::isNonNull(type)) {
            Completed inner = complete(GraphqlSchema::nullable(type), nodes, value, path);
            if (inner && inner->kind == GraphqlResult::Kind::Null) {
                // The path is written as compact JSON, such as ["listBooks","items",0,"title"].
                // The arg call with three strings fills them in one pass, so a percent sign in one
                // is not taken for a placeholder.
                fieldError(QStringLiteral("Cannot return null for non-nullable type: '%1' within parent '%2' (%3)")
                               .arg(GraphqlSchema::namedType(type), nodes.first()->name,
                                    QString::fromUtf8(QJsonDocument(path).toJson(QJsonDocument::Compact))),
                           {}, path, nodes.first());
                return std::nullopt;
            }
            return inner;
        }
        // Placed after the non-null branch so that a "String!" value, which passes through this
        // method twice, is counted once here.
        count();
        if (value.isNull() || value.isUndefined())
            return GraphqlResult::null();
        Completed out = completeNullable(type, nodes, value, path);
        // A missing value stops here. For "[String!]" with a null item, the item and then the list
        // give no value, and the list's field becomes null while its siblings remain.
        return out ? std::move(out) : Completed(GraphqlResult::null());
    }

    Completed completeNullable(const QString &type, const QList<const Selection *> &nodes, const QJsonValue &value,
                               const QJsonArray &path)
    {
        if (GraphqlSchema::isList(type)) {
            if (!value.isArray())
                return failed(QStringLiteral("Expected a list for %1.").arg(type), {}, path, nodes.first(), type);
            GraphqlResult list;
            list.kind = GraphqlResult::Kind::List;
            const QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                // Each item gets a copy of the path with its index added, so an error names the
                // item and not just the list.
                QJsonArray itemPath = path;
                itemPath.append(int(i));
                Completed item = complete(GraphqlSchema::itemType(type), nodes, items.at(i), itemPath);
                if (!item)
                    return std::nullopt;
                list.items.append(std::move(*item));
            }
            return list;
        }
        const GraphqlTypeDefinition *definition = m_schema.type(type);
        if (definition && definition->kind == GraphqlTypeDefinition::Kind::Object) {
            // Introspection data may refer to a type by name alone. It is expanded when the walk
            // gets here, so types that refer to each other go only as deep as the document
            // selects.
            const QJsonValue object = type == QLatin1String("__Type") && value.isString()
                                          ? QJsonValue(GraphqlIntrospection::typeObject(m_schema, value.toString()))
                                          : value;
            if (!object.isObject())
                return failed(QStringLiteral("Expected an object for %1.").arg(type), {}, path, nodes.first(), type);
            QList<const QList<Selection> *> sets;
            for (const Selection *node : nodes)
                sets.append(&node->selections);
            return executeSelections(type, sets, object, path);
        }
        if (const auto leaf = serialize(definition, type, value))
            return GraphqlResult::fromLeaf(*leaf);
        return failed(QStringLiteral("Cannot serialize a value of %1 as %2.")
                          .arg(QString::fromUtf8(GraphqlAnswer::leafText(value.isObject() || value.isArray() ? QJsonValue() : value)), type),
                      {}, path, nodes.first(), type);
    }

    // Checks a leaf against its type and gives nullopt on a mismatch or an unknown type. Apart
    // from whole numbers for ID, values are passed on unconverted.
    static std::optional<QJsonValue> serialize(const GraphqlTypeDefinition *definition, const QString &type,
                                               const QJsonValue &value)
    {
        if (!definition)
            return std::nullopt;
        if (definition->kind == GraphqlTypeDefinition::Kind::Enum)
            return value.isString() && definition->hasEnumValue(value.toString()) ? std::optional(value) : std::nullopt;
        const double number = value.toDouble();
        const bool whole = value.isDouble() && std::isfinite(number) && std::floor(number) == number;
        if (type == QLatin1String("Int"))
            return whole && std::fabs(number) <= std::numeric_limits<qint32>::max() ? std::optional(value) : std::nullopt;
        if (type == QLatin1String("Float"))
            return value.isDouble() && std::isfinite(number) ? std::optional(value) : std::nullopt;
        if (type == QLatin1String("Boolean"))
            return value.isBool() ? std::optional(value) : std::nullopt;
        // A whole number becomes text, 42 giving "42"; 1.5 falls through to the string test and is
        // refused.
        if (type == QLatin1String("ID") && whole)
            return QJsonValue(QString::number(qint64(number)));
        return value.isString() ? std::optional(value) : std::nullopt;
    }

    const GraphqlSchema &m_schema;
    const GraphqlDocument &m_document;
    const QJsonObject &m_variables;
    const GraphqlRootResolver &m_resolve;
    QList<GraphqlAnswerError> m_errors;
    qint64 m_values = 0;
};

} // namespace

namespace GraphqlExecutor {

// The temporary Executor lives until run returns, and the result is returned by value, so no
// reference outlasts the call. Variables must already be coerced, since arguments take them over
// without a scalar or enum check.
GraphqlExecution execute(const GraphqlSchema &schema, const GraphqlDocument &document,
                         const GraphqlOperation &operation, const QJsonObject &variables,
                         const GraphqlRootResolver &resolve)
{
    return Executor(schema, document, variables, resolve).run(operation);
}

} // namespace GraphqlExecutor
