#pragma once

namespace pallix {

// Hands the pages that freed allocations left in the allocator's pools back to the system. A large
// load (a history page, a catch-up) frees megabytes of reply text and decoded records at once, on
// the GUI thread and on the threads that decoded them; the allocator would otherwise keep them.
void releaseFreedMemory();

} // namespace pallix
