// MainComponent: its part of the window (hit test, close and quit), painting,
// layout and keyboard handling.
#include "app/MainComponent.h"

#include "app/support/MainLayout.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

platform::WindowControlKind MainComponent::findControlAtPoint (juce::Point<float>)
{
    // [+ inside the title bar's bounds: the title bar's own answer (caption,
    //    or client over its buttons)]
    return platform::WindowControlKind::client;
}

void MainComponent::prepareForSystemQuit()
{
    // No question is asked on this path, so unsaved changes are written now
    // rather than lost, where this instance may write the Set
    // (autoSaveCurrentSet checks).
    flushPendingAutoSave();
    autoSaveTimer.stopTimer();
}

//==============================================================================
void MainComponent::mouseDown (const juce::MouseEvent&)
{
    grabKeyboardFocus();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().windowBackground);
}

void MainComponent::resized()
{
    runtime.diagnostics.markMessageThreadAlive();

    MainLayoutInput input;
    input.bounds = getLocalBounds();
    input.setListSidebarHidden = leftSidebarHidden;
    input.setListSidebarCollapsed = leftSidebarCollapsed;
    input.deckSidebarCollapsed = rightSidebarCollapsed;
    input.sidebarsSwapped = sidebarsSwapped;
    input.bankCount = (int) setModel.banks.size();
    const auto layout = layoutMainWindow (input);

    // [+ title bar, status bar; syncMaximisedState; the sidebars and their
    //    collapse icons; the toolbar]
    bankTabs.setBounds (layout.bankTabs);
    cartwall.setBounds (layout.cartwall);

    // Overlays against the component's own size.
    const int height = getHeight();
    audioRecoveryBanner.setBounds (14, height - 174, 480, 138);
    importProgressBadge.placeInParent();
    setLoadOverlay.setBounds (layout.setLoadOverlay);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (handleDiagnosticsShortcut (key))
        return true;
    if (handleSetFileShortcut (key))
        return true;
    // [+ application shortcuts, Set triggers and pad hotkeys]
    return false;
}

bool MainComponent::keyStateChanged (bool)
{
    if (f12Latch && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::F12Key))
        f12Latch = false;
    // [+ pad hotkey and Set trigger releases]
    return false;
}

void MainComponent::focusLost (FocusChangeType)
{
    // [+ release held pad hotkeys and Set triggers]
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &audioEngine.deviceManager)
    {
        saveAudioDeviceState();
        return;
    }
    if (source == &instanceStatus)
        refreshInstanceStatusDisplay();
    else if (source == &setModel)
        refreshCartwallFromModel();
}

} // namespace tarvelo
