// MainComponent: the window chrome it owns (title bar, toolbar, sidebars and
// status bar): what the heartbeat writes into them, the window's maximised
// state, and the tool windows the chrome opens.
#include "app/MainComponent.h"

#include "sets/SetHistoryViewComponent.h"
#include "ui/theme/TextStyles.h"

namespace tarvelo
{

void MainComponent::updateStatusBarSnapshot()
{
    auto& bar = statusBar;
    bar.audioOn = audioEngine.getSampleRate() > 0.0 && audioEngine.getBlockSize() > 0;
    bar.outputLatencyMs = audioEngine.getOutputLatencyMs();
    bar.statusText = currentStatusText.isNotEmpty() ? currentStatusText : juce::String ("Idle");
    const auto& resources = runtime.resourceSampler.lastResult();
    bar.cpuPercent = resources.processorLoadPercent;
    bar.ramMegabytes = resources.privateWorkingSetMiB;
    bar.diskMegabytesPerSecond = resources.ioRateMiBPerSecond;
    bar.instanceText = instanceStatusTexts.instanceText;
    bar.repaint();
}

void MainComponent::wireTitleBar()
{
    titleBar.onSettingsClicked = [this] { showAudioSettings(); }; // [+ showSettingsMenu]
    titleBar.onMinimiseClicked = [this]
    {
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    };
    titleBar.onMaximiseClicked = [this] { toggleMaximised(); };
    titleBar.onCloseClicked = [this] { requestQuit(); };

    // The application menu (its bar stays hidden; the toolbar's File menu is
    // the operator's). [+ the package items, Recently Deleted Sets, Storage
    // Cleanup and Repair Missing Media with their windows]
    titleBar.onNewSet = [this] { setSession.newSet(); };
    titleBar.onOpenSet = [this] { setSession.openSet(); };
    titleBar.onSave = [this]
    {
        setSession.cancelAutoSave();
        setSession.saveSet();
    };
    titleBar.onSaveAs = [this] { setSession.saveSetAsThen ({}); };
    titleBar.onViewSetHistory = [this] { showSetHistoryView(); };
}

bool MainComponent::isMaximised() const
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        return window->isFullScreen();
    return false;
}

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
        syncMaximisedState();
    }
}

void MainComponent::showSetHistoryView()
{
    if (! setSession.isSetFileOpen())
    {
        showStatusMessage ("Open a Set first to view its history.");
        return;
    }
    const auto file = setSession.getOpenSetFile();
    auto view = std::make_unique<SetHistoryViewComponent> (setHistory);
    view->setName = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    view->stableSetId = setModel.stableSetId;
    view->sourceFile = file.getFullPathName();
    view->onStatus = [safe = juce::WeakReference<MainComponent> (this)] (const juce::String& text)
    {
        if (auto* self = safe.get())
            self->showStatusMessage (text);
    };
    if (auto* window = launchThemedDialog (this, "Set History", std::move (view)))
        attachDetachedWindowShortcuts (*window);
}

} // namespace tarvelo
