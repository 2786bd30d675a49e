// The fuzz targets link the value operations without the runtime: a storage failure is a finding.
#include <cstdio>
#include <cstdlib>

#include "values/values.h"

namespace {

void AbortOnStorageFailure(const char* message)
{
    std::fprintf(stderr, "storage failure: %s\n", message);
    std::abort();
}

// Registered before any fuzz input runs.
[[maybe_unused]] const bool registered = (SetStorageFailureHandler(AbortOnStorageFailure), true);

}  // namespace
