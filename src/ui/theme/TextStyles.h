#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The one typeface family of the interface: "Segoe UI" when the system has
// it, else "Open Sans" (the closest free relative), else the framework's
// default sans-serif. Resolved once, on first use, on the message thread.
const juce::String& uiFontFamily();

// A font of the interface family at a framework font height.
juce::Font uiFontOfHeight (float height, bool bold = false);

// A font of the interface family at a size in points (height = size x 4/3).
juce::Font uiFontOfPoints (float sizePoints, bool bold);

// Text roles: an int stored under "tvTextRole" that picks the text colour
// from the current theme, so a theme change can re-colour the label.
inline constexpr const char* textRoleProperty = "tvTextRole";
juce::Colour textRoleColour (int role);
void setTextRole (juce::Component& component, int role);

void styleTitleLabel (juce::Label& label);
void styleHeadingLabel (juce::Label& label);
void stylePlainHeadingLabel (juce::Label& label);
void styleFieldLabel (juce::Label& label);
void styleSecondaryLabel (juce::Label& label);
void styleHintLabel (juce::Label& label);
// Sets the text (without notifying) in textSecondary; stores no role, so the
// colour stays through theme changes.
void styleValueLabel (juce::Label& label, const juce::String& text);

void styleTextEditorFont (juce::TextEditor& editor);
void styleTextEditor (juce::TextEditor& editor);

// Re-applies the current theme's colours to a component and all of its
// descendants (editors, combo boxes, sliders, toggles, list boxes and labels
// that carry a text role).
void applyThemeColoursToTree (juce::Component& root);

} // namespace tarvelo
