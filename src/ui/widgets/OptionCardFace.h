#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// What an option card shows apart from its icon, laid out by the card: a
// frame along its bounds and a bold title over a description. The cue pad
// editor's option cards and the lock conflict dialog's choice cards paint
// their faces through paintOptionCardFace, each with its own layout,
// colours and icon. A plain record the card fills on each paint.
struct OptionCardFace
{
    juce::Rectangle<int> bounds;
    juce::Colour frameColour;
    int frameThickness = 1;

    juce::String title;
    juce::Rectangle<int> titleArea;
    juce::Font titleFont;
    juce::Colour titleColour;
    juce::Justification titleJustification = juce::Justification::topLeft;

    juce::String description;
    juce::Rectangle<int> descriptionArea;
    juce::Font descriptionFont;
    juce::Colour descriptionColour;
    juce::Justification descriptionJustification = juce::Justification::topLeft;
    int descriptionLines = 3;
};

// The frame (drawn inside the bounds, `frameThickness` pixels wide), then
// the title on one line and the description on at most `descriptionLines`,
// each fitted into its area.
void paintOptionCardFace (juce::Graphics&, const OptionCardFace&);

} // namespace tarvelo
