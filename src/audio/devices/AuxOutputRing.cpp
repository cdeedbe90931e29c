/*
 * Carries stereo frames between two threads through a ring and pulls them out at a slightly
 * variable speed. The ring's write() and read() ask the FIFO for up to two contiguous spans, copy
 * both channels with the same indices, and then publish the count. The reader turns the ring's
 * fill into a resampling ratio, tops up its work arrays, resamples into the output and keeps
 * unconsumed input for the next chunk. Both prepare() methods resize storage, so neither may run
 * while a callback uses the object.
 */
#include "audio/devices/AuxOutputRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvelo
{

void AuxOutputRing::prepare (int capacityFrames)
{
    capacity = std::max (0, capacityFrames);
    // AbstractFifo keeps one slot free to tell full from empty, so a capacity of 512 needs 513
    // slots.
    leftSamples.assign ((size_t) capacity + 1, 0.0f);
    rightSamples.assign ((size_t) capacity + 1, 0.0f);
    fifo.setTotalSize (capacity + 1);
    fifo.reset();
    overrunFrames.store (0);
    underrunFrames.store (0);
}

int AuxOutputRing::write (const float* left, const float* right, int frames) noexcept
{
    if (capacity <= 0 || left == nullptr || right == nullptr || frames <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // A request that reaches the end of the storage is split. With 513 slots, enough room and the
    // write position at 500, 20 frames become 13 at slot 500 and 7 at slot 0.
    fifo.prepareToWrite (frames, start1, size1, start2, size2);
    auto copy = [&] (int start, int size, int from)
    {
        if (size <= 0)
            return;
        std::memcpy (leftSamples.data() + start, left + from, (size_t) size * sizeof (float));
        std::memcpy (rightSamples.data() + start, right + from, (size_t) size * sizeof (float));
    };
    copy (start1, size1, 0);
    copy (start2, size2, size1);
    const int written = size1 + size2;
    // Advancing the write index makes the frames visible to the consumer, so it must follow both
    // copies.
    fifo.finishedWrite (written);
    if (written < frames)
        overrunFrames.fetch_add ((std::uint64_t) (frames - written), std::memory_order_relaxed);
    return written;
}

int AuxOutputRing::read (float* left, float* right, int frames) noexcept
{
    if (frames <= 0)
        return 0;

    int got = 0;
    if (capacity > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (frames, start1, size1, start2, size2);
        auto copy = [&] (int start, int size, int to)
        {
            if (size <= 0)
                return;
            std::memcpy (left + to, leftSamples.data() + start, (size_t) size * sizeof (float));
            std::memcpy (right + to, rightSamples.data() + start, (size_t) size * sizeof (float));
        };
        copy (start1, size1, 0);
        copy (start2, size2, size1);
        got = size1 + size2;
        fifo.finishedRead (got);
    }
    // An unprepared ring arrives here with got at 0: the whole block is silence and counts as
    // underrun.
    if (got < frames)
    {
        std::fill (left + got, left + frames, 0.0f);
        std::fill (right + got, right + frames, 0.0f);
        underrunFrames.fetch_add ((std::uint64_t) (frames - got), std::memory_order_relaxed);
    }
    return got;
}

//==============================================================================
void AuxBridgeReader::prepare (AuxOutputRing* source, int targetFillFrames, double nominal, int maxChunkFrames)
{
    ring = source;
    targetFill = targetFillFrames;
    nominalRatio = currentRatio = lastRatio = nominal;
    maxChunk = maxChunkFrames;
    // Largest input one chunk can need, plus a margin: 512 frames at ratio 1.0 give ceil (513.024)
    // + 16 = 530.
    workCapacity = (int) std::ceil ((1.0 + maxDeviation) * nominal * maxChunkFrames) + 16;
    held = 0;
    workLeft.assign ((size_t) std::max (workCapacity, 0), 0.0f);
    workRight.assign ((size_t) std::max (workCapacity, 0), 0.0f);
    interpolatorLeft.reset();
    interpolatorRight.reset();
    lastFill = 0;
    shortfall.store (0);
}

void AuxBridgeReader::readChunk (float* left, float* right, int n) noexcept
{
    // Steer the ratio by how far the ring's fill is from its target.
    const int available = ring->getNumReady();
    // A ring that is too full gives a positive error, a higher ratio and faster draining. With a
    // target of 1000, a fill of 1020 gives 0.001; from 4 percent off target the clamp holds it at
    // 0.002.
    double error = targetFill > 0 ? (double) (available - targetFill) / targetFill * fillGain : 0.0;
    error = std::clamp (error, -maxDeviation, maxDeviation);
    currentRatio += ((1.0 + error) * nominalRatio - currentRatio) * ratioSmoothing;

    // Top the work arrays up to what this chunk can consume.
    const int wanted = std::max (0, std::min (workCapacity, (int) std::ceil (n * currentRatio) + 16) - held);
    const int got = ring->read (workLeft.data() + held, workRight.data() + held, wanted);
    if (got < wanted)
        shortfall.fetch_add ((std::uint64_t) (wanted - got), std::memory_order_relaxed);

    const int usedLeft = interpolatorLeft.process (currentRatio, workLeft.data(), left, n);
    const int usedRight = interpolatorRight.process (currentRatio, workRight.data(), right, n);
    const int used = std::min (usedLeft, usedRight);

    // The frames not consumed yet move to the front for the next chunk.
    const int total = held + wanted;
    // The total counts wanted rather than got, because read() filled the missing frames with
    // silence that is resampled like other input.
    held = std::clamp (total - used, 0, workCapacity);
    if (held > 0 && used > 0)
    {
        // Source and destination can overlap, which memmove allows and memcpy does not.
        std::memmove (workLeft.data(), workLeft.data() + used, (size_t) held * sizeof (float));
        std::memmove (workRight.data(), workRight.data() + used, (size_t) held * sizeof (float));
    }

    lastRatio = currentRatio;
    lastFill = available;
}

void AuxBridgeReader::readStereo (float* left, float* right, int frames) noexcept
{
    if (ring == nullptr || maxChunk <= 0)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return;
    }
    // The work arrays are sized for one chunk, so 1200 frames with a maxChunk of 512 run as 512,
    // 512 and 176.
    for (int done = 0; done < frames;)
    {
        const int n = std::min (maxChunk, frames - done);
        readChunk (left + done, right + done, n);
        done += n;
    }
}

} // namespace tarvelo
