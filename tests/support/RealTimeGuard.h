#pragma once

namespace tarvelo::test
{

// Counts, on the calling thread only, every heap allocation or release, every
// mutex lock and every write(2) made while the guard lives. The hooks are
// interposed in this test binary; under a sanitizer (which owns malloc) only
// operator new and delete are counted.
class ScopedRealTimeGuard final
{
public:
    ScopedRealTimeGuard() noexcept;
    ~ScopedRealTimeGuard();
    ScopedRealTimeGuard (const ScopedRealTimeGuard&) = delete;
    ScopedRealTimeGuard& operator= (const ScopedRealTimeGuard&) = delete;

    long allocations() const noexcept { return counts.allocations; }
    long locks() const noexcept { return counts.locks; }
    long writes() const noexcept { return counts.writes; }

    struct Counts
    {
        long allocations = 0;
        long locks = 0;
        long writes = 0;
    };

private:
    Counts counts;
    Counts* previous = nullptr;
};

// True when malloc, mutex locks and write(2) are hooked too, not only new.
bool realTimeHooksCoverLibc() noexcept;

} // namespace tarvelo::test
