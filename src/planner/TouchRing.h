#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvelo
{

// Cue touches from the audio thread (the one producer) to the planner's main
// loop (the one consumer): 256 slot indices. A full ring drops the touch; the
// producer never waits. Owned by the planner.
class TouchRing final
{
public:
    static constexpr std::uint64_t capacity = 256;

    // Audio thread: false when the ring is full and the touch was dropped.
    bool push (std::int32_t slotIndex) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        if (write - readIndex.load (std::memory_order_acquire) >= capacity)
            return false;
        entries[write % capacity] = slotIndex;
        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    // Main loop: hands every queued index to `use`, oldest first.
    template <typename Use>
    void drain (Use&& use)
    {
        const auto write = writeIndex.load (std::memory_order_acquire);
        auto read = readIndex.load (std::memory_order_relaxed);
        while (read != write)
        {
            const auto index = entries[read % capacity];
            ++read;
            readIndex.store (read, std::memory_order_release);
            use (index);
        }
    }

    // Any thread: touches waiting to be drained.
    std::uint64_t size() const noexcept
    {
        // The read index first: it never passes a write index loaded after it.
        const auto read = readIndex.load (std::memory_order_acquire);
        return writeIndex.load (std::memory_order_acquire) - read;
    }

private:
    alignas (64) std::atomic<std::uint64_t> writeIndex { 0 };
    alignas (64) std::atomic<std::uint64_t> readIndex { 0 };
    alignas (64) std::array<std::int32_t, capacity> entries {};
};

} // namespace tarvelo
