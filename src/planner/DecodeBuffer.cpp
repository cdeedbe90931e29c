/*
 * Makes and frees the planner's interleaved float buffers. makeDecodeBuffer checks the shape and
 * size, creates the record, then asks the given allocator for the samples; the destructor hands
 * them back to that same allocator. The allocator must therefore outlive every buffer made with
 * it.
 */
#include "planner/DecodeBuffer.h"

#include "platform/MemoryAdvice.h"

#include <cstdlib>
#include <new>

namespace tarvelo
{

namespace
{
class SystemSampleAllocator final : public ISampleAllocator
{
public:
    float* allocateSamples (std::uint64_t count, std::uint8_t) noexcept override
    {
        // makeDecodeBuffer bounds the count before it calls here, so this product stays within 2
        // GiB.
        const auto bytes = (std::size_t) count * sizeof (float);
        auto* samples = static_cast<float*> (std::malloc (bytes));
        platform::adviseLargeBlock (samples, bytes);
        return samples;
    }

    void freeSamples (float* samples, std::uint64_t) noexcept override { std::free (samples); }
};
} // namespace

ISampleAllocator& systemSampleAllocator() noexcept
{
    static SystemSampleAllocator allocator;
    return allocator;
}

DecodeBuffer::~DecodeBuffer()
{
    // Data is null when the sample allocation failed, so a half-built buffer frees nothing.
    if (data != nullptr && allocator != nullptr)
        allocator->freeSamples (data, bytes / sizeof (float));
}

std::unique_ptr<DecodeBuffer> makeDecodeBuffer (ISampleAllocator& allocator, std::uint8_t category,
                                                std::int64_t frames, std::int32_t channels,
                                                double sampleRate) noexcept
{
    if (frames <= 0 || channels < 1 || channels > 8)
        return {};
    // Compared before multiplying, so that no product can overflow.
    if ((std::uint64_t) frames > maxDecodeBufferBytes / (sizeof (float) * (std::uint64_t) channels))
        return {};
    const auto samples = (std::uint64_t) frames * (std::uint64_t) channels;

    std::unique_ptr<DecodeBuffer> buffer (new (std::nothrow) DecodeBuffer());
    if (buffer == nullptr)
        return {};
    // Allocator and byte size are set before the samples exist, so the destructor can free them
    // with the count they were allocated with.
    buffer->allocator = &allocator;
    buffer->bytes = samples * sizeof (float);
    buffer->data = allocator.allocateSamples (samples, category);
    if (buffer->data == nullptr)
        return {};
    buffer->capacityFrames = frames;
    // The samples are not cleared here; 0 valid frames marks them as not yet decoded.
    buffer->validFrames = 0;
    buffer->channels = channels;
    buffer->sampleRate = sampleRate;
    buffer->category = category;
    return buffer;
}

} // namespace tarvelo
