#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The colour picker call-out: a preview, a saturation/brightness field, a hue
// bar and red, green and blue rows. Every pointer step changes the colour and
// calls onChange; its user applies the colour live and keeps what it wants.
class ColourPickerPopover final : public juce::Component
{
public:
    ColourPickerPopover (juce::Colour initial, std::function<void (juce::Colour)> onChange);

    // Opens a 284 x 320 picker in a call-out box pointing at `target`, inside
    // `parent` (on the desktop when null). The call-out owns the picker.
    static void show (juce::Component& target, juce::Colour initial, std::function<void (juce::Colour)> onChange,
                      juce::Component* parent = nullptr);

    void paint (juce::Graphics&) override;
    void resized() override { layout(); }
    void mouseDown (const juce::MouseEvent& e) override { handlePointer (e.position); }
    void mouseDrag (const juce::MouseEvent& e) override { handlePointer (e.position); }

    void handlePointer (juce::Point<float> position);

    juce::Colour getColour() const noexcept { return colour; }
    float getHue() const noexcept { return hue; }
    float getSaturation() const noexcept { return saturation; }
    float getBrightness() const noexcept { return brightness; }

    struct Areas
    {
        juce::Rectangle<int> preview, field, hueBar, rows[3];
    };
    const Areas& getAreas() const noexcept { return areas; }

private:
    void layout();
    void setFromColour (juce::Colour c);

    juce::Colour colour;
    std::function<void (juce::Colour)> onChange;
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    Areas areas;
};

// A colour choice: a filled swatch, or the "none" swatch (no colour of its
// own), optionally with a plus that opens the picker.
class SwatchButton final : public juce::Button
{
public:
    explicit SwatchButton (const juce::String& name = {});

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Colour colour;
    bool selected = false;
    bool isNone = false;
    bool showsPlus = false;
};

} // namespace tarvelo
