#include "deck/views/RightSidebarComponent.h"

#include "deck/views/SidebarDeckComponent.h"
#include "platform/WindowFocus.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

RightSidebarComponent::RightSidebarComponent() : DockableSidebar (true)
{
    addAndMakeVisible (collapseButton);
    addAndMakeVisible (swapButton);
    addChildComponent (drawerHost);
    collapseButton.onClick = [this]
    {
        // While the editor is open the sidebar stays expanded; the owner
        // still hears the (unchanged) state.
        if (! drawerHost.isDrawerShowing())
            setCollapsed (! collapsed);
        if (onCollapsedChanged)
            onCollapsedChanged (collapsed);
    };
    swapButton.onClick = [this]
    {
        if (onSwapSidebars)
            onSwapSidebars();
    };
}

RightSidebarComponent::~RightSidebarComponent()
{
    // The dialog goes before the deck it was built for.
    drawerHost.closeDrawer();
}

void RightSidebarComponent::setDeck (SidebarDeckComponent* deckToShow)
{
    if (deck != nullptr)
        removeChildComponent (deck);
    deck = deckToShow;
    if (deck != nullptr)
    {
        addChildComponent (deck, 0);
        deck->setVisible (! collapsed && ! drawerHost.isDrawerShowing());
    }
    resized();
}

void RightSidebarComponent::collapsedChanged()
{
    if (deck != nullptr)
        deck->setVisible (! collapsed && ! drawerHost.isDrawerShowing());
    if (auto* parent = getParentComponent())
        parent->resized();
}

bool RightSidebarComponent::showSavedPlaylistEditor (const juce::String& title,
                                                     std::unique_ptr<SavedPlaylistManagementDialog> dialog)
{
    if (dialog == nullptr)
        return false;
    if (drawerHost.getDrawer() != nullptr)
    {
        if (drawerHost.isDrawerShowing())
            return false; // the new dialog goes with this scope
        drawerHost.closeDrawer(); // a close is still pending: its posted call finds another token
    }
    applyThemeColoursToTree (*dialog);
    auto* dialogPtr = dialog.get();

    collapsedBeforeEditor = collapsed;
    setCollapsed (false);
    collapseButton.setEnabled (false);

    if (deck != nullptr)
    {
        deck->hideSurfacesForOverlay();
        deck->setVisible (false);
    }
    drawerHost.showDrawer (title, std::move (dialog), [this] { closeSavedPlaylistEditor(); });
    drawerHost.setVisible (true);
    juce::Logger::writeToLog ("[deck.drawer] open \"" + title + "\"");

    if (auto* parent = getParentComponent())
        parent->resized();
    resized();
    // Opened from a menu: the window's focus notice of the menu's end must
    // not take the focus back from the name field (typed keys would go to
    // the hot keys).
    platform::grabKeyboardFocusAndSettle (dialogPtr->getNameEditor());
    return true;
}

void RightSidebarComponent::closeSavedPlaylistEditor()
{
    if (! drawerHost.isDrawerShowing())
        return;
    if (deck != nullptr)
        deck->hideSurfacesForOverlay();
    auto token = drawerHost.hideDrawer();
    drawerHost.setVisible (false);
    juce::Logger::writeToLog ("[deck.drawer] closed");
    collapseButton.setEnabled (true);

    setCollapsed (collapsedBeforeEditor);
    if (deck != nullptr)
    {
        deck->setVisible (! collapsed);
        // The deck brings its render surfaces back from its next paint.
        deck->requestSurfaceRestore();
    }
    resized();

    // The close often starts inside the dialog (Save, Cancel, the close
    // button): destroy it on a later turn, and only if it is still the
    // drawer this close was for.
    juce::Component::SafePointer<RightSidebarComponent> safe (this);
    juce::MessageManager::callAsync ([safe, token]
    {
        if (safe == nullptr)
            return;
        auto& host = safe->drawerHost;
        if (host.getDrawer() != nullptr && token != nullptr && host.getDrawerToken() == token)
            host.closeDrawer();
    });
    if (onEditorClosed)
        onEditorClosed();
}

void RightSidebarComponent::setSwapped (bool swapped)
{
    if (swapButton.active == swapped)
        return;
    swapButton.active = swapped;
    swapButton.repaint();
}

void RightSidebarComponent::resized()
{
    const int w = juce::jmax (0, getWidth());
    auto header = juce::Rectangle<int> (0, 0, w, 30);
    if (dockedOnRight)
    {
        collapseButton.setBounds (header.removeFromLeft (juce::jmin (28, header.getWidth())));
        swapButton.setBounds (header.removeFromLeft (juce::jmin (28, header.getWidth())));
    }
    else
    {
        swapButton.setBounds (header.removeFromRight (juce::jmin (28, header.getWidth())));
        collapseButton.setBounds (header.removeFromRight (juce::jmin (28, header.getWidth())));
    }
    const auto content = collapsed ? juce::Rectangle<int>() : juce::Rectangle<int> (0, 31, w, juce::jmax (0, getHeight() - 31));
    if (deck != nullptr)
        deck->setBounds (content);
    drawerHost.setBounds (content);
}

bool RightSidebarComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void RightSidebarComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty())
        return;
    if (drawerHost.isDrawerShowing())
    {
        auto* drawer = drawerHost.getDrawer();
        auto& dialog = drawer->getDialog();
        const auto point = dialog.getLocalPoint (this, juce::Point<int> (x, y));
        const auto& importFiles = dialog.getDropSources().importFiles;
        if (! dialog.getLocalBounds().contains (point) || ! importFiles)
            return; // the drawer's header takes no files
        juce::WeakReference<SavedPlaylistManagementDialog> weak (&dialog);
        importFiles (files, [weak] (juce::StringArray ids)
                     {
                         if (auto* d = weak.get())
                             d->stageAssetIds (ids);
                     });
        return;
    }
    if (onFilesDropped)
        onFilesDropped (files);
}

void RightSidebarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.panelBackground);
    g.setColour (theme.divider);
    g.fillRect (dockedOnRight ? 0 : getWidth() - 1, 0, 1, getHeight());
    g.fillRect (0, 30, getWidth(), 1);
    if (collapsed)
        return;
    // The title beside the button rails, towards the outer edge.
    const int w = juce::jmax (0, getWidth());
    const int r1 = juce::jmin (w, 28);
    const int r2 = juce::jmin (w - r1, 28);
    const int c = w - r1 - r2;
    const int outer = juce::jmin (c, 8);
    const int inner = juce::jmin (c - outer, 10);
    const int textW = c - outer - inner;
    g.setColour (theme.colour (11));
    g.setFont (juce::Font ("Segoe UI", 16.0f, juce::Font::bold));
    if (dockedOnRight)
        g.drawText ("DJ Deck", r1 + r2 + outer, 0, textW, 30, juce::Justification::centredRight, true);
    else
        g.drawText ("DJ Deck", inner, 0, textW, 30, juce::Justification::centredLeft, true);
}

} // namespace tarvelo
