#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

// What a chunk cache belongs to; sessionKey changes whenever the owner loads
// another file.
struct LongAudioChunkIdentity
{
    std::uint64_t sessionKey = 0;
    double sampleRate = 0.0;
    std::int64_t totalFrames = 0;
    std::int32_t channels = 0;
};

struct LongAudioFrameRange
{
    std::int64_t start = 0;
    std::int32_t count = 0;
};

struct ChunkReadResult
{
    bool complete = false;
    std::int32_t framesCopied = 0;
    // When not complete, the first frame the caller still has to obtain.
    std::int64_t nextFrame = 0;
};

// A fixed number of equal slots of decoded chunks of one long file, filled by
// a deck's stream thread and read by its playback path. Ranges the deck
// marks as protected are never evicted; otherwise the oldest stored chunk
// goes first. Slot memory is allocated only in reset(): store() and read()
// never allocate. No locking inside: the owner serialises reset(), store()
// and markProtected(), and keeps every reader away during reset().
//
// read() may run on another thread (the audio thread) while store() refills
// slots: a slot's state turns resident last, with release ordering, and each
// slot carries a generation that store() makes odd while it writes and even
// again afterwards. A read checks the generation after its copy; a slot that
// changed meanwhile makes the read incomplete, never a mixed copy.
class LongAudioChunkCache final
{
public:
    void reset (const LongAudioChunkIdentity& identity, std::int32_t chunkFrames, std::int32_t slotCount);
    bool store (std::uint64_t sessionKey, std::int64_t startFrame, const juce::AudioBuffer<float>& decoded);
    void markProtected (const LongAudioFrameRange* ranges, int count);
    ChunkReadResult read (std::uint64_t sessionKey, LongAudioFrameRange range, juce::AudioBuffer<float>& destination,
                          int destinationIndex) const;

    const LongAudioChunkIdentity& identity() const noexcept { return cacheIdentity; }

    // Start and length of every resident chunk, in slot order (writer side,
    // for diagnostics and tests).
    std::vector<LongAudioFrameRange> residentChunks() const;

private:
    enum SlotState : std::int32_t
    {
        free = 0,
        filling = 1,
        resident = 2,
    };

    struct Slot
    {
        std::atomic<std::int32_t> state { free };
        std::atomic<std::uint32_t> generation { 0 }; // odd while store() writes the slot
        std::atomic<std::int64_t> startFrame { 0 };
        std::atomic<std::int32_t> frames { 0 };
        std::atomic<bool> isProtected { false };
        std::uint64_t lastStored = 0;                // writer side only
        juce::AudioBuffer<float> audio;
    };

    // A resident slot holding `frame` (a protected one first), with the
    // generation seen before its fields were read; null when none.
    const Slot* slotHolding (std::int64_t frame, std::uint32_t& generation) const noexcept;

    LongAudioChunkIdentity cacheIdentity;
    std::int32_t chunkFrames = 0;
    std::int32_t slotCount = 0;
    std::uint64_t useCounter = 0;
    std::unique_ptr<Slot[]> slots;
};

} // namespace tarvelo
