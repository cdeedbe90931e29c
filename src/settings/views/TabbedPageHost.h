#pragma once

#include "ui/widgets/VerticalTabList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// The tabbed body shared by the settings windows (Application Settings, Set
// Settings, Bank Settings): a column of tabs on the left and one page shown
// beside it, over a footer the owner lays out. The host adds the pages and
// its tab list to the owner component, which keeps owning the pages; the
// owner calls layOut from its resized and paintFrame from its paint.
// Message thread only.
class TabbedPageHost final
{
public:
    using TabList = VerticalTabList;

    static constexpr int tabColumnWidth = 170;

    // Which pages layOut sizes: every page, or the one shown (a page then
    // gets its size when it is selected).
    enum class PageBounds
    {
        allPages,
        selectedPage
    };

    TabbedPageHost (juce::Component& owner, PageBounds pageBounds);

    // Adds a page, hidden, to the owner under a tab of this name.
    void addPage (const juce::String& name, juce::Component& page);
    // After the last page: puts the tab list on screen; a click on a tab
    // calls `onTabClicked` with its index.
    void showTabList (std::function<void (int)> onTabClicked);
    // Shows the page at `index` alone and marks its tab; false (nothing
    // changed) for an index out of range.
    bool select (int index);
    // The tab column from the left of `area`, the pages in the rest.
    void layOut (juce::Rectangle<int> area);
    // Before the owner deletes its pages.
    void forgetPages();

    // The frame under the tabs and pages: the page background, the tab
    // column and the dividers above a footer of this height.
    static void paintFrame (juce::Graphics& g, const juce::Component& owner, int footerHeight);

    const juce::StringArray& getNames() const noexcept { return names; }
    int getSelectedIndex() const noexcept { return selected; }
    int getNumPages() const noexcept { return (int) pages.size(); }
    juce::Component* getPage (int index) const
    {
        return juce::isPositiveAndBelow (index, (int) pages.size()) ? pages[(size_t) index] : nullptr;
    }
    TabList& getTabList() noexcept { return tabList; }

private:
    juce::Component& owner;
    const PageBounds pageBounds;
    juce::StringArray names;
    std::vector<juce::Component*> pages;
    int selected = -1;
    juce::Rectangle<int> pageArea;
    TabList tabList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabbedPageHost)
};

} // namespace tarvelo
