#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tarvelo
{

// Where the MIDI settings page puts its device tiles: four to a row with
// 14-pixel gaps, in a content component inside a viewport. A pure function
// of the sizes, so that the page and its tests share it.
struct DeviceTileGridLayout
{
    bool laidOut = false;     // false: the viewport has no room
    int contentWidth = 0, contentHeight = 0;
    std::vector<juce::Rectangle<int>> tiles;
};

// `plainTextHeight` and `boldTextHeight` are the heights of "Segoe UI" 16 px
// plain and bold (rounded up here).
DeviceTileGridLayout layoutDeviceTiles (int tileCount, int viewportWidth, int viewportHeight, int scrollBarThickness,
                                        float plainTextHeight, float boldTextHeight);

} // namespace tarvelo
