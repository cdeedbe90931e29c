#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// A selectable option card: title, description, an optional short badge and
// an optional icon (SVG drawn in black, tinted with the theme's text colour).
// The owner sets `selected` and repaints; a click calls onClick and never
// changes the selection itself.
class CuePadOptionCard : public juce::Component
{
public:
    CuePadOptionCard();

    void configure (const juce::String& title, const juce::String& description, const juce::String& badge);

    // Replaces the icon's SVG text and drops the cached drawable.
    void setIconSvg (const juce::String& svgText);
    // Rebuilds the icon drawable when the theme's text colour changed.
    void updateIcon();
    bool hasIcon() const noexcept { return iconDrawable != nullptr; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void enablementChanged() override { repaint(); }

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getDescription() const noexcept { return description; }
    const juce::String& getBadge() const noexcept { return badge; }

    std::function<void()> onClick;
    int iconSize = 16;
    int marginX = 12;
    int marginY = 10;
    bool selected = false;
    bool hovered = false;

private:
    juce::String title, description, badge;
    juce::String iconSvg;
    std::unique_ptr<juce::Drawable> iconDrawable;
    juce::Colour iconTint;
};

} // namespace tarvelo
