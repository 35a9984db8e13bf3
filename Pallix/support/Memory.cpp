#include "support/Memory.h"

// A C library header defines __GLIBC__: included first, so malloc.h does not depend on what a
// unity batch put before this file.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pallix {

namespace {

constexpr int allocatorPools = 2;

} // namespace

void limitAllocatorPools() {
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        mallopt(M_ARENA_MAX, allocatorPools);
    }
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pallix
