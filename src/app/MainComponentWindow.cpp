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

void MainComponent::requestQuit()
{
    // [+ the Set lifecycle asks about unsaved changes first]
    juce::JUCEApplicationBase::quit();
}

void MainComponent::prepareForSystemQuit()
{
    // No question is asked on this path, so a pending auto-save is written
    // now rather than lost. [+ only while this instance may write the Set]
    const bool canSaveInPlace = currentSetFile != juce::File();
    if (canSaveInPlace)
        autoSaveTimer.runNowIfPending();
    else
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
    return keyHandler.keyPressed (key);
}

bool MainComponent::keyStateChanged (bool)
{
    releaseF12LatchIfUp();
    keyHandler.keyStateChanged();
    return false;
}

void MainComponent::focusLost (FocusChangeType)
{
    keyHandler.focusLost();
    releaseF12LatchIfUp();
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // Runs for this component too whenever the focus enters or leaves it or
    // a child. Once it is gone from all of them, no key-up comes here.
    if (! hasKeyboardFocus (true))
        keyHandler.releaseAllHeldPadKeys();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // [+ the instance status model refreshes the instance status texts]
    if (source == &audioEngine.deviceManager)
    {
        saveAudioDeviceState();
        return;
    }
    if (source == &setModel)
        refreshViewsFromModel();
}

void MainComponent::refreshViewsFromModel()
{
    bankTabs.refresh();
    if (bankTabs.getHeight() != bankTabsHeightFor ((int) setModel.banks.size()))
        resized();

    const int lastBank = std::max (0, (int) setModel.banks.size() - 1);
    for (int p = 0; p < CartwallView::numPanels; ++p)
    {
        auto& panel = cartwall.getPanel (p);
        // setBankIndex also takes the Bank's grid, which may have changed.
        panel.setBankIndex (std::clamp (panel.getBankIndex(), 0, lastBank));
        panel.repaint();
    }
    activeBankIndex = std::clamp (activeBankIndex, 0, lastBank);
    bankTabs.setActiveIndex (activeBankIndex);
    refreshPadsFromModel();
    updateActiveBankHighlight();
    // [+ updateSetHeader]
}

} // namespace tarvelo
