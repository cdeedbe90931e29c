// The MIDI settings page's device tiles: four to a row, 14 pixels apart.
#include "ui/widgets/DeviceTileGrid.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (DeviceTileGridTest, TilesGoFourToARowAndTheContentScrollsWhenTaller)
{
    // Text heights 18.2 and 19.1 count as 19 and 20: tiles 19 + 60 + 16 high.
    const auto nine = layoutDeviceTiles (9, 600, 200, 8, 18.2f, 19.1f);
    ASSERT_TRUE (nine.laidOut);
    ASSERT_EQ (nine.tiles.size(), 9u);
    // Nine tiles need three rows of 95 + 14 pixels, and the last row has no gap below it: 3 * 109
    // - 14 = 313.
    EXPECT_EQ (nine.contentHeight, 3 * (19 + 60 + 30) - 14);
    EXPECT_EQ (nine.contentWidth, 592) << "taller than the viewport: room for the scroll bar";
    // Three gaps take 42 of the 592 pixels, and integer division cuts 137.5 to a tile width of
    // 137.
    EXPECT_EQ (nine.tiles[0], juce::Rectangle<int> (0, 0, (592 - 42) / 4, 95));
    EXPECT_EQ (nine.tiles[3].getX(), 3 * (137 + 14));
    EXPECT_EQ (nine.tiles[8], juce::Rectangle<int> (0, 2 * (95 + 14), 137, 95)) << "the last row holds one tile";

    const auto one = layoutDeviceTiles (1, 600, 400, 8, 18.0f, 19.0f);
    EXPECT_EQ (one.contentWidth, 600);
    EXPECT_EQ (one.contentHeight, 400) << "at least the viewport";
    EXPECT_EQ (layoutDeviceTiles (0, 600, 400, 8, 18.0f, 19.0f).contentHeight, 400);
    // With no width to divide, laidOut stays false and the caller gets no layout.
    EXPECT_FALSE (layoutDeviceTiles (4, 0, 400, 8, 18.0f, 19.0f).laidOut);
}
