/*
 * Wires the library API into the server: install() builds the store, the item and transcript
 * services, the API and its endpoint, each on top of the ones before it. A request then goes from
 * the endpoint through resolve(), which turns exceptions into field errors, to LibraryApi. The
 * module owns these objects for as long as it lives, and seedDemo() works on the ones install()
 * made.
 */
#include "library_module.h"

#include "demo_library.h"
#include "deployment_config.h"
#include "graphql_api.h"
#include "graphql_executor.h"
#include "library_api.h"
#include "library_books.h"
#include "library_store.h"
#include "transcript_jobs.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>

namespace {

// local/schema.graphql, compiled in: the schema served is the file.
GraphqlSchema librarySchema()
{
    QFile file(QStringLiteral(":/korvel-local/schema.graphql"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the library API's schema is missing");
    return GraphqlSchema::fromSdl(QString::fromUtf8(file.readAll()));
}

// A root field of the library API; its refusals become GraphQL field errors.
QJsonValue resolve(LibraryApi &api, const QString &owner, const QString &field, const QJsonObject &arguments)
{
    // LibraryError is a std::runtime_error, so its handler has to stand before the general one, or
    // its type and message would be replaced by InternalFailure.
    try {
        return api.resolve(owner, field, arguments);
    } catch (const LibraryError &e) {
        throw GraphqlFieldError(e.errorType(), e.message());
    } catch (const GraphqlFieldError &) {
        throw;
    } catch (const std::exception &e) {
        // The details go to stderr only; the API caller gets a fixed message.
        std::fprintf(stderr, "korvel-local graphql: %s failed: %s\n", qPrintable(field), e.what());
        throw GraphqlFieldError(QStringLiteral("InternalFailure"), QStringLiteral("An internal failure occurred."));
    }
}

class LibraryModule : public LocalModule
{
public:
    void install(LocalContext &context) override
    {
        m_library = std::make_unique<LibraryStore>(context.store);
        m_books = std::make_unique<LibraryBooks>(*m_library, *context.objects, context.users);
        m_transcripts = std::make_unique<TranscriptJobs>(context.store, *context.objects);
        m_books->setTranscripts(m_transcripts.get());
        m_books->recover();
        m_transcripts->start();
        m_api = std::make_unique<LibraryApi>(*m_library, *m_books, context.config.region);
        // The lambda holds a plain pointer to the API, which stays valid because m_endpoint is
        // declared after m_api and so destroyed first.
        m_endpoint = std::make_unique<GraphqlEndpoint>(context.tokens, librarySchema(),
                                                       [api = m_api.get()](const QString &owner, const QString &field,
                                                                           const QJsonObject &arguments) {
                                                           return resolve(*api, owner, field, arguments);
                                                       });
        m_endpoint->install(context.mainRoutes);
    }

    // Needs install() to have run, as it dereferences m_library and m_books.
    void seedDemo(LocalContext &context, const DemoAccount &account) override
    {
        DemoLibrary(context.store, *m_library, *m_books, *context.objects).seed(account.sub);
    }

private:
    std::unique_ptr<LibraryStore> m_library;
    std::unique_ptr<LibraryBooks> m_books;
    std::unique_ptr<TranscriptJobs> m_transcripts; // after m_books: stopped before it goes
    std::unique_ptr<LibraryApi> m_api;
    std::unique_ptr<GraphqlEndpoint> m_endpoint;
};

} // namespace

std::unique_ptr<LocalModule> createLibraryModule()
{
    return std::make_unique<LibraryModule>();
}
