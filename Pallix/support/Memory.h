#pragma once

namespace pallix {

// Hands the pages that freed allocations left in the allocator's pools back to the system. A large
// load (a history page, a catch-up) frees megabytes of reply text and decoded records at once, on
// the GUI thread and on the threads that decoded them; the allocator would otherwise keep them.
void releaseFreedMemory();

// Keeps the allocator to two pools for all threads (unless MALLOC_ARENA_MAX is set). By default
// every thread that allocates while the others hold their pools gets one of its own: the render
// thread, the decoding workers and the network threads each kept megabytes that were free but not
// reusable by the others. Made before the first threads start.
void limitAllocatorPools();

} // namespace pallix
