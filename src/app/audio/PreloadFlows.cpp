/*
 * Decides which cart files are decoded into the sample cache, as a short head or as a whole
 * sample, and in what order. A pass of schedulePreloads sorts carts by visibility and heat, has
 * planSampleResidency give them tiers, queues jobs up to a cap and turns cold whole samples back
 * into heads when the cache is nearly full. The in-flight sets outlive a pass and keep the next
 * one from queueing the same work again, while the submitted and received counts drive the status
 * text. A pass that dropped jobs or demoted samples arms a timer for another one. State is filed
 * by cart id, so it has to be reset or forgotten when a Set, the device rate or a cart's file
 * changes.
 */
#include "app/audio/PreloadFlows.h"

#include "app/support/InstanceStatus.h"
#include "app/support/SerialJobThread.h"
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

void logPreloadLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

bool isInDemotionCooldown (std::uint32_t nowMs, std::uint32_t demotedAtMs) noexcept
{
    // The unsigned difference stays right when the millisecond counter wraps: demoted at
    // 4294967290 and asked at 10 gives 16 ms, not a huge or negative age.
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
    // Zero when no budget callback is set; the head gate, the demotions and the head gate log line
    // are then all off.
    std::uint64_t budgetBytes = 0;
    std::uint64_t ceiling = 0;
    std::unordered_map<int, std::int32_t> tiers;
    // Pads the planner holds in a tier on screen: it keeps their audio
    // resident, so they get a head here (a press's fallback) but no full decode.
    std::unordered_set<int> plannerShown;

    std::int32_t plannedTierOf (int cartId) const
    {
        const auto it = tiers.find (cartId);
        // A cart without a plan entry counts as Full. Carts in plannerShown are left out of the
        // plan and so read as Full here, which is why scheduleFullJob has to test that set first.
        return it != tiers.end() ? it->second : (std::int32_t) ResidencyTier::Full;
    }
};

PreloadFlows::PreloadFlows (Services s, ICueVoiceEngine& v)
    : services (s), voices (&v), durationProbes (services.model, services.cache, services.probes)
{
}

PreloadFlows::~PreloadFlows()
{
    // The retry timer's callback holds a plain `this`, so it must not fire once the object is
    // going away.
    if (retryTimer != nullptr)
        retryTimer->stop();
    if (cutLookTimer != nullptr)
        cutLookTimer->stop();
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
    // With no device rate the head is one frame long, which still passes the minimum of one frame
    // that isHeadCandidate asks for. Otherwise a 250 ms head at 48000 Hz, for instance, is 250 /
    // 1000 * 48000 = 12000 frames.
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
    // Falls back to 48000 Hz, not to one frame as hotStartHeadFrames does: a demotion cuts down a
    // sample that is already resident, and a single frame would leave a press next to nothing to
    // play.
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

// Takes the media library's duration first and the probed one second, and returns 0 when neither
// is known, so callers must read 0 as "unknown" and not as "free". The size is eight bytes a frame
// at the device rate: 10 seconds at 48000 Hz come to 48000 * 10 * 2 * 4 = 3840000 bytes.
std::uint64_t PreloadFlows::estimateCartFullBytes (const Cart* cart) const
{
    if (cart == nullptr)
        return 0;
    double seconds = 0.0;
    if (cart->mediaAssetId.isNotEmpty() && callbacks.assetDurationSeconds)
        seconds = callbacks.assetDurationSeconds (cart->mediaAssetId);
    // Written as a negated comparison so that a NaN duration is treated as unknown too, like zero
    // or a negative one.
    if (! (seconds > 0.0))
        if (const auto probed = durationProbes.probedSeconds (*cart); probed > 0.0)
            seconds = probed;
    if (! (seconds > 0.0))
        return 0;
    const double rate = deviceRate() > 0.0 ? deviceRate() : 48000.0;
    return (std::uint64_t) (rate * seconds * 2.0 * 4.0);
}

double PreloadFlows::probedDurationSeconds (const Cart& cart) const
{
    return durationProbes.probedSeconds (cart);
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
    // The skip is tied to the path: a cart that takes another file gets a new chance at a head
    // even if its old entry is still there.
    if (const auto skipped = headSkipped.find (cart.id); skipped != headSkipped.end() && skipped->second == cart.filePath)
        return false;
    return true;
}

void PreloadFlows::scheduleHeadJob (Pass& pass, const Cart& cart)
{
    // Tested before the cap, so a cart that needs no head is not counted as dropped and does not
    // cause a retry.
    if (! isHeadCandidate (pass, cart))
        return;
    // Heads and whole decodes share one cap and one counter, so the order in which
    // schedulePreloads calls the two schedulers decides who gets the slots.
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
    markQueued (cart);
}

// Passes a cart through its gates in turn: planner, tier, cap, work in flight or refused,
// cooldown, and last the head gate. A cart stopped by the cap counts as dropped and brings on a
// retry; one held by the cooldown or the head gate is only counted for the log and waits for a
// later pass.
void PreloadFlows::scheduleFullJob (Pass& pass, const Cart& cart, bool cooldown)
{
    if (pass.plannerShown.count (cart.id) > 0)
        return;
    if (pass.plannedTierOf (cart.id) != (std::int32_t) ResidencyTier::Full)
        return;
    if (pass.submitted >= pass.cap)
    {
        ++pass.dropped;
        return;
    }
    // Urgent decodes are covered as well, since queuePreloadJob enters its carts in fullInFlight.
    if (fullInFlight.count (cart.id) > 0 || isWholeDecodeRefused (cart))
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
    // Turns the estimate back into seconds: 3840000 bytes at 48000 Hz are 3840000 / (48000 * 8) =
    // 10. An unknown length gives 0 bytes, so the gate below lets the cart through and it is
    // decoded without reserving room.
    const double seconds = (double) bytes / (rate * 8.0);
    const bool headCanStandIn = pass.hotStartEnabled && ! isCartLooped (cart) && ! voices->isCartPlaying (cart.id)
                             && seconds >= pass.thresholdSeconds;
    // The sum covers what is resident, what this pass has admitted and this cart. With a ceiling
    // of 800 MB, 650 resident and 100 admitted, a cart of 60 MB makes 810 and is left to its head,
    // while one of 50 MB lands on 800 and is still decoded.
    if (headCanStandIn && bytes > 0 && pass.budgetBytes > 0
        && pass.ceiling < pass.admittedBytes + pass.residentFullBytes + bytes)
    {
        ++pass.headGated;
        return;
    }

    // Added at once, so that the next cart in the pass is measured against the room that is left.
    pass.admittedBytes += bytes;
    services.jobs.enqueueFull (cart.id, juce::File (cart.filePath));
    ++pass.submitted;
    fullInFlight.insert (cart.id);
    markQueued (cart);
}

// Runs one whole pass. It can be repeated at will, because carts with a whole sample or with work
// in flight are passed over. The steps depend on their order: the plan, the clock and the ceiling
// must be in the Pass before a job is scheduled, and the submitted count must be updated before
// the status text is chosen.
void PreloadFlows::schedulePreloads()
{
    // 1. Mode: the planner decides residency while its path and host run.
    const bool residency = callbacks.plannerResidencyPath && callbacks.plannerResidencyPath();
    const bool gate = callbacks.plannerHostReady && callbacks.plannerHostReady();
    const bool active = residency && gate;
    // Gives each combination its own number, so the mode is logged only when it changes: 3 with
    // neither, 7 with the planner path alone, 11 with the host alone and 7 + 16 + 8 = 31 with
    // both.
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
    // While the planner decides residency it holds the pads it bound on
    // screen; the sample side still gives every pad a head, so that a press
    // whose grant is refused has a source, and holds the pads the planner
    // keeps as metadata only (the Banks no panel shows) within its budget,
    // so that they start at once too. The pads the planner cannot bind
    // (plain files, media it could not resolve) are all the sample side's.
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
    // The setting can raise the cap but not push it below minimumBacklogCap, so a zero or negative
    // value cannot stop preloading.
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
            // Figures that are already valid are kept, and the suggested gain is derived only
            // together with newly taken ones.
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
            // A cart with a whole sample needs no job, so it joins neither list. It still enters
            // the residency plan below.
            continue;
        }
        const bool shown = visibleBanks.count (cart.bankId) > 0;
        if (shown && heldByPlanner (cart))
            pass.plannerShown.insert (cart.id);
        (shown ? visible : background).push_back (&cart);
    }

    // 6. Hottest first; equal heat keeps the model order.
    std::unordered_map<int, float> heat;
    // Asks for the heat of a cart once per pass and remembers it. The sorts need this: if the
    // callback gave a different value between two comparisons, the order would contradict itself,
    // which std::stable_sort does not allow. The plan and the demotions work from the same values.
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
    // Without a budget there is nothing to be over, so a budget of 0 never leads to demotions.
    input.cacheOver95Percent = pass.budgetBytes > 0
                            && (double) usage.totalBytes > 0.95 * (double) pass.budgetBytes;
    input.fullFraction = budgetFraction;
    input.candidates.reserve (std::max<size_t> (256, model.carts.size()));
    // Goes over the whole model, not just the two lists, so that samples already resident are
    // weighed against those still waiting and have a tier when demotions are chosen. Only carts
    // without a file and those the planner shows are left out.
    for (const auto& owned : model.carts)
    {
        const auto& cart = *owned;
        if (cart.filePath.isEmpty() || pass.plannerShown.count (cart.id) > 0)
            continue;
        ResidencyCandidate c;
        c.cartId = cart.id;
        c.bankId = cart.bankId;
        c.fullBytes = (std::int64_t) estimateCartFullBytes (&cart);
        c.headEligible = pass.hotStartEnabled && ! isCartLooped (cart);
        // Uses the same eight bytes a frame as the estimate for whole samples, so the two sizes
        // can be compared: 12000 frames take 96000 bytes.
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
    // Clamped before the cast: a negative figure would turn into an enormous unsigned one and make
    // the head gate hold back every cart it applies to.
    pass.residentFullBytes = (std::uint64_t) std::max<std::int64_t> (0, usage.fullBytes);
    pass.ceiling = (std::uint64_t) ((double) pass.budgetBytes * (double) budgetFraction);

    // 10-13. Heads and full decodes: visible carts first, then the others,
    //        which wait out a recent demotion.
    for (const auto* cart : visible)
        scheduleHeadJob (pass, *cart);
    // Starts only after the heads of all visible carts have been asked for. When the cap is short,
    // it is the whole decodes that wait, and more pads can answer a press.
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
        const auto candidates = coldestDemotionCandidates (
            demoteFrames,
            [&] (const Cart& cart) { return pass.plannedTierOf (cart.id) == (std::int32_t) ResidencyTier::Full; },
            heatOf);
        for (const auto& c : candidates)
        {
            // Bounds the work of one pass. What is left over is taken up by the retry armed below,
            // since a pass that demoted anything arms one.
            if (demoted >= maxScheduleDemotions)
                break;
            if (cache.demoteFullToHead (c.cart->id, c.range.startMs, c.range.endMs, demoteFrames)
                == HeadDemoteStatus::demoted)
            {
                // Stamped only when the demotion succeeded. The stamp keeps a background cart from
                // being decoded whole again by the very next pass, which would undo the demotion
                // and start the cycle over.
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
    // Deferred carts alone do not arm the timer; they are looked at again whenever another pass
    // runs.
    if (pass.dropped > 0 || demoted > 0)
        armPreloadRetryNudge();

    // 19-20.
    submittedCount += pass.submitted;
    setStatusForOutstandingWork();
    if (callbacks.sweepReadinessBadges)
        callbacks.sweepReadinessBadges();
    // Comes last because this pass has already used its estimates; the lengths that come back
    // sharpen those of later passes.
    probeCueDurations();
}

// Work is outstanding while more jobs were submitted than received: 12 against 9 leaves 3 and
// keeps the text up. Once they are level, the text is cleared only if it is a Set loading status,
// so a message from elsewhere is left alone. The text is not written again when it already reads
// as wanted.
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
    // Further calls while the timer runs are absorbed and do not push the deadline back, so a
    // burst of busy passes leads to one retry and cannot postpone it forever.
    if (retryArmed)
        return;
    retryArmed = true;
    // Remembered so that the timer can tell whether the jobs it was armed for still belong to the
    // current generation; if not, it runs no pass.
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
    // A reset clears the flag, so a callback that still arrives afterwards does nothing.
    if (! retryArmed)
        return;
    // Cleared before the pass, because that pass may need to arm the timer again and
    // armPreloadRetryNudge would refuse while the flag is set.
    retryArmed = false;
    if (services.jobs.currentGeneration() == retryGeneration)
        schedulePreloads();
}

//==============================================================================
bool PreloadFlows::isWholeDecodeRefused (const Cart& cart) const
{
    const auto refused = wholeDecodeRefused.find (cart.id);
    // A refusal holds for one path only, so another file in the same cart may be decoded whole.
    return refused != wholeDecodeRefused.end() && refused->second == cart.filePath;
}

// Queues a whole decode ahead of the normal rules: the cap, the tiers, the cooldown and the head
// gate are not consulted. An ordinary decode already in flight does not hold it back either; only
// an urgent one does.
void PreloadFlows::queuePreloadJob (const Cart& cart)
{
    // The insert is both test and claim: it fails when the cart already has an urgent decode on
    // its way. The refusal is tested first, so a refused cart is never marked as in flight.
    if (isWholeDecodeRefused (cart) || ! urgentFullInFlight.insert (cart.id).second)
        return;
    services.jobs.enqueueUrgentFull (cart.id, juce::File (cart.filePath));
    submittedCount += 1;
    // Entered here too, so that the passes which follow do not queue an ordinary decode beside the
    // urgent one.
    fullInFlight.insert (cart.id);
    markQueued (cart);
    requestBadgeRefresh();
}

void PreloadFlows::probeCueDurations()
{
    std::unordered_set<int> visibleBanks;
    if (callbacks.visibleBankIds)
        for (const auto id : callbacks.visibleBankIds())
            visibleBanks.insert (id);
    // The job generation serves as the token, so answers asked for under an earlier generation are
    // turned away in onDurationProbeResult.
    durationProbes.probe (visibleBanks, services.jobs.currentGeneration());
}

void PreloadFlows::onDurationProbeResult (const CueDurationProbe::Result& result)
{
    if (durationProbes.takeResult (result, services.jobs.currentGeneration()) && callbacks.refreshAllPads)
        callbacks.refreshAllPads();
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

// Yields 0 with diagnostics off and 6 for a failure, whatever the planner says. Without an active
// planner the answer is 4 for a pad with a file or a sample and 7 for an empty one. With it, a
// cart the planner has not bound gives 8 or 7 by the same test, and a bound one follows its
// contract state.
int PreloadFlows::padReadinessState (const Cart& cart, bool looped, bool diagnosticsOn) const
{
    juce::ignoreUnused (looped);
    if (! diagnosticsOn)
        return 0;
    if (effectivePadReadiness (cart.id) == 4)
        return 6;
    // The planner contract of the cart while the planner path and its host run.
    const bool plannerActive = isPlannerResidencyActive();
    // A negative state means "not bound" and also stands in when the planner is inactive or has no
    // callback.
    const int state = plannerActive && callbacks.plannerContractState ? callbacks.plannerContractState (cart.id) : -1;
    const bool bound = state >= 0;
    const bool warm = isWarmContractState (state);
    const auto sample = sampleReadinessOf (cart.id);
    bool needsAttention = false;
    // A pad with neither file nor sample never needs attention. Any other does unless the planner
    // is active and holds it in a warm state.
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
    wholeDecodeRefused.clear();
    demotionStamps.clear();
    headVoices.clear();
    durationProbes.clear();
    cutShortFiles.clear();
    submittedCount = 0;
    receivedCount = 0;
    retryArmed = false;
    if (retryTimer != nullptr)
        retryTimer->stop();
    if (cutLookTimer != nullptr)
        cutLookTimer->stop();
}

// Unlike a Set switch, this keeps headSkipped and the probed lengths: both describe the file in
// terms of time, which a new device rate does not change. Only the requests still under way are
// dropped, so that they can be asked again under the current generation.
void PreloadFlows::resetForRateChange()
{
    jobState.clear();
    urgentFullInFlight.clear();
    fullInFlight.clear();
    headInFlight.clear();
    wholeDecodeRefused.clear();
    demotionStamps.clear();
    headVoices.clear();
    durationProbes.clearRequests();
    cutShortFiles.clear();
    submittedCount = 0;
    receivedCount = 0;
    retryArmed = false;
    if (retryTimer != nullptr)
        retryTimer->stop();
    if (cutLookTimer != nullptr)
        cutLookTimer->stop();
}

// Drops what was learnt about the cart but leaves its in-flight marks, so work still under way is
// not queued a second time.
void PreloadFlows::forgetCart (int cartId)
{
    jobState.erase (cartId);
    headVoices.erase (cartId);
    headSkipped.erase (cartId);
    wholeDecodeRefused.erase (cartId);
    demotionStamps.erase (cartId);
    cutShortFiles.erase (cartId);
}

// For a cart whose file changes: the in-flight marks go as well, since a job for the old file
// would otherwise keep the passes from queueing the new one. The probed length and its request go
// with them.
void PreloadFlows::forgetCartSource (int cartId)
{
    forgetCart (cartId);
    headInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    urgentFullInFlight.erase (cartId);
    durationProbes.forgetCart (cartId);
}

// Acts only on carts that still have the very path that came back, and runs a single pass for all
// of them at the end instead of one per cart.
void PreloadFlows::retryPadFilesBack (const std::vector<std::pair<int, juce::String>>& cartFiles)
{
    bool anyStillThere = false;
    for (const auto& [cartId, path] : cartFiles)
    {
        const auto* cart = services.model.findCartById (cartId);
        if (cart == nullptr || cart->filePath.isEmpty() || cart->filePath != path)
            continue;
        anyStillThere = true;
        // A whole sample decoded since the file was cut short may be short
        // too: it goes, and the file is decoded again.
        if (const auto cut = cutShortFiles.find (cartId); cut != cutShortFiles.end() && cut->second.path == path)
        {
            cutShortFiles.erase (cut);
            // Evicted before the pass below, which skips a cart that still has a whole sample and
            // would leave the short one in place.
            if (services.cache.findFull (cartId) != nullptr)
                services.cache.evict (cartId);
            // The file may have been judged too short for a head while it was cut, so that verdict
            // is dropped with the rest.
            headSkipped.erase (cartId);
        }
        // As long as the failure stands, sampleReadinessOf reports 4 even after a good decode.
        if (const auto state = jobState.find (cartId); state != jobState.end() && state->second == 4)
        {
            jobState.erase (state);
            logPreloadLine ("[preload] file back, failed decode forgotten cartId=" + juce::String (cartId) + " path=" + path);
        }
    }
    if (! anyStillThere)
        return;
    requestBadgeRefresh();
    schedulePreloads();
}

// Queues the new file at once, without waiting for a pass and without regard to the cap, the tiers
// or the head gate. The in-flight marks are set but not tested, so it queues even when an older
// job is still marked. A cart that is not looped adds two jobs to the submitted count while hot
// start is on; otherwise it adds one.
void PreloadFlows::queueDecodesForNewSource (const Cart& cart)
{
    const juce::File file (cart.filePath);
    const auto& policy = services.policy;
    // A looped cart gets no head, here as in isHeadCandidate, and relies on the whole sample
    // alone.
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
    markQueued (cart);
    requestBadgeRefresh();
    // Has to follow the counting above, or the status would not yet see the new jobs as
    // outstanding.
    updatePreparingCuePadsStatus();
    probeCueDurations();
}

} // namespace tarvelo
