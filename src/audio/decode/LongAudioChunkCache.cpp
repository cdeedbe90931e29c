/*
 * Holds decoded chunks in a fixed slot array and copies frame ranges out of them while a writer
 * may be replacing others. reset() sizes the slots, store() chooses one and brackets its rewrite
 * between two generation steps, and markProtected() sets flags that steer both eviction and
 * lookup. read() clips the range to the file, makes sure through slotHolding() that all of it is
 * covered, then copies piece by piece and checks each piece's generation afterwards.
 */
#include "audio/decode/LongAudioChunkCache.h"

#include <algorithm>
#include <limits>

namespace tarvelo
{

// Negative sizes become 0, which gives a cache that refuses every store(). The old slots are
// destroyed here, so a pointer from slotHolding() must not outlive this call.
void LongAudioChunkCache::reset (const LongAudioChunkIdentity& identity, std::int32_t frames, std::int32_t count)
{
    cacheIdentity = identity;
    chunkFrames = std::max (0, frames);
    slotCount = std::max (0, count);
    useCounter = 0;
    slots.reset();
    if (slotCount > 0)
        slots = std::make_unique<Slot[]> ((size_t) slotCount);
    // The buffers get their final size now, because store() writes through raw pointers and relies
    // on room for chunkFrames samples in each channel.
    if (cacheIdentity.channels > 0 && chunkFrames > 0)
        for (int i = 0; i < slotCount; ++i)
        {
            slots[(size_t) i].audio.setSize (cacheIdentity.channels, chunkFrames);
            slots[(size_t) i].audio.clear();
        }
}

// Returns false with no slot touched when the session key is stale, the buffer's shape does not
// fit or every slot is protected. A buffer shorter than chunkFrames is accepted, as the last chunk
// of a file needs.
bool LongAudioChunkCache::store (std::uint64_t sessionKey, std::int64_t startFrame,
                                 const juce::AudioBuffer<float>& decoded)
{
    if (sessionKey != cacheIdentity.sessionKey || startFrame < 0 || chunkFrames <= 0 || slotCount <= 0
        || cacheIdentity.channels <= 0 || decoded.getNumSamples() <= 0 || decoded.getNumSamples() > chunkFrames
        || decoded.getNumChannels() != cacheIdentity.channels)
        return false;

    Slot* const begin = slots.get();
    Slot* const end = begin + slotCount;
    Slot* chosen = nullptr;
    // Looks first for an unprotected slot with the same start, so a chunk stored again replaces
    // its old copy, then for a free slot. A protected copy is left alone, so one start may be held
    // in two slots. Relaxed loads are enough, since only the writer side changes these fields.
    for (auto* slot = begin; slot != end && chosen == nullptr; ++slot)
        if (slot->state.load (std::memory_order_relaxed) != free
            && slot->startFrame.load (std::memory_order_relaxed) == startFrame
            && ! slot->isProtected.load (std::memory_order_relaxed))
            chosen = slot;
    for (auto* slot = begin; slot != end && chosen == nullptr; ++slot)
        if (slot->state.load (std::memory_order_relaxed) == free)
            chosen = slot;
    if (chosen == nullptr)
    {
        // The smallest lastStored wins: with 5, 3 and 9 stored and 3 protected, the slot with 5 is
        // reused. Reads do not update the number, so this is the order of storing, not of use.
        for (auto* slot = begin; slot != end; ++slot)
            if (slot->state.load (std::memory_order_relaxed) == resident
                && ! slot->isProtected.load (std::memory_order_relaxed)
                && (chosen == nullptr || slot->lastStored < chosen->lastStored))
                chosen = slot;
        if (chosen == nullptr)
            return false;
    }

    // Readers see an odd generation (or a later one) as soon as anything
    // below may have changed; the fence orders the mark before the writes.
    const auto generation = chosen->generation.load (std::memory_order_relaxed);
    // A slot at generation 6 shows 7 during the rewrite and 8 after it, so a reader that noted 6
    // sees a mismatch in both cases. Wrapping round keeps odd and even intact.
    chosen->generation.store (generation + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    chosen->state.store (filling, std::memory_order_relaxed);
    // The flag belonged to the old contents; the new chunk can be evicted until the next
    // markProtected() covers it.
    chosen->isProtected.store (false, std::memory_order_relaxed);
    chosen->startFrame.store (startFrame, std::memory_order_relaxed);
    // With a length of 0 the slot matches no frame in slotHolding() while the samples change.
    chosen->frames.store (0, std::memory_order_relaxed);
    // Samples are written and read as relaxed atomics: a reader may copy a
    // slot while it is rewritten (it then discards the copy), and neither
    // side may see a torn or undefined value meanwhile.
    const int frames = decoded.getNumSamples();
    // A buffer flagged as cleared is stored as zeros without reading it. The zeros must still be
    // written, because the slot may hold an earlier chunk.
    const bool silent = decoded.hasBeenCleared();
    for (int c = 0; c < cacheIdentity.channels; ++c)
    {
        auto* destination = chosen->audio.getWritePointer (c);
        const auto* source = decoded.getReadPointer (c);
        for (int i = 0; i < frames; ++i)
            std::atomic_ref<float> (destination[i]).store (silent ? 0.0f : source[i], std::memory_order_relaxed);
    }
    chosen->frames.store (frames, std::memory_order_relaxed);
    chosen->lastStored = ++useCounter;
    // Release ordering here and on the state means that a reader which sees the new values also
    // sees the samples and fields written before them.
    chosen->generation.store (generation + 2, std::memory_order_release);
    chosen->state.store (resident, std::memory_order_release);
    return true;
}

// Builds a vector and so allocates, unlike read().
std::vector<LongAudioFrameRange> LongAudioChunkCache::residentChunks() const
{
    std::vector<LongAudioFrameRange> chunks;
    for (int s = 0; s < slotCount; ++s)
        if (slots[(size_t) s].state.load (std::memory_order_acquire) == resident)
            chunks.push_back ({ slots[(size_t) s].startFrame.load (std::memory_order_relaxed),
                                slots[(size_t) s].frames.load (std::memory_order_relaxed) });
    return chunks;
}

// Recomputes every flag, so a range left out of this call loses its protection and a count of 0
// clears them all. Ranges are half open: a chunk of frames 0 to 4095 does not overlap a range
// starting at 4096.
void LongAudioChunkCache::markProtected (const LongAudioFrameRange* ranges, int count)
{
    for (int s = 0; s < slotCount; ++s)
    {
        auto& slot = slots[(size_t) s];
        bool overlaps = false;
        const auto start = slot.startFrame.load (std::memory_order_relaxed);
        const auto frames = slot.frames.load (std::memory_order_relaxed);
        if (slot.state.load (std::memory_order_relaxed) == resident && frames >= 1)
            for (int i = 0; i < count && ! overlaps; ++i)
                overlaps = ranges[i].count > 0 && start < ranges[i].start + ranges[i].count
                           && ranges[i].start < start + frames;
        slot.isProtected.store (overlaps, std::memory_order_relaxed);
    }
}

// The generation is loaded before the start and length, so a rewrite that begins later shows up
// when read() compares it again.
const LongAudioChunkCache::Slot* LongAudioChunkCache::slotHolding (std::int64_t frame,
                                                                   std::uint32_t& generation) const noexcept
{
    const Slot* found = nullptr;
    std::uint32_t foundGeneration = 0;
    for (int s = 0; s < slotCount; ++s)
    {
        const auto& slot = slots[(size_t) s];
        if (slot.state.load (std::memory_order_acquire) != resident)
            continue;
        const auto seen = slot.generation.load (std::memory_order_acquire);
        // An odd value means the slot is being rewritten, whatever its state said a moment
        // earlier.
        if ((seen & 1u) != 0)
            continue;
        const auto start = slot.startFrame.load (std::memory_order_relaxed);
        const auto frames = slot.frames.load (std::memory_order_relaxed);
        if (frame >= start && frame < start + frames)
        {
            // store() does not choose protected slots, so this copy is less likely to change under
            // the reader and ends the search at once.
            if (slot.isProtected.load (std::memory_order_relaxed))
            {
                generation = seen;
                return &slot;
            }
            if (found == nullptr)
            {
                found = &slot;
                foundGeneration = seen;
            }
        }
    }
    generation = foundGeneration;
    return found;
}

// An incomplete result reports 0 frames, though the destination may already hold some pieces if a
// later one failed; the caller must not use them.
ChunkReadResult LongAudioChunkCache::read (std::uint64_t sessionKey, LongAudioFrameRange range,
                                           juce::AudioBuffer<float>& destination, int destinationIndex) const
{
    if (sessionKey != cacheIdentity.sessionKey)
        return { false, 0, 0 };

    const auto total = cacheIdentity.totalFrames;
    std::int64_t first = 0, length = 0;
    if (range.count > 0 && total > 0)
    {
        // Saturates instead of adding, since start plus count could overflow for a start near the
        // 64-bit limit.
        const auto end = range.start > std::numeric_limits<std::int64_t>::max() - range.count
                             ? std::numeric_limits<std::int64_t>::max()
                             : range.start + range.count;
        // With 10000 frames in total, start -100 and count 300 give first 0 and length 200. The
        // clipped frames leave no gap: copying begins at destinationIndex.
        first = std::clamp<std::int64_t> (range.start, 0, total);
        const auto last = std::clamp<std::int64_t> (end, 0, total);
        length = std::max<std::int64_t> (0, last - first);
    }
    // Nothing left after clipping is a success, so a range wholly past the end does not look like
    // a missing chunk.
    if (length == 0)
        return { true, 0, first };

    if (destinationIndex < 0 || destinationIndex >= destination.getNumSamples()
        || destination.getNumChannels() < cacheIdentity.channels)
        return { false, 0, first };
    const std::int64_t room = destination.getNumSamples() - destinationIndex;
    if (room < length)
        return { false, 0, first + room };

    const auto last = first + length;
    // A first pass without copying, so a gap that is visible now leaves the destination untouched.
    // Slots can still change before the second pass, which therefore looks each one up again.
    for (auto frame = first; frame < last;)
    {
        std::uint32_t generation = 0;
        const auto* slot = slotHolding (frame, generation);
        if (slot == nullptr)
            return { false, 0, frame };
        frame = std::min (slot->startFrame.load (std::memory_order_relaxed)
                              + slot->frames.load (std::memory_order_relaxed),
                          last);
    }

    // Each piece is copied and then checked against its slot's generation,
    // so a slot refilled during the copy counts as missing.
    int index = destinationIndex;
    for (auto frame = first; frame < last;)
    {
        std::uint32_t generation = 0;
        const auto* slot = slotHolding (frame, generation);
        if (slot == nullptr)
            return { false, 0, frame };
        const auto start = slot->startFrame.load (std::memory_order_relaxed);
        const auto frames = slot->frames.load (std::memory_order_relaxed);
        const auto offset = (int) (frame - start);
        const auto n = (int) std::min<std::int64_t> (start + frames - frame, last - frame);
        // The slot may have been refilled since slotHolding() returned, which can leave its start
        // beyond this frame or its length at 0.
        if (n <= 0 || offset < 0)
            return { false, 0, frame };
        for (int c = 0; c < cacheIdentity.channels; ++c)
        {
            auto* to = destination.getWritePointer (c, index);
            // atomic_ref needs a non-const float here; the samples are only loaded.
            auto* from = const_cast<float*> (slot->audio.getReadPointer (c, offset));
            for (int i = 0; i < n; ++i)
                to[i] = std::atomic_ref<float> (from[i]).load (std::memory_order_relaxed);
        }
        // Keeps the sample loads ahead of the generation check and pairs with the release fence in
        // store(). Without it the check could be satisfied before the copy was finished.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (slot->generation.load (std::memory_order_relaxed) != generation)
            return { false, 0, frame };
        index += n;
        frame += n;
    }
    return { true, (std::int32_t) length, 0 };
}

} // namespace tarvelo
