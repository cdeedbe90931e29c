#include "ui/widgets/TileGrid.h"

#include <algorithm>

namespace tarvelo
{

std::vector<juce::Rectangle<int>> layoutTileGrid (int count, int width, int columns, int gap, int tileHeight)
{
    std::vector<juce::Rectangle<int>> out;
    columns = std::max (1, columns);
    const int tileWidth = std::max (0, (width - gap * (columns - 1)) / columns);
    for (int i = 0; i < count; ++i)
        out.emplace_back ((i % columns) * (tileWidth + gap), (i / columns) * (tileHeight + gap), tileWidth, tileHeight);
    return out;
}

int tileGridHeight (int count, int columns, int gap, int tileHeight)
{
    if (count <= 0)
        return 0;
    const int rows = (count + std::max (1, columns) - 1) / std::max (1, columns);
    return rows * (tileHeight + gap) - gap;
}

} // namespace tarvelo
