/*
 * Divides the window by cutting strips off one shrinking rectangle, so the order of the cuts
 * decides who gets the room: title and status bars, sidebars, then toolbar and Bank tabs. Each
 * strip is limited to what is left, so a small window yields empty parts rather than negative
 * sizes.
 */
#include "app/support/MainLayout.h"

#include <algorithm>

namespace tarvelo
{

int bankTabsHeightFor (int bankCount) noexcept
{
    return bankCount > 10 ? 68 : 34;
}

MainLayout layoutMainWindow (const MainLayoutInput& input) noexcept
{
    MainLayout layout;
    auto area = input.bounds;

    layout.titleBar = area.removeFromTop (std::min (titleBarHeight, area.getHeight()));
    layout.statusBar = area.removeFromBottom (std::min (statusBarHeight, area.getHeight()));

    const int setListWidth = input.setListSidebarHidden
                                 ? 0
                                 : (input.setListSidebarCollapsed ? collapsedSidebarWidth : setListSidebarWidth);
    // Set list width is subtracted first, so the deck sidebar gives way: 500 pixels with a 236 Set
    // list leave it 264, not 300.
    const int deckWidth = ! input.deckSidebarShown ? 0
                          : input.deckSidebarCollapsed
                              ? collapsedSidebarWidth
                              : std::min (std::max (0, area.getWidth() - setListWidth), deckSidebarMaxWidth);

    const auto takeSide = [&area] (bool leftEdge, int width)
    {
        width = std::clamp (width, 0, area.getWidth());
        return leftEdge ? area.removeFromLeft (width) : area.removeFromRight (width);
    };

    if (! input.setListSidebarHidden)
        layout.setListSidebar = takeSide (! input.sidebarsSwapped, setListWidth);
    if (input.deckSidebarShown)
        layout.deckSidebar = takeSide (input.sidebarsSwapped, deckWidth);

    // Kept before the toolbar is cut, because the overlay below needs the full column's bottom
    // edge.
    const auto centre = area;
    layout.toolbar = area.removeFromTop (std::min (toolbarHeight, area.getHeight()));
    const int tabHeight = bankTabsHeightFor (input.bankCount);
    layout.bankTabs = area.removeFromTop (std::min (tabHeight, area.getHeight()));
    // The 12 is the 6-pixel margin on both sides.
    layout.cartwall = { centre.getX() + 6, layout.bankTabs.getBottom() + 6, std::max (0, centre.getWidth() - 12),
                        std::max (0, area.getHeight() - 12) };
    layout.setLoadOverlay = { centre.getX(), layout.toolbar.getBottom(), centre.getWidth(),
                              centre.getBottom() - layout.toolbar.getBottom() };
    return layout;
}

} // namespace tarvelo
