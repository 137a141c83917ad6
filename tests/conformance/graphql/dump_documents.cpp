// Prints the app's GraphQL documents (src/service/api/documents.cpp) as JSON for the
// conformance scripts: {"app": {operation name: text}}.
#include "service/api/documents.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main()
{
    QJsonObject app;
    for (const QString *document :
         {&ApiDocuments::listBooks, &ApiDocuments::listHighlights, &ApiDocuments::createHighlight,
          &ApiDocuments::deleteHighlight, &ApiDocuments::createBookmark, &ApiDocuments::deleteBook,
          &ApiDocuments::createBook})
        app.insert(ApiDocuments::operationName(*document), *document);
    std::fputs(QJsonDocument(QJsonObject{{QStringLiteral("app"), app}}).toJson().constData(), stdout);
    return 0;
}
