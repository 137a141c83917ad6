#pragma once

#include "graphql_ast.h"

class GraphqlTokens;

// Reads executable documents: operations (query, mutation, subscription, or the shorthand
// "{ ... }") and fragments, with variables and their defaults, aliases, arguments,
// directives, fragment spreads and inline fragments. Selection sets, list and object values
// and list types each nest one level deeper; a document nesting more than kMaxNesting levels
// is refused before its depth can exhaust the stack.
namespace GraphqlParser {

constexpr int kMaxNesting = 32;

// Throws GraphqlSyntaxError.
GraphqlDocument parse(const QString &text);

// A value or a type reference, for the schema reader (which shares the grammar).
GraphqlValue parseValue(GraphqlTokens &tokens, bool constant, int depth);
QString parseTypeReference(GraphqlTokens &tokens, int depth);
QList<GraphqlDirective> parseDirectives(GraphqlTokens &tokens, bool constant, int depth);

// A value printed back as GraphQL source ("[1, 2]", "{a: \"b\"}"), as introspection shows
// default values.
QString print(const GraphqlValue &value);

} // namespace GraphqlParser
