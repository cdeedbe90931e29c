/*
 * Keeps a fixed set of rings filled with decoded frames so that a voice can read on without
 * waiting for a decoder. An arm claims a slot, opens a decode session a little before the wanted
 * frame, drops that preroll, primes the ring to the low water mark and sets `live`, which hands
 * the producer side to the refill thread. That thread then tops up due rings one chunk at a time
 * and reopens looping regions at their start. A release only marks the slot while the thread runs,
 * because the thread may be inside the slot's session; after the stop the slot is freed directly.
 */
#include "planner/host/StreamArmerService.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tarvelo::host
{

// Returns fewer frames than asked, or 0, when the ring runs short; isStreamFinished tells the
// caller whether more can come.
std::int64_t readStreamFrames (StreamSlot* stream, float* destination, std::int64_t frames) noexcept
{
    if (stream == nullptr || destination == nullptr || frames <= 0)
        return 0;
    // Pairs with the release store in appendToRing: the frames below this position are visible
    // before they are copied. The read position can be loaded relaxed because the reader itself
    // advances it.
    const auto written = stream->writePosition.load (std::memory_order_acquire);
    const auto read = stream->readPosition.load (std::memory_order_relaxed);
    const auto n = (std::int64_t) std::min<std::uint64_t> (written - read, (std::uint64_t) frames);
    if (n <= 0)
        return 0;
    // The frames lie in at most two runs of the ring: up to its end, then
    // from its start.
    const auto channels = (std::size_t) stream->channels;
    // Positions only grow while a stream plays, and the mask turns them into a ring index: with
    // 65536 frames of capacity, position 70000 lies at 4464.
    const auto at = read & stream->mask;
    // With a capacity of 8, a read position of 14 and n = 5, the index is 6, so 2 frames come from
    // the end and 3 from the start.
    const auto firstRun = std::min<std::uint64_t> ((std::uint64_t) n, stream->capacity - at);
    std::memcpy (destination, stream->ring.get() + at * channels, (std::size_t) firstRun * channels * sizeof (float));
    if ((std::uint64_t) n > firstRun)
        std::memcpy (destination + (std::size_t) firstRun * channels, stream->ring.get(),
                     (std::size_t) ((std::uint64_t) n - firstRun) * channels * sizeof (float));
    // Stored only after both copies: from here the producer may overwrite these frames.
    stream->readPosition.store (read + (std::uint64_t) n, std::memory_order_release);
    // The refill thread sleeps until a ring needs it; a notice while it is
    // awake costs two atomic operations.
    if (stream->refillWake != nullptr && isRefillDue (stream->capacity, written - (read + (std::uint64_t) n)))
        stream->refillWake->notify();
    return n;
}

// Frames may still wait in the ring when this is true. The producer sets `ended` after its last
// append, so a caller that sees true first and then reads 0 frames has had them all.
bool isStreamFinished (const StreamSlot* stream) noexcept
{
    return stream == nullptr || stream->ended.load (std::memory_order_acquire);
}

// The compare-exchange lets one of several competing voices win; the others get false.
bool takeStream (StreamSlot* stream) noexcept
{
    if (stream == nullptr || stream->readPosition.load (std::memory_order_acquire) != 0)
        return false;
    bool expected = false;
    return stream->taken.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
}

bool isStreamUntaken (const StreamSlot* stream) noexcept
{
    return stream != nullptr && ! stream->taken.load (std::memory_order_acquire)
        && stream->readPosition.load (std::memory_order_acquire) == 0;
}

namespace
{
// Rounds up so that a position can be wrapped with a mask: 48000 becomes 65536, 65536 stays, and 0
// gives 1.
std::uint64_t powerOfTwoAtLeast (std::uint64_t frames) noexcept
{
    std::uint64_t capacity = 1;
    while (capacity < frames)
        capacity <<= 1;
    return capacity;
}

// Producer: copies `frames` interleaved frames into the ring at its write
// position and publishes them.
void appendToRing (StreamSlot& slot, const float* source, std::uint64_t frames) noexcept
{
    const auto channels = (std::size_t) slot.channels;
    const auto write = slot.writePosition.load (std::memory_order_relaxed);
    const auto at = write & slot.mask;
    const auto firstPart = std::min (frames, slot.capacity - at);
    std::memcpy (slot.ring.get() + at * channels, source, firstPart * channels * sizeof (float));
    if (firstPart < frames)
        std::memcpy (slot.ring.get(), source + firstPart * channels, (frames - firstPart) * channels * sizeof (float));
    // Published last, so that a reader that sees the new position also sees the samples copied
    // above.
    slot.writePosition.store (write + frames, std::memory_order_release);
}

// For the producer this is a lower bound, since the reader can only free more frames in the
// meantime.
std::uint64_t freeSpaceOf (const StreamSlot& slot) noexcept
{
    return slot.capacity - streamFill (slot);
}
} // namespace

//==============================================================================
class StreamArmerService::RefillThread final : public juce::Thread
{
public:
    explicit RefillThread (StreamArmerService& s) : juce::Thread (refillThreadName), service (s) {}
    // Waits without limit, so a started thread must have been told to stop and woken before this
    // object is destroyed.
    ~RefillThread() override { waitForThreadToExit (-1); }

    void run() override
    {
        // Linux keeps only 15 characters of a thread name; this one has 14, while the JUCE name is
        // longer.
        juce::Thread::setCurrentThreadName (refillOsThreadName);
        service.runRefillLoop();
    }

private:
    StreamArmerService& service;
};

StreamArmerService::StreamArmerService (IDecoderService& decoderService, std::int32_t channelCount,
                                        HeadLengthFunction headLengthFunction, std::int32_t slotCount,
                                        std::uint64_t ringFrames, std::uint64_t lowWaterFrames)
    : decoder (decoderService),
      channels (std::max (1, channelCount)),
      headLength (std::move (headLengthFunction)),
      count (std::max (0, slotCount)),
      lowWater (lowWaterFrames),
      slots (std::make_unique<StreamSlot[]> ((std::size_t) count))
{
    const auto capacity = powerOfTwoAtLeast (std::max<std::uint64_t> (1, ringFrames));
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto& slot = slots[(std::size_t) i];
        slot.capacity = capacity;
        slot.mask = capacity - 1;
        slot.channels = channels;
        slot.ring = std::make_unique<float[]> ((std::size_t) (capacity * (std::uint64_t) channels));
        slot.scratch = std::make_unique<float[]> ((std::size_t) (refillChunkFrames * channels));
        slot.refillWake = &refillWake;
    }
    // The thread walks the slots as soon as it runs, so it starts only after they are all set up.
    refill = std::make_unique<RefillThread> (*this);
    if (! refill->startThread())
    {
        running.store (false);
        refill.reset();
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "cannot start the stream armer's refill thread");
    }
}

StreamArmerService::~StreamArmerService()
{
    stopThread();
}

// Each counter is loaded on its own, so the values need not belong to one instant while other
// threads count.
StreamArmerCounters StreamArmerService::counters() const noexcept
{
    return { stats.arms.load(),           stats.armFailures.load(),    stats.refillChunks.load(),
             stats.primedBelowLowWater.load(), stats.decodeFailures.load(), stats.loopWraps.load() };
}

// Compares addresses instead of casting the handle back, so an unknown value is never
// dereferenced. A slot keeps its handle through every reuse: an old handle names whatever stream
// the slot holds now.
StreamSlot* StreamArmerService::slotOf (std::uint64_t handle) const noexcept
{
    for (std::int32_t i = 0; i < count; ++i)
        if (handleOf (slots[(std::size_t) i]) == handle)
            return &slots[(std::size_t) i];
    return nullptr;
}

std::uint64_t StreamArmerService::freeSlotCount()
{
    const auto used = inUseCount.load();
    // freeSlot clears `inUse` before it lowers the count, so a claim in between can briefly make
    // 17 of 16 slots used. The comparison keeps the unsigned difference from wrapping.
    return (std::uint64_t) count > used ? (std::uint64_t) count - used : 0;
}

bool StreamArmerService::isConsumed (std::uint64_t handle)
{
    const auto* slot = slotOf (handle);
    // A taken stream counts as consumed even before its first read; an unknown handle does not.
    return slot != nullptr && ! isStreamUntaken (slot);
}

//==============================================================================
StreamSlot* StreamArmerService::claimSlot (const ClaimTicket& ticket)
{
    StreamSlot* claimed = nullptr;
    for (std::int32_t i = 0; i < count && claimed == nullptr; ++i)
    {
        bool expected = false;
        // Several decode workers may search at once; the exchange gives each slot to one of them.
        if (slots[(std::size_t) i].inUse.compare_exchange_strong (expected, true, std::memory_order_acq_rel))
            claimed = &slots[(std::size_t) i];
    }
    if (claimed == nullptr)
    {
        stats.armFailures.fetch_add (1);
        return nullptr;
    }
    inUseCount.fetch_add (1);
    // The planner learns of the claim before anything is decoded, even when
    // the open below fails.
    if (ticket.sink != nullptr)
        ticket.sink->onClaimed (ticket.slotIndex, ticket.generation);
    return claimed;
}

// Undoes a claim whose open failed. Nothing was written to the ring since the claim, so the
// positions need no reset.
void StreamArmerService::giveBack (StreamSlot& slot)
{
    slot.session.reset();
    slot.ended.store (false);
    slot.live.store (false);
    slot.inUse.store (false, std::memory_order_release);
    inUseCount.fetch_sub (1);
    stats.armFailures.fetch_add (1);
}

// Runs on the refill thread or, once that has stopped, under stopLock. No voice may still be
// reading: its next position store would land on top of the reset.
void StreamArmerService::freeSlot (StreamSlot& slot)
{
    slot.session.reset();
    slot.releasePending.store (false);
    slot.writePosition.store (0, std::memory_order_relaxed);
    slot.readPosition.store (0, std::memory_order_relaxed);
    slot.ended.store (false);
    slot.live.store (false);
    slot.taken.store (false);
    slot.loopMode = false;
    slot.reopenCount = 0;
    // Must follow all the resets: from this store on another worker can claim the slot, and a
    // later write would hit its new stream.
    slot.inUse.store (false, std::memory_order_release);
    inUseCount.fetch_sub (1);
    if (auto* wake = slotFreedWake.load())
        wake->notify();
}

// Decodes into the scratch buffer and never touches the ring. A preroll of 8192 takes at least two
// reads; a short read just lengthens the loop, while an error or an early end marks the slot
// ended.
void StreamArmerService::discardPreroll (StreamSlot& slot, std::int64_t frames)
{
    auto remaining = frames;
    while (remaining > 0 && ! slot.ended.load())
    {
        const auto n = slot.session->read (slot.scratch.get(), std::min (refillChunkFrames, remaining));
        if (n < 0)
        {
            stats.decodeFailures.fetch_add (1);
            slot.ended.store (true, std::memory_order_release);
        }
        else if (n == 0)
        {
            slot.ended.store (true, std::memory_order_release);
        }
        else
        {
            remaining -= n;
        }
    }
}

// Adds at most one chunk or restarts the loop region once. True means that calling again may help,
// even if no frame was added; false means a full ring or an ended stream.
bool StreamArmerService::refillStep (StreamSlot& slot)
{
    const auto space = freeSpaceOf (slot);
    if (space == 0)
        return false;
    const auto n = slot.session != nullptr
                       ? slot.session->read (slot.scratch.get(), (std::int64_t) std::min<std::uint64_t> (refillChunkFrames, space))
                       : -1;
    if (n < 0)
    {
        stats.decodeFailures.fetch_add (1);
        slot.ended.store (true, std::memory_order_release);
        return false;
    }
    if (n > 0)
    {
        appendToRing (slot, slot.scratch.get(), std::min<std::uint64_t> ((std::uint64_t) n, space));
        // Any decoded frame clears the count, so only empty reads in a row use up the reopen
        // limit.
        slot.reopenCount = 0;
        stats.refillChunks.fetch_add (1);
        return true;
    }
    if (! slot.loopMode)
    {
        slot.ended.store (true, std::memory_order_release);
        return false;
    }

    // The region's end: start again at the loop start, after a preroll the
    // decoder can settle on.
    if (++slot.reopenCount > maxReopens)
    {
        slot.ended.store (true, std::memory_order_release);
        return false;
    }
    // A loop start of 20000 opens at 11808 and drops 8192 frames; a loop start of 3000 opens at 0
    // and drops 3000.
    const auto preroll = std::min (slot.loopStart, maxPrerollFrames);
    slot.session = decoder.openRegion (slot.mediaId, slot.loopStart - preroll, slot.loopLength + preroll);
    if (slot.session == nullptr)
    {
        stats.decodeFailures.fetch_add (1);
        slot.ended.store (true, std::memory_order_release);
        return false;
    }
    discardPreroll (slot, preroll);
    if (slot.ended.load())
        return false;
    stats.loopWraps.fetch_add (1);
    return true;
}

void StreamArmerService::finishArm (StreamSlot& slot)
{
    // A stream that ended while priming is merely short, so it is not counted.
    if (streamFill (slot) < lowWater && ! slot.ended.load())
        stats.primedBelowLowWater.fetch_add (1);
    // From here on the refill thread owns the producer side.
    slot.live.store (true, std::memory_order_release);
    stats.arms.fetch_add (1);
    // Comes after `live` is set; the other way round the thread could wake, skip the slot and
    // sleep again.
    refillWake.notify();
}

std::uint64_t StreamArmerService::arm (std::uint64_t mediaId, std::int64_t startFrame, std::int64_t lengthFrames,
                                       const ClaimTicket& ticket)
{
    auto* slot = claimSlot (ticket);
    if (slot == nullptr)
        return 0;

    const auto head = std::min (lengthFrames, headLength());
    const auto rest = lengthFrames - head;
    // The stream starts where the head ends. Start 48000, length 480000 and head 96000 leave a
    // rest of 384000; the session opens at 135808 for 392192 frames, and the first 8192 are
    // dropped.
    const auto preroll = std::max<std::int64_t> (0, std::min (startFrame + head, maxPrerollFrames));
    slot->session = decoder.openRegion (mediaId, startFrame + head - preroll, preroll + rest);
    if (slot->session == nullptr)
    {
        giveBack (*slot);
        return 0;
    }
    slot->writePosition.store (0, std::memory_order_relaxed);
    slot->readPosition.store (0, std::memory_order_relaxed);
    slot->taken.store (false, std::memory_order_relaxed);
    slot->loopMode = false;
    slot->mediaId = mediaId;
    slot->reopenCount = 0;
    // A cue no longer than its head leaves nothing to stream: the slot is armed already ended, and
    // neither loop below reads.
    slot->ended.store (rest <= 0);

    discardPreroll (*slot, preroll);
    // Primes only to the low water mark and leaves the rest to the refill thread. The free space
    // test stops at a full ring if the mark exceeds the capacity.
    while (! slot->ended.load() && streamFill (*slot) < lowWater && freeSpaceOf (*slot) > 0)
    {
        const auto space = freeSpaceOf (*slot);
        const auto n = slot->session->read (slot->scratch.get(),
                                            (std::int64_t) std::min<std::uint64_t> (refillChunkFrames, space));
        if (n < 0)
        {
            stats.decodeFailures.fetch_add (1);
            slot->ended.store (true, std::memory_order_release);
        }
        else if (n == 0)
        {
            slot->ended.store (true, std::memory_order_release);
        }
        else
        {
            appendToRing (*slot, slot->scratch.get(), std::min<std::uint64_t> ((std::uint64_t) n, space));
            stats.refillChunks.fetch_add (1);
        }
    }
    finishArm (*slot);
    return handleOf (*slot);
}

std::uint64_t StreamArmerService::armRegion (std::uint64_t mediaId, const LoopRegion& region, const ClaimTicket& ticket)
{
    // The head must end inside the loop region, both borders included; anything else is armed as a
    // plain stream that does not repeat.
    const bool valid = region.looping != 0 && region.lengthFrames > 0 && region.startFrame >= 0
                       && region.startFrame <= region.headEndFrame
                       && region.headEndFrame <= region.startFrame + region.lengthFrames;
    if (! valid)
        return arm (mediaId, region.startFrame, region.lengthFrames, ticket);

    auto* slot = claimSlot (ticket);
    if (slot == nullptr)
        return 0;
    const auto preroll = std::min (region.headEndFrame, maxPrerollFrames);
    // For start 1000, length 5000 and head end 3000 the session covers 0 to 6000 and the first
    // 3000 frames are dropped. The ring gets 3000 to 6000, then wraps to 1000.
    slot->session = decoder.openRegion (mediaId, region.headEndFrame - preroll,
                                        region.startFrame + region.lengthFrames - region.headEndFrame + preroll);
    if (slot->session == nullptr)
    {
        giveBack (*slot);
        return 0;
    }
    slot->writePosition.store (0, std::memory_order_relaxed);
    slot->readPosition.store (0, std::memory_order_relaxed);
    slot->taken.store (false, std::memory_order_relaxed);
    slot->loopMode = true;
    slot->mediaId = mediaId;
    slot->loopStart = region.startFrame;
    slot->loopLength = region.lengthFrames;
    slot->reopenCount = 0;
    slot->ended.store (false);

    discardPreroll (*slot, preroll);
    // Priming through refillStep lets a loop shorter than the low water mark wrap several times
    // here.
    while (streamFill (*slot) < lowWater && ! slot->ended.load() && refillStep (*slot))
    {
    }
    finishArm (*slot);
    return handleOf (*slot);
}

void StreamArmerService::release (std::uint64_t handle)
{
    auto* slot = slotOf (handle);
    if (slot == nullptr)
        return;
    slot->live.store (false, std::memory_order_release);
    const std::lock_guard<std::mutex> hold (stopLock);
    // Checked under the lock because stopThread may have freed the slot already; freeing it twice
    // would lower the use count twice.
    if (! slot->inUse.load (std::memory_order_acquire))
        return;
    if (! stopping)
    {
        // The refill thread may be reading from the session right now, so it does the freeing
        // itself, between two steps.
        slot->releasePending.store (true, std::memory_order_release);
        refillWake.notify();
    }
    else
    {
        freeSlot (*slot);
    }
}

void StreamArmerService::stopThread()
{
    running.store (false, std::memory_order_release);
    refillWake.notify();
    // A thread cannot join itself, so the join is skipped when the call comes from the refill
    // thread.
    if (refill != nullptr && juce::Thread::getCurrentThread() != refill.get())
    {
        refill->waitForThreadToExit (-1);
        refill.reset();
    }
    // A release that got the lock earlier left its slot in use, and the loop frees it; a later one
    // sees `stopping` and frees its own.
    const std::lock_guard<std::mutex> hold (stopLock);
    stopping = true;
    for (std::int32_t i = 0; i < count; ++i)
        if (slots[(std::size_t) i].inUse.load (std::memory_order_acquire))
            freeSlot (slots[(std::size_t) i]);
}

void StreamArmerService::runRefillLoop()
{
    while (running.load (std::memory_order_acquire))
    {
        // Taken before the pass: a notice that comes during it ends the
        // sleep after it at once.
        const auto ticket = refillWake.ticket();
        bool progress = false;
        // One chunk per ring and pass, so that an empty ring does not hold up the others.
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto& slot = slots[(std::size_t) i];
            if (slot.releasePending.load (std::memory_order_acquire))
            {
                freeSlot (slot);
                continue;
            }
            if (! slot.live.load (std::memory_order_acquire) || slot.ended.load (std::memory_order_acquire))
                continue;
            // In a ring of 65536 frames a fill of 52428 is still due (13108 > 13107), 52429 is
            // not.
            if (isRefillDue (slot.capacity, streamFill (slot)) && refillStep (slot))
                progress = true;
        }
        // Without progress every live ring is full enough or ended: sleep
        // until a reader, an arm, a release or the stop says otherwise.
        if (! progress && running.load (std::memory_order_acquire))
            refillWake.sleep (ticket);
    }
}

} // namespace tarvelo::host
