#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tarvelo
{

// A fixed ring of plain records between exactly one producer thread and one
// consumer thread, over JUCE's AbstractFifo. Neither side locks, waits or
// allocates. A ring of N slots holds at most N - 1 records at a time.
template <typename Record, int Slots>
class SpscQueue final
{
public:
    static_assert (Slots >= 2);

    SpscQueue() { slots.fill (Record {}); }
    SpscQueue (const SpscQueue&) = delete;
    SpscQueue& operator= (const SpscQueue&) = delete;

    static constexpr int capacity() noexcept { return Slots - 1; }

    // Producer side: false (and nothing written) when the ring is full.
    bool push (const Record& record) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
        {
            fifo.finishedWrite (0);
            return false;
        }
        slots[(size_t) (size1 > 0 ? start1 : start2)] = record;
        fifo.finishedWrite (1);
        return true;
    }

    // Producer side: true when the next push is certain to succeed (only the
    // producer fills the ring, so room seen here stays room).
    bool hasRoom() const noexcept { return fifo.getFreeSpace() > 0; }

    // Consumer side: false when the ring is empty.
    bool pop (Record& out) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
        {
            fifo.finishedRead (0);
            return false;
        }
        out = slots[(size_t) (size1 > 0 ? start1 : start2)];
        fifo.finishedRead (1);
        return true;
    }

    int size() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { Slots };
    std::array<Record, (size_t) Slots> slots;
};

} // namespace tarvelo
