#pragma once

#include <cstddef>

namespace tarvelo::test
{

// Counts heap allocations (malloc and everything built on it: operator new,
// JUCE's HeapBlock) made on the calling thread while an instance lives. A
// test binary that uses it gets a counting malloc in front of glibc's. Under
// a sanitizer, which owns malloc itself, nothing is counted and available()
// is false.
class ScopedAllocationCounter final
{
public:
    ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    static bool available() noexcept;
    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
};

} // namespace tarvelo::test
