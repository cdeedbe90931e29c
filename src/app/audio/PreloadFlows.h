#pragma once

#include "app/audio/PreloadDurationProbes.h"
#include "app/pads/CuePlayback.h"
#include "app/pads/CueVoiceEngine.h"
#include "app/support/OneShotTimer.h"
#include "audio/cache/CueDurationProbe.h"
#include "audio/cache/HotstartPolicy.h"
#include "audio/cache/PreloadWorker.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class SerialJobThread;

// Where the preload flows queue their decodes: the preload worker in the
// running program (PreloadWorkerJobs), a fake in tests.
class IPreloadJobs
{
public:
    virtual ~IPreloadJobs() = default;
    virtual void enqueueHead (std::int32_t cartId, const juce::File& file, std::int32_t maxHeadFrames,
                              double thresholdSeconds, std::int32_t trimStartMs, std::int32_t trimEndMs) = 0;
    virtual void enqueueFull (std::int32_t cartId, const juce::File& file) = 0;
    virtual void enqueueUrgentFull (std::int32_t cartId, const juce::File& file) = 0;
    // Results and probe answers of an older generation are stale.
    virtual std::int64_t currentGeneration() const = 0;
};

// The running program's decode side: forwards to the preload worker.
class PreloadWorkerJobs final : public IPreloadJobs
{
public:
    explicit PreloadWorkerJobs (PreloadWorker& w) : worker (w) {}
    void enqueueHead (std::int32_t cartId, const juce::File& file, std::int32_t maxHeadFrames, double thresholdSeconds,
                      std::int32_t trimStartMs, std::int32_t trimEndMs) override
    {
        worker.enqueueHead (cartId, file, maxHeadFrames, thresholdSeconds, trimStartMs, trimEndMs);
    }
    void enqueueFull (std::int32_t cartId, const juce::File& file) override { worker.enqueueFull (cartId, file); }
    void enqueueUrgentFull (std::int32_t cartId, const juce::File& file) override
    {
        worker.enqueueUrgentFull (cartId, file);
    }
    std::int64_t currentGeneration() const override { return worker.currentGeneration(); }

private:
    PreloadWorker& worker;
};

// The demotion cooldown: a cart demoted less than 45000 ms before `nowMs`
// (millisecond counter, compared by wrap-around subtraction) waits.
bool isInDemotionCooldown (std::uint32_t nowMs, std::uint32_t demotedAtMs) noexcept;

// The main component's preload path for the open Set: which carts get a
// hot-start head and which their full decode, queued on the preload worker
// within a job cap and under the cache budget (schedulePreloads); the urgent
// full decode of a press; duration probes for carts of unknown length; the
// head and full results and the hand-over of a head voice to its full
// buffer; the readiness a pad shows and the "Preparing Cue Pads..." status.
//
// Owned by the main component, which hands it the services it uses and a
// few callbacks into the rest (pads, status text, heat, budget). It never
// waits for a decode: results come back through handleHotStartHeadResult,
// handleHotStartHandoff and onDurationProbeResult. Message thread only.
class PreloadFlows final
{
public:
    static constexpr int defaultBacklogCap = 128;
    static constexpr int minimumBacklogCap = 8;
    static constexpr int maximumAutoCap = 4096;
    static constexpr float budgetFraction = 0.95f;
    static constexpr std::uint32_t demotionCooldownMs = 45000;
    static constexpr int retryDelayMs = 3000;
    static constexpr int maxScheduleDemotions = 12;
    static constexpr int maxEvictDemotions = 16;

    struct Services
    {
        SetModel& model;
        SampleCache& cache;
        IPreloadJobs& jobs;
        ICueDurationProbes& probes;
        const HotstartPolicy& policy;
        const AppSettingsStore& settings;
    };

    // Into the rest of the main component; an empty one is skipped (or
    // reads as 0 / false / empty).
    struct Callbacks
    {
        // Ids of the Banks on screen: the active one and those the panels show.
        std::function<std::vector<int>()> visibleBankIds;
        std::function<LaunchRange (const Cart&)> playRange;
        // The length of a media library asset in seconds; -1 when unknown.
        std::function<double (const juce::String& assetId)> assetDurationSeconds;
        std::function<float (int cartId)> heatOf;
        // The cache budget of the host profile; 0 before it was measured.
        std::function<std::uint64_t()> budgetBytes;
        std::function<float (float lufsDb, float truePeakDb)> normalisationGainDb;
        std::function<void (std::int32_t cartId, const juce::String& path, const SampleBuffer& buffer)> noteLoudnessFault;
        std::function<void()> refreshAllPads;
        std::function<void (const Cart& cart)> refreshPad;
        std::function<void()> sweepReadinessBadges;
        std::function<juce::String()> activityText;
        std::function<void (const juce::String&)> setActivityText;
        std::function<std::uint64_t()> engineEpoch;
        // The preload planner's residency path and its host (none yet).
        std::function<bool()> plannerResidencyPath;
        std::function<bool()> plannerHostReady;
        // The planner holds a contract for the cart (it preloads it itself).
        std::function<bool (int cartId)> plannerHoldsCart;
        // The cart's planner contract state (CueContractState) while it is
        // bound and the host runs, else -1; for the route diagnostics.
        std::function<int (int cartId)> plannerContractState;
        // The pad's badge from the sample side's readiness, merged with the
        // planner's tier when the badges follow the planner.
        std::function<int (int cartId, int sampleReadiness)> mergePlannerReadiness;
        // Millisecond counter and the retry nudge's timer; the message
        // thread's when empty.
        std::function<std::uint32_t()> nowMs;
        std::function<std::unique_ptr<OneShotTimer>()> makeTimer;
    };

    PreloadFlows (Services services, ICueVoiceEngine& voices);
    ~PreloadFlows();

    PreloadFlows (const PreloadFlows&) = delete;
    PreloadFlows& operator= (const PreloadFlows&) = delete;

    void setCallbacks (Callbacks newCallbacks) { callbacks = std::move (newCallbacks); }
    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }

    //==============================================================================
    // Scheduling

    // One pass over the open Set's carts: heads and full decodes queued in
    // heat order within the cap and under 95 % of the budget, cold full
    // samples demoted when the cache is over it, then the readiness sweep
    // and the duration probes. Stands down while the planner decides residency.
    void schedulePreloads();
    // Demotes cold full samples to heads until the cache is back under 95 %
    // of the budget (at most 16 per pass). In PreloadFlowsDemotion.cpp.
    void evictOverBudgetPreloads (bool over95Percent, std::uint64_t budgetBytes);
    bool isPlannerResidencyActive() const;
    // schedulePreloads again in 3000 ms, unless a Set switch or a rate
    // change comes first; one nudge at a time.
    void armPreloadRetryNudge();
    // The full decode a press waits for, on the urgent lane; once per cart
    // while it runs.
    void queuePreloadJob (const Cart& cart);
    void probeCueDurations();
    void onDurationProbeResult (const CueDurationProbe::Result& result);
    // The status text rule, then the readiness sweep.
    void updatePreparingCuePadsStatus();
    // Diagnostic (Ctrl+Shift+Alt+D): demotes the first full sample of the
    // active Bank that can be demoted, and logs what happened. In
    // PreloadFlowsDemotion.cpp.
    void qaDemoteActiveBankToHeads (int activeBankIndex);
    // rate x length x 2 channels x 4 bytes; 0 without a known length.
    std::uint64_t estimateCartFullBytes (const Cart* cart) const;

    //==============================================================================
    // Hot-start heads and the hand-over (PreloadFlowsHotStart.cpp)

    void handleHotStartHeadResult (PreloadWorker::Result&& result);
    void handleHotStartHandoff (PreloadWorker::Result&& result);
    SampleBuffer* resolveColdPressHead (const Cart& cart);
    void registerHotStartHeadTriggers();
    void onCanonicalHotCueChanged (const juce::String& assetId);
    bool isHotStartEligible (bool looped) const;
    // The cart's file is too long to be decoded whole within the decode
    // budget: it plays from its head and the file.
    bool isWholeDecodeRefused (const Cart& cart) const;
    int hotStartHeadFrames() const;
    int hotStartCrossfadeFrames() const;

    //==============================================================================
    // Readiness

    // 0 nothing, 1 queued, 2 head resident, 3 full resident, 4 last full
    // decode failed or the file was cut short under a pad that reads it.
    int sampleReadinessOf (int cartId) const;
    int effectivePadReadiness (int cartId) const
    {
        const auto sample = sampleReadinessOf (cartId);
        return callbacks.mergePlannerReadiness ? callbacks.mergePlannerReadiness (cartId, sample) : sample;
    }
    // The route diagnostic 0..8 (0 while diagnostics are off).
    int padReadinessState (const Cart& cart, bool looped, bool diagnosticsOn) const;
    // A probed length for the cart's current file, else -1.
    double probedDurationSeconds (const Cart& cart) const;
    // Clears and returns the badge-refresh-pending flag.
    bool takeBadgeRefreshPending() noexcept { return std::exchange (badgeRefreshPending, false); }
    void requestBadgeRefresh() noexcept { badgeRefreshPending = true; }

    //==============================================================================
    // Lifecycle

    // Another Set takes over (the owner cancels the worker and the probe).
    void resetForSetSwitch();
    // The device rate moved by more than 1 Hz: the bookkeeping goes (the
    // owner cancels the worker).
    void resetForRateChange();
    // The cart left the Set or lost its file.
    void forgetCart (int cartId);
    // The cart took a new file: its pending decodes and duration probe, its
    // residency stamps and its probed length all belonged to the old one.
    void forgetCartSource (int cartId);
    // Pads' files that had gone missing and are back (cart id and the file
    // as it was looked at): a whole-file decode that failed while its file
    // was gone says nothing about the file, so that failed mark goes and the
    // preloads are scheduled again, badges and all. A pad that took another
    // file meanwhile is left alone; a file that is there and still cannot
    // be decoded fails again and shows it. A pad's file that was cut short
    // and is back (or changed since) loses its cut mark and the whole
    // sample decoded of it since the cut, and is decoded again.
    void retryPadFilesBack (const std::vector<std::pair<int, juce::String>>& cartFiles);
    // A file that pads stream from was cut short on disk while one played:
    // the pads on it that read it from disk (from a head, or not prepared
    // yet) show the failed mark; a pad that holds its whole sample plays it
    // in full and keeps its readiness. The mark stays through the decodes
    // of the cut file (also one that ran when the cut came) and goes once
    // the file's size or time changes (a copy that finished, in
    // PreloadFlowsFileCuts.cpp), or the file went missing and came back.
    void noteFileCutShort (const juce::File& file);
    bool isMarkedCutShort (int cartId) const { return cutShortFiles.count (cartId) > 0; }
    // The decodes of a cart that just took a new file, queued at once: a
    // hot-start head when hot start is on and the pad does not loop, then
    // the whole file; the status line and the duration probes follow.
    void queueDecodesForNewSource (const Cart& cart);

    //==============================================================================
    // State, for the heartbeat, the log and tests
    std::int64_t jobsSubmitted() const noexcept { return submittedCount; }
    std::int64_t resultsReceived() const noexcept { return receivedCount; }
    bool isRetryArmed() const noexcept { return retryArmed; }
    bool isCutShortLookArmed() const { return cutLookTimer != nullptr && cutLookTimer->isRunning(); }
    bool isFullInFlight (int cartId) const { return fullInFlight.count (cartId) > 0; }
    bool isUrgentFullInFlight (int cartId) const { return urgentFullInFlight.count (cartId) > 0; }
    bool hasDemotionStamp (int cartId) const { return demotionStamps.count (cartId) > 0; }
    void stampDemotion (int cartId, std::uint32_t atMs) { demotionStamps[cartId] = atMs; }
    bool hasHeadVoice (int cartId) const { return headVoices.count (cartId) > 0; }

    // The head-voice registry: the last voice of a cart the engine started
    // from a head.
    struct HeadVoice
    {
        int voiceIndex = -1;
        std::int32_t instance = 0;
        juce::String headSourcePath;
    };
    void postHotStartHandoff (std::int32_t cartId, const HeadVoice& entry, SampleBuffer* full,
                              const juce::String& fullPath);

private:
    struct Pass;

    bool isCartLooped (const Cart& cart) const;
    std::uint32_t now() const;
    LaunchRange rangeOf (const Cart& cart) const;
    double deviceRate() const;
    int demotionHeadFrames() const;
    void setStatusForOutstandingWork();
    void runTimerBody();
    // One look, off the message thread, at the files of the pads marked
    // cut short; a file changed since the first look is retried. Looks
    // again 3000 ms after the last while a pad is marked.
    void lookAtCutShortFiles();
    void armCutShortLook();
    struct CutShortLook
    {
        int cartId = -1;
        juce::String path;
        bool present = false;
        juce::int64 size = 0;
        juce::int64 modifiedMs = 0;
    };
    void takeCutShortLooks (const std::vector<CutShortLook>& looks);
    // Sets the queued mark unless the pad is marked cut short on its file.
    void markQueued (const Cart& cart);
    void scheduleHeadJob (Pass& pass, const Cart& cart);
    void scheduleFullJob (Pass& pass, const Cart& cart, bool cooldown);
    bool isHeadCandidate (const Pass& pass, const Cart& cart) const;

    // A full sample that could become a head now.
    struct DemotionCandidate
    {
        const Cart* cart;
        float heat;
        LaunchRange range;
    };
    // The carts with a file and a full sample that is neither pinned nor
    // being decoded again, and from which the cache can cut a head of
    // `demoteFrames`, coldest first; `skip` leaves more out. In
    // PreloadFlowsDemotion.cpp.
    std::vector<DemotionCandidate> coldestDemotionCandidates (int demoteFrames,
                                                              const std::function<bool (const Cart&)>& skip,
                                                              const std::function<float (int cartId)>& heatOf) const;

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;
    PreloadDurationProbes durationProbes;

    std::unordered_map<int, int> jobState;            // 1 queued, 4 last full decode failed
    std::unordered_set<int> urgentFullInFlight;
    std::unordered_set<int> fullInFlight;
    std::unordered_set<int> headInFlight;
    std::unordered_map<int, juce::String> headSkipped; // files too short for a head, by cart
    // Files too long to be decoded whole within the decode budget, by cart:
    // their head and its bridge play them; no full decode is asked for again.
    std::unordered_map<int, juce::String> wholeDecodeRefused;
    std::unordered_map<int, std::uint32_t> demotionStamps;
    std::unordered_map<int, HeadVoice> headVoices;
    int preloadModeBits = -1;
    std::int64_t submittedCount = 0;
    std::int64_t receivedCount = 0;
    bool badgeRefreshPending = false;
    bool retryArmed = false;
    std::int64_t retryGeneration = 0;
    std::unique_ptr<OneShotTimer> retryTimer;

    // Pads marked cut short, by cart: their file, and its size and time as
    // the first look after the cut found them (none yet while `looked` is false).
    struct CutShortFile
    {
        juce::String path;
        bool looked = false;
        juce::int64 size = 0;
        juce::int64 modifiedMs = 0;
    };
    std::unordered_map<int, CutShortFile> cutShortFiles;
    std::unique_ptr<SerialJobThread> cutShortLooks; // made by the first look
    std::unique_ptr<OneShotTimer> cutLookTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PreloadFlows)
};

} // namespace tarvelo
