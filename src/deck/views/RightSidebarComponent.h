#pragma once

#include "deck/views/SavedPlaylistEditorDrawer.h"
#include "ui/chrome/DockableSidebar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class SidebarDeckComponent;

// The right sidebar: a header with its collapse and swap buttons at the end
// that faces the cart wall, below it the deck view the owner hands in and,
// over it, the drawer in which the saved-playlist editor opens. While the
// editor is open the deck is hidden and the sidebar cannot collapse; the
// editor closes at once and is destroyed on a later turn of the message
// loop, never inside its own callback. Collapsed, only the header's buttons
// remain; swapped, it sits at the left edge. The owner wires
// onCollapsedChanged, onEditorClosed, onSwapSidebars and onFilesDropped.
// Message thread only.
class RightSidebarComponent final : public DockableSidebar, public juce::FileDragAndDropTarget
{
public:
    RightSidebarComponent();
    ~RightSidebarComponent() override;

    // Operating-system files dropped on the sidebar while no editor shows.
    std::function<void (const juce::StringArray& paths)> onFilesDropped;

    // After the sidebar collapsed or expanded itself (its button).
    std::function<void (bool collapsed)> onCollapsedChanged;
    std::function<void()> onSwapSidebars;
    // After the editor closed, however it closed (its own buttons, the
    // drawer's close button, the owner): the sidebar is collapsed again when
    // it was before the editor opened, so the owner lays out its window anew.
    std::function<void()> onEditorClosed;

    void setDeck (SidebarDeckComponent* deck);

    // Opens the editor in the drawer: false (and the dialog discarded) when
    // there is no dialog or another editor is showing.
    bool showSavedPlaylistEditor (const juce::String& title, std::unique_ptr<SavedPlaylistManagementDialog> dialog);
    void closeSavedPlaylistEditor();
    bool isEditorShowing() const noexcept { return drawerHost.isDrawerShowing(); }
    SavedPlaylistEditorDrawerHost& getDrawerHost() noexcept { return drawerHost; }

    // The swap button shows whether the sidebars are swapped.
    void setSwapped (bool swapped);

    IconButton& getSwapButton() noexcept { return swapButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { repaint(); }
    void fileDragExit (const juce::StringArray&) override { repaint(); }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void collapsedChanged() override;

    IconButton swapButton { 27, "Swap sidebars" };
    SidebarDeckComponent* deck = nullptr;
    SavedPlaylistEditorDrawerHost drawerHost;
    bool collapsedBeforeEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSidebarComponent)
};

} // namespace tarvelo
