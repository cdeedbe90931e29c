/*
 * Connects the title bar and toolbar to the Set, cue and settings actions, and feeds the status
 * bar, level meter and now-playing display with current values. The wiring methods install
 * handlers that capture this object, the title bar's first because the toolbar reuses them. The
 * update methods read the engine, the model and the cue ledger anew at each call; what they carry
 * over is the smoothed level, the clip hold and the two meter peaks. The maximised state is kept
 * here and in the title bar, and one method brings both into line with the window.
 */
#include "app/shell/WindowChromeFlows.h"

#include "app/pads/BankActionFlows.h"
#include "app/pads/CueLaunchFlows.h"
#include "app/pads/CueLedgerFlows.h"
#include "app/pads/CuePlayback.h"
#include "app/pads/LivePadStatus.h"
#include "app/sets/SetSession.h"
#include "app/support/InstanceStatus.h"
#include "audio/cache/SampleCache.h"
#include "audio/engine/AudioEngine.h"
#include "model/SetModel.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetHistoryViewComponent.h"
#include "ui/cartwall/PlayTime.h"
#include "ui/chrome/StatusBarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/chrome/ToolbarComponent.h"
#include "ui/theme/ThemeApplication.h"
#include "ui/widgets/ConfirmDialog.h"

namespace tarvelo
{

WindowChromeFlows::WindowChromeFlows (WindowChromeServices servicesToUse, WindowChromeCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

// Gathers all the fields first and asks for a repaint once at the end, so the bar never compares a
// half-filled record.
void WindowChromeFlows::updateStatusBarSnapshot()
{
    auto& bar = services.statusBar;
    auto& audioEngine = services.audioEngine;
    // Both figures must be above zero; a sample rate without a block size still counts as audio
    // off.
    bar.audioOn = audioEngine.getSampleRate() > 0.0 && audioEngine.getBlockSize() > 0;
    bar.cuePadCount = (int) services.setModel.carts.size();
    bar.padSlotCount = countPadSlots (services.setModel);
    bar.outputLatencyMs = audioEngine.getOutputLatencyMs();
    bar.deviceName = audioEngine.getCurrentDeviceName();
    const auto statusText = callbacks.currentStatusText();
    bar.statusText = statusText.isNotEmpty() ? statusText : juce::String ("Idle");
    const auto now = juce::Time::getMillisecondCounter();
    // Must come before the two reads below, so that they include this tick. The smoothing advances
    // per call and not per millisecond, so an extra call from elsewhere would make the level
    // settle faster.
    statusLevel.update (audioEngine.getOutputMeanSquare(), audioEngine.takeOutputClipped(), now);
    bar.clipIndicated = statusLevel.isClipIndicated (now);
    bar.outputLevelDb = statusLevel.getLevelDb();
    // Preset 1 stands in when no callback supplies the preset.
    bar.processingPresetFigure = processingPresetFigure (callbacks.processingPreset ? callbacks.processingPreset() : 1);
    const auto& resources = services.runtime.resourceSampler.lastResult();
    bar.cpuPercent = resources.processorLoadPercent;
    bar.ramMegabytes = resources.privateWorkingSetMiB;
    bar.diskMegabytesPerSecond = resources.ioRateMiBPerSecond;
    bar.instanceText = services.instanceStatusTexts.instanceText;
    bar.repaintIfChanged();
}

// The handlers capture this object, so it must be alive whenever the title bar can call them. The
// package and clean-up handlers are assigned only when their callback is set; otherwise the title
// bar's own member stays as it was.
void WindowChromeFlows::wireTitleBar()
{
    auto& titleBar = services.titleBar;
    titleBar.onSettingsClicked = [this] { callbacks.showSettingsMenu(); };
    titleBar.onMinimiseClicked = [this]
    {
        if (auto* peer = services.window.getPeer())
            peer->setMinimised (true);
    };
    titleBar.onMaximiseClicked = [this] { toggleMaximised(); };
    titleBar.onCloseClicked = [this] { services.setSession.saving.requestQuit(); };

    // The application menu (its bar stays hidden; the toolbar's File menu is
    // the operator's). Repair Missing Media is wired with its window.
    titleBar.onNewSet = [this] { services.setSession.opening.newSet(); };
    titleBar.onOpenSet = [this] { services.setSession.opening.openSet(); };
    titleBar.onSave = [this]
    {
        services.setSession.saving.cancelAutoSave();
        services.setSession.saving.saveSet();
    };
    titleBar.onSaveAs = [this] { services.setSession.saving.saveSetAsThen ({}); };
    titleBar.onViewSetHistory = [this] { showSetHistoryView(); };
    titleBar.onRecentlyDeletedSets = [this] { services.setSession.files.showRecentlyDeletedSetsView(); };
    if (callbacks.showStorageCleanupView)
        titleBar.onStorageCleanup = callbacks.showStorageCleanupView;
    if (callbacks.exportSetPackage)
        titleBar.onExportSetPackage = callbacks.exportSetPackage;
    if (callbacks.importSetPackage)
        titleBar.onImportPackage = callbacks.importSetPackage;
    if (callbacks.exportBankPackage)
        titleBar.onExportBankPackage = callbacks.exportBankPackage;
    if (callbacks.exportBankCollection)
        titleBar.onExportBankCollection = callbacks.exportBankCollection;
}

// Takes the title bar's handlers as they stand now, so wireTitleBar() has to run first: called
// earlier, it would leave New, Open, Save and the other shared items without an action, and a
// handler given to the title bar later does not reach the toolbar.
void WindowChromeFlows::wireToolbar()
{
    auto& toolbar = services.toolbar;
    const auto& titleBar = services.titleBar;
    // Stop: every cue pad and the preview.
    toolbar.onStopAll = [this]
    {
        services.cueLaunch.stopAllCueVoices();
        services.cueLaunch.stopPreview();
    };
    toolbar.onPanic = [this] { services.cueLaunch.panicStop(); };
    toolbar.onNowPlayingClicked = [this] { services.cueLaunch.stopNowPlayingVoice(); };
    toolbar.onMasterVolumeChanged = [this] (float value) { callbacks.setMasterVolume (value); };
    toolbar.onPhoneVolumeChanged = [this] (float value) { callbacks.setPhoneVolume (value); };
    toolbar.onCartwallLayoutChanged = [this] (int panels) { services.bankActions.changeCartwallLayout (panels); };

    // The File menu shows only the items wired (Repair Missing Media with
    // its window).
    toolbar.onNewSet = titleBar.onNewSet;
    toolbar.onNewSetAsDraft = [this] { services.setSession.saving.newSetAsDraft(); };
    toolbar.onOpenSet = titleBar.onOpenSet;
    toolbar.onSave = titleBar.onSave;
    toolbar.onSaveAs = titleBar.onSaveAs;
    toolbar.onViewSetHistory = titleBar.onViewSetHistory;
    toolbar.onRecentlyDeletedSets = titleBar.onRecentlyDeletedSets;
    toolbar.onStorageCleanup = titleBar.onStorageCleanup;
    toolbar.onExportSet = titleBar.onExportSetPackage;
    toolbar.onImportSet = titleBar.onImportPackage;
    toolbar.onExportBank = titleBar.onExportBankPackage;
    // Importing a Bank and importing a Set share one handler.
    toolbar.onImportBank = titleBar.onImportPackage;
    toolbar.onExportBankCollection = titleBar.onExportBankCollection;
    toolbar.onImportStingerBank = callbacks.importStingerBank;
    toolbar.onSettings = [this] { callbacks.showSettingsMenu(); };
    toolbar.onExit = [this] { services.setSession.saving.requestQuit(); };
}

// Shows the current peaks and a slowly falling hold for each channel. The fall is 1.5 % per call:
// after a peak of 1.0, silence gives 0.985, then about 0.970, and about half after 46 calls, so
// the call rate sets its speed.
void WindowChromeFlows::updateToolbarMeters()
{
    auto& meter = services.toolbar.getMeter();
    auto& audioEngine = services.audioEngine;
    // The limit of 1.5 leaves room to show levels above 1.0 while bounding what the hold can
    // reach.
    meter.levelLeft = juce::jlimit (0.0f, 1.5f, audioEngine.takeOutputPeak (0));
    meter.levelRight = juce::jlimit (0.0f, 1.5f, audioEngine.takeOutputPeak (1));
    meterPeakLeft = juce::jmax (meterPeakLeft * 0.985f, meter.levelLeft);
    meterPeakRight = juce::jmax (meterPeakRight * 0.985f, meter.levelRight);
    meter.holdLeft = meterPeakLeft;
    meter.holdRight = meterPeakRight;
    meter.repaintIfChanged();
}

// Finds the voice to show, then its position, then its times: from the launch record if there is
// one, else from the pad in the model. Each route passes elapsed, remaining and total seconds, and
// the display is cleared when neither applies.
void WindowChromeFlows::updateNowPlayingDisplay()
{
    auto& toolbar = services.toolbar;
    const auto& cueLedger = services.cueLedger;
    const auto clear = [&toolbar]
    {
        // Skips the toolbar when nothing is shown, so idle calls cost no clearing.
        if (toolbar.getNowPlaying().active)
            toolbar.clearNowPlaying();
    };
    const auto voice = cueLedger.getNowPlayingVoice();
    if (voice.first < 0)
        return clear();

    // These values stand if no snapshot matches: a launch record is then shown from position 0,
    // and without a record the id -1 goes to the pad lookup.
    std::int64_t position = 0;
    int cartId = -1;
    bool regionRelative = false; // a planner stream counts from its region's start
    // Index and generation must both match; the index alone would also accept a snapshot of
    // another generation under the same number.
    for (const auto& snapshot : cueLedger.getVoiceSnapshots())
        if (snapshot.voiceIndex == voice.first && snapshot.voiceGeneration == voice.second)
        {
            position = juce::jmax<std::int64_t> (0, snapshot.position);
            cartId = snapshot.cartId;
            regionRelative = snapshot.holdsGrant;
        }

    // The voice's own launch record first: it knows the region the voice plays.
    const auto& ledger = cueLedger.getCueLedger();
    if (const auto found = ledger.find (voice); found != ledger.end())
    {
        const auto& entry = found->second;
        // The fallback keeps the division below from meeting a zero rate. Position 96000 at 48000
        // gives 2.0 seconds before the region's start is taken into account.
        const double rate = entry.sampleRate > 0.0 ? entry.sampleRate : 48000.0;
        const double elapsed = elapsedInPlayRegion ((double) position / rate, entry.startMs, entry.streamed);
        // An entry marked as looped but not streamed is timed as a single pass.
        const bool looped = entry.looped && entry.streamed;
        toolbar.setNowPlayingInfo (entry.displayName, loopedElapsedSeconds (elapsed, entry.durationSeconds, looped),
                                   remainingSeconds (elapsed, entry.durationSeconds, looped), entry.durationSeconds);
        return;
    }
    // A voice without a launch record (started before this Set's ledger
    // knew it): the pad's play range, its decoded buffer's rate (else the
    // device's), and looped as the pad plays it.
    if (const auto* cart = services.setModel.findCartById (cartId))
    {
        const auto range = services.padStatus.effectivePlayRange (*cart, nullptr);
        const double duration = services.padStatus.cartDurationSeconds (cart);
        // A range that works out negative counts as an empty region of 0 seconds.
        const double region = juce::jmax (0.0, playRegionSeconds (duration, range.startMs, range.endMs));
        double rate = services.audioEngine.getSampleRate();
        if (const auto* full = services.sampleCache.findFull (cart->id); full != nullptr && full->sampleRate > 0.0)
            rate = full->sampleRate;
        // Written as a negated comparison so that a NaN rate is replaced too, not just zero or a
        // negative one.
        if (! (rate > 0.0))
            rate = 48000.0;
        const bool looped = playsLooped (*cart, services.setModel) && regionRelative;
        const double elapsed = elapsedInPlayRegion ((double) position / rate, range.startMs, regionRelative);
        toolbar.setNowPlayingInfo (cueDisplayName (*cart), loopedElapsedSeconds (elapsed, region, looped),
                                   remainingSeconds (elapsed, region, looped), region);
        return;
    }
    clear();
}

void WindowChromeFlows::refreshChromeThemeColours()
{
    services.titleBar.refreshThemeColours();
    services.toolbar.refreshThemeColours();
    repaintComponentTree (services.window);
}

// False also when the top-level component is not a resizable window.
bool WindowChromeFlows::isMaximised() const
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (services.window.getTopLevelComponent()))
        return window->isFullScreen();
    return false;
}

// Compares the window with both stored copies, so a title bar that has fallen out of step is
// corrected even when the flag here is already right. With all three equal it returns without a
// repaint.
void WindowChromeFlows::syncMaximisedState()
{
    const bool maximised = isMaximised();
    if (maximised == windowMaximised && services.titleBar.isMaximised == maximised)
        return;
    windowMaximised = maximised;
    services.titleBar.setMaximised (maximised);
    services.window.repaint();
}

void WindowChromeFlows::toggleMaximised()
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (services.window.getTopLevelComponent()))
    {
        window->setFullScreen (! window->isFullScreen());
        // Reads the state back from the window instead of assuming that the request took effect.
        syncMaximisedState();
    }
}

// Opens the history of the Set file that is open now. The view gets its name, id and path before
// it is handed to the dialog, since the pointer is empty after the move.
void WindowChromeFlows::showSetHistoryView()
{
    const auto& setSession = services.setSession;
    const auto& setModel = services.setModel;
    if (! setSession.switching.isSetFileOpen())
    {
        callbacks.showStatusMessage ("Open a Set first to view its history.");
        return;
    }
    const auto file = setSession.switching.getOpenSetFile();
    auto view = std::make_unique<SetHistoryViewComponent> (services.setHistory);
    // A Set without a display name goes by its file name without the extension.
    view->setName = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    view->stableSetId = setModel.stableSetId;
    view->sourceFile = file.getFullPathName();
    // The dialog may still be open when this object has gone; the weak reference then turns a late
    // status message into nothing.
    view->onStatus = [safe = juce::WeakReference<WindowChromeFlows> (this)] (const juce::String& text)
    {
        if (auto* self = safe.get())
            self->callbacks.showStatusMessage (text);
    };
    // The shortcuts are attached only if the launch gave back a window.
    if (auto* window = launchThemedDialog (&services.window, "Set History", std::move (view)))
        callbacks.attachDetachedWindowShortcuts (*window);
}

} // namespace tarvelo
