#pragma once

#include "audio/engine/IPlannerHost.h"
#include "planner/ContractStates.h"
#include "planner/PlannerHostRecords.h"
#include "planner/PlannerMetaBackend.h"
#include "planner/host/HostMediaRegistry.h"
#include "planner/host/TarveloPlannerHost.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

class ShadowPlannerHost;

// Owns the planner host that serves the current output rate and the open
// Set, and keeps rotated-out hosts alive while voices still play from them.
// A Set switch or a new device rate rotates the host: the current one is
// parked (still running, still serving its grants) and a new one becomes
// current, taken from the spare the spare-host builder prepared or built in
// turn; the heartbeat hands parked hosts whose grants have all returned to
// the graveyard thread, which destroys them. The manager also binds carts to
// the current host's cues, hands the host its topology tiers and keeps the
// planner's statistics; and it is the engine's planner host: the cart mixer
// takes and returns voice grants through it on the audio thread.
//
// Owned by the main component, created on demand. Every operation runs on
// the message thread except the IPlannerHost ones, which run on the audio
// thread (releaseGrant also on the message thread once no callback runs)
// and never lock, allocate, log or wait. The current host and token change
// only while the audio thread is known to have drained the commands posted
// before (the caller's fence), and are published as atomic pointers.
class PlannerHostManager final : public IPlannerHost
{
public:
    static constexpr const char* spareBuilderThreadName = "Tarvelo planner spare-host builder";
    static constexpr const char* spareBuilderOsThreadName = "TvPlanSpare";
    static constexpr const char* graveyardThreadName = "Tarvelo planner graveyard";
    static constexpr const char* graveyardOsThreadName = "TvPlanGraveyard";

    using WrapStreamArmer = host::TarveloPlannerHost::WrapStreamArmer;

    // Opens the metadata reader on the media library database (read-only,
    // when the file exists), starts the graveyard and spare-host builder
    // threads, builds the first host at `deviceRate` (48000 when it is 0 or
    // less) and asks for a spare. Throws std::system_error when a thread
    // cannot start.
    PlannerHostManager (const juce::File& mediaDatabase, std::uint64_t memoryBudgetBytes, double windowSeconds,
                        double deviceRate, WrapStreamArmer wrapStreamArmer = {}, IHostInfo* hostInfo = nullptr);
    // Stops the spare builder, then the graveyard (which first destroys every
    // host queued for it), then destroys the parked hosts and the current
    // one. Only once the audio thread no longer calls in and every grant
    // has been returned.
    ~PlannerHostManager() override;

    PlannerHostManager (const PlannerHostManager&) = delete;
    PlannerHostManager& operator= (const PlannerHostManager&) = delete;

    //==========================================================================
    // Hosts (message thread).

    // True when the caller must rebuild the planner: the rate moved by more
    // than 1 Hz. A waiting spare (built for the old rate) is dropped.
    bool deviceRateChanged (double newRate);
    double hostSampleRate() const noexcept { return hostRate; }
    double deviceSampleRate() const noexcept { return deviceRate.load(); }
    // The device rate and the current host's rate differ by more than 1 Hz.
    bool isRateStale() const noexcept;
    void startPlanner();
    void stopPlanner();
    // A current host exists and has been started.
    bool isHostReady() const noexcept;
    // The current host when it is running (built, with a planner host).
    ShadowPlannerHost* activeHost() const noexcept;
    // Parks the current host and makes a new one current (not started; the
    // caller binds its carts and starts it). Clears every cart binding.
    void rotateHost();
    // Destroys the current host here and builds a new one in its place.
    // The caller has every grant returned first.
    void resetHost();
    // Hands at most `maximum` parked hosts without outstanding grants to
    // the graveyard, oldest first; how many went.
    std::int32_t reapParkedHosts (std::int32_t maximum);
    std::int32_t currentEpoch() const noexcept;
    std::int32_t hostFlags() const noexcept;
    std::int32_t parkedHostCount() const noexcept { return (std::int32_t) parked.size(); }
    std::int32_t parkedOutstandingGrants() const noexcept;
    std::int32_t graveyardDepth() const;
    // A spare host is waiting for the next rotation.
    bool hasSpare() const;
    // The media library's cue metadata as every host reads it; Reset
    // Library closes it before the database goes and reopens it after.
    PlannerMetaBackend& metaBackend() noexcept { return metaReader; }
    // The current host's token (null without one), for the engine's grant
    // reports and tests.
    HostToken* currentHostToken() const noexcept { return currentToken.load(); }

    //==========================================================================
    // Cue bindings, tiers and statistics (message thread).

    // Registers the asset's media with the current host and primes its
    // decode facts; false without a running host or an asset id.
    bool registerMedia (const juce::String& assetId, const juce::File& playableFile);
    // Binds the cart to the cue of (Set, Bank, slot) and its media; an
    // invalid argument or no running host changes nothing.
    void bindCart (std::int32_t cartId, const juce::String& stableSetId, const juce::String& stableBankId,
                   std::int32_t slot, const juce::String& assetId, std::int32_t trimStartMs, std::int32_t trimEndMs,
                   double sourceRate, bool looped);
    void unbindCart (std::int32_t cartId);
    // Forgets every binding (the host's registry keeps its entries): the
    // carts' triggers then take the sample cache.
    void clearCartBindings();
    // Whether the cart is bound; its slot index and cue id when it is.
    bool contractStateOf (std::int32_t cartId, std::int32_t& slotIndex, std::uint64_t& cueId) const;
    // Whether the cart is bound and its binding loops; false when unbound.
    bool isBoundLooped (std::int32_t cartId) const;
    // The cart's binding, null when it has none.
    const CartBinding* bindingOf (std::int32_t cartId) const;
    std::int32_t boundCartCount() const noexcept { return (std::int32_t) bindings.size(); }
    CueContractState cueStateOf (std::int32_t cartId) const;
    // The cart's contract state as a press may count on it: the slot's
    // state read together with its residentVersion under one even `seq`,
    // and a warm state whose audio belongs to an older range of the cue (a
    // trim or loop change not yet decoded) reads MetaOnly, as does a read
    // that kept meeting a change. A grant can still be refused after it.
    CueContractState playableStateOf (std::int32_t cartId) const;
    // Lists of cart ids: A full tier, B and C head tiers, D metadata tier.
    void setTopologyTiers (const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                           const std::vector<std::int32_t>& c, const std::vector<std::int32_t>& d, bool urgent);
    // One A/B sample of the cart against the sample cache's readiness code
    // (0 nothing, 1 queued, 2 head, 3 full, 4 failed), and at most one
    // "[planner.faultstats]" line every 2000 ms.
    void logFaultStats (std::int32_t cartId, std::int32_t sampleReadiness);
    PlannerManagerStats stats() const;
    // The 32-bit millisecond counter behind the fault statistics line's
    // spacing (JUCE's, unless a test gives its own).
    using MillisecondCounter = std::uint32_t (*)();
    void useMillisecondCounter (MillisecondCounter counter) noexcept { millisecondCounter = counter; }

    //==========================================================================
    // Voice grants (audio thread).
    VoiceGrant acquireFullGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept override;
    VoiceGrant acquireStreamGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept override;
    VoiceGrant acquireHeadGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept override;
    bool postCueTouch (void* hostToken, std::int32_t cueSlotIndex) noexcept override;
    CueBufferView queryCueBuffer (void* hostToken, std::int32_t cueSlotIndex, std::uint64_t cueId,
                                  std::uint32_t residentVersion) noexcept override;
    void releaseGrant (VoiceGrant& grant) noexcept override;
    PlannerStreamFunctions streamFunctions() const noexcept override;

    // The voices' stream reads (audio thread): up to `frames` frames that are
    // ready, and whether the stream will get no more.
    static std::int64_t readStreamFrames (void* stream, float* destination, std::int32_t frames) noexcept;
    static bool isStreamFinished (void* stream) noexcept;

private:
    class ServiceThread;
    enum class GrantKind
    {
        full,
        stream,
        head
    };

    // Hosts (PlannerHostManager.cpp).
    std::unique_ptr<ShadowPlannerHost> makeHost (double rate) const;
    void buildHostInTurn();
    void installCurrent (std::unique_ptr<ShadowPlannerHost> host, std::unique_ptr<HostToken> token);
    void dropCurrent();
    void requestSpareBuild();
    void handToGraveyard (std::unique_ptr<ParkedHost> record);
    void runSpareBuilder();
    void runGraveyard();
    void stopThreads();
    // The current host when it is running, else null.
    host::TarveloPlannerHost* runningHost() const noexcept;

    // Grants (PlannerHostManagerGrants.cpp).
    VoiceGrant acquireGrant (GrantKind kind, std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept;

    // Bindings (PlannerHostManagerBindings.cpp).
    void forgetCue (host::TarveloPlannerHost& host, const CartBinding& binding);

    // Fixed at construction; the spare builder reads them without a lock.
    PlannerMetaBackend metaReader;
    const std::uint64_t memoryBudget;
    const double windowSeconds;
    WrapStreamArmer wrapper;
    IHostInfo* const hostInfoOverride;

    std::atomic<double> deviceRate { 48000.0 }; // written by deviceRateChanged, read by the spare builder
    double hostRate = 48000.0;
    std::int32_t generationCounter = 1;

    // The current host and token (message thread), published to the audio
    // thread through the atomics.
    std::unique_ptr<ShadowPlannerHost> ownedHost;
    std::unique_ptr<HostToken> ownedToken;
    std::atomic<ShadowPlannerHost*> currentHost { nullptr };
    std::atomic<HostToken*> currentToken { nullptr };

    std::vector<std::unique_ptr<ParkedHost>> parked; // oldest first

    // Cart ids are hashed as their four bytes.
    struct CartIdHash
    {
        std::size_t operator() (std::int32_t cartId) const noexcept { return (std::size_t) fnv1a64 (&cartId, sizeof (cartId)); }
    };
    std::unordered_map<std::int32_t, CartBinding, CartIdHash> bindings;
    PlannerAbCounters ab;
    MillisecondCounter millisecondCounter = &juce::Time::getMillisecondCounter;
    std::uint32_t lastFaultStatsMs = 0;
    bool faultStatsWritten = false;

    mutable std::mutex graveyardLock;
    std::condition_variable graveyardWake;
    std::deque<std::unique_ptr<ParkedHost>> graveyardQueue; // guarded by graveyardLock
    bool graveyardStopping = false;                          // guarded by graveyardLock

    mutable std::mutex spareLock;
    std::condition_variable spareWake;
    std::unique_ptr<ParkedHost> spare;  // guarded by spareLock
    bool spareBuildRequested = false;   // guarded by spareLock
    bool spareStopping = false;         // guarded by spareLock

    std::unique_ptr<ServiceThread> graveyardThread;
    std::unique_ptr<ServiceThread> spareBuilderThread;
};

} // namespace tarvelo
