#pragma once

#include "model/SetRecords.h"
#include "ui/cartwall/ColourPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tarvelo
{

// The "Appearance" page of the cue pad editor: the pad's name, the font
// size of the name and its colour (32 preset swatches and a custom colour
// from the colour picker). Edits the editor's working copy in place.
// Built and owned by the CartEditorComponent; message thread only.
class AppearanceCuePage final : public juce::Component
{
public:
    static constexpr int defaultFontSize = 20;
    static const std::array<juce::uint32, 32> presetColours;
    static constexpr juce::uint32 customPlaceholder = 0xff323640;

    AppearanceCuePage (Cart& cart, std::function<void()> onChanged);

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Slider& getFontSizeSlider() noexcept { return fontSizeSlider; }
    SwatchButton& getPresetSwatch (int index) noexcept { return presetSwatches[(size_t) index]; }
    SwatchButton& getCustomSwatch() noexcept { return customSwatch; }
    // A colour chosen in the colour picker.
    void applyCustomColour (juce::Colour colour);

    void resized() override;

private:
    void refreshSwatches (bool clearPresets);
    void showColourPicker();

    Cart& cart;
    std::function<void()> onChanged;
    juce::Label titleLabel, nameLabel, fontSizeLabel, colourLabel;
    juce::TextEditor nameEditor;
    juce::Slider fontSizeSlider;
    std::array<SwatchButton, 32> presetSwatches;
    SwatchButton customSwatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AppearanceCuePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppearanceCuePage)
};

} // namespace tarvelo
