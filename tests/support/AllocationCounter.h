#pragma once

#include "support/RealTimeGuard.h"

#include <cstddef>

namespace tarvelo::test
{

// Counts heap allocations and releases made on the calling thread while an
// instance lives. It rides on the real-time guard's hooks, so a test binary
// that uses it links tarvelo_test_rtguard. Under a sanitizer, which owns
// malloc itself, available() is false.
class ScopedAllocationCounter final
{
public:
    static bool available() noexcept { return realTimeHooksCoverLibc(); }
    std::size_t allocations() const noexcept { return (std::size_t) guard.allocations(); }

private:
    ScopedRealTimeGuard guard;
};

} // namespace tarvelo::test
