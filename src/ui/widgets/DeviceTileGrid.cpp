/*
 * Computes tile positions from sizes alone, with all gaps of 14 pixels.
 */
#include "ui/widgets/DeviceTileGrid.h"

#include <cmath>

namespace tarvelo
{

DeviceTileGridLayout layoutDeviceTiles (int tileCount, int viewportWidth, int viewportHeight, int scrollBarThickness,
                                        float plainTextHeight, float boldTextHeight)
{
    DeviceTileGridLayout layout;
    if (viewportWidth < 1 || viewportHeight < 1)
        return layout;
    const int d = (int) std::ceil (plainTextHeight);
    const int b = (int) std::ceil (boldTextHeight);
    const int count = juce::jmax (0, tileCount);
    const int rows = (count + 3) / 4;
    // Each row is a tile of d + 3b + 16 plus its gap; the last gap is taken off. With d = b = 22,
    // two rows need 2 * 118 - 14 = 222.
    const int contentHeight = rows > 0 ? rows * (d + 3 * b + 30) - 14 : 0;
    layout.laidOut = true;
    layout.contentWidth = contentHeight > viewportHeight ? viewportWidth - scrollBarThickness : viewportWidth;
    layout.contentHeight = juce::jmax (viewportHeight, contentHeight);

    // The 42 is the three gaps between four tiles.
    const int width = juce::jmax (0, (layout.contentWidth - 42) / 4);
    const int height = d + 3 * b + 16;
    for (int i = 0; i < count; ++i)
        layout.tiles.push_back ({ (width + 14) * (i % 4), (height + 14) * (i / 4), width, height });
    return layout;
}

} // namespace tarvelo
