/*
 * Lays out a header with two tabs and shows one of two contents below it, neither of which it
 * owns. The active tab and the collapsed flag together decide visibility in showActiveContent,
 * while resized works out the bounds and the tab areas that painting and clicks rely on. Anything
 * that changes the tabs or the collapsed state therefore has to go through both.
 */
#include "ui/chrome/SidebarComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

SidebarComponent::SidebarComponent() : DockableSidebar (false)
{
    collapseButton.setTooltip ("Collapse or expand");
    addAndMakeVisible (collapseButton);
    collapseButton.onClick = [this]
    {
        if (onCollapseToggled)
            onCollapseToggled();
    };
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

SidebarComponent::~SidebarComponent()
{
    // The list belongs to someone else, so it is taken out of the viewport without being deleted.
    viewport.setViewedComponent (nullptr, false);
}

void SidebarComponent::setSetsList (juce::Component* list, std::function<int()> rowCount)
{
    setsList = list;
    setsListRowCount = std::move (rowCount);
    viewport.setViewedComponent (list, false);
    updateSetsListSize();
}

void SidebarComponent::setLibrary (juce::Component* newLibrary)
{
    if (library != nullptr)
        removeChildComponent (library);
    library = newLibrary;
    // Added hidden; showActiveContent below decides whether it is seen.
    if (library != nullptr)
        addChildComponent (library);
    // Without a library its tab cannot stay active, or the sidebar would show no content at all.
    if (library == nullptr)
        activeTab = 0;
    showActiveContent();
    // The sidebar's size has not changed, but the library's tab area and bounds depend on whether
    // there is a library.
    resized();
    repaint();
}

void SidebarComponent::showActiveContent()
{
    viewport.setVisible (! collapsed && activeTab == 0);
    if (library != nullptr)
        library->setVisible (! collapsed && activeTab == 1);
}

void SidebarComponent::updateSetsListSize()
{
    if (setsList == nullptr || viewport.getWidth() <= 0 || viewport.getHeight() <= 0)
        return;
    const int rows = setsListRowCount ? setsListRowCount() : 0;
    const int content = rows * 44 + 12;
    // Ten rows need 452 pixels: in a viewport 400 high the list scrolls and gives up the scroll
    // bar's width, while five rows (232) keep the full width and are stretched to 400.
    const int width = content > viewport.getHeight() ? viewport.getWidth() - viewport.getScrollBarThickness()
                                                     : viewport.getWidth();
    setsList->setSize (juce::jmax (0, width), juce::jmax (viewport.getHeight(), content));
}

void SidebarComponent::mouseDown (const juce::MouseEvent& e)
{
    if (collapsed)
        return;
    int tab = -1;
    if (setsTabArea.contains (e.getPosition()))
        tab = 0;
    else if (library != nullptr && libraryTabArea.contains (e.getPosition()))
        tab = 1;
    if (tab < 0)
        return;
    activeTab = tab;
    showActiveContent();
    repaint();
}

void SidebarComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int headerHeight = juce::jmin (h, 30);
    const int buttonWidth = juce::jmin (w, 28);
    // The button sits at the edge facing away from the docked side: the right end when docked
    // left, the left end when docked right.
    collapseButton.setBounds (dockedOnRight ? 0 : w - buttonWidth, 0, buttonWidth, 30);
    juce::ignoreUnused (headerHeight);

    if (collapsed)
    {
        viewport.setBounds (0, 0, 0, 0);
        if (library != nullptr)
            library->setBounds (0, 0, 0, 0);
        // Empty areas keep the tabs from being drawn or hit while collapsed.
        setsTabArea = libraryTabArea = {};
        return;
    }
    // At a width of 260 each tab gets (260 - 28 - 16) / 2 = 108 pixels. Docked left, the tabs span
    // 8 to 116 and 116 to 224; docked right, both move 28 to the right to clear the button.
    const int tabWidth = juce::jmax (0, (w - buttonWidth - 16) / 2);
    const int x = dockedOnRight ? buttonWidth : 0;
    setsTabArea = { x + 8, 0, tabWidth, 30 };
    libraryTabArea = library != nullptr ? juce::Rectangle<int> (x + tabWidth + 8, 0, tabWidth, 30) : juce::Rectangle<int>();
    // Row 30 is left free for the divider that paint draws. The content is at least 60 high, even
    // if it then reaches below the sidebar.
    const juce::Rectangle<int> content (0, 31, w, juce::jmax (h - 31, 60));
    viewport.setBounds (content);
    if (library != nullptr)
        library->setBounds (content);
    // Has to follow the viewport's new bounds, since the list is sized from them.
    updateSetsListSize();
}

void SidebarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const int w = getWidth();
    g.fillAll (theme.panelBackground);
    g.setColour (theme.divider);
    g.fillRect (dockedOnRight ? 0 : w - 1, 0, 1, getHeight());
    g.fillRect (0, 30, w, 1);
    if (collapsed)
        return;

    g.setFont (uiFontOfHeight (16.0f, true));
    const auto drawTab = [&] (juce::Rectangle<int> area, const char* text, bool active)
    {
        // The library's area is empty when there is no library, which leaves its tab out.
        if (area.isEmpty())
            return;
        g.setColour (active ? theme.textPrimary : theme.textMuted);
        g.drawText (text, area, juce::Justification::centred, true);
        if (active)
        {
            g.setColour (theme.accent);
            g.fillRect (area.getX() + 8, area.getBottom() - 2, area.getWidth() - 16, 2);
        }
    };
    drawTab (setsTabArea, "SETS", activeTab == 0);
    drawTab (libraryTabArea, "LIBRARY", activeTab == 1);
}

} // namespace tarvelo
