// MainComponent: the playback runtime dropped for a Set switch (the views
// follow the Set model in SetViewFlows, the sidebar's Set list is
// SidebarFlows').
#include "app/shell/MainComponent.h"

namespace tarvelo
{

//==============================================================================
void MainComponent::resetPlaybackRuntimeForSetSwitch()
{
    // The cue pad editor belongs to the outgoing Set: it closes as Cancel
    // does, before the model is replaced.
    cuePadEditor.closeForSetSwitch();
    // So do the "Missing Media" windows: their pads are the outgoing Set's.
    missingMedia.closeRepairWindows();
    // And every Bank Settings dialog, as Cancel does.
    bankSettings.closeAll();
    // 1. A running Set load is dropped.
    setSession.switching.cancelSetLoad();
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
    // 6. A drop import still committing places nothing into the new Set.
    importGate.advanceGeneration();
    // 7-8. Preload counts and bookkeeping (the retry nudge disarmed, the
    //      duration probes' answers forgotten), the live cue-usage tally.
    preloadFlows.resetForSetSwitch();
    cueUsage.resetForSetSwitch();
    // 9-10, 12. Held MIDI pads forgotten, held MIDI triggers (but Deck cue)
    //     released, MIDI learns cancelled without their callbacks.
    midi.resetForSetSwitch();
    // 11. The keyboard's held pads and the planner's list of changed cue pads
    //     belong to the outgoing Set (its pad ids may name other pads in the
    //     next one; the planner is rebuilt for the new Set after the commit).
    keyboard.getKeyHandler().forgetHeldPadKeys();
    plannerFlows.forgetPendingCartChanges();
    // 13. The preload retry nudge was disarmed with the preload bookkeeping.
    // 14.
    setSession.switching.clearSetLoadingActivityText();
    // 15. The pads' voices.
    cueLedger.clearPlayingVoices();
    // 16. A pending auto-save of the outgoing Set does not run.
    setSession.saving.cancelAutoSave();
}

} // namespace tarvelo
