// Prints the GraphQL documents as JSON for validate_documents.js: {"served": {name: text}}
// from korvel-local, and {"app": {name: text}} from the app's own source when it is built in.
#include "graphql_documents.h"

#ifdef KORVEL_APP_DOCUMENTS
#include "service/api/documents.h"
#endif

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main()
{
    QJsonObject served;
    for (const auto &document : GraphqlDocuments::served())
        served.insert(document.operationName, document.text);
    QJsonObject out{{QStringLiteral("served"), served}};
#ifdef KORVEL_APP_DOCUMENTS
    QJsonObject app;
    for (const QString *document :
         {&ApiDocuments::listBooks, &ApiDocuments::listHighlights, &ApiDocuments::createHighlight,
          &ApiDocuments::deleteHighlight, &ApiDocuments::createBookmark, &ApiDocuments::deleteBook,
          &ApiDocuments::createBook})
        app.insert(ApiDocuments::operationName(*document), *document);
    out.insert(QStringLiteral("app"), app);
#endif
    std::fputs(QJsonDocument(out).toJson().constData(), stdout);
    return 0;
}
