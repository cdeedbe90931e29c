#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarvelo
{

// Colour `index` of the 48-colour pad palette (vivid, dark, muted and pastel
// rows of twelve); any index wraps, negative ones too.
juce::Colour autoPadColour (int index);

// The pad colour of a slot in a rows x cols grid, counted column by column
// and spread over the whole palette when the grid has at most 48 pads.
juce::Colour autoPadColourForSlot (int slot, int rows, int cols);

// Colour `index` (wrapping) of the bright twelve-colour row of the "Rainbow"
// automatic colour mode.
juce::Colour rainbowPadColour (int index);

// Shade `n` (wrapping over 8) of the "Shades of bank colour" mode: a ramp
// in the seed's hue from the darkest, most saturated shade (0) to full
// brightness with 0.3 less saturation (7).
juce::Colour autoColourShade (juce::Colour seed, int n);

} // namespace tarvelo
