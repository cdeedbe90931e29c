/*
 * Decodes a file range on its own thread into a stereo ring, keeping only the output frames from
 * firstFrame on. decode() cuts the range, folds it to stereo, resamples if the rates differ and
 * passes blocks to push(), which waits while the ring is full. The consumer takes frames with
 * readable() and frees them with consumedTo(). The handover rests on two absolute frame counters:
 * written, advanced by the decoder, and readTo, advanced by the consumer. finish() publishes the
 * end that endsAt() tests.
 */
#include "audio/HeadContinuation.h"

#include "audio/AudioFormatSet.h"
#include "audio/ExactAudioLength.h"
#include "audio/SampleDecoding.h"
#include "platform/ThreadNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
constexpr int readBlockFrames = 16384;
constexpr int outputBlockFrames = 16384;
// Input the interpolator is never asked to reach while more is to come, so
// that it never pads with silence in the middle of the range.
constexpr int interpolatorMargin = 8;
constexpr int waitForRoomMs = 5;
constexpr int stopTimeoutMs = 4000;

int ringCapacity (double deviceRate, double seconds)
{
    // 48000 Hz for 2 s gives 96000 frames; 44100 Hz for 0.1 s gives 4410, which is raised to 8192.
    const auto frames = std::ceil (std::max (1.0, deviceRate) * std::max (0.1, seconds));
    return (int) std::clamp (frames, 8192.0, (double) std::numeric_limits<int>::max() / 2);
}
} // namespace

HeadContinuation::HeadContinuation (Source s, double ringSeconds)
    : juce::Thread ("Tarvelo head continuation"),
      source (std::move (s)),
      firstFrame (std::max<std::int64_t> (0, source.firstFrame)),
      capacity (ringCapacity (source.deviceRate, ringSeconds)),
      ringLeft ((size_t) capacity, 0.0f),
      ringRight ((size_t) capacity, 0.0f),
      written (firstFrame),
      readTo (firstFrame)
{
    // Started in the body, once the members are built, because run() uses them at once.
    startThread (juce::Thread::Priority::normal);
}

HeadContinuation::~HeadContinuation()
{
    stopThread (stopTimeoutMs);
}

//==============================================================================
int HeadContinuation::readable (std::int64_t frame, const float*& left, const float*& right) const noexcept
{
    // Pairs with the release store in push(): samples below this count are fully copied.
    const auto w = written.load (std::memory_order_acquire);
    if (frame < readTo.load (std::memory_order_relaxed) || frame >= w)
        return 0;
    const auto index = (int) (frame % capacity);
    left = ringLeft.data() + index;
    right = ringRight.data() + index;
    // Returns one contiguous run, so a range across the ring's end takes two calls. With capacity
    // 96000, frame 95000 and 97000 written, the first call gives 1000 frames and the next, at
    // frame 96000, gives 1000 from index 0.
    return (int) std::min<std::int64_t> (w - frame, capacity - index);
}

bool HeadContinuation::endsAt (std::int64_t frame) const noexcept
{
    // A negative end means the decoder has not finished, so no frame counts as past it.
    const auto e = end.load (std::memory_order_acquire);
    return e >= 0 && frame >= e;
}

void HeadContinuation::consumedTo (std::int64_t frame) noexcept
{
    // Moves forward only, since frames given up may already be overwritten. The release store
    // tells push() that the consumer is done reading them.
    if (frame > readTo.load (std::memory_order_relaxed))
        readTo.store (frame, std::memory_order_release);
}

//==============================================================================
void HeadContinuation::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    const bool ok = decode();
    // A decode interrupted by the exit request publishes no end and logs no failure.
    if (! threadShouldExit() || ok)
        finish (ok);
}

void HeadContinuation::finish (bool ok)
{
    // Stored before end, so a thread that sees the end through an acquire load also sees whether
    // decoding failed.
    failed.store (! ok, std::memory_order_release);
    end.store (written.load (std::memory_order_relaxed), std::memory_order_release);
    if (! ok)
        juce::Logger::writeToLog ("[hotstart] head continuation ended early path=" + source.file.getFileName()
                                  + " frames=" + juce::String (written.load (std::memory_order_relaxed)));
}

bool HeadContinuation::push (const float* left, const float* right, int count)
{
    // Output frames before the head's end are the head's own: skipped.
    const auto skip = (int) std::clamp<std::int64_t> (firstFrame - produced, 0, count);
    // Advanced by the full count, skipped frames included. With firstFrame 100000, 98304 produced
    // and a block of 16384, 1696 frames are skipped and 14688 go to the ring.
    produced += count;
    left += skip;
    right += skip;
    count -= skip;

    while (count > 0)
    {
        if (threadShouldExit())
            return false;
        const auto w = written.load (std::memory_order_relaxed);
        // Capacity less the unread frames; the acquire load makes sure the consumer has left the
        // slots about to be reused.
        const auto room = capacity - (w - readTo.load (std::memory_order_acquire));
        if (room <= 0)
        {
            wait (waitForRoomMs);
            continue;
        }
        const auto index = (int) (w % capacity);
        // Cut at the ring's physical end as well; the loop then writes the rest from index 0.
        const auto n = (int) std::min<std::int64_t> ({ (std::int64_t) count, room, (std::int64_t) (capacity - index) });
        std::copy (left, left + n, ringLeft.begin() + index);
        std::copy (right, right + n, ringRight.begin() + index);
        // Published only after both channels are copied, or the consumer could read stale samples.
        written.store (w + n, std::memory_order_release);
        left += n;
        right += n;
        count -= n;
    }
    return true;
}

bool HeadContinuation::decode()
{
    const double deviceRate = source.deviceRate;
    if (! (deviceRate > 0.0) || ! source.file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source.file));
    if (reader == nullptr)
        return false;
    const int channels = std::max (1, (int) reader->numChannels);
    const std::int64_t n = exactLengthInSamples (source.file, *reader);
    const double r = reader->sampleRate > 0.0 ? reader->sampleRate : deviceRate;
    if (n <= 0)
        return false;

    // The range exactly as the head decode cuts it.
    const std::int64_t start = source.trimStartMs <= 0
                                   ? 0
                                   : std::clamp<std::int64_t> (std::llround (source.trimStartMs / 1000.0 * r), 0, n - 1);
    std::int64_t available = n - start;
    if (source.trimEndMs >= 0)
    {
        const auto stop = std::clamp<std::int64_t> (std::llround (source.trimEndMs / 1000.0 * r), start, n);
        available = std::min (available, stop - start);
    }
    // An empty range, like one that ends within the head, is a success: nothing is written and the
    // end falls at firstFrame.
    if (available <= 0)
        return true;

    // Rates less than 1 Hz apart count as equal.
    const bool resample = std::abs (r - deviceRate) >= 1.0;
    const std::int64_t total = resample ? resampledFrameCount (available, r, deviceRate) : available;
    if (total <= firstFrame)
        return true;

    juce::AudioBuffer<float> block (channels, readBlockFrames);
    juce::AudioBuffer<float> stereo (2, readBlockFrames);
    std::int64_t readFrames = 0;
    // Reads the next block as stereo and returns its frame count, or -1 when nothing is left or
    // the read fails. readFrames moves on only after a successful read.
    auto readNext = [&]() -> int
    {
        const auto k = (int) std::min<std::int64_t> (readBlockFrames, available - readFrames);
        block.clear();
        if (k <= 0 || ! reader->read (&block, 0, k, start + readFrames, true, true))
            return -1;
        foldToStereo (block, k, stereo, 0);
        readFrames += k;
        return k;
    };

    if (! resample)
    {
        while (produced < total)
        {
            const int k = readNext();
            if (k <= 0)
                return false;
            const auto use = (int) std::min<std::int64_t> (k, total - produced);
            if (! push (stereo.getReadPointer (0), stereo.getReadPointer (1), use))
                return false;
        }
        return true;
    }

    // Each channel through its own interpolator carried across blocks, as
    // the head and the full decode resample: the frames after the head are
    // the ones a decode of the whole range would have made.
    const double ratio = r / deviceRate;
    // An interpolator keeps history between calls, so the channels cannot share one.
    juce::LagrangeInterpolator interpolators[2];
    std::vector<float> pending[2];
    double position = 1.0; // the interpolators' sub-sample position after reset
    juce::AudioBuffer<float> out (2, outputBlockFrames);

    while (produced < total)
    {
        if (threadShouldExit())
            return false;
        if (readFrames < available)
        {
            const int k = readNext();
            if (k <= 0)
                return false;
            for (int c = 0; c < 2; ++c)
                pending[c].insert (pending[c].end(), stereo.getReadPointer (c), stereo.getReadPointer (c) + k);
        }

        for (;;)
        {
            const auto queued = (std::int64_t) pending[0].size();
            // Once all input is read, the whole remainder is asked for and the interpolator may
            // pad the tail with silence. Before that the queue sets the limit: 16384 frames from
            // 44100 to 48000 Hz (ratio 0.91875) allow floor((16384 - 8 - 1) / 0.91875) = 17823
            // frames, made as 16384 and then 1439.
            std::int64_t wanted = total - produced;
            if (readFrames < available)
                wanted = std::min<std::int64_t> (
                    wanted, (std::int64_t) std::floor (((double) (queued - interpolatorMargin) - position) / ratio));
            const auto count = (int) std::min<std::int64_t> (wanted, outputBlockFrames);
            // Too little input is queued for another frame, or the range is complete; the outer
            // loop decides which.
            if (count <= 0)
                break;
            int used = 0;
            for (int c = 0; c < 2; ++c)
                used = interpolators[c].process (ratio, pending[c].data(), out.getWritePointer (c), count, (int) queued, 0);
            // Mirrors the interpolators' own position: in that example 1 + 15052.8 - 15052 used
            // leaves 1.8. Both channels run with the same ratio and count, so one value serves
            // both.
            position += count * ratio - used;
            for (auto& p : pending)
                p.erase (p.begin(), p.begin() + (std::ptrdiff_t) std::min<std::int64_t> (used, queued));
            if (! push (out.getReadPointer (0), out.getReadPointer (1), count))
                return false;
        }

        if (readFrames >= available && produced < total)
            return false; // everything was read, yet frames are missing
    }
    return true;
}

} // namespace tarvelo
