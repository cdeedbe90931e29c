#include "ui/widgets/LoadProgressOverlay.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

LoadProgressOverlay::LoadProgressOverlay()
{
    applyBarColours();
    progressBar.setPercentageDisplay (false);
    addChildComponent (progressBar);
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

LoadProgressOverlay::~LoadProgressOverlay()
{
    stopTimer();
}

void LoadProgressOverlay::setProgressBarVisible (bool shouldBeVisible)
{
    progressBar.setVisible (shouldBeVisible);
    updateTimer();
}

void LoadProgressOverlay::visibilityChanged()
{
    applyBarColours();
    updateTimer();
}

// The bar keeps colours of its own; they follow the theme whenever the owner
// shows the overlay or lays it out again.
void LoadProgressOverlay::applyBarColours()
{
    const auto& t = currentTheme();
    progressBar.setColour (juce::ProgressBar::backgroundColourId, t.controlBackground);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, t.accent);
}

void LoadProgressOverlay::updateTimer()
{
    if (isVisible() && progressBar.isVisible())
    {
        timerCallback();
        startTimerHz (30);
    }
    else
    {
        stopTimer();
    }
}

void LoadProgressOverlay::timerCallback()
{
    shownProgress = juce::jlimit (0.0, 1.0, getProgress());
}

void LoadProgressOverlay::resized()
{
    applyBarColours();
    const auto titleFont = uiFontOfPoints (15.0f, true);
    const auto textFont = uiFontOfPoints (12.0f, false);
    const float widest = juce::jmax (titleFont.getStringWidthFloat ("Loading set"),
                                     textFont.getStringWidthFloat (shownDetail()),
                                     textFont.getStringWidthFloat (secondaryText));
    const int cardWidth = juce::jlimit (280, 460, (int) std::ceil (widest) + 96);

    const bool hasSecondary = secondaryText.isNotEmpty();
    const int cardHeight = progressBar.isVisible() ? (hasSecondary ? 112 : 88) : (hasSecondary ? 94 : 70);

    card = { juce::jmax (0, getWidth() - 14 - cardWidth), juce::jmax (0, getHeight() - 14 - cardHeight), cardWidth,
             cardHeight };

    if (progressBar.isVisible())
        progressBar.setBounds (card.getX() + 68, card.getBottom() - 20, card.getWidth() - 84, 8);
}

void LoadProgressOverlay::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();

    g.setColour (t.dialogBackground.withAlpha (0.9f));
    g.fillRect (card);
    g.setColour (t.divider);
    g.drawRect (card, 1);

    const int shortfall = juce::jmax (0, 68 - card.getWidth());
    const auto iconColumn = card.reduced (0, 12);
    const juce::Rectangle<float> circle ((float) (card.getX() + 16 - shortfall / 2),
                                         (float) iconColumn.getCentreY() - 18.0f, 36.0f, 36.0f);
    g.setColour (t.success.withAlpha (0.85f));
    g.fillEllipse (circle);
    g.setColour (t.dialogBackground);
    g.setFont (uiFontOfHeight (26.4f, true));
    g.drawText ("i", circle, juce::Justification::centred, false);

    const int x = card.getX() + 16 + 36 + 16;
    const int w = juce::jmax (0, card.getRight() - 16 - x);
    int y = card.getY() + 12;

    g.setColour (t.textPrimary);
    g.setFont (uiFontOfHeight (20.0f, true));
    g.drawText ("Loading set", x, y, w, 20, juce::Justification::centredLeft, true);
    y += 20 + 8;

    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (shownDetail(), x, y, w, 18, juce::Justification::centredLeft, true);
    y += 18 + 6;

    if (secondaryText.isNotEmpty())
    {
        g.setColour (t.textSecondary);
        g.drawText (secondaryText, x, y, w, 18, juce::Justification::centredLeft, true);
    }
}

} // namespace tarvelo
