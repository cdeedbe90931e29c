// MainComponent: the window chrome it owns (title bar, toolbar, sidebars and
// status bar): what the heartbeat writes into them, the window's maximised
// state, and the tool windows the chrome opens.
#include "app/MainComponent.h"

#include "runtime/LockOwnerName.h"
#include "sets/SetFileNames.h"
#include "sets/SetHistoryViewComponent.h"
#include "ui/cartwall/PlayTime.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

// Copies the current readings into the status bar's fields. Nothing here recalculates when a value
// changes, so the bar shows whatever held at the last call.
void MainComponent::updateStatusBarSnapshot()
{
    auto& bar = statusBar;
    // Audio counts as on only when both the sample rate and the block size are positive; one of
    // them alone is not enough.
    bar.audioOn = audioEngine.getSampleRate() > 0.0 && audioEngine.getBlockSize() > 0;
    bar.outputLatencyMs = audioEngine.getOutputLatencyMs();
    // An empty status text shows as "Idle", so the line is never blank.
    bar.statusText = currentStatusText.isNotEmpty() ? currentStatusText : juce::String ("Idle");
    const auto& resources = runtime.resourceSampler.lastResult();
    bar.cpuPercent = resources.processorLoadPercent;
    bar.ramMegabytes = resources.privateWorkingSetMiB;
    bar.diskMegabytesPerSecond = resources.ioRateMiBPerSecond;
    bar.instanceText = instanceStatusTexts.instanceText;
    // The lines above are plain field writes, so the bar needs this explicit repaint to show them.
    bar.repaint();
}

// Has to run before wireToolbar, which copies several of the handlers set here into the toolbar's
// File menu.
void MainComponent::wireTitleBar()
{
    titleBar.onSettingsClicked = [this] { showAudioSettings(); }; // [+ showSettingsMenu]
    titleBar.onMinimiseClicked = [this]
    {
        // getPeer returns null while the component is not inside a window on the desktop, so
        // minimising then does nothing.
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    };
    titleBar.onMaximiseClicked = [this] { toggleMaximised(); };
    titleBar.onCloseClicked = [this] { requestQuit(); };

    // The application menu (its bar stays hidden; the toolbar's File menu is
    // the operator's). [+ the package items, Storage Cleanup and Repair
    // Missing Media with their windows]
    titleBar.onNewSet = [this] { setSession.newSet(); };
    titleBar.onOpenSet = [this] { setSession.openSet(); };
    titleBar.onSave = [this]
    {
        // The pending auto-save is dropped first, so that its timer cannot fire a second write for
        // the edits this save already covers.
        setSession.cancelAutoSave();
        setSession.saveSet();
    };
    titleBar.onSaveAs = [this] { setSession.saveSetAsThen ({}); };
    titleBar.onViewSetHistory = [this] { showSetHistoryView(); };
    titleBar.onRecentlyDeletedSets = [this] { setSession.showRecentlyDeletedSetsView(); };
}

// Connects the toolbar to playback, volumes, wall layout and the File menu. The handlers taken
// from the title bar are copied as they stand at this moment: one that is still empty stays empty
// here, and reassigning it on the title bar later does not reach the toolbar.
void MainComponent::wireToolbar()
{
    toolbar.onStopAll = [this] { cueLaunch.stopAllCueVoices(); };
    toolbar.onPanic = [this] { cueLaunch.panicStop(); };
    toolbar.onNowPlayingClicked = [this] { cueLaunch.stopNowPlayingVoice(); };
    toolbar.onMasterVolumeChanged = [this] (float value) { setMasterVolume (value, true); };
    toolbar.onPhoneVolumeChanged = [this] (float value) { setPhoneVolume (value, true); };
    toolbar.onCartwallLayoutChanged = [this] (int panels) { bankActions.changeCartwallLayout (panels); };

    // The File menu shows only the items wired here. [+ the package items,
    // Storage Cleanup and Repair Missing Media with their windows; the
    // settings window]
    toolbar.onNewSet = titleBar.onNewSet;
    toolbar.onOpenSet = titleBar.onOpenSet;
    toolbar.onSave = titleBar.onSave;
    toolbar.onSaveAs = titleBar.onSaveAs;
    toolbar.onViewSetHistory = titleBar.onViewSetHistory;
    toolbar.onRecentlyDeletedSets = titleBar.onRecentlyDeletedSets;
    toolbar.onSettings = [this] { showAudioSettings(); };
    toolbar.onExit = [this] { requestQuit(); };
}

// Feeds the level meter with the current output peaks and a slowly falling hold mark. The hold
// lives in meterPeakLeft and meterPeakRight between calls, so how fast it falls depends on how
// often this runs.
void MainComponent::updateToolbarMeters()
{
    auto& meter = toolbar.getMeter();
    // Levels are limited to 0 to 1.5, which leaves room to show an output above full scale (1.0)
    // without letting a wild peak run off the meter.
    meter.levelLeft = juce::jlimit (0.0f, 1.5f, audioEngine.takeOutputPeak (0));
    meter.levelRight = juce::jlimit (0.0f, 1.5f, audioEngine.takeOutputPeak (1));
    // The hold jumps up to a louder level at once and otherwise loses 1.5 % per call. With a hold
    // of 1.0 and a level of 0.2 it goes to 0.985, then about 0.970, and is near half after some 46
    // calls.
    meterPeakLeft = juce::jmax (meterPeakLeft * 0.985f, meter.levelLeft);
    meterPeakRight = juce::jmax (meterPeakRight * 0.985f, meter.levelRight);
    meter.holdLeft = meterPeakLeft;
    meter.holdRight = meterPeakRight;
    meter.repaint();
}

// Shows name, elapsed, remaining and total time of the voice the ledger names as now playing. The
// times come from the voice's ledger entry if there is one, otherwise from its cart in the Set
// model; with neither, the display is cleared.
void MainComponent::updateNowPlayingDisplay()
{
    // Clears only a display that is active, so repeated calls with nothing playing cause no
    // further work.
    const auto clear = [this]
    {
        if (toolbar.getNowPlaying().active)
            toolbar.clearNowPlaying();
    };
    const auto voice = cueLedger.getNowPlayingVoice();
    // A negative voice index means that there is no voice to show.
    if (voice.first < 0)
        return clear();

    // These values stand if no snapshot matches the voice: a ledger entry is then shown from
    // position 0, and the cart lookup below gets -1.
    std::int64_t position = 0;
    int cartId = -1;
    // Index and generation must both match, because a voice index is reused and the index alone
    // could pick up the position of a later cue.
    for (const auto& snapshot : cueLedger.getVoiceSnapshots())
        if (snapshot.voiceIndex == voice.first && snapshot.voiceGeneration == voice.second)
        {
            position = juce::jmax<std::int64_t> (0, snapshot.position);
            cartId = snapshot.cartId;
        }

    // The voice's own launch record first: it knows the region the voice plays.
    const auto& ledger = cueLedger.getCueLedger();
    // The entry was filled when the voice was first seen, so trims or a name edited since then do
    // not alter what is shown for it.
    if (const auto found = ledger.find (voice); found != ledger.end())
    {
        const auto& entry = found->second;
        // The position counts samples, so it is divided by the entry's own rate: 96000 samples at
        // 48000 Hz are 2 seconds. The fallback rate keeps the division away from zero.
        const double rate = entry.sampleRate > 0.0 ? entry.sampleRate : 48000.0;
        const double elapsed = elapsedInPlayRegion ((double) position / rate, entry.startMs, entry.streamed);
        // A looped entry is treated as looping here only if its voice is also streamed; otherwise
        // the times are worked out as for a single pass.
        const bool looped = entry.looped && entry.streamed;
        toolbar.setNowPlayingInfo (entry.displayName, loopedElapsedSeconds (elapsed, entry.durationSeconds, looped),
                                   remainingSeconds (elapsed, entry.durationSeconds, looped), entry.durationSeconds);
        return;
    }
    // Without a ledger entry the region comes from the cart's present trims, so here an edit
    // during playback does change the times shown.
    if (const auto* cart = setModel.findCartById (cartId))
    {
        // Clamped at zero, so trims that leave no region cannot give a negative duration.
        const double region = juce::jmax (0.0, playRegionSeconds (padStatus.cartDurationSeconds (cart), cart->trimStartMs,
                                                                   cart->trimEndMs));
        // This path divides by the output device's rate, as there is no launch record to supply
        // one.
        const double rate = audioEngine.getSampleRate() > 0.0 ? audioEngine.getSampleRate() : 48000.0;
        const double elapsed = elapsedInPlayRegion ((double) position / rate, cart->trimStartMs, false);
        toolbar.setNowPlayingInfo (cueDisplayName (*cart), loopedElapsedSeconds (elapsed, region, false),
                                   remainingSeconds (elapsed, region, false), region);
        return;
    }
    // Neither a ledger entry nor a cart was found, so a previous cue's name must not stay on the
    // display.
    clear();
}

// Builds the sidebar flows from the shared services and a set of callbacks, so that the flows
// reach the Set session and the window without knowing this class. The callbacks hold a plain this
// and must not be called after the component is gone.
SidebarFlows MainComponent::makeSidebarFlows()
{
    // The arguments are matched by position, so their order must follow SidebarServices; the three
    // sidebar flags at the end would be easy to swap unnoticed.
    SidebarServices services { setsRegistry, settingsStore,        setsList,        sidebar,        rightSidebar,
                               sidebarSetRows, leftSidebarCollapsed, rightSidebarCollapsed, sidebarsSwapped };
    // Built while this component's members are: a weak reference to it can
    // only be taken once it is running, inside the callbacks.
    SidebarCallbacks host;
    // With no Set file open this yields an empty juce::File, which callers have to expect.
    host.openSetFile = [this] { return setSession.isSetFileOpen() ? setSession.getOpenSetFile() : juce::File(); };
    host.isSetSwitchInProgress = [this] { return setSession.isSetSwitchInProgress(); };
    host.confirmDiscardCurrent = [this] (std::function<void()> then) { setSession.confirmDiscardCurrent (std::move (then)); };
    host.openWithDuplicateCheck = [this] (const juce::File& file) { setSession.openWithDuplicateCheck (file); };
    host.newSet = [this]
    {
        // The continuation may run after the operator has answered a question, by when the
        // component could be gone; hence the weak reference taken here and checked inside.
        setSession.confirmDiscardCurrent ([safe = juce::WeakReference<MainComponent> (this)]
        {
            if (auto* self = safe.get())
                self->setSession.createNewSetInDefaultFolder (false);
        });
    };
    host.saveSetAs = [this] { setSession.saveSetAsThen ({}); };
    host.renameSetFromSidebar = [this] (const juce::File& file, const juce::String& name)
    {
        setSession.renameSetFromSidebar (file, name);
    };
    // [+ importSetPackage and exportSetPackage with the package workflows,
    //    openSetSettingsDialog with the Set Settings dialog]
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.relayout = [this] { resized(); };
    return SidebarFlows (services, std::move (host));
}

// Builds the Set settings flows in the same way as the sidebar flows: they own the dialogs' logic,
// and each callback hands an action back to the session, the banks, the pads or the cart wall.
SetSettingsFlows MainComponent::makeSetSettingsFlows()
{
    SetSettingsCallbacks host;
    host.openSetFile = [this] { return setSession.isSetFileOpen() ? setSession.getOpenSetFile() : juce::File(); };
    host.blockIfNotWritable = [this] (const juce::String& action) { return setSession.blockIfNotWritable (action); };
    host.activeBankIndex = [this] { return activeBankIndex; };
    host.markDirty = [this] { setSession.markDirty(); };
    host.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    host.saveOpenSet = [this] { setSession.saveSet(); };
    host.saveSetAs = [this] { setSession.saveSetAsThen ({}); };
    // Stops the debounce first and then saves at once, so the same edits are not saved again when
    // the timer would have run out.
    host.autoSaveNow = [this]
    {
        setSession.cancelAutoSave();
        setSession.autoSaveCurrentSet();
    };
    host.deleteBank = [this] (int bankIndex) { bankActions.deleteBank (bankIndex); };
    // Does not stop at the first match: several panels may show the same Bank, and each of them
    // has to take the new grid. If no panel shows it, nothing changes on the wall.
    host.showBankGrid = [this] (int bankIndex, int rows, int cols)
    {
        for (int p = 0; p < cartwall.getPanelCount(); ++p)
            if (auto& panel = cartwall.getPanel (p); panel.getBankIndex() == bankIndex)
                panel.setGridSize (rows, cols);
    };
    host.confirmDeleteSetFile = [this] (const juce::File& file) { setSession.confirmDeleteSetFile (file); };
    host.renameSetFile = [this] (const juce::File& file, const juce::String& name) { setSession.renameSetFromSidebar (file, name); };
    // [+ the planner's re-binds with the preload planner; the packages with
    //    their workflows; Set rename and triggers from the dialogs' pages]
    host.liveOtherOwnerOf = [this] (const juce::File& file) -> juce::String
    {
        const auto lock = runtime.locks.readLock (file.getFullPathName());
        // An empty answer means that nobody else is holding the file: it has no lock, the lock is
        // this instance's own, or the lock is stale. Only a live lock of another instance gives a
        // name.
        if (lock.instanceId.isEmpty() || lock.instanceId == runtime.identity.instanceId || runtime.locks.isLockStale (lock))
            return {};
        return lockOwnerDisplayName (lock);
    };
    host.setDisplayNameForFile = [this] (const juce::File& file) { return setSession.setDisplayNameForFile (file); };
    host.isDraftSetFile = [] (const juce::File& file) { return isDraftSetFile (file); };
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.refreshSetsList = [this] { setsList.refresh(); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { attachDetachedWindowShortcuts (window); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    return SetSettingsFlows ({ setModel, setsRegistry }, std::move (host));
}

void MainComponent::refreshChromeThemeColours()
{
    titleBar.refreshThemeColours();
    toolbar.refreshThemeColours();
    repaintComponentTree (*this);
}

// Asks the window itself rather than the stored flag. Without a resizable top-level window, as
// before the component is placed in one, the answer is false.
bool MainComponent::isMaximised() const
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        return window->isFullScreen();
    return false;
}

// Brings the stored flag and the title bar in line with the real window state, which can also
// change without toggleMaximised. Both copies are compared, so a title bar that differs from
// windowMaximised is still corrected, and an unchanged state costs no repaint.
void MainComponent::syncMaximisedState()
{
    const bool maximised = isMaximised();
    if (maximised == windowMaximised && titleBar.isMaximised == maximised)
        return;
    windowMaximised = maximised;
    titleBar.setMaximised (maximised);
    repaint();
}

void MainComponent::toggleMaximised()
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
    {
        window->setFullScreen (! window->isFullScreen());
        // Reads the state back from the window instead of assuming the change took effect, so the
        // title bar shows what the window really did.
        syncMaximisedState();
    }
}

// Needs an open Set file, because the view is given the file's path along with the Set's id;
// otherwise the operator only gets a status message.
void MainComponent::showSetHistoryView()
{
    if (! setSession.isSetFileOpen())
    {
        showStatusMessage ("Open a Set first to view its history.");
        return;
    }
    const auto file = setSession.getOpenSetFile();
    auto view = std::make_unique<SetHistoryViewComponent> (setHistory);
    // A Set without a display name is titled by its file name, without the extension.
    view->setName = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    view->stableSetId = setModel.stableSetId;
    view->sourceFile = file.getFullPathName();
    // The history window is separate from this component, so its status callback holds a weak
    // reference and does nothing once the component is gone.
    view->onStatus = [safe = juce::WeakReference<MainComponent> (this)] (const juce::String& text)
    {
        if (auto* self = safe.get())
            self->showStatusMessage (text);
    };
    // The view now belongs to the dialog and must not be used here any more. The shortcuts are
    // attached only if a window was really created.
    if (auto* window = launchThemedDialog (this, "Set History", std::move (view)))
        attachDetachedWindowShortcuts (*window);
}

} // namespace tarvelo
