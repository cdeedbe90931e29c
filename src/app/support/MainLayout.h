#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarvelo
{

// Where the main window's parts go, worked out from the window's size and
// the sidebar and Bank settings alone, so that it can be checked without a
// window. Every part that is not shown has empty bounds.
struct MainLayout
{
    juce::Rectangle<int> titleBar;
    juce::Rectangle<int> statusBar;
    juce::Rectangle<int> setListSidebar; // the left sidebar (Set list and library)
    juce::Rectangle<int> deckSidebar;    // the right sidebar (decks)
    juce::Rectangle<int> toolbar;
    juce::Rectangle<int> bankTabs;
    juce::Rectangle<int> cartwall;
    juce::Rectangle<int> setLoadOverlay; // over the Bank tabs and the cart wall
};

struct MainLayoutInput
{
    juce::Rectangle<int> bounds;
    bool setListSidebarHidden = false; // sidebar state "hidden"
    bool setListSidebarCollapsed = false;
    bool deckSidebarCollapsed = false;
    bool deckSidebarShown = false;    // the right sidebar is on screen (it has a deck); else the centre takes its room
    bool sidebarsSwapped = false;     // decks on the left, the Set list on the right
    int bankCount = 0;
};

inline constexpr int titleBarHeight = 30;
inline constexpr int statusBarHeight = 26;
inline constexpr int toolbarHeight = 60;
inline constexpr int collapsedSidebarWidth = 28;
inline constexpr int setListSidebarWidth = 236;
inline constexpr int deckSidebarMaxWidth = 300;

// 34 pixels with ten Banks or fewer, 68 (two rows) with more.
int bankTabsHeightFor (int bankCount) noexcept;

// Title bar on top, status bar at the bottom, the two sidebars at the sides
// of what is left (each no wider than the room still free), and down the
// centre column the toolbar, the Bank tabs and the cart wall, inset by 6.
MainLayout layoutMainWindow (const MainLayoutInput& input) noexcept;

} // namespace tarvelo
