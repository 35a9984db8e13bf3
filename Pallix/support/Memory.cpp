#include "support/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pallix {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pallix
