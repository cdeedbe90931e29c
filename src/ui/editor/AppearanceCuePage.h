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
// from the colour picker), with a live miniature of the pad as the cart wall
// will show it. Edits the editor's working copy in place.
// Built and owned by the CartEditorComponent; message thread only.
class AppearanceCuePage final : public juce::Component
{
public:
    static constexpr int defaultFontSize = 20;
    static const std::array<juce::uint32, 32> presetColours;
    static constexpr juce::uint32 customPlaceholder = 0xff323640;

    AppearanceCuePage (Cart& cart, double mediaLengthSeconds, float padAspect, const BankCartSettings& bankCartSettings,
                       const SetCartDefaults& setCartDefaults, std::function<void()> onChanged);

    // The pad in miniature, in its real proportions: colour, name at its
    // font size, length and the badges of its playback settings. Takes no
    // clicks.
    class CuePadFontPreview final : public juce::Component
    {
    public:
        CuePadFontPreview (const Cart& cart, double mediaLengthSeconds, const BankCartSettings& bankCartSettings,
                           const SetCartDefaults& setCartDefaults);

        // What the preview shows as the name: "Untitled" for none, a long
        // name cut to 47 characters and "...".
        static juce::String shownName (const juce::String& name);
        // The badges from right to left: concurrency, "L" when looped, play mode.
        juce::StringArray badges() const;
        static juce::String lengthText (double seconds);
        void setMediaLength (double seconds);

        void paint (juce::Graphics&) override;

    private:
        const Cart& cart;
        double mediaLengthSeconds;
        const BankCartSettings& bankCartSettings;
        const SetCartDefaults& setCartDefaults;
    };

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Slider& getFontSizeSlider() noexcept { return fontSizeSlider; }
    SwatchButton& getPresetSwatch (int index) noexcept { return presetSwatches[(size_t) index]; }
    SwatchButton& getCustomSwatch() noexcept { return customSwatch; }
    CuePadFontPreview& getPreview() noexcept { return preview; }
    // The media's length, once its audio is in memory.
    void setMediaLength (double seconds);
    // A colour chosen in the colour picker.
    void applyCustomColour (juce::Colour colour);

    void resized() override;

private:
    void refreshSwatches (bool clearPresets);
    void showColourPicker();

    Cart& cart;
    double mediaLengthSeconds;
    float padAspect;
    CuePadFontPreview preview;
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
