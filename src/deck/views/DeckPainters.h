#pragma once

#include "deck/views/DeckScene.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tarvelo
{

// The jog wheel and zoomed waveform painters, shared by the views (message
// thread) and the deck GL surfaces (their render threads). They read only
// their arguments and the scene's shared, immutable peaks and markers, and
// allocate nothing of their own.

void paintJogWheel (juce::Graphics& g, const DeckScene& scene, juce::Rectangle<float> bounds, double nowMs);
void paintZoomedWaveform (juce::Graphics& g, const DeckScene& scene, juce::Rectangle<int> bounds, double nowMs);

// The beat grid of the zoomed strip as columns: at most this many beats are
// ever drawn; a window holding more shows no grid.
inline constexpr int maxDeckBeatLines = 512;

struct DeckBeatLine
{
    int x = 0;
    bool downbeat = false;
};

struct DeckBeatGrid
{
    bool drawn = false; // false: no usable grid, or too many beats in the window
    int count = 0;
    std::array<DeckBeatLine, maxDeckBeatLines> lines {};
};

// Height of the beat band over an inner height: ih / 9, or 6 when that is
// below 7; 0 when the scene has no usable grid.
int deckBeatBandHeight (const DeckScene& scene, int innerHeight) noexcept;

// The beat lines inside the inner strip (left X, width iw) at this position.
void layoutDeckBeatGrid (const DeckScene& scene, double positionToDraw, int innerLeft, int innerWidth,
                         DeckBeatGrid& grid) noexcept;

} // namespace tarvelo
