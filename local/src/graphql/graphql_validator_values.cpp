// Values, variables, merged fields and the size of operations: the value rules of
// GraphqlValidation.
#include "graphql_parser.h"
#include "graphql_validation.h"

#include <algorithm>
#include <cmath>

namespace {

using Kind = GraphqlValue::Kind;
using TypeKind = GraphqlTypeDefinition::Kind;

QString join(const QString &path, const QString &name)
{
    return path.isEmpty() ? name : path + u'/' + name;
}

QString printedArguments(const GraphqlSelection &field)
{
    // Sorting makes the text independent of the order in which arguments were written, so a field
    // given `b` before `a` compares equal to one given `a` before `b`.
    QStringList out;
    for (const GraphqlArgument &argument : field.arguments)
        out.append(argument.name + u':' + GraphqlParser::print(argument.value));
    std::sort(out.begin(), out.end());
    return out.join(u',');
}

// Returns an empty string when the literal fits the scalar, and otherwise the reason for the error
// message. The name must come without its non-null marker, which literalProblem() has removed.
QString scalarProblem(const QString &name, const GraphqlValue &value)
{
    if (name == QLatin1String("Int")) {
        bool ok = false;
        // The conversion fails outside 32 bits: 2147483647 is accepted and 2147483648 is not. The
        // kind is tested as well, so a quoted "5" is refused even though its text converts.
        value.text.toInt(&ok);
        return value.kind == Kind::Int && ok ? QString() : QStringLiteral("not a whole number of 32 bits");
    }
    // Whole numbers are accepted for Float. A literal such as 1e999 converts to infinity and is
    // refused by the finite test.
    if (name == QLatin1String("Float"))
        return (value.kind == Kind::Int || value.kind == Kind::Float) && std::isfinite(value.text.toDouble())
                   ? QString()
                   : QStringLiteral("not a number");
    if (name == QLatin1String("Boolean"))
        return value.kind == Kind::Boolean ? QString() : QStringLiteral("not true or false");
    // An ID may be a whole number or a string; the string case falls through to the last line.
    if (name == QLatin1String("ID") && value.kind == Kind::Int)
        return {};
    // Every scalar not named above ends here, custom ones included, and takes only string
    // literals.
    return value.kind == Kind::String ? QString() : QStringLiteral("not a string");
}

} // namespace

void GraphqlValidation::checkLiteral(const QString &type, const GraphqlValue &value, const QString &argument,
                                     const QString &path)
{
    // Only the first problem in the value is reported, because literalProblem() stops there.
    // checkVariables() also uses this for defaults and passes "$name" as the argument name.
    const QString problem = literalProblem(type, value);
    if (!problem.isEmpty())
        error(QStringLiteral("WrongType"),
              QStringLiteral("argument '%1' with value '%2' is not a valid '%3': %4")
                  .arg(argument, GraphqlParser::print(value), type, problem),
              path, {value.location});
}

QString GraphqlValidation::literalProblem(const QString &type, const GraphqlValue &value) const
{
    // Variables are accepted at any depth of the literal, as their values are not known yet.
    // Whether their declared type fits the place is decided by checkVariables() through the
    // collected usages.
    if (value.kind == Kind::Variable)
        return {};
    // Null must be handled before nullable() removes the marker, or a null for a non-null type
    // would go unnoticed.
    if (value.kind == Kind::Null)
        return GraphqlSchema::isNonNull(type) ? QStringLiteral("null where a value is required") : QString();
    const QString base = GraphqlSchema::nullable(type);
    if (GraphqlSchema::isList(base)) {
        const QString item = GraphqlSchema::itemType(base);
        // A single value stands for a list with one entry, so 5 is checked as Int where [Int] is
        // expected. For [[Int]] the recursion unwraps twice and reaches the same check.
        if (value.kind != Kind::List)
            return literalProblem(item, value);
        // Entries are checked against the item type with its own marker: [1, null] passes for
        // [Int] and fails for [Int!]. An empty list passes for both.
        for (const GraphqlValue &entry : value.items) {
            if (const QString problem = literalProblem(item, entry); !problem.isEmpty())
                return problem;
        }
        return {};
    }
    const GraphqlTypeDefinition *definition = m_schema.type(base);
    if (!definition)
        return QStringLiteral("unknown type");
    // Only a bare enum literal is accepted; the same word written as a string is refused.
    if (definition->kind == TypeKind::Enum)
        return value.kind == Kind::Enum && definition->hasEnumValue(value.text)
                   ? QString()
                   : QStringLiteral("not a value of the enum %1").arg(base);
    if (definition->kind != TypeKind::InputObject)
        return scalarProblem(base, value);
    if (value.kind != Kind::Object)
        return QStringLiteral("not an input object");
    QSet<QString> given;
    for (const auto &[name, field] : value.fields) {
        // A repeated field is refused outright, since it would be unclear which value counts.
        if (given.contains(name))
            return QStringLiteral("the field '%1' is given more than once").arg(name);
        given.insert(name);
        const GraphqlInputValueDefinition *fieldDefinition = definition->inputField(name);
        if (!fieldDefinition)
            return QStringLiteral("'%1' is not a field of %2").arg(name, base);
        // Each level puts its field name in front, so a wrong string two levels down reads like
        // "filter: name: not a string".
        if (const QString problem = literalProblem(fieldDefinition->type, field); !problem.isEmpty())
            return QStringLiteral("%1: %2").arg(name, problem);
    }
    // Runs after the given fields, once `given` is complete. A field set to null or to a variable
    // counts as given: a null in a non-null field has already returned above, and a variable is
    // judged by its type later.
    for (const GraphqlInputValueDefinition &field : definition->inputFields) {
        if (GraphqlSchema::isNonNull(field.type) && !field.defaultValue && !given.contains(field.name))
            return QStringLiteral("the field '%1' of type '%2' is missing").arg(field.name, field.type);
    }
    return {};
}

// First checks the definitions, then gathers every place where the operation uses a variable,
// through its fragments too, and compares both lists. It also records the fragments reached, so
// run() must call it for the operations before it looks for unused fragments.
void GraphqlValidation::checkVariables(const GraphqlOperation &operation)
{
    QSet<QString> names;
    for (const GraphqlVariableDefinition &variable : operation.variables) {
        if (names.contains(variable.name))
            error(QStringLiteral("DuplicateVariableName"),
                  QStringLiteral("There can be only one variable named '%1'").arg(variable.name), {},
                  {variable.location});
        names.insert(variable.name);
        checkDirectives(variable.directives, QStringLiteral("VARIABLE_DEFINITION"), {});
        // One error at most per definition from this chain. The default is checked only when the
        // type is known and allowed for input, since other types give it nothing to be measured
        // against.
        if (!m_schema.type(GraphqlSchema::namedType(variable.type)))
            error(QStringLiteral("UnknownType"),
                  QStringLiteral("Unknown type %1").arg(GraphqlSchema::namedType(variable.type)), {},
                  {variable.location});
        else if (!m_schema.isInputType(variable.type))
            error(QStringLiteral("NonInputTypeOnVariable"),
                  QStringLiteral("Input variable %1 type %2 is not an input type").arg(variable.name, variable.type), {},
                  {variable.location});
        else if (variable.defaultValue)
            checkLiteral(variable.type, *variable.defaultValue, u'$' + variable.name, {});
    }

    QList<Usage> usages;
    // Starts empty for each operation: a fragment shared by two operations is walked for both,
    // because each has its own variables to match against it.
    QSet<QString> fragments;
    for (const GraphqlDirective &directive : operation.directives) {
        const GraphqlDirectiveDefinition *definition = m_schema.directive(directive.name);
        // An unknown directive passes no definitions. Its variables are still recorded, with an
        // empty type, so they count as used and do not cause a second error as unused.
        collectArgumentUsages(directive.arguments, definition ? &definition->arguments : nullptr, usages);
    }
    collectUsages(operation.selections, m_schema.rootType(operation.type), fragments, usages, 0);
    // Merged into the member because run() needs the fragments used by any operation, not just by
    // this one.
    m_usedFragments.unite(fragments);

    QSet<QString> used;
    for (const Usage &usage : usages) {
        used.insert(usage.name);
        const auto variable = std::find_if(operation.variables.begin(), operation.variables.end(),
                                           [&](const auto &v) { return v.name == usage.name; });
        // Each use of an undefined variable gives its own error, at the place of that use.
        if (variable == operation.variables.end()) {
            error(QStringLiteral("UndefinedVariable"), QStringLiteral("Undefined variable %1").arg(usage.name), {},
                  {usage.location});
            continue;
        }
        // A default of null does not count, because it could not fill a non-null place.
        const bool variableHasDefault = variable->defaultValue && variable->defaultValue->kind != Kind::Null;
        // An empty usage type means the place itself is unknown, and a variable of a non-input
        // type was reported above; comparing types in either case would add a misleading mismatch.
        if (!usage.type.isEmpty() && m_schema.isInputType(variable->type) &&
            !allowedIn(variable->type, variableHasDefault, usage.type, usage.placeHasDefault))
            error(QStringLiteral("VariableTypeMismatch"),
                  QStringLiteral("Variable type '%1' doesn't match expected type '%2'").arg(variable->type, usage.type),
                  {}, {usage.location});
    }
    for (const GraphqlVariableDefinition &variable : operation.variables) {
        if (!used.contains(variable.name))
            error(QStringLiteral("UnusedVariable"), QStringLiteral("Unused variable %1").arg(variable.name), {},
                  {variable.location});
    }
}

void GraphqlValidation::collectUsages(const QList<GraphqlSelection> &selections, const QString &parentType,
                                      QSet<QString> &fragments, QList<Usage> &usages, int spreads)
{
    for (const GraphqlSelection &selection : selections) {
        for (const GraphqlDirective &directive : selection.directives) {
            const GraphqlDirectiveDefinition *definition = m_schema.directive(directive.name);
            collectArgumentUsages(directive.arguments, definition ? &definition->arguments : nullptr, usages);
        }
        if (selection.kind == GraphqlSelection::Kind::Field) {
            const GraphqlFieldDefinition *field = m_schema.field(parentType, selection.name);
            // The schema lookup gives no `__type` field here, so the type of its argument is
            // supplied by hand, matching the definition that checkField() uses.
            if (!field && selection.name == QLatin1String("__type")) {
                for (const GraphqlArgument &argument : selection.arguments)
                    collectValueUsages(argument.value, QStringLiteral("String!"), false, usages);
            } else {
                collectArgumentUsages(selection.arguments, field ? &field->arguments : nullptr, usages);
            }
            // The walk goes on below a field it cannot resolve, with an empty type, so variables
            // used there still count as used.
            const QString child = field ? GraphqlSchema::namedType(field->type)
                                  : selection.name == QLatin1String("__schema") ? QStringLiteral("__Schema")
                                  : selection.name == QLatin1String("__type")   ? QStringLiteral("__Type")
                                                                                : QString();
            collectUsages(selection.selections, child, fragments, usages, spreads);
        } else if (selection.kind == GraphqlSelection::Kind::InlineFragment) {
            collectUsages(selection.selections, selection.typeCondition.isEmpty() ? parentType : selection.typeCondition,
                          fragments, usages, spreads);
        } else if (!fragments.contains(selection.name)) {
            // Marked before entering, so each fragment is walked once per operation however often
            // it is spread. That is enough because the types inside depend on the fragment's own
            // condition and not on where it is spread.
            fragments.insert(selection.name);
            const GraphqlFragment *fragment = m_document.fragment(selection.name);
            if (fragment && spreads < kMaxSpreadNesting)
                collectUsages(fragment->selections, fragment->typeCondition, fragments, usages, spreads + 1);
        }
    }
}

void GraphqlValidation::collectArgumentUsages(const QList<GraphqlArgument> &given,
                                              const QList<GraphqlInputValueDefinition> *definitions,
                                              QList<Usage> &usages) const
{
    for (const GraphqlArgument &argument : given) {
        const GraphqlInputValueDefinition *definition = nullptr;
        for (int i = 0; definitions && i < definitions->size(); ++i) {
            if (definitions->at(i).name == argument.name)
                definition = &definitions->at(i);
        }
        // An argument without a definition passes an empty type, which records the use but leaves
        // the type check out.
        collectValueUsages(argument.value, definition ? definition->type : QString(),
                           definition && definition->defaultValue, usages);
    }
}

void GraphqlValidation::collectValueUsages(const GraphqlValue &value, const QString &type, bool placeHasDefault,
                                           QList<Usage> &usages) const
{
    if (value.kind == Kind::Variable) {
        usages.append({value.text, type, placeHasDefault, value.location});
    } else if (value.kind == Kind::List) {
        // An entry takes the item type of the list and has no default of its own: in [1, $x] for
        // [Int!], $x is recorded with Int! and no default.
        const QString item = !type.isEmpty() && GraphqlSchema::isList(type) ? GraphqlSchema::itemType(type) : QString();
        for (const GraphqlValue &entry : value.items)
            collectValueUsages(entry, item, false, usages);
    } else if (value.kind == Kind::Object) {
        const GraphqlTypeDefinition *definition = type.isEmpty() ? nullptr : m_schema.type(GraphqlSchema::nullable(type));
        for (const auto &[name, field] : value.fields) {
            // The default that matters is the one of the input field holding the variable, not
            // that of the argument around it. An unknown field gives an empty type.
            const GraphqlInputValueDefinition *fieldDefinition = definition ? definition->inputField(name) : nullptr;
            collectValueUsages(field, fieldDefinition ? fieldDefinition->type : QString(),
                               fieldDefinition && fieldDefinition->defaultValue, usages);
        }
    }
}

bool GraphqlValidation::allowedIn(const QString &variableType, bool variableHasDefault, const QString &placeType,
                                  bool placeHasDefault)
{
    // A nullable variable may fill a non-null place if either side has a default. An Int variable
    // with default 5 is allowed at Int!, and without any default it is refused.
    if (GraphqlSchema::isNonNull(placeType) && !GraphqlSchema::isNonNull(variableType)) {
        if (!variableHasDefault && !placeHasDefault)
            return false;
        // Only the outer marker is forgiven. [Int] with a default at [Int!]! becomes a test of
        // [Int] against [Int!], which still fails on the items.
        return subtypeOf(variableType, GraphqlSchema::nullable(placeType));
    }
    return subtypeOf(variableType, placeType);
}

// Peels both types from the outside in: non-null fits nullable but not the reverse, lists fit only
// lists, and the names at the core must be equal. A variable of type Int thus does not fit [Int],
// although literalProblem() accepts the plain literal 5 there.
bool GraphqlValidation::subtypeOf(const QString &sub, const QString &super)
{
    if (GraphqlSchema::isNonNull(super))
        return GraphqlSchema::isNonNull(sub) && subtypeOf(GraphqlSchema::nullable(sub), GraphqlSchema::nullable(super));
    if (GraphqlSchema::isNonNull(sub))
        return subtypeOf(GraphqlSchema::nullable(sub), super);
    if (GraphqlSchema::isList(super))
        return GraphqlSchema::isList(sub) && subtypeOf(GraphqlSchema::itemType(sub), GraphqlSchema::itemType(super));
    return !GraphqlSchema::isList(sub) && sub == super;
}

// Measures a selection set with its fragments expanded, without building the expansion. It relies
// on run() having ruled out cycles. For { a { b c } d }, `a` gives depth 2 and 3 fields, and `d`
// adds one more field, so the result is depth 2 and 4 fields.
GraphqlValidation::Extent GraphqlValidation::extent(const QList<GraphqlSelection> &selections, int spreads)
{
    // Fragments that each spread the next one twice double the count at every level. Capping the
    // sum keeps the next addition far below the limit of 64 bits, while the result stays well
    // above kMaxFields and is still refused.
    constexpr qint64 kCeiling = qint64(1) << 50; // sums saturate here
    Extent out;
    for (const GraphqlSelection &selection : selections) {
        Extent part;
        if (selection.kind == GraphqlSelection::Kind::FragmentSpread) {
            const GraphqlFragment *fragment = m_document.fragment(selection.name);
            if (!fragment || spreads >= kMaxSpreadNesting)
                continue;
            // Each fragment is measured once and then looked up by name, also by later operations,
            // so repeated spreads cost no new walk even when the count they stand for is huge.
            if (!m_extents.contains(selection.name))
                m_extents.insert(selection.name, extent(fragment->selections, spreads + 1));
            // The full size is added for every spread, but the spread itself adds no level and no
            // field.
            part = m_extents.value(selection.name);
        } else {
            part = extent(selection.selections, spreads);
            // Only a field adds a level and a count; an inline fragment passes on what it
            // contains.
            if (selection.kind == GraphqlSelection::Kind::Field) {
                part.depth += 1;
                part.fields += 1;
            }
        }
        // Siblings lie side by side, so depth takes the larger value while fields add up.
        out.depth = std::max(out.depth, part.depth);
        out.fields = std::min(kCeiling, out.fields + part.fields);
    }
    return out;
}

void GraphqlValidation::collectForMerge(const QList<GraphqlSelection> &selections, const QString &parentType,
                                        QList<std::pair<const GraphqlSelection *, QString>> &fields, int spreads)
{
    // Flattens one level of the response: fragments are opened, but the selections of a field are
    // left for the next call of checkMerge(). A fragment spread twice contributes its fields
    // twice, which the size check in run() keeps bounded.
    for (const GraphqlSelection &selection : selections) {
        if (selection.kind == GraphqlSelection::Kind::Field) {
            fields.append({&selection, parentType});
        } else if (selection.kind == GraphqlSelection::Kind::InlineFragment) {
            collectForMerge(selection.selections, selection.typeCondition.isEmpty() ? parentType : selection.typeCondition,
                            fields, spreads);
        } else if (const GraphqlFragment *fragment = m_document.fragment(selection.name);
                   fragment && spreads < kMaxSpreadNesting) {
            collectForMerge(fragment->selections, fragment->typeCondition, fields, spreads + 1);
        }
    }
}

void GraphqlValidation::checkMerge(const QList<const QList<GraphqlSelection> *> &sets, const QString &parentType,
                                   const QString &path, int depth)
{
    // All given sets end up in the same response object, so their fields are collected together
    // before being compared.
    QList<std::pair<const GraphqlSelection *, QString>> fields;
    for (const QList<GraphqlSelection> *set : sets)
        collectForMerge(*set, parentType, fields, 0);
    // Keeps the response keys in the order they first appear. The hash has no dependable order,
    // and errors would otherwise change places between runs.
    QStringList keys;
    QHash<QString, QList<const GraphqlSelection *>> byKey;
    for (const auto &[field, type] : fields) {
        // Must be tested before the append below, which creates the entry.
        if (!byKey.contains(field->responseKey()))
            keys.append(field->responseKey());
        byKey[field->responseKey()].append(field);
    }
    for (const QString &key : keys) {
        // value() returns a temporary list; binding it to a const reference keeps it alive for
        // this iteration.
        const QList<const GraphqlSelection *> &group = byKey.value(key);
        const GraphqlSelection *first = group.first();
        bool conflict = false;
        // Comparing with the first field is enough, as fields that all equal it also equal each
        // other. The loop stops at the first difference, so a key gives at most one error at this
        // level.
        for (const GraphqlSelection *other : group) {
            if (other->name != first->name || printedArguments(*other) != printedArguments(*first)) {
                error(QStringLiteral("FieldsConflict"),
                      other->name != first->name
                          ? QStringLiteral("%1: %2 and %3 are different fields").arg(key, first->name, other->name)
                          : QStringLiteral("%1: they have differing arguments").arg(key),
                      join(path, key), {first->location, other->location});
                conflict = true;
                break;
            }
        }
        // The type around the set serves for the whole group, because earlier checks accept a
        // fragment only where its type equals the parent's.
        const GraphqlFieldDefinition *definition = m_schema.field(parentType, first->name);
        const QString childType = definition                                    ? GraphqlSchema::namedType(definition->type)
                                  : first->name == QLatin1String("__schema") ? QStringLiteral("__Schema")
                                  : first->name == QLatin1String("__type")   ? QStringLiteral("__Type")
                                                                             : QString();
        QList<const QList<GraphqlSelection> *> children;
        // The selections of all fields sharing the key are merged as one set. In { user { x: id }
        // user { x: name } } both `user` fields agree, and the next level then finds the conflict
        // at "user/x".
        for (const GraphqlSelection *field : group) {
            if (!field->selections.isEmpty())
                children.append(&field->selections);
        }
        // After a conflict the selections belong to different results, so comparing them would
        // only add follow-up errors. The depth test bounds the recursion by the same limit run()
        // applies to operations.
        if (!conflict && !children.isEmpty() && !childType.isEmpty() && depth < GraphqlValidator::kMaxDepth)
            checkMerge(children, childType, join(path, key), depth + 1);
    }
}
