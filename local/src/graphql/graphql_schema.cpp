/*
 * Reads schema definitions into a GraphqlSchema and answers lookups on it. fromSdl() runs one
 * SdlReader over the caller's text and another over the built-in definitions, merges what they
 * return, settles the root types and ends with check(). The reader only handles syntax and keeps
 * type references as text, so a type may be used before it is defined; whether the names exist is
 * decided once all types are in. Lookups return pointers into the schema's own lists, or null when
 * there is no match, so a result must not outlive the schema.
 */
#include "graphql_schema.h"

#include "graphql_parser.h"

#include <stdexcept>

namespace {

using Kind = GraphqlToken::Kind;

// What every schema has besides its own types.
const char *const kBuiltIns = R"(
"Text, as UTF-8 character sequences."
scalar String
"A signed whole number between -(2^31) and 2^31 - 1."
scalar Int
"A signed double-precision fractional number (IEEE 754)."
scalar Float
"`true` or `false`."
scalar Boolean
"A unique identifier, written as a String; accepts a String or an Int as input."
scalar ID

"Includes this field or fragment only when the `if` argument is true."
directive @include("Included when true." if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT
"Skips this field or fragment when the `if` argument is true."
directive @skip("Skipped when true." if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT
"Marks an element of the schema as no longer supported."
directive @deprecated("Why, and what to use instead." reason: String = "No longer supported") on FIELD_DEFINITION | ARGUMENT_DEFINITION | INPUT_FIELD_DEFINITION | ENUM_VALUE
"Names the specification a custom scalar follows."
directive @specifiedBy("Where the specification is." url: String!) on SCALAR

"What a GraphQL service tells about itself: its types, its root types and its directives."
type __Schema {
  description: String
  types: [__Type!]!
  queryType: __Type!
  mutationType: __Type
  subscriptionType: __Type
  directives: [__Directive!]!
}
"One type of the schema, or a list or non-null wrapper around one."
type __Type {
  kind: __TypeKind!
  name: String
  description: String
  specifiedByURL: String
  fields(includeDeprecated: Boolean = false): [__Field!]
  interfaces: [__Type!]
  possibleTypes: [__Type!]
  enumValues(includeDeprecated: Boolean = false): [__EnumValue!]
  inputFields(includeDeprecated: Boolean = false): [__InputValue!]
  ofType: __Type
}
"The kinds of __Type."
enum __TypeKind { SCALAR OBJECT INTERFACE UNION ENUM INPUT_OBJECT LIST NON_NULL }
"A field of an object type."
type __Field {
  name: String!
  description: String
  args(includeDeprecated: Boolean = false): [__InputValue!]!
  type: __Type!
  isDeprecated: Boolean!
  deprecationReason: String
}
"An argument, or a field of an input object type."
type __InputValue {
  name: String!
  description: String
  type: __Type!
  defaultValue: String
  isDeprecated: Boolean!
  deprecationReason: String
}
"A value of an enum type."
type __EnumValue {
  name: String!
  description: String
  isDeprecated: Boolean!
  deprecationReason: String
}
"A directive the service understands."
type __Directive {
  name: String!
  description: String
  isRepeatable: Boolean!
  locations: [__DirectiveLocation!]!
  args(includeDeprecated: Boolean = false): [__InputValue!]!
}
"Where a directive may be written."
enum __DirectiveLocation {
  QUERY MUTATION SUBSCRIPTION FIELD FRAGMENT_DEFINITION FRAGMENT_SPREAD INLINE_FRAGMENT VARIABLE_DEFINITION
  SCHEMA SCALAR OBJECT FIELD_DEFINITION ARGUMENT_DEFINITION INTERFACE UNION ENUM ENUM_VALUE INPUT_OBJECT
  INPUT_FIELD_DEFINITION
}
)";

// Recursive descent over one token stream: each method starts at the first token of its construct
// and leaves the stream just after the last, which is what lets them call one another freely.
// read() uses the stream up, so a reader serves for a single read.
class SdlReader
{
public:
    explicit SdlReader(const QString &text) : m_tokens(text) {}

    struct Result
    {
        QList<GraphqlTypeDefinition> types;
        QList<GraphqlDirectiveDefinition> directives;
        QString query, mutation, subscription;
        // Tells a text without a schema block, where the default root names apply, from a block
        // that leaves an operation out.
        bool schemaBlock = false;
    };

    Result read()
    {
        Result result;
        while (m_tokens.peek().kind != Kind::End) {
            // A description stands before the keyword, so it has to be taken before the kind of
            // definition is known. It is then handed to directive() or type().
            const QString description = this->description();
            const QString keyword = m_tokens.expectName().text;
            if (keyword == QLatin1String("schema")) {
                result.schemaBlock = true;
                // The directives are read only to get past them to the brace.
                GraphqlParser::parseDirectives(m_tokens, true, 1);
                m_tokens.expectPunctuator(u"{");
                // The body runs before the first look for the closing brace, so a block needs at
                // least one entry. The other lists in this reader work the same way.
                do {
                    const QString operation = m_tokens.expectName().text;
                    m_tokens.expectPunctuator(u":");
                    const QString type = m_tokens.expectName().text;
                    if (operation == QLatin1String("query"))
                        result.query = type;
                    else if (operation == QLatin1String("mutation"))
                        result.mutation = type;
                    else if (operation == QLatin1String("subscription"))
                        result.subscription = type;
                    else
                        m_tokens.fail(QStringLiteral("Unknown operation type \"%1\"").arg(operation));
                } while (!m_tokens.takePunctuator(u"}"));
            } else if (keyword == QLatin1String("directive")) {
                result.directives.append(directive(description));
            } else {
                result.types.append(type(keyword, description));
            }
        }
        return result;
    }

private:
    // Takes a string only if one is next; otherwise the stream stays where it is and the
    // description is empty.
    QString description()
    {
        const auto kind = m_tokens.peek().kind;
        return kind == Kind::String || kind == Kind::BlockString ? m_tokens.advance().text : QString();
    }

    // Called with the keyword already consumed. The kind starts out as Scalar, so the scalar
    // branch has no need to set it.
    GraphqlTypeDefinition type(const QString &keyword, const QString &description)
    {
        GraphqlTypeDefinition type;
        type.description = description;
        type.name = m_tokens.expectName().text;
        if (keyword == QLatin1String("scalar")) {
            GraphqlParser::parseDirectives(m_tokens, true, 1);
            // A scalar has no body, so it must return before the brace is asked for.
            return type;
        }
        const bool object = keyword == QLatin1String("type");
        const bool input = keyword == QLatin1String("input");
        const bool enumeration = keyword == QLatin1String("enum");
        // Refused before the body, since the loop below would otherwise read any unknown kind as
        // an enum. "interface Node" stops here, and so does "extend type Book", where "extend" is
        // the keyword and "type" is taken for the name.
        if (!object && !input && !enumeration)
            m_tokens.fail(QStringLiteral("Unsupported definition \"%1\"").arg(keyword));
        type.kind = object  ? GraphqlTypeDefinition::Kind::Object
                    : input ? GraphqlTypeDefinition::Kind::InputObject
                            : GraphqlTypeDefinition::Kind::Enum;
        GraphqlParser::parseDirectives(m_tokens, true, 1);
        m_tokens.expectPunctuator(u"{");
        do {
            if (object)
                type.fields.append(field());
            else if (input)
                type.inputFields.append(inputValue());
            else
                type.enumValues.append(enumValue());
        } while (!m_tokens.takePunctuator(u"}"));
        return type;
    }

    // For "books(limit: Int = 10): [Book!]!" this stores the name books, one argument with a
    // default, and the type text "[Book!]!".
    GraphqlFieldDefinition field()
    {
        GraphqlFieldDefinition field;
        field.description = description();
        field.name = m_tokens.expectName().text;
        // The parentheses may be left out, but once opened they must hold an argument.
        if (m_tokens.takePunctuator(u"(")) {
            do {
                field.arguments.append(inputValue());
            } while (!m_tokens.takePunctuator(u")"));
        }
        m_tokens.expectPunctuator(u":");
        field.type = GraphqlParser::parseTypeReference(m_tokens, 1);
        readDeprecation(&field.deprecated, &field.deprecationReason);
        return field;
    }

    // Shared by field arguments, directive arguments and the fields of input types, which have the
    // same syntax.
    GraphqlInputValueDefinition inputValue()
    {
        GraphqlInputValueDefinition value;
        value.description = description();
        value.name = m_tokens.expectName().text;
        m_tokens.expectPunctuator(u":");
        value.type = GraphqlParser::parseTypeReference(m_tokens, 1);
        // Without "=" the default stays unset. That differs from "= null", which stores a value
        // that happens to be null.
        if (m_tokens.takePunctuator(u"="))
            value.defaultValue = GraphqlParser::parseValue(m_tokens, true, 1);
        // Read past so that the stream stands at the next value or the closing mark; nothing of
        // them is stored.
        GraphqlParser::parseDirectives(m_tokens, true, 1);
        return value;
    }

    GraphqlEnumValueDefinition enumValue()
    {
        GraphqlEnumValueDefinition value;
        value.description = description();
        value.name = m_tokens.expectName().text;
        readDeprecation(&value.deprecated, &value.deprecationReason);
        return value;
    }

    GraphqlDirectiveDefinition directive(const QString &description)
    {
        GraphqlDirectiveDefinition directive;
        directive.description = description;
        m_tokens.expectPunctuator(u"@");
        directive.name = m_tokens.expectName().text;
        if (m_tokens.takePunctuator(u"(")) {
            do {
                directive.arguments.append(inputValue());
            } while (!m_tokens.takePunctuator(u")"));
        }
        // "on" is an ordinary name to the lexer, not a punctuator, so it is checked by peeking and
        // then consumed separately.
        if (!m_tokens.peekName(u"on"))
            m_tokens.fail(QStringLiteral("Expected \"on\""));
        m_tokens.advance();
        // The list of locations may open with a "|", as in "on | FIELD | QUERY". The result is
        // ignored because both forms are fine.
        m_tokens.takePunctuator(u"|");
        do {
            directive.locations.append(m_tokens.expectName().text);
        } while (m_tokens.takePunctuator(u"|"));
        return directive;
    }

    // Reads all directives at this place, whatever their names, and picks out @deprecated. Without
    // it the outputs are left untouched, so they keep the defaults of the definition.
    void readDeprecation(bool *deprecated, QString *reason)
    {
        for (const GraphqlDirective &directive : GraphqlParser::parseDirectives(m_tokens, true, 1)) {
            if (directive.name != QLatin1String("deprecated"))
                continue;
            *deprecated = true;
            *reason = QStringLiteral("No longer supported");
            for (const GraphqlArgument &argument : directive.arguments) {
                if (argument.name == QLatin1String("reason") && argument.value.kind == GraphqlValue::Kind::String)
                    *reason = argument.value.text;
            }
        }
    }

    GraphqlTokens m_tokens;
};

// Linear search for the first item with this name in any list whose items have a name member. The
// list is taken by const reference, so the returned pointer refers to the caller's own item and
// not to a copy. first() appears only inside decltype and is not run, so an empty list is fine.
template <typename List> auto findNamed(const List &list, const QString &name) -> decltype(&list.first())
{
    for (const auto &item : list) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

} // namespace

const GraphqlInputValueDefinition *GraphqlFieldDefinition::argument(const QString &name) const
{
    return findNamed(arguments, name);
}

const GraphqlFieldDefinition *GraphqlTypeDefinition::field(const QString &name) const
{
    // The list is empty for kinds other than Object, so those give null without a check of the
    // kind.
    return findNamed(fields, name);
}

const GraphqlInputValueDefinition *GraphqlTypeDefinition::inputField(const QString &name) const
{
    return findNamed(inputFields, name);
}

bool GraphqlTypeDefinition::hasEnumValue(const QString &name) const
{
    return findNamed(enumValues, name) != nullptr;
}

const GraphqlInputValueDefinition *GraphqlDirectiveDefinition::argument(const QString &name) const
{
    return findNamed(arguments, name);
}

GraphqlSchema GraphqlSchema::fromSdl(const QString &sdl)
{
    const SdlReader::Result own = SdlReader(sdl).read();
    const SdlReader::Result builtIn = SdlReader(QString::fromUtf8(kBuiltIns)).read();
    GraphqlSchema schema;
    // The caller's types go in first, which fixes the order of types() and gives them precedence
    // over built-in ones.
    for (const GraphqlTypeDefinition &type : own.types)
        schema.add(type);
    for (const GraphqlTypeDefinition &type : builtIn.types) {
        // A schema may define a built-in name itself, for example "scalar ID". The built-in
        // version is then skipped, as add() would throw for the second one.
        if (!schema.type(type.name))
            schema.add(type);
    }
    // Here the built-in directives lead, so directive() finds them before one of the same name
    // from the text.
    schema.m_directives = builtIn.directives + own.directives;
    // A schema block decides alone. With "schema { query: Root }" there is no mutation type, even
    // if a type named Mutation exists; without a block, types named Query and Mutation are used if
    // present.
    schema.m_queryType = own.schemaBlock ? own.query : (schema.type(QStringLiteral("Query")) ? QStringLiteral("Query") : QString());
    schema.m_mutationType =
        own.schemaBlock ? own.mutation : (schema.type(QStringLiteral("Mutation")) ? QStringLiteral("Mutation") : QString());
    // Has to come last: it looks up root types and references through the finished index.
    schema.check();
    return schema;
}

// Both members change together: m_index maps a name to its position in m_types. Positions stay
// right when the list grows and moves its items, where pointers would not.
void GraphqlSchema::add(GraphqlTypeDefinition type)
{
    if (m_index.contains(type.name))
        throw std::runtime_error("the type " + type.name.toStdString() + " is defined twice");
    // The size before the append is the position the type is about to get.
    m_index.insert(type.name, m_types.size());
    m_types.append(std::move(type));
}

// Throws at the first problem found, so a schema returned by fromSdl() has an object type for
// queries, and its fields, arguments and input fields name known types of the right kind.
void GraphqlSchema::check() const
{
    const auto fail = [](const QString &what) { throw std::runtime_error(what.toStdString()); };
    const auto object = [&](const QString &name) {
        const GraphqlTypeDefinition *root = type(name);
        return root && root->kind == GraphqlTypeDefinition::Kind::Object;
    };
    if (m_queryType.isEmpty() || !object(m_queryType))
        fail(QStringLiteral("the schema has no query type"));
    // An empty name means no mutations and is allowed, unlike an empty query type.
    if (!m_mutationType.isEmpty() && !object(m_mutationType))
        fail(QStringLiteral("the mutation type is not an object type"));
    for (const GraphqlTypeDefinition &definition : m_types) {
        for (const GraphqlFieldDefinition &field : definition.fields) {
            // The wrappers are stripped first, so "[Book!]!" is looked up as "Book". Scalars,
            // enums and objects can be answered; input objects cannot.
            const GraphqlTypeDefinition *target = type(namedType(field.type));
            if (!target || target->kind == GraphqlTypeDefinition::Kind::InputObject)
                fail(QStringLiteral("%1.%2 has no output type").arg(definition.name, field.name));
            for (const GraphqlInputValueDefinition &argument : field.arguments) {
                if (!isInputType(argument.type))
                    fail(QStringLiteral("%1.%2(%3) has no input type").arg(definition.name, field.name, argument.name));
            }
        }
        for (const GraphqlInputValueDefinition &field : definition.inputFields) {
            if (!isInputType(field.type))
                fail(QStringLiteral("%1.%2 has no input type").arg(definition.name, field.name));
        }
    }
}

// The pointer refers to an element of m_types, so it holds only as long as that list is not
// changed.
const GraphqlTypeDefinition *GraphqlSchema::type(const QString &name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.cend() ? nullptr : &m_types.at(*it);
}

const GraphqlDirectiveDefinition *GraphqlSchema::directive(const QString &name) const
{
    return findNamed(m_directives, name);
}

const GraphqlFieldDefinition *GraphqlSchema::field(const QString &typeName, const QString &fieldName) const
{
    const GraphqlTypeDefinition *definition = type(typeName);
    return definition ? definition->field(fieldName) : nullptr;
}

QString GraphqlSchema::rootType(const QString &operationType) const
{
    if (operationType == QLatin1String("query"))
        return m_queryType;
    if (operationType == QLatin1String("mutation"))
        return m_mutationType;
    // Subscriptions get an empty name too, just like an unknown operation.
    return {};
}

// Accepts a wrapped reference: "[Filter!]" is judged by Filter. Scalars, enums and input objects
// pass, while object types and unknown names do not.
bool GraphqlSchema::isInputType(const QString &typeReference) const
{
    const GraphqlTypeDefinition *definition = type(namedType(typeReference));
    return definition && definition->kind != GraphqlTypeDefinition::Kind::Object;
}

// Expects a bare name, unlike isInputType(): "Int!" is not in the index and would give false.
// Strip the wrappers with namedType() first.
bool GraphqlSchema::isLeafType(const QString &typeName) const
{
    const GraphqlTypeDefinition *definition = type(typeName);
    return definition &&
           (definition->kind == GraphqlTypeDefinition::Kind::Scalar || definition->kind == GraphqlTypeDefinition::Kind::Enum);
}

// Takes off one list level and keeps the item's own "!": "[Book!]!" becomes "[Book!]" and then
// "Book!". The caller must know that the type is a list, for the first and last characters are cut
// without a look: "Int" would give "n".
QString GraphqlSchema::itemType(const QString &type)
{
    const QString list = nullable(type);
    return list.mid(1, list.size() - 2);
}

// Removes all wrappers at once, so "[[Int!]!]!" gives "Int". Dropping the characters wherever they
// stand is enough, since a GraphQL name cannot contain them.
QString GraphqlSchema::namedType(const QString &type)
{
    QString name = type;
    name.remove(u'[').remove(u']').remove(u'!');
    return name;
}
