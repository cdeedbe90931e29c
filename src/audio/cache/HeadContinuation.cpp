/*
 * Decodes what follows a cue's head on its own thread and passes it to the voice through a stereo
 * ring. Positions are output frames counted from the launch point, head included, and a frame's
 * ring index is its position modulo the capacity. The decoding thread reads, folds and, where the
 * rates differ, resamples blocks, and push advances written; the voice reads through readable and
 * frees room with consumedTo, which advances readTo. Neither side locks: each position is
 * published with release and read by the other side with acquire. When decoding ends, finish
 * publishes the end that endsAt tests.
 */
#include "audio/cache/HeadContinuation.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/LongAudioStream.h"
#include "audio/decode/SampleDecoding.h"
#include "audio/decode/StereoFold.h"
#include "platform/FfmpegResampler.h"
#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
constexpr int continuationReadFrames = 16384;
constexpr int continuationWaitForRoomMs = 5;
constexpr int continuationStopTimeoutMs = 4000;
// Source frames read past the range's end, where the file has them, so the
// resampling filter's last outputs see real audio (as the head decode's do).
constexpr int continuationLookaheadFrames = 256;

int continuationRingFrames (double deviceRate, double seconds)
{
    // 48000 Hz and 2 seconds give 96000 frames. Short requests are raised to 8192, and a rate of 0
    // still yields a usable ring, since decode refuses that rate only later.
    const auto frames = std::ceil (std::max (1.0, deviceRate) * std::max (0.1, seconds));
    return (int) std::clamp (frames, 8192.0, (double) std::numeric_limits<int>::max() / 2);
}
} // namespace

HeadContinuation::HeadContinuation (Source s, double ringSeconds)
    : juce::Thread ("Tarvelo head continuation"),
      source (std::move (s)),
      firstFrame (std::max<std::int64_t> (0, source.firstFrame)),
      capacity (continuationRingFrames (source.deviceRate, ringSeconds)),
      ringLeft ((size_t) capacity, 0.0f),
      ringRight ((size_t) capacity, 0.0f),
      written (firstFrame),
      readTo (firstFrame)
{
    // Started last, because run uses the ring and both positions at once. The initialisers above
    // read the member source, not the moved-from parameter, so source must stay declared ahead of
    // the members built from it.
    startThread (juce::Thread::Priority::normal);
}

HeadContinuation::~HeadContinuation()
{
    platform::stopThreadAndWait (*this, continuationStopTimeoutMs, "hotstart.continuation");
    juce::Logger::writeToLog ("[hotstart] head continuation closed path=" + source.file.getFileName()
                              + " produced=" + juce::String (written.load (std::memory_order_relaxed))
                              + " read=" + juce::String (readTo.load (std::memory_order_relaxed))
                              + " starvedBlocks=" + juce::String ((juce::int64) starvedBlockCount()));
}

//==============================================================================
int HeadContinuation::readable (std::int64_t frame, const float*& left, const float*& right) const noexcept
{
    const auto w = written.load (std::memory_order_acquire);
    // Frames before readTo may already be overwritten, and those from written on are not there
    // yet.
    if (frame < readTo.load (std::memory_order_relaxed) || frame >= w)
        return 0;
    const auto index = (int) (frame % capacity);
    left = ringLeft.data() + index;
    right = ringRight.data() + index;
    // Only the run up to the ring's edge is returned, so a caller may need a second call. With a
    // capacity of 96000, frame 95990 and written at 96100, it gives 10 frames; asking again at
    // 96000 gives the other 100 from index 0.
    return (int) std::min<std::int64_t> (w - frame, capacity - index);
}

bool HeadContinuation::endsAt (std::int64_t frame) const noexcept
{
    // A negative end means that decoding has not finished.
    const auto e = end.load (std::memory_order_acquire);
    return e >= 0 && frame >= e;
}

void HeadContinuation::consumedTo (std::int64_t frame) noexcept
{
    // Moves forward only. The release store lets push reuse the slots only after the voice's reads
    // from them are done.
    if (frame > readTo.load (std::memory_order_relaxed))
        readTo.store (frame, std::memory_order_release);
}

//==============================================================================
void HeadContinuation::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    const bool ok = decode();
    // A decode cut off by the stop publishes no end and logs no early end; one that completed just
    // before the stop still does.
    if (! threadShouldExit() || ok)
        finish (ok);
}

void HeadContinuation::finish (bool ok)
{
    // Stored before end, so whoever sees the end with acquire also sees whether it came from a
    // failure.
    failed.store (! ok, std::memory_order_release);
    end.store (written.load (std::memory_order_relaxed), std::memory_order_release);
    if (! ok)
        juce::Logger::writeToLog ("[hotstart] head continuation ended early path=" + source.file.getFileName()
                                  + " frames=" + juce::String (written.load (std::memory_order_relaxed)));
}

void HeadContinuation::logStarvation()
{
    const auto starved = starvedBlockCount();
    // Called once per decoded block, this logs only when the count has changed since the last
    // line.
    if (starved == starvedLogged)
        return;
    starvedLogged = starved;
    juce::Logger::writeToLog ("[hotstart] head continuation behind its voice path=" + source.file.getFileName()
                              + " produced=" + juce::String (written.load (std::memory_order_relaxed))
                              + " read=" + juce::String (readTo.load (std::memory_order_acquire))
                              + " starvedBlocks=" + juce::String ((juce::int64) starved));
}

bool HeadContinuation::push (const float* left, const float* right, int count)
{
    // Output frames before the head's end are the head's own: skipped.
    const auto skip = (int) std::clamp<std::int64_t> (firstFrame - produced, 0, count);
    // Counts the skipped frames too. With firstFrame 1000, produced 900 and count 300, the first
    // 100 are dropped, produced becomes 1200 and 200 frames enter the ring from position 1000.
    produced += count;
    left += skip;
    right += skip;
    count -= skip;

    while (count > 0)
    {
        if (threadShouldExit())
            return false;
        const auto w = written.load (std::memory_order_relaxed);
        // The positions are never wrapped, so their difference is the fill level, and a full ring
        // can be told from an empty one.
        const auto room = capacity - (w - readTo.load (std::memory_order_acquire));
        if (room <= 0)
        {
            wait (continuationWaitForRoomMs);
            continue;
        }
        const auto index = (int) (w % capacity);
        // Limited by the input left, the free room and the distance to the ring's edge; what lies
        // past the edge is copied on the next pass.
        const auto n = (int) std::min<std::int64_t> ({ (std::int64_t) count, room, (std::int64_t) (capacity - index) });
        std::copy (left, left + n, ringLeft.begin() + index);
        std::copy (right, right + n, ringRight.begin() + index);
        // Published after both channels are copied, so the voice cannot see a frame before its
        // samples.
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

    // The file through the reader a decode of it takes, folded and resampled
    // as the head and the full decode are.
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    // Opened as the head was, so the frames after it are the ones that follow.
    const auto opened = openDecodeSourceOfKnownLength (formats, source.file, [this] { return threadShouldExit(); });
    if (opened.reader == nullptr)
        return false;
    auto& reader = *opened.reader;
    const int channels = std::max (1, (int) reader.numChannels);
    const std::int64_t n = opened.frames;
    const double r = reader.sampleRate > 0.0 ? reader.sampleRate : deviceRate;
    if (n <= 0)
        return false;
    const auto fold = stereoFoldFor (reader);

    // The range exactly as the head decode cuts it.
    const std::int64_t start = source.trimStartMs <= 0
                                   ? 0
                                   : std::clamp<std::int64_t> (std::llround (source.trimStartMs / 1000.0 * r), 0, n - 1);
    std::int64_t available = n - start;
    // A negative trimEndMs means the end of the file. At 44100 Hz, a start of 500 ms and an end of
    // 2000 ms are frames 22050 and 88200, leaving 66150. An end at or before the start leaves 0,
    // which is a normal end and not a failure.
    if (source.trimEndMs >= 0)
    {
        const auto stop = std::clamp<std::int64_t> (std::llround (source.trimEndMs / 1000.0 * r), start, n);
        available = std::min (available, stop - start);
    }
    if (available <= 0)
        return true;

    // Rates less than 1 Hz apart are treated as equal and the frames pass unchanged.
    const bool resample = std::abs (r - deviceRate) >= 1.0;
    const std::int64_t total = resample ? resampledFrameCount (available, r, deviceRate) : available;
    // The head already covers the whole range, so the end is published at firstFrame with nothing
    // added to the ring.
    if (total <= firstFrame)
        return true;

    // One resampler carried across the blocks from the launch point on, as
    // the head's: the frames after the head are the ones a decode of the
    // whole range makes.
    std::unique_ptr<platform::FfmpegResampler> resampler;
    if (resample)
    {
        resampler = platform::FfmpegResampler::create (2, (int) std::lround (r), (int) std::lround (deviceRate));
        if (resampler == nullptr)
            return false;
    }

    // The lookahead feeds only the filter. It doesn't lengthen the output, which stays bounded by
    // total.
    const std::int64_t toRead = resample ? std::min<std::int64_t> (n - start, available + continuationLookaheadFrames)
                                         : available;

    juce::AudioBuffer<float> block (channels, continuationReadFrames);
    juce::AudioBuffer<float> stereo (2, continuationReadFrames);
    juce::AudioBuffer<float> out (2, resample ? std::max (1, resampler->maxOutputFor (continuationReadFrames)) : 1);
    std::int64_t readFrames = 0;
    // A file cut short on disk while it plays: what it still holds plays,
    // then the continuation ends as at any failed read, and says why.
    StreamedFileCutCheck cutCheck (source.file, n);
    bool cutShort = false;
    const auto endAtTheCut = [&]
    {
        juce::Logger::writeToLog ("[hotstart] head continuation stopped reason=file-cut-short path="
                                  + source.file.getFileName() + " sourceFrames="
                                  + juce::String ((juce::int64) (start + readFrames)) + " of=" + juce::String ((juce::int64) n));
        reportStreamedFileFault (source.file, cutCheck.describeCut());
        return false;
    };
    while (produced < total)
    {
        if (threadShouldExit())
            return false;
        logStarvation();

        // Reaches 0 once all source frames are read; when resampling, the remaining passes then
        // drain the filter.
        auto k = (int) std::min<std::int64_t> (continuationReadFrames, toRead - readFrames);
        if (k > 0)
        {
            block.clear();
            const bool read = reader.read (&block, 0, k, start + readFrames, true, true);
            // Looked at after the read: the frames the file no longer held
            // by then were filled in by the reader, not read from it.
            if (const auto held = cutCheck.heldFrames (reader) - (start + readFrames); held < k)
            {
                // Nothing usable came from this block, so the continuation ends here without
                // pushing.
                if (! read || held <= 0)
                    return endAtTheCut();
                cutShort = true;
                // Only the frames still held are kept. For a block of 16384 starting at source
                // frame 32768 in a file cut to 40000, k becomes 7232; these are pushed before the
                // loop ends.
                k = (int) held;
            }
            else if (! read)
                return false;
            stereo.clear();
            foldToStereo (block, k, stereo, 0, fold);
            readFrames += k;
        }

        if (! resample)
        {
            if (k <= 0)
                return false; // everything was read, yet frames are missing
            if (! push (stereo.getReadPointer (0), stereo.getReadPointer (1), (int) std::min<std::int64_t> (k, total - produced)))
                return false;
            if (cutShort)
                return endAtTheCut();
            continue;
        }

        float* to[2] = { out.getWritePointer (0), out.getWritePointer (1) };
        int got = 0;
        if (k > 0)
        {
            const float* from[2] = { stereo.getReadPointer (0), stereo.getReadPointer (1) };
            got = resampler->process (from, k, to, out.getNumSamples());
        }
        else
        {
            // The filter's tail; what it cannot give is silence, as in a
            // decode of the whole range.
            got = resampler->flush (to, out.getNumSamples());
            if (got == 0)
            {
                // Silence fills the output up to total, one buffer per pass, so the loop still
                // reaches its end when the filter has no more to give.
                out.clear();
                got = (int) std::min<std::int64_t> (out.getNumSamples(), total - produced);
            }
        }
        if (got < 0)
            return false;
        // Cut to what total still allows, since the lookahead can make the filter deliver more
        // than the range needs. A false here means the thread was told to stop.
        if (! push (out.getReadPointer (0), out.getReadPointer (1), (int) std::min<std::int64_t> (got, total - produced)))
            return false;
        if (cutShort)
            return endAtTheCut();
    }
    return true;
}

} // namespace tarvelo
