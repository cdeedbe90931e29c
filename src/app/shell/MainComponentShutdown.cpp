// MainComponent teardown. The destructor first stops new work, lets running
// work finish or cancels it, records what must outlive the process, stops the
// devices and leaves the group of running instances; the members are
// destroyed afterwards, in reverse order of declaration. Each numbered step
// runs on its own: a step that throws is logged and the next one still runs,
// so one failure never skips the cue usage, the device state or the locks.
// The destructor never saves the Set and shows nothing.
#include "app/shell/MainComponent.h"

#include "app/support/GuardedStep.h"
#include "audio/decode/LongAudioStream.h"
#include "model/SameFile.h"

namespace tarvelo
{

MainComponent::~MainComponent()
{
    // 1. Code that runs during the teardown sees this; the media library
    //    calls nothing of ours from now on.
    shuttingDown = true;
    setStreamedFileFaultHandler ({});
    // The settings window goes first: its pages' callbacks would still find
    // this component while its members are being destroyed.
    runGuardedStep ("shutdown", "settings window", [this] { settingsWindow.closeNow(); });
    // A Reset Library still running finishes its file work before anything
    // it touches goes.
    runGuardedStep ("shutdown", "reset library", [this] { settingsWindow.finishBackgroundWork(); });
    runGuardedStep ("shutdown", "media library callback", [this] { mediaLibraryFlows.detachFromController(); });

    // 2. A running drag ends before anything it points at goes.
    runGuardedStep ("shutdown", "drag", [this] { dragController.endDrag (TarveloDragController::shuttingDown); });

    // The auxiliary device list poller lists only on request; it is stopped
    // and joined when the settings window flows are destroyed, after this body.

    // 4-5. The loudness-fault journal unregistered; "app.shutdown".
    runGuardedStep ("shutdown", "diagnostics", [this] { runtime.beginShutdown(); });
    runGuardedStep ("shutdown", "preview", [this] { previewFlows.stop(); });

    // 6. The cue pad editor closes (its learn and preview end with it); the
    //    settings window closed at the start.
    runGuardedStep ("shutdown", "cue pad editor", [this] { cuePadEditor.closeForSetSwitch(); });

    // 7. Both workers cancelled and joined; a job that finished meanwhile
    //    releases its staged files through its abandonment.
    // 8. The running import's gate delivered: what it staged and did not
    //    place is removed.
    runGuardedStep ("shutdown", "package workers", [this]
    {
        packageWorker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
    });

    // 9. A quit right after a switch, before its deferred profile step ran,
    //    still records the Set.
    runGuardedStep ("shutdown", "profile", [this]
    {
        setSession.switching.recordDeferredProfileStep();
    });

    // 10. The deck view lets go of the controller, stores and analysis,
    //     before the analysis service stops.
    runGuardedStep ("shutdown", "deck views", [this] { deckFlows.detachDeckView(); });
    // 10. The analysis service publishes what finished and stops its
    //     scheduler (a running analysis sees the stop and ends).
    runGuardedStep ("shutdown", "analysis service", [this] { analysisService.shutdown(); });
    // The waveform backfill stops with it: what it would decode now is never
    // stored, and the rest of the shutdown need not share the processor.
    runGuardedStep ("shutdown", "waveform backfill", [this] { waveformProvider.stopBackfill(); });

    // 11. No timer of the main component fires after this.
    runGuardedStep ("shutdown", "timers", [this]
    {
        preloadWorker.onFullResult = nullptr;
        preloadWorker.onHeadResult = nullptr;
        durationProbe.onResult = nullptr;
        preloadFlows.resetForSetSwitch(); // the retry nudge's timer stops
        auxRouting.stopMonitoring();
        heartbeatTicker.stop();
    });

    // 12. The single-thread pools, interrupting running jobs.
    runGuardedStep ("shutdown", "pools", [this] { pools.drain(); });

    // 13. A running Set read stops; its result is dropped.
    runGuardedStep ("shutdown", "set loader", [this] { setSession.switching.shutdownSetLoader(); });

    // 14. The open Set's cue usage into its file.
    runGuardedStep ("shutdown", "cue usage", [this] { cueUsage.flushCueUsage(); });

    // 15. The endpoint watcher.
    runGuardedStep ("shutdown", "endpoint watcher", [this] { audioOutput.getDevices().shutdown(); });

    // 16.
    runGuardedStep ("shutdown", "listeners", [this]
    {
        audioEngine.deviceManager.removeChangeListener (this);
        setModel.removeChangeListener (this);
    });

    // 17.
    runGuardedStep ("shutdown", "device state", [this] { audioOutput.saveAudioDeviceState(); });

    // 18. No MIDI input is listened to after this; a volume a fader moved
    //     is stored now; the MIDI feedback worker is retired (at most 2 s).
    runGuardedStep ("shutdown", "midi", [this] { midi.shutdown(); });

    // 19. No audio callback runs after this; then every voice lets go of its
    //     buffer or stream.
    runGuardedStep ("shutdown", "audio device", [this] { audioEngine.shutdownAudio(); });
    runGuardedStep ("shutdown", "voice sources", [this] { audioEngine.releaseAllVoiceSources(); });

    // 20. With no callback and no grant left: the planner stops, then its
    //     host manager goes (its spare, parked and current hosts with it).
    runGuardedStep ("shutdown", "planner", [this] { plannerFlows.shutdown(); });
    // 21.
    runGuardedStep ("shutdown", "instance status", [this] { instanceStatusView.stop(); });

    // 22. Other instances stop seeing this one: "instance.closed", the
    //     session file deleted, every Set lock released.
    runGuardedStep ("shutdown", "instance", [this] { runtime.unregisterInstance(); });

    // The steps above may have handed the pools more work (the open Set's
    // store to close): it runs to its end before the pools go.
    runGuardedStep ("shutdown", "pools again", [this] { pools.drain(); });

    // 23. Nothing may keep drawing with the look-and-feel about to go.
    runGuardedStep ("shutdown", "look-and-feel", [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); });
}

} // namespace tarvelo
