#include "platform/MemoryAdvice.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace tarvelo::platform
{

void adviseLargeBlock (void* start, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t largePage = 2u << 20;
    if (start == nullptr || bytes < 2 * largePage)
        return;
    // Only the whole large pages inside the block.
    const auto begin = ((std::uintptr_t) start + largePage - 1) & ~(largePage - 1);
    const auto end = ((std::uintptr_t) start + bytes) & ~(largePage - 1);
    if (end > begin)
        ::madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
}

void populateBlockForWriting (void* start, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    const auto page = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    if (start == nullptr || bytes == 0 || page == 0)
        return;
    // Whole pages of the block only: the ones around its ends may hold
    // other allocations, which the call leaves as they are anyway.
    const auto begin = ((std::uintptr_t) start + page - 1) & ~(page - 1);
    const auto end = ((std::uintptr_t) start + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise ((void*) begin, end - begin, MADV_POPULATE_WRITE);
#else
    (void) start;
    (void) bytes;
#endif
}

void returnFreeHeapPages() noexcept
{
   #if defined (__GLIBC__)
    ::malloc_trim (0);
   #endif
}

} // namespace tarvelo::platform
