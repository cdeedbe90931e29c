#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The program's one look-and-feel: every framework widget drawn in the
// current theme's colours and the interface font, with a 150 ms hover fade on
// text buttons. Owned by the main component and installed as the default
// before any window exists; applyThemeColours() runs again on every theme
// change.
class TarveloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // clockMs: milliseconds for the hover fade; the high-resolution counter
    // when empty.
    explicit TarveloLookAndFeel (std::function<double()> clockMs = {});
    ~TarveloLookAndFeel() override;

    // Copies the current theme into the framework colour table.
    void applyThemeColours();

    // Hover amount 0..1 of a button, following its "hf_*" properties; keeps
    // the button in the fade list while a fade runs.
    float hoverAmount (juce::Component& button, bool highlighted);
    bool isFading (juce::Component& button) const;
    int numFadingButtons() const;

    // Scroll bar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;

    // Alert windows
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    int getAlertWindowButtonHeight() override { return 32; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Popup menus and the menu bar
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;
    int getPopupMenuBorderSize() override { return 3; }

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Document windows
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

    // Text fields: a caret that blinks only in the focused field.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Tooltips
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

protected:
    // Drawing helpers the parts of the look share.
    static juce::Colour specifiedOr (const juce::Component& component, int colourId, juce::Colour fallback);
    static bool isInsideSlider (const juce::Component& component);
    static int textWidthRoundedUp (const juce::Font& font, const juce::String& text);
    static void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
                               float thickness);

private:
    class HoverFader;

    double nowMs() const;

    std::function<double()> clock;
    std::unique_ptr<HoverFader> fader;
};

// The title bar's menus: popup items at least minimumItemWidth wide.
class TitleMenuLookAndFeel final : public TarveloLookAndFeel
{
public:
    using TarveloLookAndFeel::TarveloLookAndFeel;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    int minimumItemWidth = 0;
};

// The tooltip text laid out centred, wrapped to the width.
juce::TextLayout layoutTooltipText (const juce::String& text, float width);

// Marks a button or combo box as a form control ("tvFormControl").
inline constexpr const char* formControlProperty = "tvFormControl";
void markAsFormControl (juce::TextButton& button);
void markComboBoxAsFormControl (juce::ComboBox& box);

} // namespace tarvelo
