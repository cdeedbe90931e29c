#pragma once

#include "ui/chrome/DockableSidebar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The left sidebar: a header with the tabs "SETS" and "LIBRARY" and a
// collapse button, below it the Set list in a viewport, or the media
// library. Both contents are plain components the owner hands in (the Set
// list lives with the Sets, the library with its subsystem); the LIBRARY tab
// shows only once a library is given. Collapsed, only the header's button
// remains. It can sit at either edge of the window (docked on the right when
// the sidebars are swapped).
//
// Owned by the main component, which wires the contents' own callbacks and
// onCollapseToggled. Message thread only.
class SidebarComponent final : public DockableSidebar
{
public:
    SidebarComponent();
    ~SidebarComponent() override;

    std::function<void()> onCollapseToggled;
    // Relays of the library panel: add folder, add files, watch a folder,
    // refresh a library or watched folder, remove a library folder, and a
    // drop (paths, the folder path shown, the library folder id). Unset
    // relays do nothing.
    std::function<void()> onAddLibraryFolder, onAddLibraryFiles, onWatchLibraryFolder;
    std::function<void (const juce::String&)> onRefreshLibraryFolder, onRefreshWatchedFolder, onRemoveLibraryFolder;
    std::function<void (const juce::StringArray&, const juce::String&, const juce::String&)> onLibraryDrop;

    // The Set list shown in the viewport (not owned), and how many rows it
    // has; the viewport's content follows updateSetsListSize().
    void setSetsList (juce::Component* list, std::function<int()> rowCount);
    // The library panel of the LIBRARY tab (not owned); null hides the tab.
    void setLibrary (juce::Component* library);

    int getActiveTab() const noexcept { return activeTab; }

    // The list's size in the viewport: rows x 44 + 12 high (at least the
    // viewport's height), narrower by the scroll bar when it scrolls.
    void updateSetsListSize();

    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Rectangle<int> getTabArea (int tab) const noexcept { return tab == 0 ? setsTabArea : libraryTabArea; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void collapsedChanged() override { showActiveContent(); }
    void showActiveContent();

    juce::Viewport viewport;
    juce::Component* setsList = nullptr;
    std::function<int()> setsListRowCount;
    juce::Component* library = nullptr;
    int activeTab = 0;
    juce::Rectangle<int> setsTabArea, libraryTabArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarComponent)
};

} // namespace tarvelo
