#include "library_module.h"

#include "demo_library.h"
#include "deployment_config.h"
#include "graphql_api.h"
#include "library_api.h"
#include "library_books.h"
#include "library_store.h"

namespace {

class LibraryModule : public LocalModule
{
public:
    void install(LocalContext &context) override
    {
        m_library = std::make_unique<LibraryStore>(context.store);
        m_books = std::make_unique<LibraryBooks>(*m_library, *context.objects, context.users);
        m_books->recover();
        m_api = std::make_unique<LibraryApi>(*m_library, *m_books, context.config.region);
        m_endpoint = std::make_unique<GraphqlEndpoint>(context.tokens, *m_api);
        m_endpoint->install(context.mainRoutes);
    }

    void seedDemo(LocalContext &context, const DemoAccount &account) override
    {
        DemoLibrary(context.store, *m_library, *m_books, *context.objects).seed(account.sub);
    }

private:
    std::unique_ptr<LibraryStore> m_library;
    std::unique_ptr<LibraryBooks> m_books;
    std::unique_ptr<LibraryApi> m_api;
    std::unique_ptr<GraphqlEndpoint> m_endpoint;
};

} // namespace

std::unique_ptr<LocalModule> createLibraryModule()
{
    return std::make_unique<LibraryModule>();
}
