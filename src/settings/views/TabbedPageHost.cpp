/*
 * Keeps a list of pages that belong to another component and shows one at a time beside a tab
 * column. Pages are added first, then the tab list is shown, and select and layOut cooperate
 * through the remembered page area and selected index, so either may come first.
 */
#include "settings/views/TabbedPageHost.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

TabbedPageHost::TabbedPageHost (juce::Component& ownerToUse, PageBounds bounds)
    : owner (ownerToUse), pageBounds (bounds)
{
}

void TabbedPageHost::addPage (const juce::String& name, juce::Component& page)
{
    owner.addChildComponent (page);
    names.add (name);
    pages.push_back (&page);
}

void TabbedPageHost::showTabList (std::function<void (int)> onTabClicked)
{
    // The tab list takes the names as they stand now, so a page added later gets no tab until this
    // is called again.
    tabList.names = names;
    tabList.onSelect = std::move (onTabClicked);
    owner.addAndMakeVisible (tabList);
}

bool TabbedPageHost::select (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) pages.size()))
        return false;
    // Sized before it is shown, as under selectedPage its bounds may be stale. Before the first
    // layOut the area is empty and sizing is left to layOut.
    if (! pageArea.isEmpty())
        pages[(size_t) index]->setBounds (pageArea);
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->setVisible ((int) i == index);
    selected = index;
    tabList.selectedIndex = index;
    tabList.repaint();
    return true;
}

void TabbedPageHost::layOut (juce::Rectangle<int> area)
{
    tabList.setBounds (area.removeFromLeft (std::min (area.getWidth(), tabColumnWidth)));
    pageArea = area;
    if (pageBounds == PageBounds::allPages)
    {
        for (auto* page : pages)
            page->setBounds (pageArea);
    }
    else if (auto* page = getPage (selected))
        page->setBounds (pageArea);
}

void TabbedPageHost::forgetPages()
{
    // The selected index stays, but getPage now returns null for it, so a late layOut touches no
    // deleted page.
    pages.clear();
}

void TabbedPageHost::paintFrame (juce::Graphics& g, const juce::Component& owner, int footerHeight)
{
    const auto& theme = currentTheme();
    const int width = owner.getWidth(), height = owner.getHeight();
    g.fillAll (theme.panelBackground);
    const int footer = std::min (height, footerHeight);
    g.setColour (theme.barBackground);
    g.fillRect (0, 0, std::min (width, tabColumnWidth), height - footer);
    g.setColour (theme.divider);
    g.fillRect (tabColumnWidth, 0, 1, height - footer);
    g.fillRect (0, height - footer, width, 1);
}

} // namespace tarvelo
