/*
 * Draws two level bars and decides when they need drawing again. The owner writes the four public
 * levels and then calls repaintIfChanged(), which compares them with the levels at its last
 * repaint and asks for a new one only on a visible change. paint() later reads the same fields and
 * hands each channel's level and hold to drawBar(), which keeps no state of its own.
 */
#include "ui/chrome/VuMeterComponent.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

bool VuMeterComponent::repaintIfChanged()
{
    // Rounds to whole thousandths, so 0.5001 and 0.5004 both give 500 and cause no repaint. The
    // initial -1 entries lie outside the range 0..1500, so the first call repaints even in
    // silence.
    const auto step = [] (float level) { return juce::roundToInt (juce::jlimit (0.0f, 1.5f, level) * 1000.0f); };
    const std::array<int, 4> steps { step (levelLeft), step (levelRight), step (holdLeft), step (holdRight) };
    if (steps == shownSteps)
        return false;
    shownSteps = steps;
    repaint();
    return true;
}

void VuMeterComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    if (w < 8 || h < 4)
        return;
    // Two rows separate the bars. With h = 15, each bar gets 6 rows and the odd row stays empty at
    // the bottom.
    const int half = (h - 2) / 2;
    drawBar (g, { x, y, w, juce::jmin (h, half) }, levelLeft, holdLeft);
    int remaining = h - juce::jmin (h, half);
    const int gap = juce::jmin (remaining, 2);
    remaining -= gap;
    drawBar (g, { x, y + half + 2, w, juce::jmin (remaining, half) }, levelRight, holdRight);
}

void VuMeterComponent::drawBar (juce::Graphics& g, juce::Rectangle<int> bar, float level, float hold)
{
    const auto& theme = currentTheme();
    const int x = bar.getX(), y = bar.getY(), w = bar.getWidth(), h = bar.getHeight();
    if (w <= 0 || h <= 0)
        return;
    g.setColour (theme.vuMeter1);
    g.fillRect (x, y, w, 1);
    g.fillRect (x, y, 1, h);
    g.setColour (theme.vuMeter2);
    g.fillRect (x, y + h - 1, w, 1);
    g.fillRect (x + w - 1, y, 1, h);
    if (w < 3 || h < 3)
        return;

    const int innerHeight = h - 2;
    const float inner = (float) (w - 2);
    g.setColour (theme.vuMeter3);
    g.fillRect (x + 1, y + 1, w - 2, innerHeight);
    // With w = 102, inner is 100 and threshold 85: level 0.9 fills 90 pixels, 85 green and 5
    // accent. Level 1.5 stops at 100.
    const float fill = juce::jlimit (0.0f, inner, inner * level);
    const float threshold = inner * 0.85f;
    if (fill > 0.0f)
    {
        g.setColour (theme.success);
        g.fillRect ((float) x + 1.0f, (float) y + 1.0f, juce::jmin (threshold, fill), (float) innerHeight);
        if (fill > threshold)
        {
            g.setColour (theme.accent);
            g.fillRect ((float) x + 1.0f + threshold, (float) y + 1.0f, fill - threshold, (float) innerHeight);
        }
    }
    // Drawn after the fill, which would otherwise cover it.
    g.setColour (theme.textMuted);
    g.fillRect ((float) x + 1.0f + threshold, (float) y + 1.0f, 1.0f, (float) innerHeight);

    // A hold above full scale stays at the right end, and one within the first pixel draws no
    // marker, so silence leaves the bar empty.
    const float position = juce::jmin (inner, inner * hold);
    if (inner * hold < 0.0f || position <= 1.0f)
        return;
    g.setColour (hold > 0.85f ? theme.accent : theme.textPrimary);
    g.fillRect ((float) x + 1.0f + position - 1.0f, (float) y + 1.0f, 2.0f, (float) innerHeight);
}

} // namespace tarvelo
