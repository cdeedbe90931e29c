/*
 * Carries decode, metadata and stream requests from the main loop to the decode workers and brings
 * the results back into the cue table. submitJob stamps a job with its slot's generation, version
 * and epoch and pushes it to the pool; a worker runs it and posts a completion, or requeues it
 * when more urgent work waits; applyCompletion then stores or discards the result. A job is called
 * off by raising the slot's generation, which workers poll and late results fail to match. Buffers
 * and stream handles change owner by move through the completion queue. When epochPending falls to
 * zero, the epoch's contract settles.
 */
#include "planner/PreloadPlanner.h"
#include "planner/SaturatingMath.h"

#include <algorithm>
#include <utility>

namespace tarvelo
{

namespace
{
bool jobKindIsKnown (std::uint8_t kind) noexcept
{
    return kind <= (std::uint8_t) JobKind::Stream;
}

// 256 MiB of free memory stay untouched by whole-cue buffers.
constexpr std::uint64_t freeMemoryKeptFromFullBuffers = 256ull * 1024 * 1024;
} // namespace

//==============================================================================
// Main loop: queueing and withdrawing jobs.

void PreloadPlanner::withdrawFromEpoch (CueSlot& slot)
{
    // Only a pending job of contract priority from the current epoch is in epochPending, so
    // anything else leaves the count alone.
    if (slot.jobPending == 0 || slot.pendingPriority != job_priority::contract
        || slot.pendingEpoch != epochCounter.load())
        return;
    // Clearing the priority makes a second call for the same job return early, so one job leaves
    // the count once.
    slot.pendingPriority = 0;
    if (epochPending > 0)
    {
        --epochPending;
        // If this was the last job awaited, the epoch must settle here: the withdrawn job's own
        // completion will be stale, and applyCompletion does not count stale ones.
        if (epochPending == 0 && ! readyNotified)
            settleContract (epochCounter.load());
    }
}

// Replaces whatever job the slot has pending. It does not raise epochPending itself; the retry in
// applyCompletion does that right after the call.
void PreloadPlanner::submitJob (CueSlot& slot, std::int32_t index, JobKind kind, std::uint8_t priority,
                                std::uint64_t epoch, bool needsHead)
{
    if (slot.jobPending != 0)
    {
        withdrawFromEpoch (slot);
        // From here the old job sees itself superseded, and a completion it has already posted
        // fails the generation test. The raise must precede the load below, or the new job would
        // carry the abandoned number.
        slot.generation.fetch_add (1);
    }
    slot.jobPending = 1;
    slot.pendingKind = (std::uint8_t) kind;
    slot.pendingVersion = (std::uint32_t) slot.version.load();
    slot.pendingPriority = priority;
    slot.pendingEpoch = epoch;

    const auto generation = slot.generation.load();
    if (kind == JobKind::Stream)
    {
        // The upper half holds the generation and the lower half the claim state: generation 5
        // pending is 0x500000001. It is stored before the push because a worker may arm the stream
        // as soon as the job is in the pool.
        claims[(std::size_t) index].store (((std::uint64_t) generation << 32) | 1u);
        watchPromise (index);
    }

    DecodeJob job;
    job.kind = (std::uint8_t) kind;
    job.priority = priority;
    job.slot = index;
    job.cueId = slot.cueId;
    job.mediaId = slot.mediaId;
    job.startFrame = slot.startFrame;
    job.lengthFrames = slot.lengthFrames;
    job.loop = slot.loop;
    job.generation = generation;
    job.version = (std::uint32_t) slot.version.load();
    job.epoch = epoch;
    job.needsHead = needsHead;
    // The worker reads the slot's live generation through this pointer between chunks. The cue
    // table is allocated once, so the address stays valid while the job waits.
    job.generationSource = &slot.generation;
    pool.push (std::move (job));
}

void PreloadPlanner::cancelPendingJob (CueSlot& slot)
{
    if (slot.jobPending == 0)
        return;
    // Withdrawal comes first because it tests jobPending. The job itself stays in the pool and is
    // dropped as superseded when a worker reaches it.
    withdrawFromEpoch (slot);
    slot.generation.fetch_add (1);
    slot.jobPending = 0;
}

//==============================================================================
// Decode workers.

void PreloadPlanner::runDecodeWorker()
{
    DecodeJob job;
    while (pool.take (job))
        runJob (std::move (job));
}

void PreloadPlanner::runJob (DecodeJob&& taken)
{
    auto job = std::move (taken);
    if (! jobKindIsKnown (job.kind))
    {
        freeBuffer (std::move (job.buffer));
        return;
    }
    // Also catches a pre-empted job that was superseded while waiting again; failJob then frees
    // its half-filled buffer.
    if (job.superseded())
    {
        failJob (job, JobResult::Stale);
        return;
    }

    // Builds the completion without sending it, so that each case can attach its buffer, handle or
    // byte count before calling postCompletion.
    const auto post = [this, &job] (JobResult result) {
        Completion c;
        c.kind = job.kind;
        c.result = (std::uint8_t) result;
        c.priority = job.priority;
        c.slot = job.slot;
        c.generation = job.generation;
        c.version = job.version;
        c.epoch = job.epoch;
        return c;
    };

    switch ((JobKind) job.kind)
    {
        case JobKind::Meta:
        {
            const auto found = metaSource.lookup (job.cueId);
            auto c = post (found.known ? JobResult::Ok : JobResult::Failed);
            c.metaBytes = found.known ? found.footprintBytes : 0;
            postCompletion (std::move (c));
            return;
        }
        case JobKind::Head:
        case JobKind::Full:
        {
            const bool head = job.kind == (std::uint8_t) JobKind::Head;
            // False has two meanings, told apart by the buffer. Still present, the job was
            // pre-empted and goes back with its session and frame count; gone, failJob has already
            // posted the completion and nothing more may be sent.
            if (! decodeJob (job, head))
            {
                if (job.buffer != nullptr)
                    pool.requeue (std::move (job)); // pre-empted: resumes where it stopped
                return;
            }
            auto c = post (JobResult::Ok);
            (head ? c.head : c.full) = std::move (job.buffer);
            postCompletion (std::move (c));
            return;
        }
        case JobKind::Stream:
        {
            if (job.needsHead)
            {
                if (! decodeJob (job, true))
                {
                    if (job.buffer != nullptr)
                        pool.requeue (std::move (job));
                    return;
                }
            }
            // Decoding the head can take a while, so the generation is tested again before a
            // stream is taken for a job nobody wants.
            if (job.superseded())
            {
                failJob (job, JobResult::Stale);
                return;
            }
            ClaimTicket ticket;
            ticket.sink = &sink;
            ticket.slotIndex = job.slot;
            ticket.generation = job.generation;
            std::uint64_t handle = 0;
            // A looping cue whose region is not usable is armed as a plain range instead of
            // failing.
            const auto region = makeLoopRegion (job.startFrame, job.lengthFrames, headFrames);
            if (job.loop != 0 && isUsableLoopRegion (region))
                handle = armer.armRegion (job.mediaId, region, ticket);
            else
                handle = armer.arm (job.mediaId, job.startFrame, job.lengthFrames, ticket);
            // A zero handle means no stream was armed. The decoded head still travels with the
            // failed completion, so applyFailure can let the cue play from it.
            auto c = post (handle != 0 ? JobResult::Ok : JobResult::Failed);
            c.head = std::move (job.buffer);
            c.stream = handle;
            postCompletion (std::move (c));
            return;
        }
    }
}

bool PreloadPlanner::decodeJob (DecodeJob& job, bool head)
{
    // A cue shorter than the head is decoded whole: with headFrames at 48000, a cue of 30000
    // frames gives a target of 30000.
    const auto target = head ? std::min (job.lengthFrames, headFrames) : job.lengthFrames;
    // Buffer and session are created on the first attempt only; a requeued job arrives with both
    // and continues at decodedFrames.
    if (job.buffer == nullptr)
    {
        job.buffer = allocateBuffer (head ? memory_category::heads : memory_category::fullBuffers, target, cfg.channels);
        if (job.buffer == nullptr)
        {
            failJob (job, JobResult::OutOfMemory);
            return false;
        }
    }
    if (job.session == nullptr)
    {
        job.session = decoder.openRegion (job.mediaId, job.startFrame, target);
        if (job.session == nullptr)
        {
            failJob (job, JobResult::Failed);
            return false;
        }
    }

    const auto channels = (std::int64_t) job.buffer->channels;
    while (job.decodedFrames < target)
    {
        if (job.superseded() || ! pool.isRunning())
        {
            // Superseded, or the planner is stopping: nothing of this job
            // will be used.
            failJob (job, JobResult::Stale);
            return false;
        }
        // Returns with the buffer still in the job, which tells runJob to requeue it. Testing
        // before each read limits the wait of urgent work to one chunk.
        if (pool.hasMoreUrgentThan (job.priority))
            return false;

        // The last read is cut to what remains: a target of 10000 with chunks of 4096 reads 4096,
        // 4096 and 1808 frames.
        const auto wanted = std::min<std::int64_t> (target - job.decodedFrames, cfg.decodeChunkFrames);
        const auto got = job.session->read (job.buffer->data + job.decodedFrames * channels, wanted);
        // A count above the request is treated as a decoder failure, since adding it would push
        // decodedFrames past what was asked for.
        if (got < 0 || got > wanted)
        {
            failJob (job, JobResult::Failed);
            return false;
        }
        if (got == 0)
            break; // the file ended: the buffer keeps the frames it has
        job.decodedFrames += got;
        job.buffer->validFrames = job.decodedFrames;
    }
    job.session.reset();
    return true;
}

std::unique_ptr<DecodeBuffer> PreloadPlanner::allocateBuffer (std::uint8_t category, std::int64_t frames,
                                                              std::int32_t channels)
{
    // With overcommit the system rarely refuses memory and ends the process
    // instead, so a whole-cue buffer must also fit in the memory the last
    // pass saw free, less a margin. Heads are never refused this way.
    if (category == memory_category::fullBuffers && frames > 0 && channels >= 1 && channels <= 8)
    {
        // With 1 GiB free, 768 MiB is allowed; with 256 MiB or less, nothing is. Before the first
        // pass the stored maximum makes this limit ineffective.
        const auto available = availableMemoryBytes.load();
        const auto allowed = available > freeMemoryKeptFromFullBuffers ? available - freeMemoryKeptFromFullBuffers : 0;
        // Four bytes per sample: 10,000,000 stereo frames need 80,000,000 bytes.
        const auto wanted = frameBytes (frames, (std::int64_t) channels * 4);
        if (wanted > allowed)
            return {};
    }
    auto buffer = makeDecodeBuffer (allocator, category, frames, channels, cfg.sampleRate);
    // The bytes stay counted while the buffer moves through job, completion and slot; freeBuffer
    // subtracts the same figure. The totals are atomic because workers and the main loop both
    // change them.
    if (buffer != nullptr)
        memoryTotals[category].fetch_add (buffer->bytes);
    return buffer;
}

void PreloadPlanner::freeBuffer (std::unique_ptr<DecodeBuffer> buffer) noexcept
{
    if (buffer == nullptr)
        return;
    if (buffer->category < memoryTotals.size())
        memoryTotals[buffer->category].fetch_sub (buffer->bytes);
    buffer.reset();
}

void PreloadPlanner::failJob (DecodeJob& job, JobResult result)
{
    // The move leaves job.buffer null, which is how runJob knows that the job has ended and must
    // not be requeued.
    freeBuffer (std::move (job.buffer));
    job.session.reset();
    Completion c;
    c.kind = job.kind;
    c.result = (std::uint8_t) result;
    c.priority = job.priority;
    c.slot = job.slot;
    c.generation = job.generation;
    c.version = job.version;
    c.epoch = job.epoch;
    postCompletion (std::move (c));
}

void PreloadPlanner::postCompletion (Completion&& completion)
{
    {
        const std::lock_guard<std::mutex> hold (completionLock);
        completions.push_back (std::move (completion));
    }
    // Called after the push, so the woken loop finds the entry, and outside the lock, so it need
    // not wait for this thread.
    wake();
}

//==============================================================================
// Main loop: applying completions.

void PreloadPlanner::discardCompletion (Completion& completion)
{
    // Works on a partly consumed completion too: buffers already moved out are null and a stream
    // already taken is zero, so only what nobody took is released.
    freeBuffer (std::move (completion.head));
    freeBuffer (std::move (completion.full));
    if (completion.stream != 0)
        releaseStreamHandle (std::exchange (completion.stream, 0));
}

void PreloadPlanner::applyCompletion (Completion&& taken)
{
    auto c = std::move (taken);
    auto* slotPointer = slotAt (c.slot);
    if (slotPointer == nullptr)
    {
        discardCompletion (c);
        return;
    }
    auto& slot = *slotPointer;
    const auto index = c.slot;

    const bool counts = c.priority == job_priority::contract && c.epoch == epochCounter.load();
    const auto generation = slot.generation.load();
    const bool stale = c.generation != generation || c.version != (std::uint32_t) slot.version.load();
    // A late completion of a replaced job must not clear the flag, which now belongs to the newer
    // job.
    if (c.generation == generation)
        slot.jobPending = 0;

    const auto result = (JobResult) c.result;
    if (stale || result == JobResult::Stale)
    {
        discardCompletion (c);
        stats.staleCompletions.fetch_add (1);
    }
    else if (result == JobResult::OutOfMemory)
    {
        discardCompletion (c);
        stats.outOfMemoryCompletions.fetch_add (1);
        postReplan();
        const bool retryable = c.kind == (std::uint8_t) JobKind::Full || c.kind == (std::uint8_t) JobKind::Stream;
        // Heads and metadata have no cheaper form to fall back to, and a second failure after the
        // retry is final.
        if (slot.fallbackTried != 0 || slot.tier != 3 || ! retryable)
        {
            faultCue (slot);
        }
        else
        {
            // Retried once as a stream; the retry takes the old job's place
            // in the epoch's count.
            slot.fallbackTried = 1;
            if (c.kind == (std::uint8_t) JobKind::Full)
                slot.mode = 2;
            submitJob (slot, index, JobKind::Stream, c.priority, c.epoch, ! slot.headCurrent());
            // Balances the decrement below: 3 pending becomes 4, then 3 again, so the epoch stays
            // open until the retry reports.
            if (counts)
                ++epochPending;
        }
    }
    else if (result == JobResult::Failed)
    {
        applyFailure (slot, index, c, counts);
    }
    else
    {
        applySuccess (slot, index, c);
    }

    if (counts && ! stale && result != JobResult::Stale && epochPending > 0)
    {
        --epochPending;
        // Tested after the result is applied, so epochDegraded already includes this cue when
        // settleContract picks the notification.
        if (epochPending == 0 && ! readyNotified)
            settleContract (epochCounter.load());
    }

    if (armMarks[(std::size_t) index] != 0 && slot.jobPending == 0)
        clearArmMark (index);
}

void PreloadPlanner::applyFailure (CueSlot& slot, std::int32_t index, Completion& c, bool counts)
{
    // Missing metadata does not fault the cue; its state stays as it was.
    if (c.kind == (std::uint8_t) JobKind::Meta)
    {
        discardCompletion (c);
        stats.metaFailures.fetch_add (1);
        return;
    }

    const bool headAtHand = c.head != nullptr || slot.headCurrent();
    // An entry already marked claimed for this generation means a stream had been granted, so the
    // failure is not a shortage and the cue is faulted below.
    const auto confirmed = ((std::uint64_t) c.generation << 32) | 2u;
    if (c.kind == (std::uint8_t) JobKind::Stream && headAtHand && claims[(std::size_t) index].load() != confirmed)
    {
        // The armer had no free stream: the cue plays from its head for now.
        if (counts)
            ++epochDegraded;
        if (slot.tier == 3 && slot.mode == 2)
            shortageFlag = true;
        {
            const CueSlotChange change (slot);
            if (c.head != nullptr)
                replaceBuffer (slot, slot.head, std::move (c.head));
            slot.residentVersion.exchange (c.version);
            const auto state = slot.slotState();
            if (state != PlannerSlotState::StreamArmed && state != PlannerSlotState::FullReady)
            {
                slot.state.exchange ((std::uint8_t) PlannerSlotState::HeadReady);
                releaseStream (slot);
            }
        }
        discardCompletion (c);
        const auto state = slot.slotState();
        if (c.priority == job_priority::playing && slot.pins.load() > 0 && state >= PlannerSlotState::HeadReady
            && state <= PlannerSlotState::FullReady)
            addArmRequest (index);
        return;
    }

    discardCompletion (c);
    faultCue (slot);
}

void PreloadPlanner::applySuccess (CueSlot& slot, std::int32_t index, Completion& c)
{
    switch ((JobKind) c.kind)
    {
        case JobKind::Meta:
        {
            // Swaps the slot's old share for the new one: going from 300 to 500 bytes raises the
            // total by 200.
            memoryTotals[memory_category::metadata].fetch_sub (slot.metaBytes);
            slot.metaBytes = c.metaBytes;
            memoryTotals[memory_category::metadata].fetch_add (slot.metaBytes);
            // Only an empty slot moves up to MetaOnly; one that already holds audio must not be
            // lowered.
            if (slot.slotState() == PlannerSlotState::Empty)
                slot.state.exchange ((std::uint8_t) PlannerSlotState::MetaOnly);
            break;
        }
        case JobKind::Head:
        {
            const CueSlotChange change (slot);
            replaceBuffer (slot, slot.head, std::move (c.head));
            // Under a stream or full buffer the new head is only stored. Leaving residentVersion
            // alone avoids marking that other audio, perhaps of an older range, as current.
            const auto state = slot.slotState();
            if (state != PlannerSlotState::Promoting && state != PlannerSlotState::StreamArmed
                && state != PlannerSlotState::FullReady)
            {
                slot.state.exchange ((std::uint8_t) PlannerSlotState::HeadReady);
                slot.residentVersion.exchange (c.version);
            }
            break;
        }
        case JobKind::Full:
        {
            // A successful full load earns the cue another stream retry should memory run out
            // later.
            slot.fallbackTried = 0;
            const CueSlotChange change (slot);
            // A head of an older range must not outlive its residency: it
            // would look current beside the new buffer and play the old audio
            // once the cue is demoted to its head.
            if (slot.residentVersion.load() != c.version)
                releaseBuffer (slot, slot.head);
            replaceBuffer (slot, slot.full, std::move (c.full));
            releaseStream (slot);
            slot.residentVersion.exchange (c.version);
            slot.state.exchange ((std::uint8_t) PlannerSlotState::FullReady);
            break;
        }
        case JobKind::Stream:
        {
            const CueSlotChange change (slot);
            if (c.head != nullptr)
                replaceBuffer (slot, slot.head, std::move (c.head));
            // The old handle is released before the new one overwrites it, or it would be lost.
            // The exchange below also zeroes the completion's copy, so the final discard does not
            // release the stream just stored.
            releaseStream (slot);
            slot.stream.exchange (std::exchange (c.stream, 0));
            watchArmed (index);
            slot.residentVersion.exchange (c.version);
            slot.state.exchange ((std::uint8_t) PlannerSlotState::StreamArmed);
            break;
        }
    }
    discardCompletion (c);
}

void PreloadPlanner::settleContract (std::uint64_t epoch)
{
    // Set before the listener and the demotion sweep run, so a count reaching zero during either
    // cannot settle the epoch twice.
    readyNotified = true;
    // Nanoseconds become whole microseconds: 2,500,999 gives 2500. The clamp comes before the
    // unsigned cast, where a negative value would turn into a huge one.
    const auto latencyMicros = (std::uint64_t) std::max<std::int64_t> (0, (steadyNowNs() - epochStartNs) / 1000);
    stats.contractsSettled.fetch_add (1);
    stats.lastSettleMicros.store (latencyMicros);
    if (latencyMicros > stats.maxSettleMicros.load())
        stats.maxSettleMicros.store (latencyMicros);

    // A single degraded cue is enough to report the whole epoch as degraded.
    if (epochDegraded > 0)
    {
        degradedNotified = true;
        listener.onContractDegraded (epoch, (std::uint64_t) epochDegraded);
    }
    else
    {
        listener.onContractReady (epoch);
    }
    sweepDemotions();
}

void PreloadPlanner::faultCue (CueSlot& slot)
{
    {
        // The inner scope ends the slot change before the listener is called, so host code does
        // not run in the middle of it.
        const CueSlotChange change (slot);
        releaseStream (slot);
        slot.state.exchange ((std::uint8_t) PlannerSlotState::Faulted);
    }
    stats.faults.fetch_add (1);
    listener.onCueFaulted (slot.cueId);
}

} // namespace tarvelo
