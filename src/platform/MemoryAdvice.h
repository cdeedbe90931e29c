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

} // namespace tarvelo::platform
