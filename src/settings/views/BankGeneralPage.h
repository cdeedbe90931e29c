#pragma once

#include "model/SetRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarvelo
{

// The scaffold actions of the Bank Settings dialog's General page; they act
// on the Set at once. Recolour and fill take the page's current (unsaved)
// mode and seed colour. Any may be empty: its button is then disabled.
struct BankScaffoldActions
{
    std::function<void (AutoColourMode, juce::uint32 colour)> recolour;
    std::function<void (AutoColourMode, juce::uint32 colour)> fillEmpty;
    std::function<void()> clearAll;
};

// The colour of sample cell `cell` of the General page's 4 x 6 preview in a
// mode: Off the seed, Palette cycle by grid position, Rainbow and Shades
// from their first entry, as a recolour starts.
juce::Colour bankAutoColourPreviewCell (AutoColourMode mode, juce::Colour seed, int cell);

// The "General" page of the Bank Settings dialog: the Bank's automatic pad
// colouring, its seed colour (chosen in the colour picker), a live preview
// on a 4 x 6 sample grid, and the three scaffold buttons. Mode and colour
// are staged for the dialog's Save. Owned by the dialog; message thread only.
class BankGeneralPage final : public juce::Component
{
public:
    class AutoColourChoiceButton final : public juce::Button
    {
    public:
        explicit AutoColourChoiceButton (const juce::String& text) : juce::Button (text) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class ShadeSwatchButton final : public juce::Button
    {
    public:
        ShadeSwatchButton() : juce::Button ({}) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        juce::Colour colour { 0xFFE23B3B };
    };

    class AutoColourPreview final : public juce::Component
    {
    public:
        explicit AutoColourPreview (BankGeneralPage& owner) : page (owner) {}
        void paint (juce::Graphics&) override;
        // The swatch side for an area of this size.
        static int swatchSide (int width, int height) noexcept;

    private:
        BankGeneralPage& page;
    };

    BankGeneralPage (AutoColourMode mode, juce::uint32 colour, BankScaffoldActions actions);
    ~BankGeneralPage() override;

    AutoColourMode getMode() const noexcept { return mode; }
    juce::uint32 getColour() const noexcept { return colour; }
    // The picker's report: the new seed colour, shown at once.
    void setSeedColour (juce::Colour newColour);
    void showShadeColourPicker();

    AutoColourChoiceButton& getChoiceCard (int index) noexcept { return *cards[(size_t) index]; }
    ShadeSwatchButton& getSeedSwatch() noexcept { return seedSwatch; }
    AutoColourPreview& getPreview() noexcept { return preview; }
    juce::TextButton& getRecolourButton() noexcept { return recolourButton; }
    juce::TextButton& getFillButton() noexcept { return fillButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    void resized() override;

private:
    void cardClicked (int index);

    AutoColourMode mode;
    juce::uint32 colour;
    BankScaffoldActions actions;
    std::array<std::unique_ptr<AutoColourChoiceButton>, 4> cards;
    ShadeSwatchButton seedSwatch;
    AutoColourPreview preview { *this };
    juce::Label titleLabel, modeHeading, modeDescription, scaffoldHeading;
    juce::TextButton recolourButton { "Recolour all pads" }, fillButton { "Fill empty pads" },
        clearButton { "Clear all pads" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankGeneralPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankGeneralPage)
};

} // namespace tarvelo
