// Prints the GraphQL documents as JSON for validate_documents.js: {"served": {name: text}}
// from korvel-local, and {"app": {name: text}} from the app's own source when it is built in.
#include "graphql_documents.h"

#include "service/api/documents.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main()
{
    QJsonObject served;
    for (const auto &document : GraphqlDocuments::served())
        served.insert(document.operationName, document.text);
    QJsonObject out{{QStringLiteral("served"), served}};
    QJsonObject app;
    for (const QString *document :
         {&ApiDocuments::listBooks, &ApiDocuments::listHighlights, &ApiDocuments::createHighlight,
          &ApiDocuments::deleteHighlight, &ApiDocuments::createBookmark, &ApiDocuments::deleteBook,
          &ApiDocuments::createBook})
        app.insert(ApiDocuments::operationName(*document), *document);
    out.insert(QStringLiteral("app"), app);
    std::fputs(QJsonDocument(out).toJson().constData(), stdout);
    return 0;
}
