/*
 * Formats and draws a title beside three times, and passes presses on to a callback. The public
 * fields are read afresh at each paint, so whoever changes them also has to trigger a repaint, and
 * the blink too advances only when the strip is painted again.
 */
#include "ui/chrome/NowPlayingComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

juce::String formatNowPlayingTime (double seconds)
{
    const double t = std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
    // Tenths are cut off, not rounded: 75.38 s gives 753 tenths, shown as 1:15.3.
    const auto tenths = (long long) (t * 10.0);
    char text[48];
    std::snprintf (text, sizeof (text), "%lld:%02d.%d", tenths / 600, (int) ((tenths / 10) % 60), (int) (tenths % 10));
    return text;
}

juce::String NowPlayingComponent::timesText() const
{
    return formatNowPlayingTime (elapsed) + " / " + formatNowPlayingTime (total) + " / " + formatNowPlayingTime (remaining);
}

juce::Colour NowPlayingComponent::timesColour() const
{
    const auto& theme = currentTheme();
    // The accent colour shows for every other half second, from exactly 5.0 s left down to just
    // above zero. This is tested first, so it overrides the colours below.
    if (remaining > 0.0 && remaining <= 5.0 && (clock() / 500) % 2 == 0)
        return theme.accent;
    if (theme.barBackground.getPerceivedBrightness() > 0.5f)
        return juce::Colour (active ? 0xff1f8a4fu : 0xff70807au);
    return active ? theme.success : theme.success.withAlpha (0.28f);
}

void NowPlayingComponent::mouseDown (const juce::MouseEvent& e)
{
    if (onClick && (rightClickCounts || ! e.mods.isRightButtonDown()))
        onClick();
}

void NowPlayingComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    if (w < 80)
        return;

    // The times are measured first and the title gets what is left. With a width of 400 and times
    // 150 wide, the times start at 250, the divider stands at 240 and the title area ends at 230.
    const auto timeFont = uiFontOfPoints (14.0f, true);
    const auto times = timesText();
    const int timeWidth = juce::jmin (w, (int) std::ceil (timeFont.getStringWidthFloat (times)));
    const int titleWidth = w - timeWidth;
    const int timeX = x + titleWidth;

    const auto& theme = currentTheme();
    g.setColour (theme.divider);
    g.fillRect (timeX - 10, y + 4, 1, h - 8);

    const int titleAreaWidth = titleWidth < 21 ? 0 : titleWidth - 20;
    g.setColour (theme.textPrimary);
    g.setFont (uiFontOfHeight (20.0f, true));
    g.drawText (active ? title : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 Nothing playing \xe2\x80\x94")),
                x, y, titleAreaWidth, h, juce::Justification::centredRight, true);

    g.setColour (timesColour());
    g.setFont (timeFont);
    g.drawText (times, timeX, y, timeWidth, h, juce::Justification::centredRight, true);
}

} // namespace tarvelo
