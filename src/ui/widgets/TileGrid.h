#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tarvelo
{

// Places `count` equal tiles in `columns` columns across `width`, with `gap`
// between columns and between rows: tile i sits at column i mod columns and
// row i div columns; each tile is (width - gap * (columns - 1)) / columns wide
// and `tileHeight` high. Pure.
std::vector<juce::Rectangle<int>> layoutTileGrid (int count, int width, int columns, int gap, int tileHeight);

// The height the rows of such a grid need (0 for no tile).
int tileGridHeight (int count, int columns, int gap, int tileHeight);

} // namespace tarvelo
