#include "local_module.h"

// The services added to the accounts core. Add a module here to have it installed.
std::vector<std::unique_ptr<LocalModule>> createLocalModules()
{
    std::vector<std::unique_ptr<LocalModule>> modules;
    return modules;
}
