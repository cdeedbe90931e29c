// The two sidebars: the collapse icon rule, the header tabs, the Set list's
// size in its viewport.
#include "UiTest.h"

#include "support/GuiSession.h"
#include "ui/chrome/SidebarComponent.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The components are built before SetUp installs the look-and-feel and destroyed after TearDown
// has removed it. The sidebar gets `list` and `library` as plain pointers, so the fixture keeps
// owning them.
class SidebarTest : public UiTest
{
protected:
    SidebarComponent sidebar;
    juce::Component list, library;
    int rows = 10;
};
} // namespace

TEST_F (SidebarTest, CollapseIconFollowsTheSideAndTheState)
{
    const struct
    {
        bool collapsed, right;
        // The icon is 25 when both flags are equal and 26 when they differ: collapsing flips it,
        // and so does docking on the other side.
        int icon;
    } cases[] = { { false, false, 25 }, { true, false, 26 }, { false, true, 26 }, { true, true, 25 } };
    for (const auto& c : cases)
        EXPECT_EQ (sidebarCollapseIcon (c.collapsed, c.right), c.icon) << c.collapsed << c.right;

    sidebar.setBounds (0, 0, 236, 600);
    sidebar.setDockedOnRight (true);
    EXPECT_EQ (sidebar.getCollapseButton().iconId, 26);
    EXPECT_EQ (sidebar.getCollapseButton().getX(), 0) << "the button faces the cart wall";
    sidebar.setCollapsed (true);
    EXPECT_EQ (sidebar.getCollapseButton().iconId, 25);
}

TEST_F (SidebarTest, TabsSwitchOnlyWhileExpandedAndLibraryShowsOnlyOnceGiven)
{
    sidebar.setSetsList (&list, [this] { return rows; });
    sidebar.setBounds (0, 0, 236, 600);
    EXPECT_TRUE (sidebar.getTabArea (1).isEmpty()) << "no library yet: no LIBRARY tab";
    sidebar.setLibrary (&library);
    // Taken while the sidebar is expanded, so that the same point can be clicked in both states.
    const auto libraryTab = sidebar.getTabArea (1);
    ASSERT_FALSE (libraryTab.isEmpty());
    EXPECT_EQ (sidebar.getTabArea (0), juce::Rectangle<int> (8, 0, 96, 30));

    sidebar.setCollapsed (true);
    sidebar.mouseDown (makeMouseEvent (sidebar, libraryTab.getCentre().toFloat()));
    EXPECT_EQ (sidebar.getActiveTab(), 0) << "a collapsed sidebar ignores its tabs";
    EXPECT_FALSE (sidebar.getViewport().isVisible());
    sidebar.setCollapsed (false);
    sidebar.mouseDown (makeMouseEvent (sidebar, libraryTab.getCentre().toFloat()));
    EXPECT_EQ (sidebar.getActiveTab(), 1);
    EXPECT_TRUE (library.isVisible());
    EXPECT_FALSE (sidebar.getViewport().isVisible());
    sidebar.setCollapsed (true);
    sidebar.setCollapsed (false);
    EXPECT_EQ (sidebar.getActiveTab(), 1) << "the tab shown before stays";
    EXPECT_TRUE (library.isVisible());
    savePicture (paintComponent (sidebar), "chrome", "sidebar-library-tab");
}

TEST_F (SidebarTest, SetListIsRowsTimes44Plus12HighAndNarrowerWhenItScrolls)
{
    sidebar.setSetsList (&list, [this] { return rows; });
    // 31 of the 431 pixels go to the rest of the sidebar. Ten rows need 10 * 44 + 12 = 452, more
    // than the 400 visible, so the list gives up the scroll bar's width.
    sidebar.setBounds (0, 0, 236, 431); // viewport 400 high
    ASSERT_EQ (sidebar.getViewport().getHeight(), 400);
    EXPECT_EQ (list.getHeight(), 452);
    EXPECT_EQ (list.getWidth(), 236 - sidebar.getViewport().getScrollBarThickness());

    // The count is a plain int that nothing can watch, so the size has to be updated by hand.
    // Three rows need only 3 * 44 + 12 = 144, which is raised to 400; nothing scrolls and the full
    // width returns.
    rows = 3;
    sidebar.updateSetsListSize();
    EXPECT_EQ (list.getHeight(), 400) << "at least the viewport";
    EXPECT_EQ (list.getWidth(), 236);
}
