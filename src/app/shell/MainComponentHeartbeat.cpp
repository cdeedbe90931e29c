// MainComponent: the 30 Hz heartbeat. Every tick drives what must follow the
// audio thread and the workers without a thread of its own; slower duties run
// every 3, 30 and 150 ticks. Each numbered step is one duty, in order; a
// subsystem's issue adds its duty at its number. A duty whose state is
// missing skips itself, and nothing here throws to the framework.
#include "app/shell/MainComponent.h"

#include "platform/WindowEventBacklog.h"
#include "runtime/HostProfiler.h"

namespace tarvelo
{

void MainComponent::heartbeat()
{
    // 1, 5, 22 (the host measured), 24 (instance heartbeat), 26: the runtime's
    // share of the tick: the stall watchdog's alive mark, the queued loudness
    // faults still current, and its periodic steps.
    runtime.diagnostics.setSetOpen (setSession.switching.isSetFileOpen());
    const auto periodic = runtime.tick ([this] (std::int32_t cartId, std::uintptr_t owner, const juce::String& subject)
    {
        return loudnessFaults.isLoudnessFaultCurrent (cartId, owner, subject);
    });

    // 2. The F12 latch lasts while F12 is held.
    diagnosticsShortcut.releaseF12LatchIfUp();

    // 3. Keyboard focus, once, on the first tick the window shows.
    if (! focusGrabbed && isShowing())
    {
        focusGrabbed = true;
        grabKeyboardFocus();
    }
    // A menu, dialog or tool window that closed: what it covered is painted
    // again, and the keyboard focus it had comes back here.
    closedWindows.check();
    // The tooltip window, there while the pointer moves over a window on
    // screen.
    tooltips.check (juce::Time::getMillisecondCounterHiRes(), ! repaintClock.drivesRepaints() || repaintClock.isRunning());

    // 4. Preload and hot-start results asked for a readiness refresh: the
    //    "Preparing Cue Pads..." status and a few changed badges.
    if (preloadFlows.takeBadgeRefreshPending())
        preloadFlows.updatePreparingCuePadsStatus();

    // 6. Finished Set loader reads: opens go to the Set switch, shadow reads
    //    are checked against the model.
    setSession.switching.drainSetShadowValidation();

    // 7. Planner hosts: one parked host without grants reaped, the
    //    high-water mark, a rebuild for a stale host rate or after a fence
    //    time-out once the audio callback runs again.
    plannerFlows.runHostHousekeeping();

    // 8-9. The deck: the headphone bus's availability, then its tick.
    deckFlows.tickDeckView();

    // 10-11. What plays, joined with what was launched; voices gone leave.
    cueLedger.updateCueLedger (true);
    cueLedger.pruneStaleLedgerVoices();
    cueLedger.pruneStaleVoiceAudio();

    // 12. Pads whose planner unbind waited for their voices.
    if (plannerFlows.hasPendingCartChanges())
        plannerFlows.drainPendingPlannerCartChanges();

    // 13. Playing flags, countdowns and progress of the pads, then the MIDI
    //     feedback.
    padStatus.updateTimeLabels();
    midi.updateMidiFeedback (cueLedger.getCueLedger(), setSession.switching.getOpenSetFile().getFullPathName());

    // 14. The route diagnostics follow every tick while they are on.
    if (diagnosticsShortcut.areHeadReadyRouteDiagnosticsOn())
        padStatus.refreshPadReadinessBadges();

    // 15. The planner grants report (at most every 2000 ms).
    plannerFlows.logPlannerGrantsReport();

    // 16. The Sets whose pads still sound, marked in the Set list.
    sidebarFlows.refreshSetsListMarkers (cueLedger.getCueLedger());

    // 17. Bank tabs with something playing.
    padStatus.refreshPlayingBankTabs();

    // 18. Retired sample buffers go to the reaper, which frees them once no
    //     voice can still touch them.
    sampleCache.reapRetiredBuffers (audioEngine.getCallbackCount());

    // 19. Voices started from a hot-start head, for their hand-over.
    preloadFlows.registerHotStartHeadTriggers();

    // 20. The audio thread's trigger notices are drained and dropped here, so
    //     the queue never fills.
    TriggerOutcome notice;
    while (audioEngine.popAudioThreadNotice (notice)) {}
    // 21. The audio watchdog, every 30 ticks.
    if (periodic.hostMeasured)
        audioOutput.getDevices().maintainRecovery();

    // 22. The memory governor, once the host has been measured again.
    if (periodic.hostMeasured)
        memoryGovernor.run();

    // 23. About once a second: is the open Set's file still there? The third
    //     miss in a row re-homes the Set into a new file. And are its pads'
    //     files? A pad whose file is gone is marked.
    if (periodic.hostMeasured)
    {
        setSession.opening.runSetFileLossCheck();
        padStatus.checkPadFiles();
    }

    // 24. The report of abandoned drafts, once, after the first instance
    //     heartbeat.
    if (periodic.firstHeartbeat)
        setSession.saving.sweepOrphanDrafts();

    // 25. The linked-command inbox, every 3 ticks.
    if (periodic.inboxDue)
        instanceFlows.drainLinkedInbox();
    // 29. The cue pad editor's preview follows the preview player.
    cuePadEditor.tickPreview();
    // 27-28. The status bar's snapshot and the toolbar's meter.
    windowChrome.updateStatusBarSnapshot();
    windowChrome.updateToolbarMeters();
    // 30. An edited pad's planner cue is awaited until it is warm.
    plannerFlows.pollEditRearms();

    // 31. The voice the now-playing display follows: the one furthest in.
    //     Its title and times on the toolbar.
    cueLedger.updateNowPlayingVoice();
    windowChrome.updateNowPlayingDisplay();

    // Window events that an X query of this tick, or of one of JUCE's own
    // timers, read off the connection while waiting for its answer: handled
    // now, not when the server next sends something (a click could wait
    // there for as long as the program stays idle).
    platform::handleWindowEventsAlreadyRead();
    // The windows are painted from the repaint clock's frames while one is
    // on screen: a window made since the last tick is followed from now on.
    repaintClock.followWindows();
}

} // namespace tarvelo
