/*
 * Shares out a limited number of stream handles and releases buffers and streams that readers may
 * still be using. Arm marks and pending Stream jobs act as promises, which streamHeadroom
 * subtracts from the armer's free count. processArmRequests serves pinned cues from that headroom
 * and, when it runs out, takes the stream of the coldest idle slot. Whatever leaves a slot is
 * detached first, then released at once or retired until sweepDemotions finds the slot unpinned.
 * Released handles and cleared marks advance streamAvailability.
 */
#include "planner/PreloadPlanner.h"

#include <algorithm>
#include <cstring>

namespace tarvelo
{

void PreloadPlanner::ClaimSink::onClaimed (std::int32_t slotIndex, std::uint32_t generation) noexcept
{
    if (slotIndex < 0 || slotIndex >= planner.cfg.maxCues)
        return;
    // A claim word holds the generation in its upper half and a state in its lower half, 1 for
    // pending and 2 for confirmed. For generation 7 it goes from 0x700000001 to 0x700000002. The
    // exchange fails if the claim was changed or belongs to another generation, so a late callback
    // has no effect.
    auto expected = ((std::uint64_t) generation << 32) | 1u;
    planner.claims[(std::size_t) slotIndex].compare_exchange_strong (expected, ((std::uint64_t) generation << 32) | 2u);
}

//==============================================================================
// Stream promises and on-demand arming (main loop).

void PreloadPlanner::addArmRequest (std::int32_t index)
{
    // One entry per slot, in order of arrival.
    if (std::find (armRequests.begin(), armRequests.end(), index) == armRequests.end())
        armRequests.push_back (index);
}

void PreloadPlanner::watchPromise (std::int32_t index)
{
    // The flag mirrors membership in promiseWatch, which saves a search. promisedStreams clears
    // the flag and removes the entry together; the two must not drift apart.
    auto& watched = inPromiseWatch[(std::size_t) index];
    if (watched != 0)
        return;
    watched = 1;
    promiseWatch.push_back (index);
}

void PreloadPlanner::watchArmed (std::int32_t index)
{
    auto& watched = inArmedSlots[(std::size_t) index];
    if (watched != 0)
        return;
    watched = 1;
    armedSlots.push_back (index);
}

// Returns the member list itself, so a caller must not add armed slots while iterating over it.
const std::vector<std::int32_t>& PreloadPlanner::slotsWithStreams()
{
    // Streams are few: the slots that were given one are on this list, and
    // the ones whose handle is gone leave it.
    auto kept = armedSlots.begin();
    for (const auto index : armedSlots)
    {
        if (slots[(std::size_t) index].stream.load() == 0)
        {
            inArmedSlots[(std::size_t) index] = 0;
            continue;
        }
        *kept++ = index;
    }
    armedSlots.erase (kept, armedSlots.end());
    return armedSlots;
}

void PreloadPlanner::clearArmMark (std::int32_t index)
{
    auto& mark = armMarks[(std::size_t) index];
    // Only a mark that was really set withheld a stream, so a repeated call does not advance the
    // counter.
    if (mark == 0)
        return;
    mark = 0;
    streamAvailability.fetch_add (1);
}

// Counts streams that are spoken for. Mark 1 is a promise whose job is not submitted yet and
// always counts in full mode; mark 2 means the job was submitted and counts until the claim of a
// current job is confirmed. An unmarked slot counts only while a current job's claim is pending.
std::uint64_t PreloadPlanner::promisedStreams (bool markedTwoUnconfirmedOnly)
{
    // Only slots with an arm mark or a pending Stream job can hold a promise;
    // they are all on the watch list, and the ones that no longer can leave it.
    std::uint64_t promised = 0;
    auto kept = promiseWatch.begin();
    for (const auto index : promiseWatch)
    {
        const auto& slot = slots[(std::size_t) index];
        const auto mark = armMarks[(std::size_t) index];
        const bool streamJob = slot.jobPending != 0 && slot.pendingKind == (std::uint8_t) JobKind::Stream;
        if (mark == 0 && ! streamJob)
        {
            inPromiseWatch[(std::size_t) index] = 0;
            continue;
        }
        *kept++ = index;

        // A job for an older version does not end the promise: with mark 2 the slot still counts,
        // even if the claim is confirmed.
        const bool streamJobCurrent = streamJob && slot.pendingVersion == (std::uint32_t) slot.version.load();
        const auto generation = (std::uint64_t) slot.generation.load();
        const auto claim = claims[(std::size_t) index].load();
        const bool confirmed = claim == ((generation << 32) | 2u);
        const bool pendingClaim = claim == ((generation << 32) | 1u);

        if (markedTwoUnconfirmedOnly)
        {
            if (mark == 2 && streamJobCurrent && ! confirmed)
                ++promised;
        }
        else if (mark == 1)
        {
            ++promised;
        }
        else if (mark == 2)
        {
            if (! (streamJobCurrent && confirmed))
                ++promised;
        }
        else if (streamJobCurrent && pendingClaim)
        {
            ++promised;
        }
    }
    promiseWatch.erase (kept, promiseWatch.end());
    return promised;
}

std::uint64_t PreloadPlanner::streamHeadroom()
{
    const auto free = armer.freeSlotCount();
    // The sentinel is returned untouched, because subtracting promises would turn it into an
    // ordinary number. Below, two free slots against three promises give 0 instead of wrapping.
    if (free == IStreamArmer::unlimited)
        return IStreamArmer::unlimited;
    const auto promised = promisedStreams (false);
    return free > promised ? free - promised : 0;
}

void PreloadPlanner::processArmRequests()
{
    if (armRequests.empty())
        return;

    const auto count = slotCount();
    // Requests that already hold a promise go first, and each group keeps its arrival order. The
    // range test has to precede the armMarks lookup.
    std::stable_partition (armRequests.begin(), armRequests.end(), [this, count] (std::int32_t index) {
        return index >= 0 && index < count && armMarks[(std::size_t) index] != 0;
    });

    const auto free = armer.freeSlotCount();
    std::uint64_t markedBudget = IStreamArmer::unlimited;
    if (free != IStreamArmer::unlimited)
    {
        // A marked request must not be blocked by its own promise. With one free slot and one slot
        // at mark 1, streamHeadroom is 0, but nothing is waiting in this count, so markedBudget is
        // 1 and the holder gets its stream.
        const auto waiting = promisedStreams (true);
        markedBudget = free > waiting ? free - waiting : 0;
    }
    auto unmarkedBudget = streamHeadroom();

    std::vector<std::int32_t> staying;
    staying.reserve (armRequests.size());
    for (const auto index : armRequests)
    {
        if (index < 0)
            continue;
        if (index >= count)
        {
            if (index < cfg.maxCues)
                clearArmMark (index);
            continue;
        }
        auto& slot = slots[(std::size_t) index];
        // One job at a time per slot; the request stays and is looked at again on the next call.
        if (slot.jobPending != 0)
        {
            staying.push_back (index);
            continue;
        }
        const auto state = slot.slotState();
        if ((state != PlannerSlotState::HeadReady && state != PlannerSlotState::Promoting) || slot.pins.load() == 0)
        {
            // Armed meanwhile, changed, or no longer playing.
            clearArmMark (index);
            continue;
        }

        auto& mark = armMarks[(std::size_t) index];
        const bool marked = mark != 0;
        // Serving a marked request leaves unmarkedBudget alone, since streamHeadroom has already
        // deducted its promise.
        auto& budgetLeft = marked ? markedBudget : unmarkedBudget;
        if (budgetLeft > 0)
        {
            if (! marked)
            {
                // The mark is set and watched before the job is submitted and moves to 2
                // afterwards, so the promise is visible at both stages.
                mark = 1;
                watchPromise (index);
            }
            submitJob (slot, index, JobKind::Stream, job_priority::playing, epochCounter.load(), ! slot.headCurrent());
            mark = 2;
            if (budgetLeft != IStreamArmer::unlimited)
                --budgetLeft;
        }
        else if (! marked)
        {
            // A successful steal sets mark 1, so the next call treats this request as marked and
            // submits its job then.
            stealColdestStream (index);
        }
        // Kept even after submission; the request leaves once the slot's state has moved on or its
        // pins are gone.
        staying.push_back (index);
    }
    armRequests.swap (staying);
}

bool PreloadPlanner::stealColdestStream (std::int32_t requester)
{
    std::int32_t victim = -1;
    float coldest = 0.0f;
    for (const auto i : slotsWithStreams())
    {
        const auto& slot = slots[(std::size_t) i];
        // Slots that are pinned, busy with a job or already being demoted are never victims.
        if (i == requester || slot.slotState() != PlannerSlotState::StreamArmed || slot.pins.load() != 0
            || slot.jobPending != 0 || slot.demotePending != 0)
            continue;
        // Strictly colder wins; among equals the first in table order.
        const auto heat = heatProvider.heatOf (slot.cueId);
        if (victim < 0 || heat < coldest || (heat == coldest && i < victim))
        {
            victim = i;
            coldest = heat;
        }
    }
    if (victim < 0)
    {
        stats.streamStarved.fetch_add (1);
        return false;
    }

    auto& cold = slots[(std::size_t) victim];
    // Shows whether the handle really came free. If the victim was pinned after the check above,
    // releaseStream only retires it and the counter stands still; the requester then gets no mark,
    // and the handle is released by a later sweep.
    const auto availabilityBefore = streamAvailability.load();
    cold.demoteTarget = 2;
    cold.demotePending = 1;
    demoteSlot (cold, 2);
    if (streamAvailability.load() == availabilityBefore)
        return false;
    // Reserves the freed stream for the requester; without the mark it would be open headroom for
    // other cues.
    armMarks[(std::size_t) requester] = 1;
    watchPromise (requester);
    stats.streamSteals.fetch_add (1);
    return true;
}

//==============================================================================
// Releasing what a slot holds. Detach first, then look at the pins: a reader
// pins first, then reads, so whatever it may still hold is retired, never freed.

void PreloadPlanner::releaseBuffer (CueSlot& slot, std::atomic<DecodeBuffer*>& field)
{
    disposeDetached (slot, field.exchange (nullptr));
}

void PreloadPlanner::replaceBuffer (CueSlot& slot, std::atomic<DecodeBuffer*>& field, std::unique_ptr<DecodeBuffer> next)
{
    disposeDetached (slot, field.exchange (next.release()));
}

void PreloadPlanner::disposeDetached (CueSlot& slot, DecodeBuffer* detached)
{
    if (detached == nullptr)
        return;
    std::unique_ptr<DecodeBuffer> owned (detached);
    // This load must follow the exchange in the caller, both with the default sequentially
    // consistent order. With weaker ordering it could miss the pin of a reader that still got the
    // old pointer.
    if (slot.pins.load() > 0)
        slot.retiredBuffers.push_back (std::move (owned));
    else
        freeBuffer (std::move (owned));
}

void PreloadPlanner::releaseStream (CueSlot& slot)
{
    const auto handle = slot.stream.exchange (0);
    if (handle == 0)
        return;
    if (slot.pins.load() > 0)
    {
        slot.retiredStreams.push_back (handle);
        streamReleaseDeferred = true;
        return;
    }
    releaseStreamHandle (handle);
}

void PreloadPlanner::releaseStreamHandle (std::uint64_t handle)
{
    armer.release (handle);
    // Advanced after the release, so whoever sees the new count finds the handle already given
    // back.
    streamAvailability.fetch_add (1);
}

void PreloadPlanner::sweepRetired (CueSlot& slot)
{
    // Retired items can no longer be reached through the slot's fields, so a pin taken after this
    // check cannot get hold of them.
    if ((slot.retiredBuffers.empty() && slot.retiredStreams.empty()) || slot.pins.load() != 0)
        return;
    for (auto& buffer : slot.retiredBuffers)
        freeBuffer (std::move (buffer));
    slot.retiredBuffers.clear();
    for (const auto handle : slot.retiredStreams)
        releaseStreamHandle (handle);
    slot.retiredStreams.clear();
}

void PreloadPlanner::sweepDemotions()
{
    const auto count = slotCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto& slot = slots[(std::size_t) i];
        sweepRetired (slot);
        // A pending job or a pin just postpones the demotion to a later sweep.
        if (slot.demotePending != 0 && slot.jobPending == 0 && slot.pins.load() == 0)
            demoteSlot (slot, slot.demoteTarget);
    }
}

// The highest state the slot can claim without a whole buffer or a stream.
PlannerSlotState PreloadPlanner::restingState (const CueSlot& slot) const noexcept
{
    if (slot.headCurrent())
        return PlannerSlotState::HeadReady;
    return slot.metaBytes != 0 ? PlannerSlotState::MetaOnly : PlannerSlotState::Empty;
}

// Lowers a slot to the target: 3 keeps the stream, 2 the head, 1 the metadata and 0 nothing. If
// pins stop it halfway, demotePending stays set, and the next sweep runs it again from the start.
void PreloadPlanner::demoteSlot (CueSlot& slot, std::uint8_t target)
{
    // A faulted slot gives up its audio and stream but keeps its state, so applyDecision goes on
    // skipping it until a new epoch.
    if (slot.slotState() == PlannerSlotState::Faulted)
    {
        if (slot.pins.load() != 0)
            return; // a later sweep tries again
        {
            const CueSlotChange change (slot);
            releaseBuffer (slot, slot.full);
            releaseBuffer (slot, slot.head);
            releaseStream (slot);
        }
        slot.demotePending = 0;
        return;
    }

    if (target == 2 && slot.head.load() == nullptr)
    {
        // Keep the start of the whole-cue buffer as the head.
        const auto* full = slot.full.load();
        // Only audio of the current version may become the head. A buffer with 2000 valid frames
        // and headFrames of 4800 yields 2000 frames. If the allocation fails, the slot ends up
        // without a new head.
        if (full != nullptr && slot.residentVersion.load() == (std::uint32_t) slot.version.load())
        {
            const auto frames = std::min (full->validFrames, headFrames);
            if (auto carved = allocateBuffer (memory_category::heads, frames, full->channels))
            {
                std::memcpy (carved->data, full->data, (std::size_t) (frames * full->channels) * sizeof (float));
                carved->validFrames = frames;
                carved->sampleRate = full->sampleRate;
                const CueSlotChange change (slot);
                replaceBuffer (slot, slot.head, std::move (carved));
            }
        }
    }

    PlannerSlotState next = PlannerSlotState::Empty;
    const auto metaState = slot.metaBytes != 0 ? PlannerSlotState::MetaOnly : PlannerSlotState::Empty;
    // Read after the carving, which may have just replaced the head. The release below uses the
    // same value, so state and buffers agree.
    const bool headCurrent = slot.headCurrent();
    switch (target)
    {
        case 1: next = metaState; break;
        case 2: next = headCurrent ? PlannerSlotState::HeadReady : metaState; break;
        case 3:
            next = slot.stream.load() != 0 ? PlannerSlotState::StreamArmed
                                           : (headCurrent ? PlannerSlotState::HeadReady : metaState);
            break;
        default: next = PlannerSlotState::Empty; break;
    }

    {
        const CueSlotChange change (slot);
        // The state is lowered before the stream and buffers behind it go away.
        slot.state.exchange ((std::uint8_t) next);
        if (next != PlannerSlotState::StreamArmed)
            releaseStream (slot);
    }

    if (slot.pins.load() != 0)
        return; // buffers stay, and so does the demotion, until a sweep finds the slot unpinned

    {
        const CueSlotChange change (slot);
        if (target == 3)
        {
            releaseBuffer (slot, slot.full);
        }
        else if (target <= 2)
        {
            releaseBuffer (slot, slot.full);
            // Target 2 keeps the head only if it is current; an outdated one goes too.
            if (target <= 1 || ! headCurrent)
                releaseBuffer (slot, slot.head);
        }
    }
    // Clearing metaBytes along with the total keeps the same bytes from being subtracted twice.
    if (target == 0 && slot.metaBytes > 0)
    {
        metaSource.forget (slot.cueId);
        memoryTotals[memory_category::metadata].fetch_sub (slot.metaBytes);
        slot.metaBytes = 0;
    }
    slot.demotePending = 0;
}

// Ignores pins and releases retired items as well, so no reader may be using any slot when this
// runs. Fields are emptied as they are released, and a second call does not release the same thing
// again.
void PreloadPlanner::releaseAll()
{
    const auto count = slotCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto& slot = slots[(std::size_t) i];
        for (auto& buffer : slot.retiredBuffers)
            freeBuffer (std::move (buffer));
        slot.retiredBuffers.clear();
        for (const auto handle : slot.retiredStreams)
            releaseStreamHandle (handle);
        slot.retiredStreams.clear();
        freeBuffer (std::unique_ptr<DecodeBuffer> (slot.head.exchange (nullptr)));
        freeBuffer (std::unique_ptr<DecodeBuffer> (slot.full.exchange (nullptr)));
        if (const auto handle = slot.stream.exchange (0); handle != 0)
            releaseStreamHandle (handle);
        if (slot.metaBytes > 0)
        {
            metaSource.forget (slot.cueId);
            memoryTotals[memory_category::metadata].fetch_sub (slot.metaBytes);
            slot.metaBytes = 0;
        }
    }
}

} // namespace tarvelo
