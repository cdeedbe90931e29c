#pragma once

#include "model/SetRecords.h"

#include <juce_graphics/juce_graphics.h>

namespace tarvelo
{

// The marker colours of Banks in the bank chooser and the Bank tabs: the 20
// hues of the default Bank palette, by Bank index (repeating every 20). The
// Bank's own colour field is not used.
inline constexpr const auto& bankMarkerPalette = bankPalette;

inline juce::Colour bankMarkerColour (int bankIndex) noexcept
{
    return juce::Colour (bankPaletteColour (bankIndex));
}

} // namespace tarvelo
