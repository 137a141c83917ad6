#include "local_module.h"

#include "bucket_module.h"
#include "notion_module.h"
#include "pinpoint_module.h"
#include "library_module.h"

// The services added to the accounts core. Add a module here to have it installed.
std::vector<std::unique_ptr<LocalModule>> createLocalModules()
{
    std::vector<std::unique_ptr<LocalModule>> modules;
    modules.push_back(std::make_unique<BucketModule>());
    modules.push_back(std::make_unique<PinpointModule>());
    modules.push_back(std::make_unique<NotionModule>());
    modules.push_back(createLibraryModule());
    return modules;
}
