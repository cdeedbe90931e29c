/*
 * Draws a strip with a preview's title, output and time beside a stop button, all from one stored
 * state. setState replaces that state as a whole, shows or hides the strip and requests a repaint,
 * and paint then builds its texts from it. A click on the button only calls onStop; the strip
 * stays as it is until the next setState.
 */
#include "deck/views/PreviewStripComponent.h"

#include "deck/views/DeckTimeText.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

PreviewStripComponent::PreviewStripComponent()
{
    stopButton.setTooltip ("Stop the preview");
    stopButton.onClick = [this] { if (onStop) onStop(); };
    addAndMakeVisible (stopButton);
    // Matches the inactive default state. setState ignores an equal state, so it would not hide
    // the strip if it started visible.
    setVisible (false);
}

void PreviewStripComponent::setState (const State& next)
{
    if (next == state)
        return;
    state = next;
    setVisible (state.active);
    repaint();
}

juce::String PreviewStripComponent::titleText() const
{
    return "Preview: " + (state.title.isNotEmpty() ? state.title : juce::String ("(untitled)"));
}

juce::String PreviewStripComponent::timeText() const
{
    // Loading hides the times and also the paused note.
    if (state.loading)
        return "Loading...";
    auto text = formatDeckTime (state.positionSeconds) + " / " + formatDeckTime (state.lengthSeconds);
    return state.paused ? text + " (paused)" : text;
}

// An empty result means a bus above 0, which paint takes as the normal case.
juce::String PreviewStripComponent::routeText() const
{
    if (state.bus == 0)
        return "Preview on Master";
    if (state.bus < 0)
        return "Preview not heard: no output";
    return {};
}

// Relies on the button width set by resized. A strip 400 wide leaves 384 - 62 = 322 for text.
juce::Rectangle<int> PreviewStripComponent::textArea() const
{
    return getLocalBounds().reduced (8, 3).withTrimmedRight (stopButton.getWidth() + 6);
}

void PreviewStripComponent::resized()
{
    auto area = getLocalBounds().reduced (6, 7);
    stopButton.setBounds (area.removeFromRight (56));
}

void PreviewStripComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme.previewBackground.isTransparent() ? theme.panelBackground : theme.previewBackground);
    g.fillRoundedRectangle (bounds, 4.0f);
    const auto route = routeText();
    g.setColour (route.isNotEmpty() ? theme.warning : theme.accent);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    // The title on top; below it where it plays (on Master: a warning) and
    // its time.
    auto area = textArea();
    auto top = area.removeFromTop (area.getHeight() / 2);
    g.setFont (uiFontOfHeight (14.0f, true));
    g.setColour (theme.textPrimary);
    g.drawFittedText (titleText(), top, juce::Justification::bottomLeft, 1, 1.0f);

    const auto time = timeText();
    g.setFont (uiFontOfHeight (12.0f, false));
    // The font must be set before measuring. The time takes at most half the line, and the route
    // text gets the rest.
    const int timeWidth = juce::jmin (area.getWidth() / 2, juce::roundToInt (g.getCurrentFont().getStringWidthFloat (time)) + 6);
    g.setColour (theme.textSecondary);
    g.drawFittedText (time, area.removeFromRight (timeWidth), juce::Justification::centredRight, 1, 1.0f);
    g.setFont (uiFontOfHeight (12.0f, true));
    g.setColour (route.isNotEmpty() ? theme.warning : theme.textSecondary);
    g.drawFittedText (route.isNotEmpty() ? route : juce::String ("On Headphones/Cue"), area,
                      juce::Justification::centredLeft, 1, 1.0f);
}

} // namespace tarvelo
