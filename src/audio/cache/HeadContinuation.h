#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvelo
{

// The audio that follows a hot-start head: the rest of the cue pad's range,
// read from its file on a thread of its own while the pad's full decode is
// still running, so that a voice started from the head keeps sounding until
// the full buffer takes it over, however long that decode takes.
//
// Frames count on the head's timeline at the device rate (frame 0 is the
// head's first frame). The thread decodes from the head's launch point with
// the same fold and interpolation as the head itself, skips the frames the
// head already holds and writes the rest into a ring that one voice reads;
// it never gets further ahead of that voice than the ring holds. A file cut
// short on disk meanwhile plays to where it now ends; there the
// continuation ends as at a failed read, and reports the file
// (reportStreamedFileFault).
//
// Carried by a head bridge (SampleCache::bridgeHead), created with it on the
// message thread and destroyed with it (by the buffer reaper, once no voice
// holds it), which stops the thread. The audio thread only reads the ring
// and says how far it has read: nothing there allocates, locks or waits.
class HeadContinuation final : private juce::Thread
{
public:
    struct Source
    {
        juce::File file;
        double deviceRate = 48000.0;
        std::int32_t trimStartMs = 0;
        std::int32_t trimEndMs = -1; // -1: to the end of the file
        std::int64_t firstFrame = 0; // the head's length: the first frame to produce
    };

    static constexpr double defaultRingSeconds = 4.0;

    // Allocates the ring and starts the thread.
    explicit HeadContinuation (Source source, double ringSeconds = defaultRingSeconds);
    ~HeadContinuation() override;

    HeadContinuation (const HeadContinuation&) = delete;
    HeadContinuation& operator= (const HeadContinuation&) = delete;

    // --- the reading voice (audio thread) ---

    // How many frames from `frame` on can be read now as one run, with the
    // channels' pointers to `frame`; 0 when `frame` is not produced yet or
    // lies before what the voice has already read.
    int readable (std::int64_t frame, const float*& left, const float*& right) const noexcept;
    // The range's last frame is known and `frame` is at or past it.
    bool endsAt (std::int64_t frame) const noexcept;
    // Frames before `frame` will not be read again; the thread may reuse them.
    void consumedTo (std::int64_t frame) noexcept;
    // A frame was wanted before it was produced.
    void noteStarved() noexcept { starvedBlocks.fetch_add (1, std::memory_order_relaxed); }

    // --- any thread ---
    std::int64_t getFirstFrame() const noexcept { return firstFrame; }
    std::int64_t framesProduced() const noexcept { return written.load (std::memory_order_acquire); }
    // -1 until the thread reached the end of the range (or failed).
    std::int64_t endFrame() const noexcept { return end.load (std::memory_order_acquire); }
    bool hasFailed() const noexcept { return failed.load (std::memory_order_acquire); }
    std::uint64_t starvedBlockCount() const noexcept { return starvedBlocks.load (std::memory_order_relaxed); }
    int ringFrames() const noexcept { return capacity; }

private:
    void run() override;
    bool decode();
    // Copies frames into the ring once the voice has made room; false when
    // the thread was asked to stop first.
    bool push (const float* left, const float* right, int count);
    void finish (bool ok);
    // Logs once each time the voice was found waiting since the last look.
    void logStarvation();

    const Source source;
    const std::int64_t firstFrame;
    const int capacity;
    std::vector<float> ringLeft, ringRight;
    std::atomic<std::int64_t> written;  // next frame the thread writes
    std::atomic<std::int64_t> readTo;   // next frame the voice reads
    std::atomic<std::int64_t> end { -1 };
    std::atomic<bool> failed { false };
    std::atomic<std::uint64_t> starvedBlocks { 0 };
    std::int64_t produced = 0;          // thread only: output frames made, from frame 0
    std::uint64_t starvedLogged = 0;    // thread only: the starved count last logged
};

} // namespace tarvelo
