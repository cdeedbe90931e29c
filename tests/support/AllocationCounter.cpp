/*
 * Counts heap allocations per thread by replacing the C allocation functions with versions that
 * bump a thread-local counter and forward to glibc's own entry points. A counter object remembers
 * the value at its construction and reports the growth since then, so instances may nest without
 * resetting each other. Under a sanitizer the replacements are compiled out and available()
 * reports false.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdint>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TARVELO_SANITIZED_MALLOC 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TARVELO_SANITIZED_MALLOC 1
#endif

namespace
{
// Per thread, so allocations on other threads neither show up in a test's count nor need locking.
thread_local std::size_t allocationsOnThisThread = 0;
}

#if ! defined(TARVELO_SANITIZED_MALLOC)
// glibc's own entry points, which the counting versions forward to.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    // Goes through memalign above, which does the counting; adding an increment here would count
    // the call twice.
    return memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    // The alignment must be a power of two no smaller than a pointer: 24 & 23 is 16, so 24 is
    // refused, while 32 & 31 is 0 and passes. A refused call is not counted and leaves *out
    // untouched.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    __libc_free (p);
}
}
#endif

namespace tarvelo::test
{

ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocationsOnThisThread) {}

bool ScopedAllocationCounter::available() noexcept
{
#if defined(TARVELO_SANITIZED_MALLOC)
    return false;
#else
    return true;
#endif
}

std::size_t ScopedAllocationCounter::allocations() const noexcept
{
    return allocationsOnThisThread - startCount;
}

} // namespace tarvelo::test
