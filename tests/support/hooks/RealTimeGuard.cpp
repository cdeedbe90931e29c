// Interposed allocator, lock and write hooks for the real-time tests. Each
// hook forwards to the C library and, when the calling thread holds a
// ScopedRealTimeGuard, counts the call.
#include "support/RealTimeGuard.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sys/types.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TARVELO_TEST_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TARVELO_TEST_SANITIZED 1
 #endif
#endif

namespace tarvelo::test
{
namespace
{
// Plain pointer in static TLS: reading it never allocates.
thread_local ScopedRealTimeGuard::Counts* activeCounts = nullptr;
} // namespace

ScopedRealTimeGuard::ScopedRealTimeGuard() noexcept : previous (activeCounts) { activeCounts = &counts; }
ScopedRealTimeGuard::~ScopedRealTimeGuard() { activeCounts = previous; }

#if TARVELO_TEST_SANITIZED
bool realTimeHooksCoverLibc() noexcept { return false; }
#else
bool realTimeHooksCoverLibc() noexcept { return true; }
#endif

void noteHeap() noexcept
{
    if (auto* c = activeCounts)
        ++c->allocations;
}

void noteLock() noexcept
{
    if (auto* c = activeCounts)
        ++c->locks;
}

void noteWrite() noexcept
{
    if (auto* c = activeCounts)
        ++c->writes;
}

} // namespace tarvelo::test

using tarvelo::test::noteHeap;

// ---- operator new / delete (every build) ----
void* operator new (std::size_t n)
{
    noteHeap();
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n) { return operator new (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    noteHeap();
    return std::malloc (n == 0 ? 1 : n);
}
void* operator new[] (std::size_t n, const std::nothrow_t& t) noexcept { return operator new (n, t); }
void* operator new (std::size_t n, std::align_val_t a)
{
    noteHeap();
    void* p = nullptr;
    if (::posix_memalign (&p, std::max<std::size_t> ((std::size_t) a, sizeof (void*)), n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a) { return operator new (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return operator new (n, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new (n, a, t); }

void operator delete (void* p) noexcept
{
    if (p != nullptr)
        noteHeap();
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete (p); }

#if ! TARVELO_TEST_SANITIZED
// ---- the C library's allocator, locks and write(2) ----
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
ssize_t __write (int, const void*, std::size_t);
int tarvelo_real_mutex_lock (pthread_mutex_t*);
__asm__ (".symver tarvelo_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");

void* malloc (std::size_t n)
{
    noteHeap();
    return __libc_malloc (n);
}
void* calloc (std::size_t n, std::size_t size)
{
    noteHeap();
    return __libc_calloc (n, size);
}
void* realloc (void* p, std::size_t n)
{
    noteHeap();
    return __libc_realloc (p, n);
}
void free (void* p)
{
    if (p != nullptr)
        noteHeap();
    __libc_free (p);
}
void* memalign (std::size_t alignment, std::size_t n)
{
    noteHeap();
    return __libc_memalign (alignment, n);
}
void* aligned_alloc (std::size_t alignment, std::size_t n) { return memalign (alignment, n); }
int posix_memalign (void** out, std::size_t alignment, std::size_t n)
{
    void* p = memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    tarvelo::test::noteLock();
    return tarvelo_real_mutex_lock (m);
}

ssize_t write (int fd, const void* data, std::size_t n)
{
    tarvelo::test::noteWrite();
    return __write (fd, data, n);
}
}
#endif
