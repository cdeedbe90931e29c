#pragma once

#include <cstddef>

namespace tarvelo::platform
{

// Tells the system that a large, long-lived block (decoded audio) will be
// filled at once and read for a long time, so it may back it with large
// pages: far fewer page faults while filling it and fewer TLB misses while
// voices read it. Harmless for small blocks and where the system has no
// such pages.
void adviseLargeBlock (void* start, std::size_t bytes) noexcept;

// Asks the system to back the whole block with memory now, in one call,
// rather than one page fault at a time as it is first written: for a block
// that is about to be overwritten in full. Does nothing where the system
// cannot (the block then fills fault by fault as before).
void populateBlockForWriting (void* start, std::size_t bytes) noexcept;

// Hands the free pages of the heap (of every thread's part of it) back to
// the system, so that memory freed in bulk leaves the process's resident
// size instead of waiting there for a next allocation. Walks the whole
// heap: for a background thread, after it freed something large.
void returnFreeHeapPages() noexcept;

} // namespace tarvelo::platform
