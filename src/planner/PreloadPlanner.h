#pragma once

#include "planner/CueSlot.h"
#include "planner/DecodeBuffer.h"
#include "planner/DecodeJob.h"
#include "planner/DecodePool.h"
#include "planner/PlannerBudget.h"
#include "planner/PlannerConfig.h"
#include "planner/PlannerInterfaces.h"
#include "planner/PlannerRecords.h"
#include "planner/TouchRing.h"
#include "platform/WakeSignal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

// Decides, cue by cue, how much audio to hold ready before anybody presses a
// pad: nothing, metadata, a head, a head plus an armed stream, or the whole
// cue decoded, within a memory budget; and publishes each cue's audio in its
// cue table for lock-free reads by the audio thread. It knows nothing of
// Sets, files or the engine: everything arrives through the interfaces given
// to the constructor, which the host owns and keeps alive for the planner's
// life. Its main loop and decode workers make every decision; other threads
// register cues, post commands, touch cues and read slots.
class PreloadPlanner final
{
public:
    static constexpr const char* mainLoopThreadName = "Tarvelo planner main loop";
    static constexpr const char* mainLoopOsThreadName = "TvPlanner";

    // Sanitises the configuration, fixes the memory tier from the installed
    // memory and allocates the cue table. No thread starts.
    PreloadPlanner (PlannerConfig config, ITopologySource& topology, IHeatProvider& heat, IDecoderService& decoder,
                    IStreamArmer& armer, IMetaSource& meta, IHostInfo& hostInfo, IPlannerListener& listener,
                    ISampleAllocator& sampleAllocator = systemSampleAllocator());
    // Stops, then frees or releases everything the cue table holds.
    ~PreloadPlanner();

    PreloadPlanner (const PreloadPlanner&) = delete;
    PreloadPlanner& operator= (const PreloadPlanner&) = delete;

    // The first call starts the decode workers and the main loop; later calls
    // do nothing. Throws std::system_error when a thread cannot be created.
    void start();
    // The first call after start stops the threads (a worker in a long decode
    // stops after its current chunk), discards queued work and releases what
    // it carried. Later calls, and calls before start, do nothing. Any thread
    // but the planner's own.
    void stop();
    bool isRunning() const noexcept { return running.load(); }

    // The slot of the cue: its existing slot (unchanged), a new one filled
    // from the given cue's media, start, length and loop, or -1 when the
    // table is full. Any thread.
    std::int32_t upsertCue (const CueSpec& spec);
    // Queues a command for the main loop; ignored while not running. A re-plan
    // right behind another queued re-plan is dropped. Any thread.
    void postCommand (PlannerCommand command);
    // The slot index of the cue, -1 when it has none. Any thread.
    std::int32_t cueIndexForKey (std::uint64_t cueId) const;
    // A slot's state byte; 0 for an index outside the table. Lock-free.
    std::uint8_t cueStateAt (std::int32_t index) const noexcept;
    // Lock-free snapshot of the event counters.
    PlannerCounters counters() const noexcept;

    // Audio thread: queues a touch of the slot (a cue being played); false
    // when the touch ring is full and the touch was dropped (and counted).
    bool postTouch (std::int32_t index) noexcept;
    // Any thread, the audio thread included: makes the main loop look for
    // work. Whoever changes what the main loop watches without a command or
    // a completion (a returned grant, a freed stream, a touch) calls it.
    void wake() noexcept { mainLoopWake.notify(); }
    platform::WakeSignal& mainLoopWakeSignal() noexcept { return mainLoopWake; }
    // Audio thread: pins and reads the slot when it belongs to the cue (see
    // pinAndReadCueSlot); an empty reading when the index is outside the
    // table, the cue differs or the read failed. The reading carries the
    // planner's unpin counter for refuseCueSlotReading.
    CueSlotReading pinAndReadSlot (std::int32_t index, std::uint64_t cueId) noexcept;
    std::atomic<std::uint64_t>& unpinCounter() noexcept { return unpins; }

    // Slots in use, and a slot by index (null outside the table). Lock-free.
    std::int32_t slotCount() const noexcept { return slotsInUse.load (std::memory_order_acquire); }
    const CueSlot* slotAt (std::int32_t index) const noexcept;
    CueSlot* slotAt (std::int32_t index) noexcept;

    // Bytes held in a memory category (0 for an unknown category). Lock-free.
    std::uint64_t memoryBytes (std::uint8_t category) const noexcept;
    std::uint64_t currentEpoch() const noexcept { return epochCounter.load(); }
    std::uint64_t passCount() const noexcept { return passes.load(); }
    // Main-loop iterations completed: a caller that saw some effect of the
    // main loop and then waits for this count to rise knows the iteration
    // that caused it has finished.
    std::uint64_t mainLoopIterations() const noexcept { return iterations.load(); }
    // Full-tier cues the last pass had to leave head-only for lack of a stream.
    std::int32_t streamShortageCount() const noexcept { return shortageCount.load(); }
    std::uint8_t memoryTier() const noexcept { return tier; }
    const PlannerConfig& config() const noexcept { return cfg; }
    IArmClaimSink& claimSink() noexcept { return sink; }
    // Work waiting for the main loop and for the decode workers.
    std::size_t queuedCommands() const;
    std::size_t queuedJobs() const { return pool.queuedCount(); }

    // Runs one planning pass for the command on the calling thread. The main
    // loop runs one for every command; any other caller must own a planner
    // whose threads are not running (a benchmark timing passes, say), and the
    // call does nothing while they run.
    void planPass (const PlannerCommand& command);

private:
    class ClaimSink final : public IArmClaimSink
    {
    public:
        explicit ClaimSink (PreloadPlanner& p) : planner (p) {}
        void onClaimed (std::int32_t slotIndex, std::uint32_t generation) noexcept override;

    private:
        PreloadPlanner& planner;
    };
    class MainLoopThread;

    // One cue of one ranked list during a pass.
    struct RankedEntry
    {
        std::int32_t slot = -1;
        std::uint8_t kind = 0;      // 1 metadata, 2 head, 3 full tier
        std::uint8_t mode = 0;      // kind 3: 1 full load, 2 stream
        float heat = 0.0f;
        std::uint64_t fullBytes = 0;
    };

    // Main loop (PreloadPlanner.cpp).
    void runMainLoop();
    void runMainLoopIteration();
    void waitForWork (platform::WakeSignal::Ticket ticket);
    void drainTouches();
    void dropSpentStreams();
    void drainCompletions();
    void drainCommands();
    void trackStreamAvailability();
    void checkReadyDeadline();
    static std::int64_t steadyNowNs() noexcept;

    // Planning pass (PreloadPlannerPass.cpp).
    void runPass (const PlannerCommand& command);
    PlannerBudget computeBudget();
    void rankTier (const std::vector<CueSpec>& list, std::uint8_t kind, std::int64_t windowFrames,
                   std::vector<RankedEntry>& out);
    void removeDuplicates();
    void headPass (std::vector<RankedEntry*>& entries, std::uint64_t& sum, std::uint64_t effectiveBudget);
    bool applyDecision (std::int32_t index, std::uint8_t kind, std::uint8_t mode, std::uint8_t priority,
                        std::uint64_t epoch, bool newEpoch);
    bool submitUnlessQueued (CueSlot& slot, std::int32_t index, JobKind kind, std::uint8_t priority,
                             std::uint64_t epoch, bool needsHead);
    std::uint64_t headBytesOf (const CueSlot& slot) const noexcept;

    // Jobs and completions (PreloadPlannerJobs.cpp).
    void submitJob (CueSlot& slot, std::int32_t index, JobKind kind, std::uint8_t priority, std::uint64_t epoch,
                    bool needsHead);
    void cancelPendingJob (CueSlot& slot);
    void withdrawFromEpoch (CueSlot& slot);
    void runDecodeWorker();
    void runJob (DecodeJob&& job);
    bool decodeJob (DecodeJob& job, bool head);
    std::unique_ptr<DecodeBuffer> allocateBuffer (std::uint8_t category, std::int64_t frames, std::int32_t channels);
    void freeBuffer (std::unique_ptr<DecodeBuffer> buffer) noexcept;
    void failJob (DecodeJob& job, JobResult result);
    void postCompletion (Completion&& completion);
    void applyCompletion (Completion&& completion);
    void applyFailure (CueSlot& slot, std::int32_t index, Completion& completion, bool counts);
    void applySuccess (CueSlot& slot, std::int32_t index, Completion& completion);
    void discardCompletion (Completion& completion);
    void settleContract (std::uint64_t epoch);
    void faultCue (CueSlot& slot);
    void postReplan();

    // Streams, claims and demotion (PreloadPlannerStreams.cpp).
    void addArmRequest (std::int32_t index);
    void processArmRequests();
    std::uint64_t streamHeadroom();
    std::uint64_t promisedStreams (bool markedTwoUnconfirmedOnly);
    void watchPromise (std::int32_t index);
    void watchArmed (std::int32_t index);
    const std::vector<std::int32_t>& slotsWithStreams();
    void clearArmMark (std::int32_t index);
    bool stealColdestStream (std::int32_t requester);
    void releaseBuffer (CueSlot& slot, std::atomic<DecodeBuffer*>& field);
    void replaceBuffer (CueSlot& slot, std::atomic<DecodeBuffer*>& field, std::unique_ptr<DecodeBuffer> next);
    void disposeDetached (CueSlot& slot, DecodeBuffer* detached);
    void releaseStream (CueSlot& slot);
    void releaseStreamHandle (std::uint64_t handle);
    void sweepRetired (CueSlot& slot);
    void sweepDemotions();
    void demoteSlot (CueSlot& slot, std::uint8_t target);
    void releaseAll();
    PlannerSlotState restingState (const CueSlot& slot) const noexcept;

    const PlannerConfig cfg;
    ITopologySource& topology;
    IHeatProvider& heatProvider;
    IDecoderService& decoder;
    IStreamArmer& armer;
    IMetaSource& metaSource;
    IHostInfo& hostInfo;
    IPlannerListener& listener;
    ISampleAllocator& allocator;
    ClaimSink sink { *this };

    const std::uint64_t totalMemory;
    const std::uint8_t tier;
    const std::int64_t headFrames;
    const std::int64_t bytesPerFrame;

    // The cue table, its claim entries and arm marks, allocated once.
    std::unique_ptr<CueSlot[]> slots;
    std::unique_ptr<std::atomic<std::uint64_t>[]> claims; // (generation << 32) | 0 none, 1 pending, 2 claimed
    std::vector<std::uint8_t> armMarks;                   // main loop: 0 none, 1 requested, 2 job queued
    mutable std::mutex keyLock;
    std::unordered_map<std::uint64_t, std::int32_t> keyMap; // guarded by keyLock
    std::atomic<std::int32_t> slotsInUse { 0 };             // grows under keyLock, published with release

    std::array<std::atomic<std::uint64_t>, memory_category::count> memoryTotals {};
    // The free memory the last pass read (fraction x installed), which bounds
    // a full buffer's allocation; the maximum until a pass has read it.
    std::atomic<std::uint64_t> availableMemoryBytes { ~std::uint64_t { 0 } };

    // Epochs. The counter is atomic; the rest belongs to the main loop.
    std::atomic<std::uint64_t> epochCounter { 0 };
    std::int32_t epochPending = 0;
    std::int32_t epochDegraded = 0;
    bool readyNotified = false;
    bool degradedNotified = false;
    std::int64_t epochStartNs = 0;
    std::int64_t readyDeadlineNs = 0;

    // Streams (main loop, except the atomic counters).
    std::atomic<std::uint64_t> streamAvailability { 0 };
    std::uint64_t streamAvailabilitySeenByPass = 0;
    std::uint64_t lastFreeStreams = 0;
    bool freeStreamsKnown = false;               // the first look sets lastFreeStreams, counting nothing
    std::atomic<std::int32_t> shortageCount { 0 };
    bool shortageFlag = false;
    bool streamReleaseDeferred = false;
    std::uint64_t unpinsSeen = 0;
    std::vector<std::int32_t> armRequests;
    std::vector<std::int32_t> promiseWatch;      // slots that may hold a stream promise
    std::vector<std::uint8_t> inPromiseWatch;
    std::vector<std::int32_t> armedSlots;        // slots that may hold a stream handle
    std::vector<std::uint8_t> inArmedSlots;

    std::atomic<std::uint64_t> unpins { 0 };
    std::atomic<std::uint64_t> passes { 0 };
    std::atomic<std::uint64_t> iterations { 0 };
    PlannerBudget budget;                        // of the last pass (main loop)

    struct AtomicCounters
    {
        std::atomic<std::uint64_t> upsertRejected { 0 }, metaFailures { 0 }, touchesDropped { 0 },
            staleCompletions { 0 }, outOfMemoryCompletions { 0 }, streamSteals { 0 }, streamStarved { 0 },
            deadlineDegraded { 0 }, faults { 0 }, contractsSettled { 0 }, lastSettleMicros { 0 },
            maxSettleMicros { 0 };
    } stats;

    TouchRing touches;

    mutable std::mutex commandLock;
    std::deque<PlannerCommand> commands;         // guarded by commandLock
    // The main loop sleeps on it until a command, a completion, a touch, a
    // returned grant or a freed stream arrives (any thread, the audio
    // thread included), or until the epoch's ready deadline.
    platform::WakeSignal mainLoopWake;

    std::mutex completionLock;
    std::deque<Completion> completions;          // guarded by completionLock

    // Working lists of a pass (main loop), kept to reuse their memory.
    TopologySnapshot snapshotLists;
    std::array<std::vector<RankedEntry>, TopologySnapshot::listCount> ranked;
    std::vector<RankedEntry*> headSequence;
    std::vector<std::uint8_t> seenInPass;

    std::mutex lifecycleLock;
    bool started = false;                        // guarded by lifecycleLock
    bool stopped = false;                        // guarded by lifecycleLock
    std::atomic<bool> running { false };
    DecodePool pool;
    std::unique_ptr<MainLoopThread> mainLoop;
};

} // namespace tarvelo
