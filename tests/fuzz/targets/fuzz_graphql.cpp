// GraphQL requests as korvel-local's /graphql takes them, past the token: parse, validate,
// choose the operation, coerce the variables, execute over a canned library, write the
// answer. Input: document "\0" variables (JSON) "\0" operation name.
#include "fuzz_support.h"

#include "graphql_executor.h"
#include "graphql_input.h"
#include "graphql_parser.h"
#include "graphql_schema.h"
#include "graphql_validator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const GraphqlSchema &schema()
{
    static const GraphqlSchema schema = [] {
        QFile file(QStringLiteral(KORVEL_SCHEMA_FILE));
        file.open(QIODevice::ReadOnly);
        return GraphqlSchema::fromSdl(QString::fromUtf8(file.readAll()));
    }();
    return schema;
}

QJsonValue book(const QString &name)
{
    return QJsonObject{{"fileName", name},
                       {"type", "EPUB"},
                       {"title", "A Title"},
                       {"author", "An Author"},
                       {"publisher", QJsonValue::Null},
                       {"bookFile", QJsonObject{{"key", "v1/sub/" + name}}},
                       {"coverFile", QJsonValue::Null},
                       {"transcriptFile", QJsonValue::Null},
                       {"bookmark", QJsonObject{{"type", "CFI"}, {"position", "epubcfi(/6/2)"}, {"createdAt", "2024-03-05T14:07:09.123Z"}}}};
}

// A library of two items and one highlight; a limit below 1 is refused as the real one is.
QJsonValue resolve(const QString &field, const QJsonObject &arguments)
{
    if (arguments.value(QStringLiteral("limit")).toInt(1) < 1)
        throw GraphqlFieldError(QStringLiteral("BadRequest"), QStringLiteral("limit must be at least 1."));
    if (field == QLatin1String("listBooks"))
        return QJsonObject{{"items", QJsonArray{book("a.epub"), book("b.epub")}}, {"nextToken", QJsonValue::Null}};
    if (field == QLatin1String("listHighlights"))
        return QJsonObject{{"items", QJsonArray{QJsonObject{{"highlightId", "h1"}, {"fileName", "a.epub"}, {"author", "A"},
                                                            {"title", "T"}, {"position", "p"}, {"text", "t"},
                                                            {"type", "CFI"}, {"createdAt", "2024-03-05T14:07:09.123Z"}}}},
                           {"nextToken", QJsonValue::Null}};
    if (field == QLatin1String("deleteBook"))
        throw GraphqlFieldError(QStringLiteral("NotFound"), QStringLiteral("There is no such item."));
    if (field.contains(QLatin1String("Highlight")))
        return QJsonObject{{"highlightId", "h2"}};
    return book(QStringLiteral("new.epub"));
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QString> input = FuzzSupport::pieces(data, size, 3);
    if (input[0].size() > 64 * 1024)
        return 0;
    GraphqlDocument document;
    try {
        document = GraphqlParser::parse(input[0]);
    } catch (const GraphqlSyntaxError &) {
        return 0;
    }
    if (!GraphqlValidator::validate(schema(), document).isEmpty() || document.operations.isEmpty())
        return 0;
    const GraphqlOperation *operation = &document.operations.first();
    for (const GraphqlOperation &candidate : document.operations) {
        if (candidate.name == input[2])
            operation = &candidate;
    }
    QJsonObject variables;
    try {
        variables = GraphqlInput::coerceVariables(schema(), operation->variables,
                                                  QJsonDocument::fromJson(input[1].toUtf8()).object());
    } catch (const GraphqlInputError &) {
        return 0;
    }
    const GraphqlExecution execution = GraphqlExecutor::execute(schema(), document, *operation, variables, resolve);
    const QByteArray body = GraphqlAnswer::body(execution.data ? &*execution.data : nullptr, execution.errors);
    // Whatever was asked, the answer is JSON.
    if (QJsonDocument::fromJson(body).isNull())
        __builtin_trap();
    return 0;
}
