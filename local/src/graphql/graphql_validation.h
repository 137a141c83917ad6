/*
 * Declares the checks that a validation makes of a document against a schema, and the state they
 * share. run() is the way in and hands back a list of errors. Most of the checks take a selection
 * set or a part of one, together with the parent type it is read against and the path to report.
 * The const and static helpers cannot add to the shared state, so their findings leave through
 * return values or output parameters.
 */
#pragma once

#include "graphql_schema.h"
#include "graphql_validator.h"

#include <QHash>
#include <QSet>

// One run of GraphqlValidator::validate() (graphql_validator.cpp: the document's structure;
// graphql_validator_values.cpp: values, variables, merged fields and size).
class GraphqlValidation
{
public:
    GraphqlValidation(const GraphqlSchema &schema, const GraphqlDocument &document);
    QList<GraphqlError> run();

    // Spreads followed inside spreads: beyond this, a document is refused as too deep.
    static constexpr int kMaxSpreadNesting = 64;

private:
    // The name and type are copies, so a usage does not depend on the document's strings.
    struct Usage // a variable where a value is expected
    {
        QString name;
        QString type; // empty when the place is unknown (an unknown field)
        bool placeHasDefault = false;
        GraphqlLocation location;
    };
    // A chain of 32 fragments in which each but the last spreads the next one twice expands to
    // 2^31 copies of the last, one more than a 32-bit int can count; fields has 64 bits.
    struct Extent
    {
        int depth = 0;
        qint64 fields = 0;
    };

    void error(const QString &kind, const QString &detail, const QString &path, QList<GraphqlLocation> locations);

    // graphql_validator.cpp
    void checkOperations();
    void checkFragments();
    bool fragmentCycles();
    // trail, done and found are passed by reference, so a nested call given the same ones sees and
    // changes the caller's values.
    void followSpreads(const QString &fragment, QStringList &trail, QSet<QString> &done, bool &found);
    void checkSelections(const QList<GraphqlSelection> &selections, const QString &parentType, const QString &path);
    void checkField(const GraphqlSelection &field, const QString &parentType, const QString &path);
    void checkTypeCondition(const QString &typeCondition, const QString &parentType, const QString &fragment,
                            GraphqlLocation at, const QString &path);
    void checkDirectives(const QList<GraphqlDirective> &directives, const QString &location, const QString &path);
    void checkArguments(const QList<GraphqlArgument> &given, const QList<GraphqlInputValueDefinition> &definitions,
                        const QString &owner, GraphqlLocation at, const QString &path);

    // graphql_validator_values.cpp
    void checkLiteral(const QString &type, const GraphqlValue &value, const QString &argument, const QString &path);
    // Being const, it cannot add to m_errors; the problem is returned as text for the caller to
    // report.
    QString literalProblem(const QString &type, const GraphqlValue &value) const;
    void checkVariables(const GraphqlOperation &operation);
    void collectUsages(const QList<GraphqlSelection> &selections, const QString &parentType, QSet<QString> &fragments,
                       QList<Usage> &usages, int spreads);
    void collectValueUsages(const GraphqlValue &value, const QString &type, bool placeHasDefault,
                            QList<Usage> &usages) const;
    void collectArgumentUsages(const QList<GraphqlArgument> &given,
                               const QList<GraphqlInputValueDefinition> *definitions, QList<Usage> &usages) const;
    // In GraphQL a nullable variable, say of type Int, may stand where Int! is expected if the
    // variable has a default other than null or the place has one. That is why both flags are
    // needed beside the two types.
    static bool allowedIn(const QString &variableType, bool variableHasDefault, const QString &placeType,
                          bool placeHasDefault);
    // By GraphQL's rules the stricter type fits the looser one and not the reverse: Int! may stand
    // for Int, and [Int!] for [Int].
    static bool subtypeOf(const QString &sub, const QString &super);
    Extent extent(const QList<GraphqlSelection> &selections, int spreads);
    // The sets are pointers to selection lists owned elsewhere, so they must stay in place during
    // the call.
    void checkMerge(const QList<const QList<GraphqlSelection> *> &sets, const QString &parentType,
                    const QString &path, int depth);
    void collectForMerge(const QList<GraphqlSelection> &selections, const QString &parentType,
                         QList<std::pair<const GraphqlSelection *, QString>> &fields, int spreads);

    // The schema and the document are held by reference and not copied. Both must outlive this
    // object and stay unchanged while it runs.
    const GraphqlSchema &m_schema;
    const GraphqlDocument &m_document;
    QList<GraphqlError> m_errors;
    QSet<QString> m_usedFragments;
    QHash<QString, Extent> m_extents;
    bool m_tooDeep = false;
};
