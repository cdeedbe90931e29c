#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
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
// never allocate. No locking inside; the owner guards every call.
class LongAudioChunkCache final
{
public:
    void reset (const LongAudioChunkIdentity& identity, std::int32_t chunkFrames, std::int32_t slotCount);
    bool store (std::uint64_t sessionKey, std::int64_t startFrame, const juce::AudioBuffer<float>& decoded);
    void markProtected (const LongAudioFrameRange* ranges, int count);
    ChunkReadResult read (std::uint64_t sessionKey, LongAudioFrameRange range, juce::AudioBuffer<float>& destination,
                          int destinationIndex) const;

    const LongAudioChunkIdentity& identity() const noexcept { return cacheIdentity; }

private:
    enum SlotState : std::int32_t
    {
        free = 0,
        filling = 1,
        resident = 2,
    };

    struct Slot
    {
        std::int32_t state = free;
        std::int64_t startFrame = 0;
        std::int32_t frames = 0;
        bool isProtected = false;
        std::uint64_t lastStored = 0;
        juce::AudioBuffer<float> audio;
    };

    const Slot* slotHolding (std::int64_t frame) const noexcept;

    LongAudioChunkIdentity cacheIdentity;
    std::int32_t chunkFrames = 0;
    std::int32_t slotCount = 0;
    std::uint64_t useCounter = 0;
    std::vector<Slot> slots;
};

} // namespace tarvelo
