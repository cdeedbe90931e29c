#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

struct Theme;

// A clickable miniature of a theme for the theme picker: the theme's name
// over a small window drawn in the previewed theme's colours.
class ThemePreviewCard final : public juce::Component
{
public:
    explicit ThemePreviewCard (const Theme& previewed);

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const Theme* theme = nullptr;
    bool hovered = false;
    bool selected = false;
    std::function<void()> onClick;
};

} // namespace tarvelo
