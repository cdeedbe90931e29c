#include "audio/decode/LongAudioChunkCache.h"

#include <limits>

namespace tarvelo
{

void LongAudioChunkCache::reset (const LongAudioChunkIdentity& identity, std::int32_t frames, std::int32_t count)
{
    cacheIdentity = identity;
    chunkFrames = std::max (0, frames);
    slotCount = std::max (0, count);
    useCounter = 0;
    slots.clear();
    slots.resize ((size_t) slotCount);
    if (cacheIdentity.channels > 0 && chunkFrames > 0)
        for (auto& slot : slots)
        {
            slot.audio.setSize (cacheIdentity.channels, chunkFrames);
            slot.audio.clear();
        }
}

bool LongAudioChunkCache::store (std::uint64_t sessionKey, std::int64_t startFrame,
                                 const juce::AudioBuffer<float>& decoded)
{
    if (sessionKey != cacheIdentity.sessionKey || startFrame < 0 || chunkFrames <= 0 || slotCount <= 0
        || cacheIdentity.channels <= 0 || decoded.getNumSamples() <= 0 || decoded.getNumSamples() > chunkFrames
        || decoded.getNumChannels() != cacheIdentity.channels)
        return false;

    Slot* chosen = nullptr;
    for (auto& slot : slots)
        if (slot.state != free && slot.startFrame == startFrame && ! slot.isProtected)
        {
            chosen = &slot;
            break;
        }
    if (chosen == nullptr)
        for (auto& slot : slots)
            if (slot.state == free)
            {
                chosen = &slot;
                break;
            }
    if (chosen == nullptr)
    {
        for (auto& slot : slots)
            if (slot.state == resident && ! slot.isProtected
                && (chosen == nullptr || slot.lastStored < chosen->lastStored))
                chosen = &slot;
        if (chosen == nullptr)
            return false;
        chosen->state = free;
    }

    chosen->state = filling;
    chosen->isProtected = false;
    chosen->startFrame = startFrame;
    chosen->frames = 0;
    const int frames = decoded.getNumSamples();
    for (int c = 0; c < cacheIdentity.channels; ++c)
    {
        if (decoded.hasBeenCleared())
            chosen->audio.clear (c, 0, frames);
        else
            chosen->audio.copyFrom (c, 0, decoded, c, 0, frames);
    }
    chosen->frames = frames;
    chosen->lastStored = ++useCounter;
    chosen->state = resident;
    return true;
}

void LongAudioChunkCache::markProtected (const LongAudioFrameRange* ranges, int count)
{
    for (auto& slot : slots)
    {
        bool overlaps = false;
        if (slot.state == resident && slot.frames >= 1)
            for (int i = 0; i < count && ! overlaps; ++i)
                overlaps = ranges[i].count > 0 && slot.startFrame < ranges[i].start + ranges[i].count
                           && ranges[i].start < slot.startFrame + slot.frames;
        slot.isProtected = overlaps;
    }
}

const LongAudioChunkCache::Slot* LongAudioChunkCache::slotHolding (std::int64_t frame) const noexcept
{
    const Slot* found = nullptr;
    for (const auto& slot : slots)
        if (slot.state == resident && frame >= slot.startFrame && frame < slot.startFrame + slot.frames)
        {
            if (slot.isProtected)
                return &slot;
            if (found == nullptr)
                found = &slot;
        }
    return found;
}

ChunkReadResult LongAudioChunkCache::read (std::uint64_t sessionKey, LongAudioFrameRange range,
                                           juce::AudioBuffer<float>& destination, int destinationIndex) const
{
    if (sessionKey != cacheIdentity.sessionKey)
        return { false, 0, 0 };

    const auto total = cacheIdentity.totalFrames;
    std::int64_t first = 0, length = 0;
    if (range.count > 0 && total > 0)
    {
        const auto end = range.start > std::numeric_limits<std::int64_t>::max() - range.count
                             ? std::numeric_limits<std::int64_t>::max()
                             : range.start + range.count;
        first = std::clamp<std::int64_t> (range.start, 0, total);
        const auto last = std::clamp<std::int64_t> (end, 0, total);
        length = std::max<std::int64_t> (0, last - first);
    }
    if (length == 0)
        return { true, 0, first };

    if (destinationIndex < 0 || destinationIndex >= destination.getNumSamples()
        || destination.getNumChannels() < cacheIdentity.channels)
        return { false, 0, first };
    const std::int64_t room = destination.getNumSamples() - destinationIndex;
    if (room < length)
        return { false, 0, first + room };

    const auto last = first + length;
    for (auto frame = first; frame < last;)
    {
        const auto* slot = slotHolding (frame);
        if (slot == nullptr)
            return { false, 0, frame };
        frame = std::min (slot->startFrame + slot->frames, last);
    }

    int index = destinationIndex;
    for (auto frame = first; frame < last;)
    {
        const auto* slot = slotHolding (frame);
        const auto offset = (int) (frame - slot->startFrame);
        const auto n = (int) std::min<std::int64_t> (slot->startFrame + slot->frames - frame, last - frame);
        for (int c = 0; c < cacheIdentity.channels; ++c)
            destination.copyFrom (c, index, slot->audio, c, offset, n);
        index += n;
        frame += n;
    }
    return { true, (std::int32_t) length, 0 };
}

} // namespace tarvelo
