// MainComponent: bringing the views in line with the model after a Set was
// loaded, created or saved; the session state each Set file keeps (which
// Bank each panel showed and which was active); the output volumes; and the
// sidebar's Set list.
#include "app/MainComponent.h"

#include "platform/MonotonicClock.h"

#include "app/support/MainLayout.h"

#include "model/SameFile.h"
#include "sets/SetFileNames.h"
#include "sets/SetNaming.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{
namespace
{
const juce::String activeBankKey ("session.active_bank");

juce::String panelBankKey (int panel)
{
    return "session.panel_" + juce::String (panel) + "_bank";
}

// The leading integer of a stored value (0 without one), within the Banks.
int storedBankIndex (const juce::String& text, int lastBank)
{
    return juce::jlimit (0, lastBank, text.trim().getIntValue());
}
} // namespace

void MainComponent::refreshViewsFromModel()
{
    // Each phase's time goes into the switch timings while a loaded Set is
    // being applied; a refresh outside a switch records nothing.
    const bool applying = setSession.isLoadedSetBeingApplied();
    auto& timings = setSession.getSwitchTimings();
    auto mark = platform::nowMs();
    const auto endPhase = [applying, &mark] (double& field)
    {
        const auto now = platform::nowMs();
        if (applying)
            field = now - mark;
        mark = now;
    };

    // 1-2. The tab strip, and panel n on Bank min (n, last) with its grid.
    bankTabs.refresh();
    if (bankTabs.getHeight() != bankTabsHeightFor ((int) setModel.banks.size()))
        resized();
    bankTabs.repaint();
    const int lastBank = juce::jmax (0, (int) setModel.banks.size() - 1);
    for (int p = 0; p < CartwallView::numPanels; ++p)
        cartwall.getPanel (p).setBankIndex (juce::jmin (p, lastBank));
    endPhase (timings.panelSetBank);

    // 3-4.
    activeBankIndex = juce::jlimit (0, lastBank, activeBankIndex);
    if (bankTabs.getActiveIndex() != activeBankIndex)
    {
        bankTabs.setActiveIndex (activeBankIndex);
        bankTabs.repaint();
    }
    bankActions.updateActiveBankHighlight();
    endPhase (timings.bankTabs);

    // 5.
    padStatus.refreshPadsFromModel();
    if (applying)
        timings.pads = padStatus.getPadsVisitedByLastRefresh();
    endPhase (timings.refreshPads);

    setSession.updateSetHeader();
    endPhase (timings.sidebar);
    // [+ 7 refreshMissingMediaIndicator]
    endPhase (timings.missingMedia);
    // 9. Voices of this very Set still sounding from before the engine's Set
    //    epoch moved on (the Set was opened anew, as the recovery ladder does)
    //    count as the open Set's again: its pads show them, a press stops
    //    them, a stop by cart reaches them.
    cueLedger.reattachVoicesOfOpenSet();
}

void MainComponent::refreshCartwallFromModel()
{
    bankTabs.refresh();
    if (bankTabs.getHeight() != bankTabsHeightFor ((int) setModel.banks.size()))
        resized();

    const int lastBank = juce::jmax (0, (int) setModel.banks.size() - 1);
    for (int p = 0; p < CartwallView::numPanels; ++p)
    {
        auto& panel = cartwall.getPanel (p);
        // setBankIndex also takes the Bank's grid, which may have changed.
        panel.setBankIndex (juce::jlimit (0, lastBank, panel.getBankIndex()));
    }
    activeBankIndex = juce::jlimit (0, lastBank, activeBankIndex);
    bankTabs.setActiveIndex (activeBankIndex);
    padStatus.refreshPadsFromModel();
    bankActions.updateActiveBankHighlight();
}

void MainComponent::restoreSessionPanels()
{
    if (! setSession.isSetFileOpen())
        return;
    // 1. Every cue pad's normalisation gain, and the preset into the engine.
    audioSettings.applyPresetToLoadedSet();
    const int lastBank = juce::jmax (0, (int) setModel.banks.size() - 1);
    for (int p = 0; p < CartwallView::numPanels; ++p)
    {
        const auto stored = openSetStore->getMeta (panelBankKey (p), {});
        if (stored.isNotEmpty())
            cartwall.getPanel (p).setBankIndex (storedBankIndex (stored, lastBank));
    }
    const auto active = openSetStore->getMeta (activeBankKey, {});
    if (active.isNotEmpty())
        activeBankIndex = storedBankIndex (active, lastBank);
    if (bankTabs.getActiveIndex() != activeBankIndex)
    {
        bankTabs.setActiveIndex (activeBankIndex);
        bankTabs.repaint();
    }
    bankActions.updateActiveBankHighlight();
    padStatus.refreshPadsFromModel();
}

void MainComponent::saveSessionState()
{
    if (! setSession.isSetFileOpen())
        return;
    openSetStore->deleteMeta ("session.layout");
    openSetStore->deleteMeta ("processing_preset");
    openSetStore->setMeta (activeBankKey, juce::String (activeBankIndex));
    for (int p = 0; p < CartwallView::numPanels; ++p)
        openSetStore->setMeta (panelBankKey (p), juce::String (cartwall.getPanel (p).getBankIndex()));
}

void MainComponent::setMasterVolume (float gain, bool persist)
{
    const auto clamped = juce::jlimit (0.0f, 1.0f, gain);
    audioEngine.setMasterGain (clamped);
    toolbar.setMasterVolume (clamped);
    if (persist)
        settingsStore.setString (settings_key::masterVolume, formatSettingsDecimal (clamped));
}

void MainComponent::setPhoneVolume (float gain, bool persist)
{
    const auto clamped = juce::jlimit (0.0f, 1.0f, gain);
    audioEngine.setPhoneGain (clamped);
    toolbar.setPhoneVolume (clamped);
    if (persist)
        settingsStore.setString (settings_key::phoneVolume, formatSettingsDecimal (clamped));
}

//==============================================================================
void MainComponent::wireSetList()
{
    setsList.setsFolder = getDefaultSetsFolder();
    setsList.draftsFolder = draftsFolder();
    sidebarFlows.wire();
}

void MainComponent::refreshSidebarSetsListAsync()
{
    setsList.setsFolder = appSettings.ensureDefaultSetsFolder();
    sidebarSetRows.refreshAsync();
}

void MainComponent::applyStoredOutputVolumes()
{
    const auto stored = [this] (const char* key)
    { return settingsStore.getString (key, "1.0").getFloatValue(); };
    setMasterVolume (stored (settings_key::masterVolume), false);
    setPhoneVolume (stored (settings_key::phoneVolume), false);
}

//==============================================================================
void MainComponent::resetPlaybackRuntimeForSetSwitch()
{
    // 1. A running Set load is dropped.
    setSession.cancelSetLoad();
    // 2. Every voice still playing is ledgered under the outgoing Set.
    cueLedger.updateCueLedger (true);
    // 3. Voices still sounding play out in the old Set's epoch.
    audioEngine.bumpSetEpoch();
    // 4. Buffers go once no voice holds them.
    sampleCache.retireAllBuffers();
    // 5. Queued preload jobs and duration probes go; results already running
    //    come back stale.
    preloadWorker.cancelAll();
    durationProbe.cancelAll();
    // [+ 6 the import Set generation]
    // 7-8. Preload counts and bookkeeping (the retry nudge disarmed, the
    //      duration probes' answers forgotten), the live cue-usage tally.
    preloadFlows.resetForSetSwitch();
    cueLedger.clearLiveCueUsage();
    // [+ 9-10 held MIDI pads and triggers]
    // 11. The keyboard's held pads belong to the outgoing Set.
    keyHandler.forgetHeldPadKeys();
    // [+ 11 planner changes, 12 learns, 13 the retry nudge]
    // 14.
    setSession.clearSetLoadingActivityText();
    // 15. The pads' voices.
    cueLedger.clearPlayingVoices();
    // 16. A pending auto-save of the outgoing Set does not run.
    setSession.cancelAutoSave();
}

} // namespace tarvelo
