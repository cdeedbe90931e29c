#pragma once

#include <cstdint>
#include <memory>

namespace tarvelo
{

// Where the planner's sample arrays come from. Both calls may run on any
// planner thread; neither throws. The planner is given one at construction
// (the system allocator unless a caller wants another) and every buffer
// frees its samples through the allocator that made them.
class ISampleAllocator
{
public:
    virtual ~ISampleAllocator() = default;
    // `count` floats for a buffer of memory category `category`, or null.
    virtual float* allocateSamples (std::uint64_t count, std::uint8_t category) noexcept = 0;
    virtual void freeSamples (float* samples, std::uint64_t count) noexcept = 0;
};

// The process heap, reporting failure instead of throwing; large blocks are
// offered large pages.
ISampleAllocator& systemSampleAllocator() noexcept;

// Decoded audio owned by the planner and read by the audio thread's grants
// through a cue slot: interleaved frames, `channels` floats per frame.
// Workers fill it while a job owns it; once installed in a slot it no longer
// changes. Freeing it frees its samples; the planner's memory totals are the
// planner's own business.
struct DecodeBuffer
{
    float* data = nullptr;
    std::int64_t capacityFrames = 0;
    std::int64_t validFrames = 0;      // frames decoded so far; may stay below capacity
    std::int32_t channels = 0;         // 1 to 8
    double sampleRate = 0.0;
    std::uint8_t category = 0;         // memory category charged
    std::uint64_t bytes = 0;           // capacityFrames x channels x 4
    ISampleAllocator* allocator = nullptr;

    DecodeBuffer() = default;
    DecodeBuffer (const DecodeBuffer&) = delete;
    DecodeBuffer& operator= (const DecodeBuffer&) = delete;
    ~DecodeBuffer();
};

// A single buffer may not exceed 2 GiB.
constexpr std::uint64_t maxDecodeBufferBytes = 2147483648ull;

// A buffer of `frames` frames, or null when frames are not above 0, channels
// are outside 1 to 8, the size overflows or exceeds 2 GiB, or either
// allocation fails. Never throws; charges nothing.
std::unique_ptr<DecodeBuffer> makeDecodeBuffer (ISampleAllocator& allocator, std::uint8_t category,
                                                std::int64_t frames, std::int32_t channels,
                                                double sampleRate) noexcept;

} // namespace tarvelo
