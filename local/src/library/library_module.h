#pragma once

#include "local_module.h"

// The library API (POST /graphql on the main listener) and the demo library of --seed-demo.
std::unique_ptr<LocalModule> createLibraryModule();
