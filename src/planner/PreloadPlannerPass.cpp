/*
 * Plans which cues hold metadata, a head, a whole decode or a stream, and submits the jobs that
 * get them there. A pass ranks the topology lists into entries, drops duplicates, then spends one
 * running byte sum in a fixed order: heads of lists 0 to 2, whole decodes, and heads of list 3.
 * Stream slots are counted separately from bytes. Decisions stay in the ranked entries until
 * applyDecision compares them with what each slot holds. In an entry, kind 3 means whole or
 * streamed, 2 head and 1 metadata; mode 1 is a whole decode and 2 a stream.
 */
#include "planner/PlanDecision.h"
#include "planner/PreloadPlanner.h"
#include "planner/SaturatingMath.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

void PreloadPlanner::planPass (const PlannerCommand& command)
{
    // Does nothing while running is set. A pass rewrites shared scratch such as ranked,
    // headSequence and snapshotLists and takes no lock of its own, so passes must not overlap.
    if (running.load())
        return;
    runPass (command);
}

PlannerBudget PreloadPlanner::computeBudget()
{
    const auto fraction = hostInfo.availableMemoryFraction();
    // NaN and infinity both count as no available memory here, while finite values outside 0 to 1
    // are clamped. computePlannerBudget still receives the raw fraction.
    const auto usable = std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : 0.0;
    const auto available = usable * (double) totalMemory;
    // The literal rounds to 2^64 as a double. Converting a double that large to uint64_t is
    // undefined, so such values saturate instead.
    availableMemoryBytes.store (available >= 18446744073709551615.0 ? ~std::uint64_t { 0 } : (std::uint64_t) available);
    return computePlannerBudget (tier, fraction, cfg.windowSeconds, cfg.memoryCapBytes);
}

std::uint64_t PreloadPlanner::headBytesOf (const CueSlot& slot) const noexcept
{
    // A cue shorter than headFrames is charged only for its own length: with headFrames at 4800, a
    // 1000-frame cue costs 1000 frames.
    return frameBytes (std::min (slot.lengthFrames, headFrames), bytesPerFrame);
}

void PreloadPlanner::runPass (const PlannerCommand& command)
{
    const bool newEpoch = command.kind == PlannerCommand::topologyReplaced
                          || command.kind == PlannerCommand::topologyReplacedAlt;

    budget = computeBudget();
    snapshotLists.clear();
    topology.snapshot (snapshotLists);
    const auto windowFrames = (std::int64_t) (budget.windowSeconds * cfg.sampleRate);

    std::uint64_t epoch = 0;
    if (newEpoch)
    {
        // fetch_add returns the old value, hence the + 1. epochPending stays at zero until the
        // contract jobs of this pass have been counted.
        epoch = epochCounter.fetch_add (1) + 1;
        epochPending = 0;
        readyNotified = false;
        epochDegraded = 0;
    }
    else
    {
        epoch = epochCounter.load();
    }

    static constexpr std::uint8_t listKinds[TopologySnapshot::listCount] = { 3, 2, 2, 2, 1 };
    for (int list = 0; list < TopologySnapshot::listCount; ++list)
        rankTier (snapshotLists.lists[(std::size_t) list], listKinds[list], windowFrames, ranked[(std::size_t) list]);
    // The ranked vectors keep their size from here on, which headSequence relies on because it
    // stores pointers to their entries.
    removeDuplicates();

    auto& list0 = ranked[0];
    auto& list1 = ranked[1];
    auto& list2 = ranked[2];
    auto& list3 = ranked[3];

    // Heads of lists 0, 1 and 2 are always affordable.
    std::uint64_t headDemand = 0;
    for (auto& e : list0)
        headDemand = saturatingAdd (headDemand, headBytesOf (slots[(std::size_t) e.slot]));
    for (auto* list : { &list1, &list2 })
        for (auto& e : *list)
            if (e.kind == 2)
                headDemand = saturatingAdd (headDemand, headBytesOf (slots[(std::size_t) e.slot]));
    // Raising the limit to the head demand is what makes those heads fit. With a budget of 100 MB
    // and heads of 120 MB the limit becomes 120 MB; the heads use it up, so longer whole decodes
    // turn into streams and list 3 gets no heads.
    const auto effectiveBudget = std::max (budget.total(), headDemand);
    std::uint64_t sum = 0;

    headSequence.clear();
    for (auto& e : list0)
        headSequence.push_back (&e);
    headPass (headSequence, sum, effectiveBudget);

    headSequence.clear();
    for (auto* list : { &list1, &list2 })
        for (auto& e : *list)
            if (e.kind == 2)
                headSequence.push_back (&e);
    std::stable_sort (headSequence.begin(), headSequence.end(),
                      [] (const RankedEntry* a, const RankedEntry* b) { return a->heat > b->heat; });
    headPass (headSequence, sum, effectiveBudget);

    // Whole decodes of list 0 that fit; the rest stream.
    for (auto& e : list0)
    {
        if (e.kind != 3 || e.mode != 1)
            continue;
        const auto head = headBytesOf (slots[(std::size_t) e.slot]);
        // The head is already in sum, so a 50 MB decode with a 2 MB head adds 48 MB. The
        // comparison keeps the unsigned subtraction from wrapping. A cue that does not fit becomes
        // a stream, and the loop goes on because a smaller one may still fit.
        const auto extra = e.fullBytes > head ? e.fullBytes - head : 0;
        if (saturatingAdd (sum, extra) > effectiveBudget)
            e.mode = 2;
        else
            sum = saturatingAdd (sum, extra);
    }

    // Stream reservations for list 0.
    streamAvailabilitySeenByPass = streamAvailability.load();
    std::uint64_t remaining = IStreamArmer::unlimited;
    if (armer.freeSlotCount() == IStreamArmer::unlimited)
    {
        shortageCount.store (0);
        shortageFlag = false;
    }
    else
    {
        remaining = streamHeadroom();
        std::uint64_t reservations = 0;
        std::int32_t shortage = 0;
        for (auto& e : list0)
        {
            if (e.kind != 3 || e.mode != 2)
                continue;
            const auto& slot = slots[(std::size_t) e.slot];
            // A pending Stream job counts only if it was made for the slot's current version. A
            // cue with such a job, or with a handle, needs no new reservation.
            const bool streamPending = slot.jobPending != 0 && slot.pendingKind == (std::uint8_t) JobKind::Stream
                                       && slot.pendingVersion == (std::uint32_t) slot.version.load();
            if (slot.stream.load() != 0 || streamPending)
                continue;
            if (reservations < remaining)
            {
                ++reservations;
            }
            else
            {
                // list0 is sorted by heat, so the coldest cues lose out. With two slots remaining
                // and four cues in need, the first two reserve and the others fall back to heads,
                // giving a shortage of 2. Their head bytes are already in sum.
                e.kind = 2;
                e.mode = 0;
                ++shortage;
            }
        }
        shortageCount.store (shortage);
        shortageFlag = shortage != 0;
        remaining -= reservations;
    }

    headSequence.clear();
    for (auto& e : list3)
        if (e.kind == 2)
            headSequence.push_back (&e);
    headPass (headSequence, sum, effectiveBudget);

    // Streams ahead of time for the hottest list-1 cues.
    if (budget.allowStreamPrefetch == 1 && budget.constrained == 0)
    {
        // remaining leaves out the reservations made above, which have no job yet and which
        // streamHeadroom therefore cannot see. Even with unlimited slots at most four cues are
        // promoted.
        const auto limit = std::min (remaining, streamHeadroom());
        std::uint64_t promotions = 0;
        for (auto& e : list1)
        {
            // Stopping is correct because list1 is in descending heat: no later entry can be
            // hotter.
            if (e.heat <= 0.0f || promotions >= 4 || promotions >= limit)
                break;
            if (e.kind != 2)
                continue;
            e.kind = 3;
            e.mode = 2;
            ++promotions;
        }
    }

    std::int32_t contractJobs = 0;
    // applyDecision returns true only for jobs submitted at contract priority, so just list 0 in a
    // new epoch adds to the count.
    const auto apply = [&] (std::vector<RankedEntry>& list, std::uint8_t priority) {
        for (auto& e : list)
            if (applyDecision (e.slot, e.kind, e.mode, priority, epoch, newEpoch))
                ++contractJobs;
    };
    apply (list0, newEpoch ? job_priority::contract : job_priority::planned);
    apply (list2, job_priority::planned);
    apply (list1, job_priority::planned);
    apply (list3, job_priority::planned);
    apply (ranked[4], job_priority::metadata);

    if (newEpoch)
    {
        epochPending = contractJobs;
        degradedNotified = false;
        epochStartNs = steadyNowNs();
        // With nothing to wait for, the epoch settles within this pass. Otherwise a positive
        // timeout sets the deadline: 1.5 seconds puts it 1,500,000,000 ns after epochStartNs.
        if (epochPending == 0 && ! readyNotified)
            settleContract (epoch);
        else if (epochPending > 0 && cfg.readyTimeoutSeconds > 0.0)
            readyDeadlineNs = epochStartNs + (std::int64_t) (cfg.readyTimeoutSeconds * 1.0e9);
    }

    passes.fetch_add (1);
}

void PreloadPlanner::rankTier (const std::vector<CueSpec>& list, std::uint8_t kind, std::int64_t windowFrames,
                               std::vector<RankedEntry>& out)
{
    out.clear();
    // Taken by value, so clamping the start leaves the snapshot unchanged.
    for (auto spec : list)
    {
        if (spec.startFrame < 0)
            spec.startFrame = 0;
        if (spec.lengthFrames <= 0)
            continue;
        const auto index = upsertCue (spec);
        if (index < 0)
            continue;

        auto& slot = slots[(std::size_t) index];
        if (slot.startFrame != spec.startFrame || slot.lengthFrames != spec.lengthFrames || slot.loop != spec.loop)
        {
            // Audio of the old range is stale from now on; a contract job for
            // it no longer counts toward the epoch.
            withdrawFromEpoch (slot);
            slot.startFrame = spec.startFrame;
            slot.lengthFrames = spec.lengthFrames;
            slot.loop = spec.loop;
            // The bump makes resident audio and pending jobs of the old range compare as outdated.
            // Adding in unsigned arithmetic lets the version wrap without signed overflow.
            slot.version.store ((std::int32_t) ((std::uint32_t) slot.version.load() + 1u));
        }

        RankedEntry entry;
        entry.slot = index;
        entry.kind = kind;
        const auto heat = heatProvider.heatOf (slot.cueId);
        entry.heat = std::isnan (heat) ? 0.0f : heat; // keeps the sort's order strict
        if (kind == 3)
        {
            // With a 10-second window at 48000 Hz, windowFrames is 480000: a cue of 479999 frames
            // is decoded whole, one of 480000 streams.
            entry.mode = slot.lengthFrames < windowFrames ? 1 : 2;
            if (entry.mode == 1)
                entry.fullBytes = frameBytes (slot.lengthFrames, bytesPerFrame);
        }
        out.push_back (entry);
    }
    std::stable_sort (out.begin(), out.end(), [] (const RankedEntry& a, const RankedEntry& b) { return a.heat > b.heat; });
}

void PreloadPlanner::removeDuplicates()
{
    // List 2 is visited before list 1: a cue in both is ranked from list 2.
    static constexpr int order[] = { 0, 2, 1, 3, 4 };
    // The first list to show a slot keeps it. Without this a cue in two lists would be charged
    // twice and get two decisions, the later overriding the earlier.
    for (auto list : order)
    {
        auto& entries = ranked[(std::size_t) list];
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [this] (const RankedEntry& e) {
                                           auto& seen = seenInPass[(std::size_t) e.slot];
                                           if (seen != 0)
                                               return true;
                                           seen = 1;
                                           return false;
                                       }),
                       entries.end());
    }
    // Each dropped entry has a survivor with the same slot, so walking the survivors clears all
    // marks without touching the whole table.
    for (auto& entries : ranked)
        for (auto& e : entries)
            seenInPass[(std::size_t) e.slot] = 0;
}

void PreloadPlanner::headPass (std::vector<RankedEntry*>& entries, std::uint64_t& sum, std::uint64_t effectiveBudget)
{
    // Greedy in the given order, with sum carried over between calls. At sum 90 and limit 100, a
    // head of 20 drops to metadata, yet a following head of 8 still fits and brings sum to 98.
    for (auto* e : entries)
    {
        const auto head = headBytesOf (slots[(std::size_t) e->slot]);
        if (saturatingAdd (sum, head) > effectiveBudget)
        {
            e->kind = 1;
            e->mode = 0;
        }
        else
        {
            sum = saturatingAdd (sum, head);
        }
    }
}

bool PreloadPlanner::applyDecision (std::int32_t index, std::uint8_t kind, std::uint8_t mode, std::uint8_t priority,
                                    std::uint64_t epoch, bool newEpoch)
{
    auto& slot = slots[(std::size_t) index];
    if (armMarks[(std::size_t) index] != 0)
    {
        // A playing cue waiting for its stream keeps it.
        slot.tier = 3;
        slot.mode = 2;
        return false;
    }

    slot.tier = kind;
    if (newEpoch)
        slot.fallbackTried = 0;
    // Once fallbackTried is set, the cue is streamed even where the plan chose a whole decode. A
    // new epoch clears the flag and so allows the whole decode again.
    if (slot.fallbackTried != 0 && kind == 3)
        mode = 2;
    slot.mode = mode;
    // A waiting demotion to 2 is dropped when the cue is now wanted at 2 or 3; otherwise a later
    // sweep would act on the old plan. The decision below can mark a new one.
    if (slot.demotePending != 0 && slot.demoteTarget <= kind)
        slot.demotePending = 0;

    const auto state = slot.slotState();
    // A faulted slot is left alone until a new epoch, so ordinary passes do not keep resubmitting
    // it.
    if (state == PlannerSlotState::Faulted && ! newEpoch)
        return false;

    SlotHoldings holdings;
    holdings.state = state;
    holdings.residentCurrent = slot.residentVersion.load() == (std::uint32_t) slot.version.load();
    holdings.headCurrent = slot.headCurrent();
    holdings.fullHeld = slot.full.load() != nullptr;

    const auto markDemotion = [&slot] (std::uint8_t target) {
        slot.demoteTarget = target;
        slot.demotePending = 1;
    };
    const auto promote = [&slot] { slot.state.exchange ((std::uint8_t) PlannerSlotState::Promoting); };

    switch (decidePlanAction (kind, mode, holdings))
    {
        case PlanAction::Keep:
            cancelPendingJob (slot);
            return false;
        case PlanAction::SubmitMeta:
            return submitUnlessQueued (slot, index, JobKind::Meta, priority, epoch, false);
        case PlanAction::SubmitHead:
            return submitUnlessQueued (slot, index, JobKind::Head, priority, epoch, false);
        case PlanAction::SubmitFull:
            return submitUnlessQueued (slot, index, JobKind::Full, priority, epoch, false);
        case PlanAction::SubmitStream:
            return submitUnlessQueued (slot, index, JobKind::Stream, priority, epoch, ! holdings.headCurrent);
        case PlanAction::PromoteAndSubmitFull:
            promote();
            return submitUnlessQueued (slot, index, JobKind::Full, priority, epoch, false);
        case PlanAction::PromoteAndSubmitStream:
            promote();
            return submitUnlessQueued (slot, index, JobKind::Stream, priority, epoch, ! holdings.headCurrent);
        case PlanAction::MarkDemoteToStreamAndSubmitStream:
            // The whole-cue buffer outlives the submission: sweepDemotions waits until no job is
            // pending, and only then does target 3 release it.
            markDemotion (3);
            return submitUnlessQueued (slot, index, JobKind::Stream, priority, epoch, ! holdings.headCurrent);
        case PlanAction::DemoteToMeta:
            // The pending job is cancelled first because sweepDemotions passes over a slot for as
            // long as a job is pending.
            cancelPendingJob (slot);
            markDemotion (1);
            return false;
        case PlanAction::DemoteToHead:
            cancelPendingJob (slot);
            markDemotion (2);
            return false;
    }
    return false;
}

bool PreloadPlanner::submitUnlessQueued (CueSlot& slot, std::int32_t index, JobKind kind, std::uint8_t priority,
                                         std::uint64_t epoch, bool needsHead)
{
    // An equal job for the current version is left in the queue, but contract priority submits
    // regardless, so the epoch can count it.
    if (priority != job_priority::contract && slot.jobPending != 0 && slot.pendingKind == (std::uint8_t) kind
        && slot.pendingVersion == (std::uint32_t) slot.version.load())
        return false;
    submitJob (slot, index, kind, priority, epoch, needsHead);
    return priority == job_priority::contract;
}

} // namespace tarvelo
