#pragma once

#include "app/audio/PlannerEditRearm.h"
#include "audio/engine/AudioEngine.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "planner/PlannerHostManager.h"
#include "planner/ReadinessFeed.h"
#include "sets/SetSwitchTimings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;

// The main component's side of the preload planner: creates the planner host
// manager and the readiness feed once the media library's database is known,
// rebuilds the planner for the open Set behind a fence on the audio thread
// (Set switches, device rate changes), binds the Set's pads to planner cues
// and keeps those bindings current as pads change, gives the cue pad launch
// its planner contract, writes the periodic planner reports and takes the
// planner down at shutdown.
//
// Owned by the main component, which lends it the engine, the Set model and
// the media library and a few callbacks into the rest. Message thread only;
// the fence waits at most 150 sleeps of 2 ms for the audio callback.
class PlannerFlows final
{
public:
    static constexpr std::uint64_t memoryBudgetBytes = 536870912; // 512 MiB
    static constexpr double plannerWindowSeconds = 120.0;
    static constexpr int fenceSleeps = 150;
    static constexpr int fenceSleepMs = 2;
    static constexpr double staleRetryMs = 2000.0;
    static constexpr std::uint32_t grantsReportMs = 2000;
    static constexpr int parkedHighWaterMinimum = 8;

    static constexpr const char* parkTimeoutLine =
        "[planner.park] TIMEOUT \xe2\x80\x94 plannerHostFence marker not observed (audio callback stalled/stopped); "
        "SKIPPING planner host park/rebuild (fail-safe, no stale-command rebuild). Set loads with prior planner "
        "residency.";
    static constexpr const char* drainTimeoutLine =
        "[planner.drain] TIMEOUT \xe2\x80\x94 releaseGrantVoices marker not observed (audio callback stalled/stopped); "
        "SKIPPING planner host reset (fail-safe, no stale-command rebuild). Set loads with prior planner residency.";

    struct Services
    {
        SetModel& model;
        AudioEngine& engine;
        MediaLibrary& library;
        const AppSettingsStore& settings;
    };

    // Into the rest of the main component; an empty one is skipped (or reads
    // as 0 / false / empty).
    struct Callbacks
    {
        std::function<int()> activeBankIndex;
        // The Bank indices the Bank panels show, in panel order.
        std::function<std::vector<int>()> shownBankIndices;
        // The switch timings while a loaded Set is being applied, else null.
        std::function<SetSwitchTimings*()> switchTimings;
        // Hands the media library its media-changed callback (the main
        // component's MediaChangeFanOut).
        std::function<void()> registerMediaChangedCallback;
        // The sample side's readiness of a cart (0 nothing, 1 queued, 2 head,
        // 3 full, 4 failed), for the A/B sampler.
        std::function<std::int32_t (std::int32_t cartId)> sampleReadiness;
        // The engine's voice count is 0 and no launch awaits the ledger.
        std::function<bool()> isPlaybackIdle;
        // The planner text of the status bar is cleared.
        std::function<void()> clearPlannerStatusText;
        // The fence's sleep between two looks; juce::Thread::sleep when empty.
        std::function<void (int ms)> sleepMs;
        // The message thread's millisecond counter when empty.
        std::function<std::uint32_t()> nowMs;
        // The open Set's file path (empty for an unsaved Set).
        std::function<juce::String()> openSetPath;
        // The sample cache holds a full sample or a head of the cart.
        std::function<bool (std::int32_t cartId)> sampleCovered;
    };

    // What a press may take from the planner: the cue slot and cue id of the
    // cart's binding (slot -1 without one) and its contract state.
    struct LaunchContract
    {
        std::int32_t grantVoice = -1;
        std::uint64_t grantGeneration = 0;
        std::int32_t state = (std::int32_t) CueContractState::Unknown;
        bool streams = false;
    };

    PlannerFlows (Services services, Callbacks callbacks);
    ~PlannerFlows();

    PlannerFlows (const PlannerFlows&) = delete;
    PlannerFlows& operator= (const PlannerFlows&) = delete;

    void setCallbacks (Callbacks newCallbacks) { callbacks = std::move (newCallbacks); }

    //==============================================================================
    // Manager, feed and rebuilds

    // Creates the manager and the feed when the media library's database
    // file is known and no feed exists; re-reads the badge setting.
    void ensureReadinessFeed();
    // Rebinds the open Set's pads to a new host, rotated in behind a fence
    // on the audio thread. A fence that times out leaves the host alone but
    // drops its bindings (they name the previous Set's pads), and the
    // rebuild is retried once the audio callback runs again.
    void rebuildPlannerForSet (bool force);
    // A new device rate: the planner is rebuilt when the manager says so.
    void onDeviceSampleRateChanged (double rate);
    // Once the device is shut and every voice has let go of its grant: the
    // planner stops and the manager goes.
    void shutdown();

    bool isPlannerEnabled() const noexcept { return plannerEnabled && manager != nullptr; }
    bool isHostReady() const noexcept { return isPlannerEnabled() && manager->isHostReady(); }
    bool areBadgesAuthoritative() const noexcept { return badgesAuthoritative; }
    // A rebuild waits for the audio callback to run again.
    bool isRebuildRetryPending() const noexcept { return retryAfterTimeout; }
    PlannerHostManager* getManager() noexcept { return manager.get(); }
    // The planner's reader of the media library's database lets go of it,
    // and opens it again once it is back (Reset Library); nothing without a
    // manager.
    void closeMetaReader()
    {
        if (manager != nullptr)
            manager->metaBackend().close();
    }
    void reopenMetaReader()
    {
        if (manager != nullptr)
            manager->metaBackend().reopen();
    }
    ReadinessFeed* getFeed() noexcept { return feed.get(); }

    //==============================================================================
    // Bindings

    void bindCartToPlanner (std::int32_t cartId, const juce::String& stableBankId, std::int32_t slot,
                            const juce::String& mediaAssetId, std::int32_t trimStartMs, std::int32_t trimEndMs);
    void notifyPlannerCartChanged (const Cart& cart, int bankIndex, int slot);
    void unbindCartFromPlanner (std::int32_t cartId);
    void unbindCartOrDefer (std::int32_t cartId, bool reannounce);
    void drainPendingPlannerCartChanges();
    bool hasPendingCartChanges() const noexcept { return ! pendingCartChanges.empty(); }
    // A Set switch: the outgoing Set's changed pads name ids the next Set
    // may use for other pads.
    void forgetPendingCartChanges() noexcept { pendingCartChanges.clear(); }
    void pushPlannerTopology();
    void reconcilePlannerAfterGridChange (int bankIndex, int firstNewSlot);
    void rebindChangedCartsToPlanner();
    // The readiness feed's media rebind, when the planner is off.
    void rebindCueMedia (const juce::String& mediaAssetId);

    //==============================================================================
    // Launch and badges

    // The planner's share of a press: only with the planner on, its host
    // ready and the cart bound; streams for HeadReady, StreamArmed and
    // FullReady of audio that belongs to the cart's current range.
    LaunchContract launchContractOf (std::int32_t cartId) const;
    // The pad's badge: the sample side's, merged with the planner's tier when
    // the badges follow the planner and it holds a contract for the cart.
    std::int32_t effectivePadReadiness (std::int32_t cartId, std::int32_t sampleReadiness) const;
    bool hasPlannerContract (std::int32_t cartId) const;
    // The cart's contract state while the planner path and its host run and
    // the cart is bound, else -1: the route diagnostics' planner branch.
    std::int32_t boundContractStateOf (std::int32_t cartId) const;
    // The cart's contract state before an edit, for its re-arm: Unknown
    // without a manager.
    std::int32_t cueStateForEdit (std::int32_t cartId) const;

    //==============================================================================
    // Edit re-arm

    // After an edit changed a bound pad's region or loop flag: logs what
    // the planner holds for it now and waits (pollEditRearms) until the new
    // cue is warm, 30 s pass or the binding goes away.
    void beginEditRearm (std::int32_t cartId, std::int32_t stateBefore, bool trimChanged, bool loopChanged);
    void pollEditRearms();
    bool isEditRearmPending() const noexcept { return editRearm.isPending(); }

    //==============================================================================
    // Heartbeat (PlannerFlowsHeartbeat.cpp)

    // Reaps one parked host, logs the high-water mark, retries a rebuild
    // for a stale host rate or after a fence time-out.
    void runHostHousekeeping();
    // The grants report, at most every 2000 ms while the host is ready.
    void logPlannerGrantsReport();
    // While "planner.startHeadAudit" is on, at most every 1000 ms: how the
    // pads on screen would start (planner tier, sample cache, neither).
    void auditPlannerHeadCoverage();

private:
    struct PendingCartChange
    {
        std::int32_t cartId = -1;
        bool reannounce = false;
    };

    std::vector<int> shownBankIndices() const;
    int activeBankIndex() const;
    std::uint32_t now() const;
    juce::String openSetPath() const;
    // Sleeps until `counter` moves past `before`; false after 150 sleeps.
    bool waitForAcknowledgement (const std::atomic<std::uint64_t>& counter, std::uint64_t before) const;
    void rebuildHostAndFeed (const std::vector<CueDescriptor>& binds, double fencePostedMs);
    void resetHostAndFeed (const std::vector<CueDescriptor>& binds);
    void replaceFeed();
    void bindAll (const std::vector<CueDescriptor>& binds);
    void sendTiers (bool urgent);
    std::vector<CueDescriptor> collectBindList (std::vector<std::int32_t>& activeCarts) const;
    CueDescriptor descriptorOf (const Cart& cart, const Bank& bank, int slot) const;
    void noteTimeout();

    Services services;
    Callbacks callbacks;

    std::unique_ptr<PlannerHostManager> manager;
    std::unique_ptr<ReadinessFeed> feed;
    bool plannerEnabled = false;
    bool badgesAuthoritative = false;
    const bool rotateOnRebuild = true;

    std::vector<PendingCartChange> pendingCartChanges;

    // Retry after a fence time-out: the callback count then.
    bool retryAfterTimeout = false;
    std::uint64_t callbackCountAtTimeout = 0;
    double lastStaleAttemptMs = -1.0e12;
    int parkedHighWater = 0;

    PlannerEditRearm editRearm;

    struct HeadAudit
    {
        bool ran = false;
        std::uint32_t lastMs = 0;
        std::uint64_t grants = 0, fellBack = 0, noSample = 0;
    };
    HeadAudit headAudit;
    static constexpr std::uint32_t headAuditMs = 1000;

    std::uint32_t lastGrantsReportMs = 0;
    bool grantsReported = false;
    std::int64_t lastAbSamples = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlannerFlows)
};

} // namespace tarvelo
