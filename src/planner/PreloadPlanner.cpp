/*
 * Runs the preload planner's lifecycle, its cue table and its main loop. Other threads leave
 * touches, completions and commands in queues and wake the loop, which takes them in a fixed order
 * and is where slots change state in response. Cues are registered under keyLock in an array of
 * fixed size, and callers then use the slot index. Streams that playback has used are dropped
 * here, which can lead to a new planning pass, as can a stream coming free after a shortage. A
 * planner starts once and stops once; the destructor stops it before freeing what is still queued.
 */
#include "planner/PreloadPlanner.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <system_error>

namespace tarvelo
{

class PreloadPlanner::MainLoopThread final : public juce::Thread
{
public:
    explicit MainLoopThread (PreloadPlanner& p) : juce::Thread (mainLoopThreadName), planner (p) {}
    // Waits without a time limit, so the planner's running flag must be cleared and the loop woken
    // before this object is destroyed.
    ~MainLoopThread() override { waitForThreadToExit (-1); }

    void run() override
    {
        juce::Thread::setCurrentThreadName (mainLoopOsThreadName);
        planner.runMainLoop();
    }

private:
    PreloadPlanner& planner;
};

// The derived sizes come from the sanitized cfg, not from the config argument. For example, 2
// channels make 8 bytes per frame, and a head of 0.5 seconds at 48000 Hz is 24000 frames; a
// fraction of a frame is cut off.
PreloadPlanner::PreloadPlanner (PlannerConfig config, ITopologySource& topologySource, IHeatProvider& heat,
                                IDecoderService& decoderService, IStreamArmer& streamArmer, IMetaSource& meta,
                                IHostInfo& host, IPlannerListener& plannerListener, ISampleAllocator& sampleAllocator)
    : cfg (sanitizePlannerConfig (config)),
      topology (topologySource),
      heatProvider (heat),
      decoder (decoderService),
      armer (streamArmer),
      metaSource (meta),
      hostInfo (host),
      listener (plannerListener),
      allocator (sampleAllocator),
      totalMemory (host.totalMemoryBytes()),
      tier (plannerMemoryTier (totalMemory)),
      headFrames ((std::int64_t) (cfg.sampleRate * cfg.headSeconds)),
      bytesPerFrame ((std::int64_t) cfg.channels * 4)
{
    // The per-cue arrays get their full size here, so registering a cue later never moves a slot
    // that another thread is reading.
    const auto capacity = (std::size_t) cfg.maxCues;
    slots = std::make_unique<CueSlot[]> (capacity);
    claims = std::make_unique<std::atomic<std::uint64_t>[]> (capacity);
    for (std::size_t i = 0; i < capacity; ++i)
        claims[i].store (0);
    armMarks.assign (capacity, 0);
    inPromiseWatch.assign (capacity, 0);
    inArmedSlots.assign (capacity, 0);
    seenInPass.assign (capacity, 0);
    keyMap.reserve (capacity);
    for (auto& total : memoryTotals)
        total.store (0);
    budget.windowSeconds = 120.0; // what a touch uses before the first pass
}

PreloadPlanner::~PreloadPlanner()
{
    // Joins the threads before anything is freed. It returns at once when the planner was never
    // started or its start failed, which is why the queues are emptied again below.
    stop();
    // Work queued by passes run while no thread ran, and anything a failed
    // start left behind.
    for (auto& job : pool.takeAllQueued())
        freeBuffer (std::move (job.buffer));
    {
        const std::lock_guard<std::mutex> hold (completionLock);
        for (auto& c : completions)
            discardCompletion (c);
        completions.clear();
    }
    releaseAll();
}

void PreloadPlanner::start()
{
    const std::lock_guard<std::mutex> hold (lifecycleLock);
    if (started)
        return;
    started = true;

    pool.start (cfg.decodeWorkers, [this] { runDecodeWorker(); });
    // Set before the thread starts: runMainLoop tests this flag first and would otherwise return
    // straight away.
    running.store (true);
    mainLoop = std::make_unique<MainLoopThread> (*this);
    if (! mainLoop->startThread())
    {
        running.store (false);
        pool.requestStop();
        pool.joinWorkers();
        mainLoop.reset();
        // With started and stopped both set, later calls of start and stop do nothing, so a
        // planner whose main loop failed to start cannot be started again.
        stopped = true;
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "cannot start the planner's main loop");
    }
}

void PreloadPlanner::stop()
{
    const std::lock_guard<std::mutex> hold (lifecycleLock);
    if (! started || stopped)
        return;
    stopped = true;

    // The pool's running flag is cleared together with the planner's, so a
    // worker in a long decode gives up after its current chunk while the main
    // loop finishes its iteration; stopping waits for one chunk, never a cue.
    pool.requestStop();
    running.store (false);
    // The loop may be asleep with no deadline; without this wake it would not see the cleared flag
    // and the wait below could last forever.
    wake();
    if (mainLoop != nullptr)
        mainLoop->waitForThreadToExit (-1);
    mainLoop.reset();

    pool.joinWorkers();
    for (auto& job : pool.takeAllQueued())
        failJob (job, JobResult::Stale);

    std::deque<Completion> left;
    {
        const std::lock_guard<std::mutex> holdCompletions (completionLock);
        // Swapped out so that the completions are discarded without completionLock held.
        left.swap (completions);
    }
    for (auto& c : left)
        discardCompletion (c);

    armRequests.clear();
    for (std::size_t i = 0; i < armMarks.size(); ++i)
        armMarks[i] = 0;
}

std::int32_t PreloadPlanner::upsertCue (const CueSpec& spec)
{
    const std::lock_guard<std::mutex> hold (keyLock);
    // A cue already in the table keeps its slot and its stored range; the other fields of the spec
    // are not compared or copied.
    if (const auto found = keyMap.find (spec.cueId); found != keyMap.end())
        return found->second;
    const auto count = slotsInUse.load (std::memory_order_relaxed);
    if (count >= cfg.maxCues)
    {
        stats.upsertRejected.fetch_add (1);
        return -1;
    }
    auto& slot = slots[(std::size_t) count];
    slot.cueId = spec.cueId;
    slot.mediaId = spec.mediaId;
    slot.startFrame = spec.startFrame;
    slot.lengthFrames = spec.lengthFrames;
    slot.loop = spec.loop;
    keyMap.emplace (spec.cueId, count);
    // Stored last and with release order: a thread that loads the new count with acquire order
    // also sees the slot's fields filled in.
    slotsInUse.store (count + 1, std::memory_order_release);
    return count;
}

void PreloadPlanner::postCommand (PlannerCommand command)
{
    if (! running.load())
        return;
    {
        const std::lock_guard<std::mutex> hold (commandLock);
        // A re-plan directly behind another adds nothing, as one pass serves both. Only the last
        // entry is compared: after "re-plan, topology replaced" a further re-plan is still queued,
        // because it follows the new topology.
        if (! (command.kind == PlannerCommand::replan && ! commands.empty()
               && commands.back().kind == PlannerCommand::replan))
            commands.push_back (command);
    }
    wake();
}

std::size_t PreloadPlanner::queuedCommands() const
{
    const std::lock_guard<std::mutex> hold (commandLock);
    return commands.size();
}

std::int32_t PreloadPlanner::cueIndexForKey (std::uint64_t cueId) const
{
    const std::lock_guard<std::mutex> hold (keyLock);
    const auto found = keyMap.find (cueId);
    return found != keyMap.end() ? found->second : -1;
}

std::uint8_t PreloadPlanner::cueStateAt (std::int32_t index) const noexcept
{
    const auto* slot = slotAt (index);
    return slot != nullptr ? slot->state.load() : 0;
}

const CueSlot* PreloadPlanner::slotAt (std::int32_t index) const noexcept
{
    if (index < 0 || index >= slotCount())
        return nullptr;
    return &slots[(std::size_t) index];
}

CueSlot* PreloadPlanner::slotAt (std::int32_t index) noexcept
{
    if (index < 0 || index >= slotCount())
        return nullptr;
    return &slots[(std::size_t) index];
}

std::uint64_t PreloadPlanner::memoryBytes (std::uint8_t category) const noexcept
{
    return category < memoryTotals.size() ? memoryTotals[category].load() : 0;
}

PlannerCounters PreloadPlanner::counters() const noexcept
{
    // The counters are loaded one by one while other threads may raise them, so the figures need
    // not belong to a single moment.
    PlannerCounters c;
    c.upsertRejected = stats.upsertRejected.load();
    c.metaFailures = stats.metaFailures.load();
    c.touchesDropped = stats.touchesDropped.load();
    c.staleCompletions = stats.staleCompletions.load();
    c.outOfMemoryCompletions = stats.outOfMemoryCompletions.load();
    c.streamSteals = stats.streamSteals.load();
    c.streamStarved = stats.streamStarved.load();
    c.deadlineDegraded = stats.deadlineDegraded.load();
    c.faults = stats.faults.load();
    c.contractsSettled = stats.contractsSettled.load();
    // Kept in microseconds, reported in milliseconds: 12500 becomes 12.5.
    c.lastSettleMs = (double) stats.lastSettleMicros.load() / 1000.0;
    c.maxSettleMs = (double) stats.maxSettleMicros.load() / 1000.0;
    return c;
}

bool PreloadPlanner::postTouch (std::int32_t index) noexcept
{
    // The index is not checked here; drainTouches ignores one that has no slot. A full ring loses
    // the touch, which is counted and reported as false.
    if (touches.push (index))
    {
        wake();
        return true;
    }
    stats.touchesDropped.fetch_add (1);
    return false;
}

CueSlotReading PreloadPlanner::pinAndReadSlot (std::int32_t index, std::uint64_t cueId) noexcept
{
    auto* slot = slotAt (index);
    // The id must match as well as the index, so a caller holding an index from another table gets
    // an empty reading, not a different cue's audio.
    if (slot == nullptr || slot->cueId != cueId)
        return {};
    auto reading = pinAndReadCueSlot (*slot, unpins);
    // A failed read took its pin back: a main loop that saw the pin and held
    // back a release looks again.
    if (! reading)
        wake();
    return reading;
}

//==============================================================================
std::int64_t PreloadPlanner::steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PreloadPlanner::waitForWork (platform::WakeSignal::Ticket ticket)
{
    // The only timed duty is the epoch's ready deadline; everything else
    // wakes the loop when it arrives.
    if (! readyNotified && ! degradedNotified && epochPending > 0 && cfg.readyTimeoutSeconds > 0.0)
    {
        // readyDeadlineNs counts from the steady clock's own epoch, as steadyNowNs does, so it
        // converts directly to a time point.
        const auto deadline = std::chrono::steady_clock::time_point (std::chrono::nanoseconds (readyDeadlineNs));
        mainLoopWake.sleepUntil (ticket, deadline);
        return;
    }
    mainLoopWake.sleep (ticket);
}

void PreloadPlanner::runMainLoop()
{
    while (running.load())
    {
        // The ticket is taken before the look for work: whatever arrives
        // during the iteration ends the sleep after it at once.
        const auto ticket = mainLoopWake.ticket();
        runMainLoopIteration();
        if (! running.load())
            return;
        waitForWork (ticket);
    }
}

// The order matters: touches come first so that their arm requests can be handled in the same
// iteration, and completions come before commands so that a pass plans on results already applied.
// The deadline is judged last, after queued completions have had their chance to count.
void PreloadPlanner::runMainLoopIteration()
{
    drainTouches();
    processArmRequests();
    dropSpentStreams();
    drainCompletions();
    drainCommands();

    if (streamReleaseDeferred && unpins.load() != unpinsSeen)
    {
        // Noted before the sweep, so an unpin that happens during it still differs from the noted
        // count and causes another sweep.
        unpinsSeen = unpins.load();
        bool anyRetiredStreams = false;
        const auto count = slotCount();
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto& slot = slots[(std::size_t) i];
            sweepRetired (slot);
            anyRetiredStreams = anyRetiredStreams || ! slot.retiredStreams.empty();
        }
        // Stays set while some slot still holds a retired stream, so the next unpin sweeps again.
        streamReleaseDeferred = anyRetiredStreams;
    }

    trackStreamAvailability();
    checkReadyDeadline();
    iterations.fetch_add (1);
}

void PreloadPlanner::drainTouches()
{
    touches.drain ([this] (std::int32_t index) {
        auto* slot = slotAt (index);
        if (slot == nullptr)
            return;
        const auto state = slot->slotState();
        // The comparison relies on the order of PlannerSlotState: states ranked below HeadReady
        // have no head to continue from, and FullReady needs nothing more.
        if (state == PlannerSlotState::Faulted || state < PlannerSlotState::HeadReady
            || state == PlannerSlotState::FullReady)
            return;
        if (state == PlannerSlotState::StreamArmed)
        {
            const auto handle = slot->stream.load();
            // An armed stream that has not been read can still serve a voice, so the touch asks
            // for a new one only once the stream is consumed.
            if (handle == 0 || ! armer.isConsumed (handle))
                return;
        }
        if (slot->jobPending != 0)
            return;

        slot->tier = 3;
        slot->demotePending = 0;
        slot->state.exchange ((std::uint8_t) PlannerSlotState::Promoting);
        // At 48000 Hz a window of 120 seconds is 5,760,000 frames: a one-minute cue (2,880,000) is
        // decoded in full, a three-minute cue (8,640,000) gets a stream. A cue with fallbackTried
        // set gets a stream whatever its length.
        const auto windowFrames = (std::int64_t) (cfg.sampleRate * budget.windowSeconds);
        if (slot->fallbackTried == 0 && slot->lengthFrames < windowFrames)
        {
            slot->mode = 1;
            submitJob (*slot, index, JobKind::Full, job_priority::playing, epochCounter.load(), false);
        }
        else
        {
            slot->mode = 2;
            addArmRequest (index);
        }
    });
}

void PreloadPlanner::dropSpentStreams()
{
    bool replan = false;
    for (const auto index : slotsWithStreams())
    {
        auto& slot = slots[(std::size_t) index];
        if (slot.slotState() != PlannerSlotState::StreamArmed)
            continue;
        const auto handle = slot.stream.load();
        // A pin means a voice may still be reading the stream, so the slot is left for a later
        // iteration; releaseGrant wakes the loop after unpinning.
        if (handle == 0 || slot.pins.load() != 0 || slot.jobPending != 0 || slot.demotePending != 0)
            continue;
        if (! armer.isConsumed (handle))
            continue;
        const bool headCurrent = slot.headCurrent();
        {
            // The state leaves StreamArmed and the stream is released within one change, since
            // readers look up the stream by its handle when they see that state.
            const CueSlotChange change (slot);
            slot.state.exchange ((std::uint8_t) restingState (slot));
            releaseStream (slot);
        }
        replan = replan || (slot.tier == 3 && headCurrent);
    }
    // Posted once after the loop, however many streams were dropped.
    if (replan)
        postReplan();
}

void PreloadPlanner::drainCompletions()
{
    for (;;)
    {
        Completion next;
        {
            const std::lock_guard<std::mutex> hold (completionLock);
            if (completions.empty())
                return;
            next = std::move (completions.front());
            completions.pop_front();
        }
        // Applied outside the lock, so workers can add completions meanwhile; the loop goes on
        // until it finds the queue empty.
        applyCompletion (std::move (next));
    }
}

void PreloadPlanner::drainCommands()
{
    for (;;)
    {
        PlannerCommand next;
        {
            const std::lock_guard<std::mutex> hold (commandLock);
            if (commands.empty())
                return;
            next = commands.front();
            commands.pop_front();
        }
        // Run without commandLock, because postCommand takes that same non-recursive mutex and a
        // command posted during the pass would deadlock. Such a command is picked up by the next
        // turn of this loop.
        runPass (next);
    }
}

void PreloadPlanner::trackStreamAvailability()
{
    auto free = armer.freeSlotCount();
    // The "unlimited" value is a marker, not a count, so nothing is subtracted from it.
    if (free != IStreamArmer::unlimited)
    {
        const auto promised = promisedStreams (false);
        // Clamped because the counts are unsigned: 3 free with 5 promised gives 0, where plain
        // subtraction would wrap to a huge number.
        free = free > promised ? free - promised : 0;
    }
    // The first look only learns the count: streams free from the start did
    // not come free.
    if (freeStreamsKnown && free > lastFreeStreams)
        streamAvailability.fetch_add (1);
    lastFreeStreams = free;
    freeStreamsKnown = true;

    if (shortageFlag && streamAvailability.load() != streamAvailabilitySeenByPass)
    {
        // Cleared before posting, so one shortage leads to one re-plan until the flag is set
        // again.
        shortageFlag = false;
        streamAvailabilitySeenByPass = streamAvailability.load();
        postReplan();
    }
}

void PreloadPlanner::checkReadyDeadline()
{
    if (readyNotified || degradedNotified || epochPending <= 0 || cfg.readyTimeoutSeconds <= 0.0)
        return;
    if (steadyNowNs() < readyDeadlineNs)
        return;
    // Set before the listener is called; together with the test above it keeps later iterations
    // from reporting the same missed deadline again.
    degradedNotified = true;
    stats.deadlineDegraded.fetch_add (1);
    listener.onContractDegraded (epochCounter.load(), (std::uint64_t) epochPending);
    sweepDemotions();
}

void PreloadPlanner::postReplan()
{
    postCommand ({ PlannerCommand::replan, 0, 0.0 });
}

} // namespace tarvelo
