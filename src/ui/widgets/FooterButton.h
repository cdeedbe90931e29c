#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

// The text button of dialog footers, painted from the current theme by kind:
// 0 primary, 1 cancel, 2 secondary, 3 drawn like primary, anything else plain.
class FooterButton : public juce::TextButton
{
public:
    enum Kind : int { primary = 0, cancel = 1, secondary = 2, primaryLike = 3 };

    FooterButton (int kindToUse, const juce::String& text);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int kind = primary;

    struct Colours
    {
        juce::Colour fill, border, text;
    };
    // Fill, border and text of a kind in the current theme (enabled, idle).
    static Colours coloursForKind (int kind);
};

// Width a footer button asks for: its text in the button font plus 28, at
// least 96.
int footerButtonWidth (const juce::Button& button);

// Places the buttons in a 32-pixel strip at the bottom of `area` (cancel
// buttons rightmost, the others in order to their left), then removes the
// strip and `gap` from the area and returns it. Null entries are skipped.
juce::Rectangle<int> layoutFooterButtons (juce::Rectangle<int>& area, const std::vector<juce::Button*>& buttons,
                                          int gap);

} // namespace tarvelo
