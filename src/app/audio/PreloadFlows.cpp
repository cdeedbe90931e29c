#include "app/audio/PreloadFlows.h"

#include "app/support/InstanceStatus.h"
#include "audio/cache/ResidencyPlan.h"
#include "planner/ContractStates.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
constexpr const char* preparingCuePadsText = "Preparing Cue Pads...";

juce::String preloadMiB (std::int64_t bytes)
{
    return juce::String (bytes / 1048576);
}

void logPreloadLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

bool isInDemotionCooldown (std::uint32_t nowMs, std::uint32_t demotedAtMs) noexcept
{
    return (std::uint32_t) (nowMs - demotedAtMs) < PreloadFlows::demotionCooldownMs;
}

// The context of one scheduling pass; nothing of it outlives the pass.
struct PreloadFlows::Pass
{
    bool hotStartEnabled = false;
    int headFrames = 1;
    double thresholdSeconds = 30.0;
    int cap = defaultBacklogCap;
    int submitted = 0;
    int dropped = 0;
    int cooldownDeferred = 0;
    int headGated = 0;
    std::uint32_t nowMs = 0;
    std::uint64_t admittedBytes = 0;
    std::uint64_t residentFullBytes = 0;
    std::uint64_t budgetBytes = 0;
    std::uint64_t ceiling = 0;
    std::unordered_map<int, std::int32_t> tiers;

    std::int32_t plannedTierOf (int cartId) const
    {
        const auto it = tiers.find (cartId);
        return it != tiers.end() ? it->second : (std::int32_t) ResidencyTier::Full;
    }
};

PreloadFlows::PreloadFlows (Services s, ICueVoiceEngine& v) : services (s), voices (&v) {}

PreloadFlows::~PreloadFlows()
{
    if (retryTimer != nullptr)
        retryTimer->stop();
}

//==============================================================================
bool PreloadFlows::isCartLooped (const Cart& cart) const
{
    return playsLooped (cart, services.model);
}

std::uint32_t PreloadFlows::now() const
{
    return callbacks.nowMs ? callbacks.nowMs() : juce::Time::getMillisecondCounter();
}

LaunchRange PreloadFlows::rangeOf (const Cart& cart) const
{
    if (callbacks.playRange)
        return callbacks.playRange (cart);
    return { std::max (0, cart.trimStartMs), cart.trimEndMs };
}

double PreloadFlows::deviceRate() const
{
    return voices->deviceSampleRate();
}

int PreloadFlows::hotStartHeadFrames() const
{
    const double rate = deviceRate();
    if (rate <= 0.0)
        return 1;
    return (int) std::max (1.0, services.policy.headMs / 1000.0 * rate);
}

int PreloadFlows::hotStartCrossfadeFrames() const
{
    const double rate = deviceRate();
    if (rate <= 0.0)
        return 1;
    return (int) std::max (1.0, services.policy.crossfadeMs / 1000.0 * rate);
}

int PreloadFlows::demotionHeadFrames() const
{
    const double rate = deviceRate() > 0.0 ? deviceRate() : 48000.0;
    return (int) std::llround (services.policy.headMs / 1000.0 * rate);
}

bool PreloadFlows::isHotStartEligible (bool looped) const
{
    if (! services.policy.enabled || looped)
        return false;
    return hotStartHeadFrames() >= 1;
}

bool PreloadFlows::isPlannerResidencyActive() const
{
    return callbacks.plannerResidencyPath && callbacks.plannerResidencyPath() && callbacks.plannerHostReady
        && callbacks.plannerHostReady();
}

std::uint64_t PreloadFlows::estimateCartFullBytes (const Cart* cart) const
{
    if (cart == nullptr)
        return 0;
    double seconds = 0.0;
    if (cart->mediaAssetId.isNotEmpty() && callbacks.assetDurationSeconds)
        seconds = callbacks.assetDurationSeconds (cart->mediaAssetId);
    if (! (seconds > 0.0))
        if (const auto probed = durationCache.find (cart->id);
            probed != durationCache.end() && probed->second.second > 0.0 && probed->second.first == cart->filePath)
            seconds = probed->second.second;
    if (! (seconds > 0.0))
        return 0;
    const double rate = deviceRate() > 0.0 ? deviceRate() : 48000.0;
    return (std::uint64_t) (rate * seconds * 2.0 * 4.0);
}

double PreloadFlows::probedDurationSeconds (const Cart& cart) const
{
    if (const auto probed = durationCache.find (cart.id);
        probed != durationCache.end() && probed->second.second > 0.0 && probed->second.first == cart.filePath)
        return probed->second.second;
    return -1.0;
}

//==============================================================================
bool PreloadFlows::isHeadCandidate (const Pass& pass, const Cart& cart) const
{
    if (! pass.hotStartEnabled || pass.headFrames < 1 || services.cache.findHead (cart.id) != nullptr)
        return false;
    if (isCartLooped (cart))
        return false;
    // A head already on its way, or a file known to be too short for one,
    // is not asked for again.
    if (headInFlight.count (cart.id) > 0)
        return false;
    if (const auto skipped = headSkipped.find (cart.id); skipped != headSkipped.end() && skipped->second == cart.filePath)
        return false;
    return true;
}

void PreloadFlows::scheduleHeadJob (Pass& pass, const Cart& cart)
{
    if (! isHeadCandidate (pass, cart))
        return;
    if (pass.submitted >= pass.cap)
    {
        ++pass.dropped;
        return;
    }
    const juce::File file (cart.filePath);
    logPreloadLine ("[hotstart] head job scheduled cartId=" + juce::String (cart.id) + " path=" + file.getFullPathName());
    const auto range = rangeOf (cart);
    services.jobs.enqueueHead (cart.id, file, pass.headFrames, pass.thresholdSeconds, range.startMs, range.endMs);
    ++pass.submitted;
    headInFlight.insert (cart.id);
    jobState[cart.id] = 1;
}

void PreloadFlows::scheduleFullJob (Pass& pass, const Cart& cart, bool cooldown)
{
    if (pass.plannedTierOf (cart.id) != (std::int32_t) ResidencyTier::Full)
        return;
    if (pass.submitted >= pass.cap)
    {
        ++pass.dropped;
        return;
    }
    if (fullInFlight.count (cart.id) > 0)
        return;
    if (cooldown)
        if (const auto stamp = demotionStamps.find (cart.id);
            stamp != demotionStamps.end() && isInDemotionCooldown (pass.nowMs, stamp->second))
        {
            ++pass.cooldownDeferred;
            return;
        }

    const auto bytes = estimateCartFullBytes (&cart);
    // Head gate: leave the cart to its head when the full sample would take
    // the cache past its ceiling and a head can stand in: hot-start on, the
    // cart not looped and not playing, and long enough to get a head at all
    // (a shorter file never gets one, so gating it would leave it with
    // nothing resident).
    const double rate = deviceRate() > 0.0 ? deviceRate() : 48000.0;
    const double seconds = (double) bytes / (rate * 8.0);
    const bool headCanStandIn = pass.hotStartEnabled && ! isCartLooped (cart) && ! voices->isCartPlaying (cart.id)
                             && seconds >= pass.thresholdSeconds;
    if (headCanStandIn && bytes > 0 && pass.budgetBytes > 0
        && pass.ceiling < pass.admittedBytes + pass.residentFullBytes + bytes)
    {
        ++pass.headGated;
        return;
    }

    pass.admittedBytes += bytes;
    services.jobs.enqueueFull (cart.id, juce::File (cart.filePath));
    ++pass.submitted;
    fullInFlight.insert (cart.id);
    jobState[cart.id] = 1;
}

void PreloadFlows::schedulePreloads()
{
    // 1. Mode: the planner decides residency while its path and host run.
    const bool residency = callbacks.plannerResidencyPath && callbacks.plannerResidencyPath();
    const bool gate = callbacks.plannerHostReady && callbacks.plannerHostReady();
    const bool active = residency && gate;
    const int bits = (residency ? 7 : 3) + (active ? 16 : 0) + (gate ? 8 : 0);
    if (bits != preloadModeBits)
    {
        preloadModeBits = bits;
        logPreloadLine ("[preload.mode] v10Compiled=1 residency=" + juce::String (residency ? 1 : 0) + " gateRunning="
                 + juce::String (gate ? 1 : 0) + " disableLegacyPreload=1 effectiveLegacyPreload="
                 + (active ? "OFF" : "ON"));
        if (! active)
            logPreloadLine ("[preload.mode] WARNING: forced legacy-preload suppression requested but the v10 residency lane is "
                     "NOT active -> IGNORED; legacy preload kept (would otherwise starve Cue Pad instant playback).");
    }
    // While the planner decides residency it holds the pads it bound; the
    // pass goes on for the pads it cannot bind (plain files, media it could
    // not resolve), which would otherwise get no preload at all.
    const auto heldByPlanner = [&] (const Cart& cart)
    {
        return active && callbacks.plannerHoldsCart && callbacks.plannerHoldsCart (cart.id);
    };

    auto& model = services.model;
    auto& cache = services.cache;

    // 2-3. Hot-start values and the configured cap.
    Pass pass;
    pass.hotStartEnabled = services.policy.enabled;
    pass.headFrames = hotStartHeadFrames();
    pass.thresholdSeconds = (double) services.policy.thresholdSeconds;
    const int configuredCap = std::max (minimumBacklogCap,
                                        services.settings.getInt (settings_key::preloadBacklogCap, defaultBacklogCap));

    // 4. The Banks on screen.
    std::unordered_set<int> visibleBanks;
    if (callbacks.visibleBankIds)
        for (const auto id : callbacks.visibleBankIds())
            visibleBanks.insert (id);

    // 5. Carts without a full sample, visible and background; carts with one
    //    take its figures when theirs were never measured.
    std::vector<const Cart*> visible, background;
    visible.reserve (model.carts.size());
    for (const auto& owned : model.carts)
    {
        auto& cart = *owned;
        if (cart.filePath.isEmpty())
            continue;
        if (const auto* full = cache.findFull (cart.id))
        {
            if (! cart.analysisValid)
            {
                cart.peakDb = full->peakDb;
                cart.rmsDb = full->rmsDb;
                cart.lufsDb = full->lufsDb;
                cart.truePeakDb = full->truePeakDb;
                if (callbacks.normalisationGainDb)
                    cart.suggestedGainDb = callbacks.normalisationGainDb (full->lufsDb, full->truePeakDb);
                cart.analysisValid = true;
            }
            continue;
        }
        if (heldByPlanner (cart))
            continue;
        (visibleBanks.count (cart.bankId) > 0 ? visible : background).push_back (&cart);
    }

    // 6. Hottest first; equal heat keeps the model order.
    std::unordered_map<int, float> heat;
    const auto heatOf = [&] (int cartId)
    {
        const auto found = heat.find (cartId);
        if (found != heat.end())
            return found->second;
        const float h = callbacks.heatOf ? callbacks.heatOf (cartId) : 0.0f;
        heat.emplace (cartId, h);
        return h;
    };
    const auto hotterFirst = [&] (const Cart* a, const Cart* b) { return heatOf (a->id) > heatOf (b->id); };
    std::stable_sort (visible.begin(), visible.end(), hotterFirst);
    std::stable_sort (background.begin(), background.end(), hotterFirst);

    // 7. The effective cap follows the number of visible carts.
    pass.cap = std::max (configuredCap, std::min (2 * (int) visible.size(), maximumAutoCap));
    if (pass.cap > configuredCap)
        logPreloadLine ("[preload] cap auto-tuned visible=" + juce::String ((int) visible.size()) + " configured="
                 + juce::String (configuredCap) + " effective=" + juce::String (pass.cap));

    // 8. The residency plan: a tier per cart.
    pass.budgetBytes = callbacks.budgetBytes ? callbacks.budgetBytes() : 0;
    const auto usage = cache.getUsageStats();
    ResidencyInput input;
    input.generation = services.jobs.currentGeneration();
    input.stableSetId = model.stableSetId;
    input.budgetBytes = pass.budgetBytes;
    input.cacheOver95Percent = pass.budgetBytes > 0
                            && (double) usage.totalBytes > 0.95 * (double) pass.budgetBytes;
    input.fullFraction = budgetFraction;
    input.candidates.reserve (std::max<size_t> (256, model.carts.size()));
    for (const auto& owned : model.carts)
    {
        const auto& cart = *owned;
        if (cart.filePath.isEmpty() || heldByPlanner (cart))
            continue;
        ResidencyCandidate c;
        c.cartId = cart.id;
        c.bankId = cart.bankId;
        c.fullBytes = (std::int64_t) estimateCartFullBytes (&cart);
        c.headEligible = pass.hotStartEnabled && ! isCartLooped (cart);
        c.headBytes = c.headEligible ? (std::int64_t) pass.headFrames * 8 : 0;
        c.visible = visibleBanks.count (cart.bankId) > 0;
        c.currentSet = true;
        c.playing = voices->isCartPlaying (cart.id);
        c.urgentInflight = urgentFullInFlight.count (cart.id) > 0;
        c.fullInflight = fullInFlight.count (cart.id) > 0;
        c.heat = heatOf (cart.id);
        input.candidates.push_back (c);
    }
    const auto plan = planSampleResidency (input);
    pass.tiers.reserve (plan.entries.size());
    for (const auto& entry : plan.entries)
        pass.tiers[entry.cartId] = entry.tier;

    // 9. Counters and the ceiling.
    pass.nowMs = now();
    pass.residentFullBytes = (std::uint64_t) std::max<std::int64_t> (0, usage.fullBytes);
    pass.ceiling = (std::uint64_t) ((double) pass.budgetBytes * (double) budgetFraction);

    // 10-13. Heads and full decodes: visible carts first, then the others,
    //        which wait out a recent demotion.
    for (const auto* cart : visible)
        scheduleHeadJob (pass, *cart);
    for (const auto* cart : visible)
        scheduleFullJob (pass, *cart, false);
    for (const auto* cart : background)
        scheduleHeadJob (pass, *cart);
    for (const auto* cart : background)
        scheduleFullJob (pass, *cart, true);

    // 15.
    if (pass.budgetBytes > 0)
        logPreloadLine ("[preload.headgate] visible=" + juce::String ((int) visible.size()) + " bg="
                 + juce::String ((int) background.size()) + " admittedFullMB="
                 + juce::String ((juce::int64) (pass.admittedBytes >> 20)) + " headGated="
                 + juce::String (pass.headGated) + " residentFullMB="
                 + juce::String ((juce::int64) (pass.residentFullBytes / 1048576)) + " ceilingMB="
                 + juce::String ((juce::int64) (pass.ceiling >> 20)));

    // 16. Demotions, coldest first, while the cache is over 95 % of its budget.
    int demoted = 0;
    if (input.cacheOver95Percent)
    {
        const int demoteFrames = demotionHeadFrames();
        struct Candidate
        {
            const Cart* cart;
            float heat;
            LaunchRange range;
        };
        std::vector<Candidate> candidates;
        for (const auto& owned : model.carts)
        {
            const auto& cart = *owned;
            if (cart.filePath.isEmpty() || pass.plannedTierOf (cart.id) == (std::int32_t) ResidencyTier::Full)
                continue;
            const auto* full = cache.findFull (cart.id);
            if (full == nullptr || full->isPinned() || fullInFlight.count (cart.id) > 0
                || urgentFullInFlight.count (cart.id) > 0)
                continue;
            const auto range = rangeOf (cart);
            if (! cache.canDemoteFullToHead (cart.id, range.startMs, range.endMs, demoteFrames))
                continue;
            candidates.push_back ({ &cart, heatOf (cart.id), range });
        }
        std::sort (candidates.begin(), candidates.end(),
                   [] (const Candidate& a, const Candidate& b) { return a.heat < b.heat; });
        for (const auto& c : candidates)
        {
            if (demoted >= maxScheduleDemotions)
                break;
            if (cache.demoteFullToHead (c.cart->id, c.range.startMs, c.range.endMs, demoteFrames)
                == HeadDemoteStatus::demoted)
            {
                demotionStamps[c.cart->id] = pass.nowMs;
                ++demoted;
            }
        }
    }

    // 17-18.
    if (pass.dropped > 0 || demoted > 0 || pass.cooldownDeferred > 0)
        logPreloadLine ("[preload] schedule visible=" + juce::String ((int) visible.size()) + " background="
                 + juce::String ((int) background.size()) + " cap=" + juce::String (pass.cap) + " submitted="
                 + juce::String (pass.submitted) + " dropped=" + juce::String (pass.dropped)
                 + " deferred=0 cooldownDeferred=" + juce::String (pass.cooldownDeferred)
                 + " demoted=" + juce::String (demoted));
    if (pass.dropped > 0 || demoted > 0)
        armPreloadRetryNudge();

    // 19-20.
    submittedCount += pass.submitted;
    setStatusForOutstandingWork();
    if (callbacks.sweepReadinessBadges)
        callbacks.sweepReadinessBadges();
    probeCueDurations();
}

void PreloadFlows::setStatusForOutstandingWork()
{
    const auto current = callbacks.activityText ? callbacks.activityText() : juce::String();
    if (submittedCount - receivedCount > 0)
    {
        if (current != preparingCuePadsText && callbacks.setActivityText)
            callbacks.setActivityText (preparingCuePadsText);
    }
    else if (isSetLoadingStatusText (current) && callbacks.setActivityText)
    {
        callbacks.setActivityText ({});
    }
}

void PreloadFlows::updatePreparingCuePadsStatus()
{
    setStatusForOutstandingWork();
    if (callbacks.sweepReadinessBadges)
        callbacks.sweepReadinessBadges();
}

//==============================================================================
void PreloadFlows::armPreloadRetryNudge()
{
    if (retryArmed)
        return;
    retryArmed = true;
    retryGeneration = services.jobs.currentGeneration();
    if (retryTimer == nullptr)
    {
        retryTimer = callbacks.makeTimer ? callbacks.makeTimer() : makeMessageThreadOneShotTimer();
        retryTimer->onFire = [this] { runTimerBody(); };
    }
    retryTimer->start (retryDelayMs);
}

void PreloadFlows::runTimerBody()
{
    if (! retryArmed)
        return;
    retryArmed = false;
    if (services.jobs.currentGeneration() == retryGeneration)
        schedulePreloads();
}

//==============================================================================
void PreloadFlows::evictOverBudgetPreloads (bool over95Percent, std::uint64_t budgetBytes)
{
    if (! over95Percent || budgetBytes == 0)
        return;
    auto& cache = services.cache;
    const auto ceiling = (std::uint64_t) ((double) budgetBytes * 95.0 / 100.0);
    const auto residentBytes = [&cache]
    {
        const auto u = cache.getUsageStats();
        return (std::uint64_t) std::max<std::int64_t> (0, u.fullBytes + u.headBytes);
    };
    if (residentBytes() <= ceiling)
        return;

    const int demoteFrames = demotionHeadFrames();
    struct Candidate
    {
        const Cart* cart;
        float heat;
        LaunchRange range;
    };
    std::vector<Candidate> candidates;
    if (services.policy.enabled)
        for (const auto& owned : services.model.carts)
        {
            const auto& cart = *owned;
            if (cart.filePath.isEmpty() || isCartLooped (cart))
                continue;
            const auto* full = cache.findFull (cart.id);
            if (full == nullptr || full->isPinned() || fullInFlight.count (cart.id) > 0
                || urgentFullInFlight.count (cart.id) > 0)
                continue;
            const auto range = rangeOf (cart);
            if (! cache.canDemoteFullToHead (cart.id, range.startMs, range.endMs, demoteFrames))
                continue;
            candidates.push_back ({ &cart, callbacks.heatOf ? callbacks.heatOf (cart.id) : 0.0f, range });
        }
    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.heat < b.heat; });

    int evicted = 0;
    const auto stampAt = now();
    for (const auto& c : candidates)
    {
        if (evicted >= maxEvictDemotions || residentBytes() <= ceiling)
            break;
        if (cache.demoteFullToHead (c.cart->id, c.range.startMs, c.range.endMs, demoteFrames)
            == HeadDemoteStatus::demoted)
        {
            demotionStamps[c.cart->id] = stampAt;
            ++evicted;
        }
    }
    if (evicted == 0)
        return;

    cache.reapRetiredBuffers (callbacks.engineEpoch ? callbacks.engineEpoch() : 0);
    const auto after = cache.getUsageStats();
    logPreloadLine ("[preload.evict] over-budget legacy demote evicted=" + juce::String (evicted) + " residentFullMB="
             + preloadMiB (after.fullBytes) + " totalMB=" + preloadMiB (after.totalBytes) + " ceilingMB="
             + preloadMiB ((std::int64_t) ceiling) + " candidates=" + juce::String ((int) candidates.size()));
}

//==============================================================================
void PreloadFlows::queuePreloadJob (const Cart& cart)
{
    if (! urgentFullInFlight.insert (cart.id).second)
        return;
    services.jobs.enqueueUrgentFull (cart.id, juce::File (cart.filePath));
    submittedCount += 1;
    fullInFlight.insert (cart.id);
    jobState[cart.id] = 1;
    requestBadgeRefresh();
}

void PreloadFlows::probeCueDurations()
{
    const auto token = services.jobs.currentGeneration();
    std::unordered_set<int> visibleBanks;
    if (callbacks.visibleBankIds)
        for (const auto id : callbacks.visibleBankIds())
            visibleBanks.insert (id);

    const auto queueProbe = [&] (const Cart& cart)
    {
        if (cart.filePath.isEmpty() || cart.mediaAssetId.isNotEmpty())
            return;
        if (services.cache.findFull (cart.id) != nullptr || services.cache.findHead (cart.id) != nullptr)
            return;
        if (probedDurationSeconds (cart) > 0.0)
            return;
        if (const auto inFlight = probeRequested.find (cart.id);
            inFlight != probeRequested.end() && inFlight->second == cart.filePath)
            return;
        probeRequested[cart.id] = cart.filePath;
        services.probes.enqueue (cart.id, juce::File (cart.filePath), token);
    };

    std::vector<const Cart*> others;
    for (const auto& owned : services.model.carts)
    {
        if (visibleBanks.count (owned->bankId) > 0)
            queueProbe (*owned);
        else
            others.push_back (owned.get());
    }
    for (const auto* cart : others)
        queueProbe (*cart);
}

void PreloadFlows::onDurationProbeResult (const CueDurationProbe::Result& result)
{
    if (result.token != services.jobs.currentGeneration())
        return;
    const auto path = result.file.getFullPathName();
    if (const auto inFlight = probeRequested.find (result.cartId);
        inFlight != probeRequested.end() && inFlight->second == path)
        probeRequested.erase (inFlight);
    const auto* cart = services.model.findCartById (result.cartId);
    if (cart == nullptr || cart->filePath != path || cart->mediaAssetId.isNotEmpty() || ! (result.seconds > 0.0))
        return;
    durationCache[result.cartId] = { path, result.seconds };
    if (callbacks.refreshAllPads)
        callbacks.refreshAllPads();
}

//==============================================================================
void PreloadFlows::qaDemoteActiveBankToHeads (int activeBankIndex)
{
    const auto* bank = services.model.findBank (activeBankIndex);
    if (bank == nullptr)
    {
        logPreloadLine ("[preload.metrics] qa-demote status=no-active-bank");
        return;
    }
    auto& cache = services.cache;
    const int frames = demotionHeadFrames();
    const int slots = std::max (1, bank->gridRows) * std::max (1, bank->gridCols);
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto* cart = services.model.findCart (activeBankIndex, slot);
        if (cart == nullptr || cart->filePath.isEmpty() || cache.findFull (cart->id) == nullptr
            || fullInFlight.count (cart->id) > 0 || urgentFullInFlight.count (cart->id) > 0
            || ! services.policy.enabled || isCartLooped (*cart))
            continue;
        const auto before = cache.getUsageStats();
        const auto range = rangeOf (*cart);
        const auto status = cache.demoteFullToHead (cart->id, range.startMs, range.endMs, frames);
        const auto id = juce::String (cart->id);
        if (status == HeadDemoteStatus::demoted)
        {
            demotionStamps[cart->id] = now();
            const auto after = cache.getUsageStats();
            logPreloadLine ("[preload.metrics] qa-demote cartId=" + id + " status=demoted fullBytesMBBefore="
                     + preloadMiB (before.fullBytes) + " fullBytesMBAfter=" + preloadMiB (after.fullBytes) + " headBytesMB="
                     + preloadMiB (after.headBytes) + " retiredBytesMB=" + preloadMiB (after.retiredBytes));
            if (callbacks.refreshAllPads)
                callbacks.refreshAllPads();
            return;
        }
        logPreloadLine ("[preload.metrics] qa-demote cartId=" + id + " status=" + headDemoteStatusName (status));
    }
    logPreloadLine ("[preload.metrics] qa-demote status=no-eligible-cart");
}

//==============================================================================
void PreloadFlows::handleHotStartHeadResult (PreloadWorker::Result&& result)
{
    const auto id = juce::String (result.cartId);
    const auto path = result.file.getFullPathName();
    if (result.generation != services.jobs.currentGeneration())
    {
        logPreloadLine ("[hotstart] head result dropped reason=stale-generation cartId=" + id + " path=" + path);
        requestBadgeRefresh();
        return;
    }

    receivedCount += 1;
    headInFlight.erase (result.cartId);
    if (jobState.count (result.cartId) > 0 && jobState[result.cartId] == 1 && fullInFlight.count (result.cartId) == 0)
        jobState.erase (result.cartId);

    const auto* cart = services.model.findCartById (result.cartId);
    if (cart == nullptr || cart->filePath.isEmpty() || cart->filePath != path)
    {
        logPreloadLine ("[hotstart] head result dropped reason=cart-reassigned cartId=" + id + " path=" + path);
    }
    else if (const auto range = rangeOf (*cart); range.startMs != result.trimStartMs || range.endMs != result.trimEndMs)
    {
        logPreloadLine ("[hotstart] head result dropped reason=stale-trim cartId=" + id + " resultTrimStartMs="
                 + juce::String (result.trimStartMs) + " liveLaunchStartMs=" + juce::String (range.startMs));
    }
    else if (result.buffer == nullptr)
    {
        if (result.skippedBelowThreshold)
            headSkipped[result.cartId] = path;
        logPreloadLine ("[hotstart] head result dropped reason="
                 + juce::String (result.skippedBelowThreshold ? "skipped-below-threshold" : "decode-failed")
                 + " cartId=" + id + " path=" + path);
    }
    else if (! services.policy.enabled)
    {
        logPreloadLine ("[hotstart] head result dropped reason=flag-disabled cartId=" + id);
    }
    else if (auto* stored = services.cache.storeHead (result.cartId, std::move (result.buffer)))
    {
        logPreloadLine ("[hotstart] head installed cartId=" + id + " frames=" + juce::String (stored->headFrames)
                 + " path=" + cart->filePath);
        // The head knows the file's length: the pad's idle text may show it now.
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
    }
    requestBadgeRefresh();
}

void PreloadFlows::handleHotStartHandoff (PreloadWorker::Result&& result)
{
    // 1-2.
    if (result.generation != services.jobs.currentGeneration())
        return;
    const int cartId = result.cartId;
    receivedCount += 1;
    urgentFullInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    requestBadgeRefresh();

    // 3.
    auto* cart = services.model.findCartById (cartId);
    const auto path = result.file.getFullPathName();
    if (cart == nullptr || cart->filePath.isEmpty() || cart->filePath != path)
    {
        // A job for a file the cart no longer plays leaves no mark on it.
        if (cart != nullptr && fullInFlight.count (cartId) == 0 && headInFlight.count (cartId) == 0)
            if (const auto state = jobState.find (cartId); state != jobState.end() && state->second == 1)
                jobState.erase (state);
        return;
    }

    // 4. Failed: a head voice plays on as far as its bridge reads.
    const auto head = headVoices.find (cartId);
    if (result.buffer == nullptr)
    {
        if (head != headVoices.end())
        {
            headVoices.erase (head);
            logPreloadLine ("[hotstart] handoff dropped reason=full-decode-failed cartId=" + juce::String (cartId));
        }
        jobState[cartId] = 4;
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
        return;
    }

    // 5.
    auto& cache = services.cache;
    SampleBuffer* stored = nullptr;
    if (const auto* existing = cache.findFull (cartId); existing != nullptr && existing->sourcePath == path)
    {
        result.buffer.reset();
    }
    else if ((stored = cache.storeFull (cartId, std::move (result.buffer))) != nullptr)
    {
        logPreloadLine ("[preload] full installed cartId=" + juce::String (cartId) + " frames="
                 + juce::String (stored->audio.getNumSamples()) + " path=" + path);
        demotionStamps.erase (cartId);
        if (! cart->analysisValid)
        {
            cart->peakDb = stored->peakDb;
            cart->rmsDb = stored->rmsDb;
            cart->lufsDb = stored->lufsDb;
            cart->truePeakDb = stored->truePeakDb;
            if (callbacks.normalisationGainDb)
                cart->suggestedGainDb = callbacks.normalisationGainDb (stored->lufsDb, stored->truePeakDb);
            cart->analysisValid = true;
        }
        if (stored->loudnessFault.kind != LoudnessFaultKind::none && callbacks.noteLoudnessFault)
            callbacks.noteLoudnessFault (cartId, path, *stored);
    }
    jobState.erase (cartId);
    if (stored != nullptr && head != headVoices.end())
    {
        const auto entry = head->second;
        headVoices.erase (head);
        postHotStartHandoff (cartId, entry, stored, path);
    }
    if (callbacks.refreshPad)
        callbacks.refreshPad (*cart);
}

void PreloadFlows::postHotStartHandoff (std::int32_t cartId, const HeadVoice& entry, SampleBuffer* full,
                                        const juce::String& fullPath)
{
    const auto* cart = services.model.findCartById (cartId);
    if (full == nullptr || cart == nullptr)
        return;
    const auto id = juce::String (cartId);
    if (entry.headSourcePath.isNotEmpty() && entry.headSourcePath != fullPath)
    {
        logPreloadLine ("[hotstart] handoff dropped reason=source-file-changed cartId=" + id + " headSource="
                 + entry.headSourcePath + " fullSource=" + fullPath);
    }
    else if (isCartLooped (*cart))
    {
        logPreloadLine ("[hotstart] handoff dropped reason=looped-unsupported cartId=" + id);
    }
    else if (voices->isCartPlaying (cartId))
    {
        const int frames = hotStartCrossfadeFrames();
        voices->postHandoff (entry.voiceIndex, entry.instance, full, frames);
        logPreloadLine ("[hotstart] full buffer ready, handoff posted cartId=" + id + " voiceIndex="
                 + juce::String (entry.voiceIndex) + " voiceGeneration=" + juce::String (entry.instance)
                 + " crossfadeFrames=" + juce::String (frames));
    }
    else
    {
        logPreloadLine ("[hotstart] handoff dropped reason=no-active-head-instance cartId=" + id);
    }
}

void PreloadFlows::registerHotStartHeadTriggers()
{
    VoiceStartNotice notice;
    while (voices->popVoiceStartNotice (notice))
    {
        const auto* head = services.cache.findHead (notice.cartId);
        const HeadVoice entry { notice.voiceIndex, notice.generation,
                                head != nullptr ? head->sourcePath : juce::String() };
        headVoices[notice.cartId] = entry;
        logPreloadLine ("[hotstart] head trigger registered cartId=" + juce::String (notice.cartId) + " voiceIndex="
                 + juce::String (notice.voiceIndex) + " voiceGeneration=" + juce::String (notice.generation));

        // The full sample came in before the voice was seen: hand over now.
        const auto* cart = services.model.findCartById (notice.cartId);
        auto* full = services.cache.findFull (notice.cartId);
        if (cart != nullptr && full != nullptr && cart->filePath == full->sourcePath)
        {
            headVoices.erase (notice.cartId);
            postHotStartHandoff (notice.cartId, entry, full, full->sourcePath);
        }
    }
}

SampleBuffer* PreloadFlows::resolveColdPressHead (const Cart& cart)
{
    const auto frames = hotStartHeadFrames();
    const auto range = rangeOf (cart);
    auto* head = services.cache.getOrDecodeHead (cart.id, juce::File (cart.filePath), frames, range.startMs,
                                                 range.endMs, (double) services.policy.thresholdSeconds);
    logPreloadLine ("[hotstart] cold-press head "
             + juce::String (head != nullptr ? "resolved" : "unavailable (fall through to full)")
             + " cartId=" + juce::String (cart.id)
             + (head != nullptr ? " frames=" + juce::String (head->headFrames) : juce::String()));
    return head;
}

void PreloadFlows::onCanonicalHotCueChanged (const juce::String& assetId)
{
    if (assetId.isEmpty())
        return;
    int retired = 0;
    for (const auto& owned : services.model.carts)
    {
        const auto& cart = *owned;
        if (cart.activeHotCueUid.isEmpty() || cart.mediaAssetId != assetId)
            continue;
        const auto* head = services.cache.findHead (cart.id);
        if (head == nullptr || ! (head->sampleRate > 0.0))
            continue;
        const double headStartMs = (double) head->headStartFrame * 1000.0 / head->sampleRate;
        const double difference = headStartMs - rangeOf (cart).startMs;
        if (difference < -2.0 || difference > 2.0)
        {
            services.cache.retireHead (cart.id);
            ++retired;
        }
    }
    if (retired == 0)
        return;
    logPreloadLine ("[hotcue.launch] canonical cue changed on asset=" + assetId + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 retired "))
             + juce::String (retired) + " launch head(s); rescheduling preload");
    schedulePreloads();
}

//==============================================================================
int PreloadFlows::sampleReadinessOf (int cartId) const
{
    const auto job = jobState.find (cartId);
    if (job != jobState.end() && job->second == 4)
        return 4;
    if (services.cache.findFull (cartId) != nullptr)
        return 3;
    if (services.cache.findHead (cartId) != nullptr)
        return 2;
    if (job != jobState.end() && job->second == 1)
        return 1;
    return 0;
}

int PreloadFlows::padReadinessState (const Cart& cart, bool looped, bool diagnosticsOn) const
{
    juce::ignoreUnused (looped);
    if (! diagnosticsOn)
        return 0;
    if (effectivePadReadiness (cart.id) == 4)
        return 6;
    // The planner contract of the cart while the planner path and its host run.
    const bool plannerActive = isPlannerResidencyActive();
    const int state = plannerActive && callbacks.plannerContractState ? callbacks.plannerContractState (cart.id) : -1;
    const bool bound = state >= 0;
    const bool warm = state == (int) CueContractState::HeadReady || state == (int) CueContractState::StreamArmed
                   || state == (int) CueContractState::FullReady;
    const auto sample = sampleReadinessOf (cart.id);
    bool needsAttention = false;
    if (sample == 2 || sample == 3 || cart.filePath.isNotEmpty())
        needsAttention = ! (plannerActive && bound && warm);
    if (! plannerActive)
        return needsAttention ? 4 : 7;
    if (! bound)
        return needsAttention ? 8 : 7;
    switch (state)
    {
        case (int) CueContractState::FullReady:   return 1;
        case (int) CueContractState::StreamArmed: return 2;
        case (int) CueContractState::HeadReady:   return 3;
        case (int) CueContractState::Faulted:     return 6;
        default:                                  return needsAttention ? 5 : 7;
    }
}

//==============================================================================
void PreloadFlows::resetForSetSwitch()
{
    jobState.clear();
    urgentFullInFlight.clear();
    fullInFlight.clear();
    headInFlight.clear();
    headSkipped.clear();
    demotionStamps.clear();
    headVoices.clear();
    durationCache.clear();
    probeRequested.clear();
    submittedCount = 0;
    receivedCount = 0;
    retryArmed = false;
    if (retryTimer != nullptr)
        retryTimer->stop();
}

void PreloadFlows::resetForRateChange()
{
    jobState.clear();
    urgentFullInFlight.clear();
    fullInFlight.clear();
    headInFlight.clear();
    demotionStamps.clear();
    headVoices.clear();
    probeRequested.clear();
    submittedCount = 0;
    receivedCount = 0;
    retryArmed = false;
    if (retryTimer != nullptr)
        retryTimer->stop();
}

void PreloadFlows::forgetCart (int cartId)
{
    jobState.erase (cartId);
    headVoices.erase (cartId);
    headSkipped.erase (cartId);
    demotionStamps.erase (cartId);
}

void PreloadFlows::forgetCartSource (int cartId)
{
    forgetCart (cartId);
    headInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    urgentFullInFlight.erase (cartId);
    durationCache.erase (cartId);
    probeRequested.erase (cartId);
}

void PreloadFlows::queueDecodesForNewSource (const Cart& cart)
{
    const juce::File file (cart.filePath);
    const auto& policy = services.policy;
    if (policy.enabled && ! isCartLooped (cart))
    {
        logPreloadLine ("[hotstart] head job scheduled cartId=" + juce::String (cart.id) + " path=" + file.getFileName());
        const auto range = rangeOf (cart);
        services.jobs.enqueueHead (cart.id, file, hotStartHeadFrames(), (double) policy.thresholdSeconds, range.startMs,
                                   range.endMs);
        headInFlight.insert (cart.id);
        submittedCount += 1;
    }
    services.jobs.enqueueFull (cart.id, file);
    submittedCount += 1;
    fullInFlight.insert (cart.id);
    jobState[cart.id] = 1;
    requestBadgeRefresh();
    updatePreparingCuePadsStatus();
    probeCueDurations();
}

} // namespace tarvelo
