// MainComponent: the glue around PreloadFlows, which does the preload work.
// Here the flows get their callbacks into the rest of the main component,
// the preload worker and the duration probe deliver to them, and a new
// device rate resets what was prepared at the old one.
#include "app/shell/MainComponent.h"

#include "runtime/HostProfiler.h"

namespace tarvelo
{

// Connects the preload flows and the planner flows to the pads, the engine and the cache, and
// carries a device rate change through them. The two flows question each other through these
// callbacks: preloading asks for planner contracts and readiness, the planner for sample
// readiness. Worker and probe results come back into preloadFlows.
void MainComponent::wirePreloadFlows()
{
    PreloadFlows::Callbacks c;
    c.visibleBankIds = [this] { return padStatus.visibleBankIds(); };
    c.playRange = [this] (const Cart& cart) { return padStatus.effectivePlayRange (cart, nullptr); };
    c.assetDurationSeconds = [this] (const juce::String& id) { return mediaLibraryFlows.assetDurationSeconds (id); };
    c.heatOf = [this] (int cartId) { return cueUsage.cartUsageHeat (cartId); };
    c.budgetBytes = [this]
    {
        // Clamped while still signed: a budget of -1 cast directly would become
        // 18446744073709551615 bytes instead of 0.
        return (std::uint64_t) juce::jmax<std::int64_t> (0, runtime.hostProfiler.current().cacheBudgetBytes);
    };
    c.normalisationGainDb = [this] (float lufs, float truePeak) { return audioSettings.normalisationGainDb (lufs, truePeak); };
    c.noteLoudnessFault = [this] (std::int32_t cartId, const juce::String& path, const SampleBuffer& buffer)
    {
        loudnessFaults.noteLoudnessFault (cartId, path, buffer);
    };
    c.refreshAllPads = [this] { padStatus.refreshPadsFromModel(); };
    c.refreshPad = [this] (const Cart& cart)
    {
        // The cart knows its Bank by id, the pad by index, so the id is resolved at each call; an
        // id the model does not hold gives -1.
        const auto* bank = findBankById (setModel.banks, cart.bankId);
        padStatus.refreshPad (bank != nullptr ? bank->index : -1, cart.slot);
    };
    c.sweepReadinessBadges = [this] { padStatus.sweepReadinessBadges(); };
    c.activityText = [this] { return setSession.switching.getActivityText(); };
    // Only clearing is held back during a Set switch; a non-empty text still goes through.
    c.setActivityText = [this] (const juce::String& text)
    {
        // A Set being loaded keeps its own text until its commit.
        if (text.isEmpty() && setSession.switching.isSetSwitchInProgress())
            return;
        setSession.switching.setActivityText (text);
    };
    // This is the engine's audio callback count, not the Set epoch that a Set switch advances.
    c.engineEpoch = [this] { return audioEngine.getCallbackCount(); };
    c.plannerResidencyPath = [this] { return plannerFlows.isPlannerEnabled(); };
    c.plannerHostReady = [this] { return plannerFlows.isHostReady(); };
    c.plannerHoldsCart = [this] (int cartId) { return plannerFlows.hasPlannerContract (cartId); };
    c.plannerContractState = [this] (int cartId) { return plannerFlows.boundContractStateOf (cartId); };
    c.mergePlannerReadiness = [this] (int cartId, int sample) { return plannerFlows.effectivePadReadiness (cartId, sample); };
    preloadFlows.setCallbacks (std::move (c));

    // Set after the callbacks, so a delivered result finds preloadFlows able to reach the pads.
    preloadWorker.onFullResult = [this] (PreloadWorker::Result&& r) { preloadFlows.handleHotStartHandoff (std::move (r)); };
    preloadWorker.onHeadResult = [this] (PreloadWorker::Result&& r) { preloadFlows.handleHotStartHeadResult (std::move (r)); };
    durationProbe.onResult = [this] (CueDurationProbe::Result&& r) { preloadFlows.onDurationProbeResult (r); };
}

void MainComponent::onDeviceRateChanged (double rate)
{
    // Must be read before the next line overwrites it, or the comparison below would never see a
    // change.
    const double previous = sampleCache.getDeviceSampleRate();
    sampleCache.setDeviceSampleRate (rate);
    preloadWorker.setDeviceSampleRate (rate);
    previewFlows.setDeviceSampleRate (rate);
    // From 44100 to 48000 the difference is 3900 and everything is reset; 44100 to 44100.5 stays
    // within the tolerance. A rate of 0 resets nothing.
    if (rate > 0.0 && std::abs (rate - previous) > 1.0)
    {
        preloadFlows.resetForRateChange();
        preloadWorker.cancelAll();
    }
    // Comes after cancelAll, which would otherwise drop the jobs queued here.
    schedulePreloads();
    // The planner is rebuilt when its host's rate no longer fits the device.
    plannerFlows.onDeviceSampleRateChanged (rate);
    padStatus.refreshPadsFromModel();
}

// PlannerFlows is constructed among the services with an empty callback record; this fills it in
// once the main component's own parts can be named.
void MainComponent::wirePlannerFlows()
{
    PlannerFlows::Callbacks c;
    c.activeBankIndex = [this] { return activeBankIndex; };
    c.shownBankIndices = [this]
    {
        // One entry per panel in panel order, so two panels showing the same Bank give its index
        // twice.
        std::vector<int> shown;
        for (int p = 0; p < CartwallView::numPanels; ++p)
            shown.push_back (cartwall.getPanel (p).getBankIndex());
        return shown;
    };
    c.switchTimings = [this]() -> SetSwitchTimings*
    {
        // Null except while a loaded Set is being applied, so callers must test it. The timings
        // stay the Set session's.
        return setSession.switching.isLoadedSetBeingApplied() ? &setSession.switching.getSwitchTimings() : nullptr;
    };
    c.registerMediaChangedCallback = [this] { mediaLibrary.setMediaChangedCallback (mediaChanges.makeMediaChangedCallback()); };
    c.sampleReadiness = [this] (std::int32_t cartId) { return preloadFlows.sampleReadinessOf (cartId); };
    // Both tests are needed: a voice still pending has no playing cart to report yet.
    c.isPlaybackIdle = [this] { return audioEngine.getFirstPlayingCartId() < 0 && audioEngine.countPendingVoices() == 0; };
    c.openSetPath = [this] { return setSession.switching.getOpenSetFile().getFullPathName(); };
    c.sampleCovered = [this] (std::int32_t cartId)
    {
        // Either buffer is enough: a cart with just its head decoded counts as covered.
        return sampleCache.findFull (cartId) != nullptr || sampleCache.findHead (cartId) != nullptr;
    };
    plannerFlows.setCallbacks (std::move (c));
}

} // namespace tarvelo
