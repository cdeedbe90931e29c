#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarvelo
{

// The product mark for the title bar: a red ring opened to the right around
// a play sign, drawn on transparent so that it sits on every theme's bar.
// View box 256 x 256. Null when the picture cannot be parsed.
std::unique_ptr<juce::Drawable> makeApplicationLogo();

} // namespace tarvelo
