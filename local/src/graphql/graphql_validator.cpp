/*
 * Checks a parsed GraphQL document against a schema and returns the problems as a list of errors.
 * A run goes from the whole document inwards: names and fragment definitions, cycles between
 * fragments, then the selections of operations and fragment bodies with their directives,
 * arguments and variables. The steps share the collected errors, a flag for fragments nested too
 * deep and the set of fragments in use, so their order matters. Size and field merging come last
 * and need a document with no errors so far, because both expand fragment spreads.
 */
#include "graphql_validator.h"

#include "graphql_validation.h"

namespace {

using Selection = GraphqlSelection;

QString join(const QString &path, const QString &name)
{
    // An empty path adds no leading slash: "" and "user" give "user", then "user" and "id" give
    // "user/id".
    return path.isEmpty() ? name : path + u'/' + name;
}

// The fragment spreads anywhere in a selection set, nested fields and inline fragments
// included (their nesting is bounded by the parser).
void spreadsIn(const QList<Selection> &selections, QList<const Selection *> &out)
{
    // A spread is recorded but not followed into its fragment, so this ends even when fragments
    // form a cycle. The pointers refer into the given lists, which must outlive the result.
    for (const Selection &selection : selections) {
        if (selection.kind == Selection::Kind::FragmentSpread)
            out.append(&selection);
        else
            spreadsIn(selection.selections, out);
    }
}

const GraphqlFieldDefinition &schemaField()
{
    // Static, because checkField() keeps a pointer to the definition it picks.
    static const GraphqlFieldDefinition field{QStringLiteral("__schema"), {}, {}, QStringLiteral("__Schema!"), false, {}};
    return field;
}

const GraphqlFieldDefinition &typeField()
{
    // The argument is non-null and has no default, so checkArguments() reports a `__type` without
    // `name` just as it would for a field of the schema.
    static const GraphqlFieldDefinition field{
        QStringLiteral("__type"), {}, {{QStringLiteral("name"), {}, QStringLiteral("String!"), std::nullopt}},
        QStringLiteral("__Type"), false, {}};
    return field;
}

} // namespace

namespace GraphqlValidator {

QList<GraphqlError> validate(const GraphqlSchema &schema, const GraphqlDocument &document)
{
    // Each call gets its own validation object, so errors and the record of used fragments do not
    // carry over between documents.
    return GraphqlValidation(schema, document).run();
}

} // namespace GraphqlValidator

GraphqlValidation::GraphqlValidation(const GraphqlSchema &schema, const GraphqlDocument &document)
    : m_schema(schema), m_document(document)
{
}

void GraphqlValidation::error(const QString &kind, const QString &detail, const QString &path,
                              QList<GraphqlLocation> locations)
{
    // Further errors are dropped at the cap. The list is not empty by then, so run() still sees
    // that the document has failed.
    if (m_errors.size() >= GraphqlValidator::kMaxErrors)
        return;
    // Both texts go into one arg() call, which replaces the placeholders in a single pass; a "%2"
    // inside the detail, for example from a printed argument value, stays as it is.
    QString message = QStringLiteral("Validation error of type %1: %2").arg(kind, detail);
    if (!path.isEmpty())
        message += QStringLiteral(" @ '%1'").arg(path);
    m_errors.append({message, std::move(locations)});
}

QList<GraphqlError> GraphqlValidation::run()
{
    checkOperations();
    checkFragments();
    // This has to come before the walks below: checkVariables() follows spreads, and it is skipped
    // when they loop or when this search has set m_tooDeep.
    const bool cycles = fragmentCycles();
    for (const GraphqlOperation &operation : m_document.operations) {
        const QString root = m_schema.rootType(operation.type);
        // Without a root type there is nothing to resolve the fields against, so the rest of this
        // operation is skipped and the next one is still checked.
        if (root.isEmpty()) {
            error(QStringLiteral("UnknownOperation"),
                  QStringLiteral("Schema is not configured to execute %1 operation.").arg(operation.type), {},
                  {operation.location});
            continue;
        }
        // Directive locations are upper-case names, so an operation type "query" is looked up as
        // "QUERY".
        checkDirectives(operation.directives, operation.type.toUpper(), {});
        checkSelections(operation.selections, root, {});
        if (!cycles && !m_tooDeep)
            checkVariables(operation);
    }
    // Bodies of fragments are checked here once each, against their own type condition, however
    // often they are spread. Paths in these errors therefore start at the fragment and not at the
    // field that spreads it.
    for (const GraphqlFragment &fragment : m_document.fragments) {
        checkDirectives(fragment.directives, QStringLiteral("FRAGMENT_DEFINITION"), {});
        const GraphqlTypeDefinition *type = m_schema.type(fragment.typeCondition);
        // An unknown or non-object condition was already reported by checkFragments(); checking
        // the fields against it would only add follow-up errors.
        if (type && type->kind == GraphqlTypeDefinition::Kind::Object)
            checkSelections(fragment.selections, fragment.typeCondition, {});
        // checkVariables() fills m_usedFragments, so this test must follow the loop over
        // operations. When that call was skipped for cycles or depth, the set says nothing and the
        // test is skipped too.
        if (!cycles && !m_tooDeep && !m_usedFragments.contains(fragment.name))
            error(QStringLiteral("UnusedFragment"), QStringLiteral("Unused fragment %1").arg(fragment.name), {},
                  {fragment.location});
    }
    if (!m_errors.isEmpty() || cycles || m_tooDeep)
        return m_errors;
    // With every fragment sound, the expanded operations can be measured and merged.
    for (const GraphqlOperation &operation : m_document.operations) {
        // Depth is tested first, and an operation gets at most one of the two size errors. Only
        // one within both limits reaches checkMerge(), which walks the expanded fields and would
        // otherwise have no bound on its work. A depth of 32 passes, 33 fails.
        const Extent size = extent(operation.selections, 0);
        if (size.depth > GraphqlValidator::kMaxDepth)
            error(QStringLiteral("MaxQueryDepthExceeded"),
                  QStringLiteral("The operation nests %1 fields deep; at most %2 are allowed.")
                      .arg(size.depth)
                      .arg(GraphqlValidator::kMaxDepth),
                  {}, {operation.location});
        else if (size.fields > GraphqlValidator::kMaxFields)
            error(QStringLiteral("MaxQueryComplexityExceeded"),
                  QStringLiteral("The operation selects %1 fields with its fragments expanded; at most %2 are allowed.")
                      .arg(size.fields)
                      .arg(GraphqlValidator::kMaxFields),
                  {}, {operation.location});
        else
            checkMerge({&operation.selections}, m_schema.rootType(operation.type), {}, 0);
    }
    return m_errors;
}

void GraphqlValidation::checkOperations()
{
    QSet<QString> names;
    for (const GraphqlOperation &operation : m_document.operations) {
        // Each anonymous operation is reported, so a document with two of them gets two errors.
        // They are left out of the duplicate test below, although their empty name enters the set.
        if (operation.name.isEmpty() && m_document.operations.size() > 1)
            error(QStringLiteral("LoneAnonymousOperationViolation"),
                  QStringLiteral("An anonymous operation must be the only operation of its document."), {},
                  {operation.location});
        if (!operation.name.isEmpty() && names.contains(operation.name))
            error(QStringLiteral("DuplicateOperationName"),
                  QStringLiteral("There can be only one operation named '%1'").arg(operation.name), {},
                  {operation.location});
        names.insert(operation.name);
    }
}

void GraphqlValidation::checkFragments()
{
    QSet<QString> names;
    for (const GraphqlFragment &fragment : m_document.fragments) {
        if (names.contains(fragment.name))
            error(QStringLiteral("DuplicateFragmentName"),
                  QStringLiteral("There can be only one fragment named '%1'").arg(fragment.name), {},
                  {fragment.location});
        names.insert(fragment.name);
        // The empty parent type turns off the test of whether the fragment applies at some place,
        // since a definition has no place. The fragment name selects the error kind for named
        // fragments.
        checkTypeCondition(fragment.typeCondition, {}, fragment.name, fragment.location, {});
    }
}

bool GraphqlValidation::fragmentCycles()
{
    bool found = false;
    QSet<QString> done;
    // A depth-first search from every fragment, so cycles that no operation reaches are found as
    // well. The trail starts empty each time, while `done` is shared so that a finished fragment
    // is not searched again.
    for (const GraphqlFragment &fragment : m_document.fragments) {
        QStringList trail;
        followSpreads(fragment.name, trail, done, found);
    }
    return found;
}

void GraphqlValidation::followSpreads(const QString &name, QStringList &trail, QSet<QString> &done, bool &found)
{
    const GraphqlFragment *fragment = m_document.fragment(name);
    // Unknown names are skipped here because checkSelections() reports them. Once m_tooDeep is
    // set, no further fragment is entered, which also keeps that error from being repeated.
    if (!fragment || done.contains(name) || m_tooDeep)
        return;
    // The trail holds the fragments currently being entered, so its size is the recursion depth
    // and this bounds the stack.
    if (trail.size() >= kMaxSpreadNesting) {
        m_tooDeep = true;
        error(QStringLiteral("MaxQueryDepthExceeded"),
              QStringLiteral("Fragments are spread into each other more than %1 deep.").arg(kMaxSpreadNesting), {},
              {fragment->location});
        return;
    }
    trail.append(name);
    QList<const Selection *> spreads;
    spreadsIn(fragment->selections, spreads);
    for (const Selection *spread : spreads) {
        // A name still on the trail leads back to itself. With the trail A, B, C and a spread of B
        // inside C, the message shows "B -> C -> B"; A is left out because it only leads into the
        // cycle.
        if (trail.contains(spread->name)) {
            found = true;
            error(QStringLiteral("FragmentCycle"),
                  QStringLiteral("Fragment cycle detected: %1").arg((trail.mid(trail.indexOf(spread->name)) + QStringList{spread->name}).join(QStringLiteral(" -> "))),
                  {}, {spread->location});
        } else {
            followSpreads(spread->name, trail, done, found);
        }
    }
    // The name leaves the trail on the way back, so a fragment reached through two separate
    // branches is not mistaken for a cycle.
    trail.removeLast();
    done.insert(name);
}

void GraphqlValidation::checkSelections(const QList<Selection> &selections, const QString &parentType,
                                        const QString &path)
{
    for (const Selection &selection : selections) {
        switch (selection.kind) {
        case Selection::Kind::Field:
            checkField(selection, parentType, path);
            break;
        case Selection::Kind::FragmentSpread: {
            checkDirectives(selection.directives, QStringLiteral("FRAGMENT_SPREAD"), path);
            // The fragment body is not entered, as run() checks it separately. Only the fit is
            // tested, by equal type names, and an unknown condition is left to the error from
            // checkFragments().
            const GraphqlFragment *fragment = m_document.fragment(selection.name);
            if (!fragment)
                error(QStringLiteral("UndefinedFragment"), QStringLiteral("Undefined fragment %1").arg(selection.name),
                      path, {selection.location});
            else if (m_schema.type(fragment->typeCondition) && fragment->typeCondition != parentType)
                error(QStringLiteral("InvalidFragmentType"),
                      QStringLiteral("Fragment %1 cannot be spread here as objects of type '%2' can never be of type '%3'")
                          .arg(selection.name, parentType, fragment->typeCondition),
                      path, {selection.location});
            break;
        }
        case Selection::Kind::InlineFragment: {
            checkDirectives(selection.directives, QStringLiteral("INLINE_FRAGMENT"), path);
            // Without a condition the fragment keeps the type around it. With one, the body is
            // checked against that type even if it does not fit the parent, so mistakes inside are
            // reported too. The path stays the same because an inline fragment adds no level to
            // the response.
            QString type = parentType;
            if (!selection.typeCondition.isEmpty()) {
                checkTypeCondition(selection.typeCondition, parentType, {}, selection.location, path);
                type = selection.typeCondition;
            }
            const GraphqlTypeDefinition *definition = m_schema.type(type);
            if (definition && definition->kind == GraphqlTypeDefinition::Kind::Object)
                checkSelections(selection.selections, type, path);
            break;
        }
        }
    }
}

void GraphqlValidation::checkField(const Selection &field, const QString &parentType, const QString &path)
{
    // Paths here use the field name and not its alias; checkMerge() uses the response key instead.
    const QString fieldPath = join(path, field.name);
    checkDirectives(field.directives, QStringLiteral("FIELD"), fieldPath);
    const bool root = parentType == m_schema.queryType();
    // The two introspection entry points are recognised only on the query root type. Under another
    // parent the name goes through the ordinary lookup.
    const GraphqlFieldDefinition *definition = field.name == QLatin1String("__schema") && root ? &schemaField()
                                               : field.name == QLatin1String("__type") && root ? &typeField()
                                                   : m_schema.field(parentType, field.name);
    static const GraphqlFieldDefinition typeName{QStringLiteral("__typename"), {}, {}, QStringLiteral("String!"), false, {}};
    // `__typename` is accepted on every parent type, so it replaces whatever the lookup gave.
    if (field.name == QLatin1String("__typename"))
        definition = &typeName;
    if (!definition) {
        error(QStringLiteral("FieldUndefined"),
              QStringLiteral("Field '%1' in type '%2' is undefined").arg(field.name, parentType), fieldPath,
              {field.location});
        // Without a definition there are no argument types and no child type, so nothing below
        // this field is checked.
        return;
    }
    checkArguments(field.arguments, definition->arguments, QStringLiteral("field"), field.location, fieldPath);
    const QString type = GraphqlSchema::namedType(definition->type);
    // A leaf must have no selection and other types must have one, so the recursion only continues
    // below non-leaf fields with a selection.
    if (m_schema.isLeafType(type)) {
        if (!field.selections.isEmpty())
            error(QStringLiteral("SubSelectionNotAllowed"),
                  QStringLiteral("Sub selection not allowed on leaf type %1 of field %2").arg(type, field.name),
                  fieldPath, {field.location});
    } else if (field.selections.isEmpty()) {
        error(QStringLiteral("SubSelectionRequired"),
              QStringLiteral("Sub selection required for type %1 of field %2").arg(type, field.name), fieldPath,
              {field.location});
    } else {
        checkSelections(field.selections, type, fieldPath);
    }
}

void GraphqlValidation::checkTypeCondition(const QString &typeCondition, const QString &parentType,
                                           const QString &fragment, GraphqlLocation at, const QString &path)
{
    // At most one error is reported, in the order unknown, not an object, does not fit the parent.
    // An empty `fragment` marks an inline fragment, and an empty `parentType` skips the last test.
    const GraphqlTypeDefinition *type = m_schema.type(typeCondition);
    if (!type) {
        error(QStringLiteral("UnknownType"), QStringLiteral("Unknown type %1").arg(typeCondition), path, {at});
    } else if (type->kind != GraphqlTypeDefinition::Kind::Object) {
        error(fragment.isEmpty() ? QStringLiteral("InlineFragmentTypeConditionInvalid")
                                 : QStringLiteral("FragmentTypeConditionInvalid"),
              QStringLiteral("Fragment type condition is invalid, must be on Object/Interface/Union"), path, {at});
    } else if (!parentType.isEmpty() && typeCondition != parentType) {
        error(QStringLiteral("InvalidFragmentType"),
              QStringLiteral("Fragment cannot be spread here as objects of type '%1' can never be of type '%2'")
                  .arg(parentType, typeCondition),
              path, {at});
    }
}

void GraphqlValidation::checkDirectives(const QList<GraphqlDirective> &directives, const QString &location,
                                        const QString &path)
{
    QSet<QString> seen;
    for (const GraphqlDirective &directive : directives) {
        const GraphqlDirectiveDefinition *definition = m_schema.directive(directive.name);
        if (!definition) {
            error(QStringLiteral("UnknownDirective"), QStringLiteral("Unknown directive %1").arg(directive.name), path,
                  {directive.location});
            // An unknown directive does not enter `seen`, so repeating it gives the unknown error
            // again and not a duplicate one.
            continue;
        }
        if (!definition->locations.contains(location))
            error(QStringLiteral("MisplacedDirective"),
                  QStringLiteral("Directive %1 not allowed here").arg(directive.name), path, {directive.location});
        if (seen.contains(directive.name))
            error(QStringLiteral("DuplicateDirectiveName"),
                  QStringLiteral("Directives must be uniquely named within a location. The directive '%1' is not unique")
                      .arg(directive.name),
                  path, {directive.location});
        seen.insert(directive.name);
        // Misplaced and repeated directives still have their arguments checked, so one pass
        // reports all of these problems.
        checkArguments(directive.arguments, definition->arguments, QStringLiteral("directive"), directive.location,
                       path);
    }
}

void GraphqlValidation::checkArguments(const QList<GraphqlArgument> &given,
                                       const QList<GraphqlInputValueDefinition> &definitions, const QString &owner,
                                       GraphqlLocation at, const QString &path)
{
    // The owner word goes into the messages and also decides which error kind a missing argument
    // gets.
    const bool directive = owner == QLatin1String("directive");
    QSet<QString> seen;
    for (const GraphqlArgument &argument : given) {
        if (seen.contains(argument.name))
            error(QStringLiteral("DuplicateArgumentNames"),
                  QStringLiteral("There can be only one argument named '%1'").arg(argument.name), path,
                  {argument.location});
        seen.insert(argument.name);
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const auto &d) { return d.name == argument.name; });
        if (definition == definitions.end()) {
            error(QStringLiteral("UnknownArgument"),
                  QStringLiteral("Unknown %1 argument %2").arg(owner, argument.name), path, {argument.location});
            continue;
        }
        // A repeated argument is checked by value as well, since the duplicate error above does
        // not end the iteration.
        checkLiteral(definition->type, argument.value, argument.name, path);
    }
    for (const GraphqlInputValueDefinition &definition : definitions) {
        // Required means non-null without a default. An explicit null counts as given here, so
        // `name: null` for a String! is reported once, by checkLiteral(), and not as missing too.
        if (GraphqlSchema::isNonNull(definition.type) && !definition.defaultValue && !seen.contains(definition.name))
            error(directive ? QStringLiteral("MissingDirectiveArgument") : QStringLiteral("MissingFieldArgument"),
                  QStringLiteral("Missing %1 argument %2").arg(owner, definition.name), path, {at});
    }
}
