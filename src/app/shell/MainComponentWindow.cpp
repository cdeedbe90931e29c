// MainComponent: its part of the window (hit test, close and quit), painting,
// layout and keyboard handling.
#include "app/shell/MainComponent.h"

#include "app/support/MainLayout.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// The title bar answers for points inside it, in its own coordinates, hence the subtraction: with
// the bar at (0, 8), the point (20, 12) is passed on as (20, 4). Points elsewhere count as client
// area.
platform::WindowControlKind MainComponent::findControlAtPoint (juce::Point<float> p)
{
    if (titleBar.getBounds().toFloat().contains (p))
        return titleBar.findControlAtPoint (p - titleBar.getPosition().toFloat());
    return platform::WindowControlKind::client;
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

// Collects the sidebar flags and Bank count, lets layoutMainWindow compute the rectangles and
// applies them. Code that changes a flag in the sidebar layout calls this to make the change
// visible, as the saved-playlist editor's callbacks do.
void MainComponent::resized()
{
    runtime.diagnostics.markMessageThreadAlive();

    MainLayoutInput input;
    input.bounds = getLocalBounds();
    const auto& sidebars = sidebarFlows.getLayout();
    input.setListSidebarHidden = sidebars.leftHidden;
    input.setListSidebarCollapsed = sidebars.leftCollapsed;
    input.deckSidebarCollapsed = sidebars.rightCollapsed;
    input.sidebarsSwapped = sidebars.swapped;
    // Taken from the component's own visibility, which this method leaves alone. The left sidebar
    // differs: its visibility is set below from leftHidden.
    input.deckSidebarShown = rightSidebar.isVisible();
    input.bankCount = (int) setModel.banks.size();
    const auto layout = layoutMainWindow (input);

    titleBar.setBounds (layout.titleBar);
    statusBar.setBounds (layout.statusBar);
    windowChrome.syncMaximisedState();
    sidebar.setBounds (layout.setListSidebar);
    sidebar.setVisible (! sidebars.leftHidden);
    rightSidebar.setBounds (layout.deckSidebar);
    toolbar.setBounds (layout.toolbar);
    bankTabs.setBounds (layout.bankTabs);
    cartwall.setBounds (layout.cartwall);

    // Overlays against the component's own size.
    const int height = getHeight();
    // Anchored to the bottom left: 174 up with a height of 138 leaves 36 pixels beneath. At a
    // height of 900 the banner runs from 726 to 864.
    audioRecoveryBanner.setBounds (14, height - 174, 480, 138);
    importProgressBadge.placeInParent();
    setLoadOverlay.setBounds (layout.setLoadOverlay);
    previewFlows.getStrip().setBounds (PreviewFlows::stripBoundsIn (layout.setListSidebar, layout.cartwall));
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return keyboard.getKeyHandler().keyPressed (key);
}

// Returning false lets JUCE offer the key change to the parent components as well.
bool MainComponent::keyStateChanged (bool)
{
    diagnosticsShortcut.releaseF12LatchIfUp();
    keyboard.getKeyHandler().keyStateChanged();
    return false;
}

void MainComponent::focusLost (FocusChangeType)
{
    keyboard.getKeyHandler().focusLost();
    diagnosticsShortcut.releaseF12LatchIfUp();
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // Runs for this component too whenever the focus enters or leaves it or
    // a child. Once it is gone from all of them, no key-up comes here.
    if (! hasKeyboardFocus (true))
        keyboard.getKeyHandler().releaseAllHeldPadKeys();
}

// Broadcasters are told apart by address. A device change is saved at once; a change of the Set
// model redraws the cart wall. The destructor removes this listener from both.
void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &audioEngine.deviceManager)
    {
        audioOutput.saveAudioDeviceState();
        return;
    }
    if (source == &setModel)
        setViews.refreshCartwallFromModel();
}

} // namespace tarvelo
