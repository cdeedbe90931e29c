#pragma once

#include <juce_graphics/juce_graphics.h>

// Fixed values shared by views of several parts of the program, set during
// static initialisation and never written again. Theme colours are not among
// them: those follow the applied theme.
namespace tarvelo
{

// The deck jog wheel's outer circle; its inner disc, inset 8 px, is drawn
// over it, so this shows as the 8 px ring under the progress arc.
extern const juce::Colour jogWheelRimColour;       // 0xff3a3a3a

// The two warning lines of the Set trigger page. Equal to every built-in
// theme's warning colour, but fixed: the page does not follow the theme.
extern const juce::Colour setTriggerWarningColour; // 0xffd4a64a

// The id of the "All Media" entry heading the media library's folder list:
// like an empty folder id, it means no folder filter.
extern const juce::String allMediaFolderId;        // "::all-files::"

} // namespace tarvelo
