#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarvelo
{

// A button showing a built-in icon (or a tinted drawable) in the theme's
// colours; its name is also its tooltip.
class IconButton : public juce::Button
{
public:
    IconButton (int iconId, const juce::String& name);

    // Draws this drawable instead of the built-in icon; `drawnIn` is the
    // colour the drawable was made in, replaced by the icon colour.
    void setDrawable (std::unique_ptr<juce::Drawable> drawable, juce::Colour drawnIn = juce::Colours::black);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int iconId = 0;
    std::optional<juce::Colour> iconColour;   // empty: the theme's textSecondary
    std::optional<juce::Colour> activeFill;   // empty: the theme's accent
    bool active = false;
    bool transparent = false;
    bool framed = false;
    float iconInset = 0.28f;
    float backgroundInset = 1.0f;

private:
    std::unique_ptr<juce::Drawable> drawable;
    juce::Colour lastTint;
};

} // namespace tarvelo
