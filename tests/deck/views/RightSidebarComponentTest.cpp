// The right sidebar: its header rails at either edge and the collapse button.
#include "deck/views/RightSidebarComponent.h"

#include "support/GuiSession.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class RightSidebarTest : public UiTest
{
};
} // namespace

TEST_F (RightSidebarTest, RailsFollowTheDockedEdgeAndTheCollapseButtonReports)
{
    RightSidebarComponent right;
    right.setBounds (0, 0, 300, 600);
    // Each rail button is 28 wide and 30 high. Docked on the right, they start at the sidebar's
    // left edge: collapse at x 0, swap at 28.
    EXPECT_EQ (right.getCollapseButton().getBounds(), juce::Rectangle<int> (0, 0, 28, 30));
    EXPECT_EQ (right.getSwapButton().getBounds(), juce::Rectangle<int> (28, 0, 28, 30));
    right.setDockedOnRight (false);
    // With the sidebar 300 wide, swap ends flush right at 300 - 28 = 272 and collapse sits at 244,
    // still left of swap.
    EXPECT_EQ (right.getCollapseButton().getBounds(), juce::Rectangle<int> (244, 0, 28, 30));
    EXPECT_EQ (right.getSwapButton().getBounds(), juce::Rectangle<int> (272, 0, 28, 30));
    EXPECT_EQ (right.getCollapseButton().iconId, 25);
    bool reported = false;
    right.onCollapsedChanged = [&] (bool collapsed) { reported = collapsed; };
    right.getCollapseButton().triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the callback can
    // fire.
    runMessageLoopUntil ([&] { return reported; }, 5000);
    EXPECT_TRUE (right.isCollapsed());
    EXPECT_EQ (right.getCollapseButton().iconId, 26);
}
