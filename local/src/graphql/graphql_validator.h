#pragma once

#include "graphql_ast.h"

#include <QList>
#include <QString>

class GraphqlSchema;

// An error of a GraphQL request: the message and where in the document it applies.
struct GraphqlError
{
    QString message;
    QList<GraphqlLocation> locations;
};

// The validation rules of GraphQL over a whole document, before anything runs: fields,
// arguments and directives that exist where they are used, with values of the right types
// and every required argument; leaf fields without and other fields with a selection; known,
// used, acyclic fragments that can apply where they are spread; unique operation, fragment,
// variable and argument names; variables defined, used, of input types and in allowed
// positions; fields sharing a response name that can be merged. Messages are worded as
// AppSync words them ("Validation error of type FieldUndefined: Field 'x' in type 'Query'
// is undefined @ 'x'").
//
// Beyond the rules: with its fragments expanded, an operation may nest at most kMaxDepth
// fields deep and select at most kMaxFields fields, so a few fragments spread into each
// other cannot multiply into an answer that costs more than the document.
namespace GraphqlValidator {

constexpr int kMaxDepth = 32;
constexpr qint64 kMaxFields = 5000;
constexpr int kMaxErrors = 100;

QList<GraphqlError> validate(const GraphqlSchema &schema, const GraphqlDocument &document);

} // namespace GraphqlValidator
