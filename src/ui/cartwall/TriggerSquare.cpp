/*
 * Paints a rounded tile with one large text, or with a large text above a small one, from the
 * values last given to setContent. Each call of setContent asks for a repaint, even when nothing
 * changed.
 */
#include "ui/cartwall/TriggerSquare.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

TriggerSquare::TriggerSquare()
{
    // Clicks pass through to whatever lies behind, so the component that owns the square receives
    // them.
    setInterceptsMouseClicks (false, false);
}

void TriggerSquare::setContent (const juce::String& newMain, const juce::String& newSub, bool shouldBeDimmed)
{
    mainText = newMain;
    subText = newSub;
    dimmed = shouldBeDimmed;
    repaint();
}

void TriggerSquare::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (theme.tileBackground);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (theme.controlBorder);
    // Moved in by half a pixel so that the 1 px line falls on whole pixels and is not cut off at
    // the edges.
    g.drawRoundedRectangle ({ bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                              std::max (0.0f, bounds.getHeight() - 1.0f) },
                            6.0f, 1.0f);

    const auto w = getWidth();
    const auto h = getHeight();
    // A square of 8 px or less in either direction leaves no text area, so only the tile and its
    // border are drawn.
    const juce::Rectangle<int> textArea (4, 4, w > 8 ? w - 8 : 0, h > 8 ? h - 8 : 0);
    if (textArea.isEmpty())
        return;

    const auto mainColour = dimmed ? theme.textSecondary : theme.textPrimary;
    if (subText.isNotEmpty())
    {
        const auto mainFont = uiFontOfPoints (19.0f, true);
        const auto subFont = uiFontOfPoints (9.5f, false);
        const auto mainHeight = mainFont.getHeight();
        const auto subHeight = subFont.getHeight();
        // Centres both lines and the 3 px gap as one block. If the block is taller than the text
        // area, the offset is negative and it extends equally above and below.
        const auto top = textArea.getY()
                         + juce::roundToInt (((float) textArea.getHeight() - (subHeight + mainHeight + 3.0f)) * 0.5f);

        g.setColour (mainColour);
        g.setFont (mainFont);
        g.drawFittedText (mainText, { textArea.getX(), top, textArea.getWidth(), juce::roundToInt (mainHeight) },
                          juce::Justification::centred, 1, 0.4f);

        g.setColour (theme.textSecondary);
        g.setFont (subFont);
        // Uses the secondary colour whether dimmed or not; dimming changes the main text alone.
        g.drawFittedText (subText,
                          { textArea.getX(), top + juce::roundToInt (mainHeight + 3.0f), textArea.getWidth(),
                            juce::roundToInt (subHeight) },
                          juce::Justification::centred, 1, 0.4f);
    }
    else
    {
        g.setColour (mainColour);
        g.setFont (uiFontOfHeight (32.0f, true));
        // Alone, the main text may wrap to two lines; it is squeezed to no less than 0.4 of its
        // width.
        g.drawFittedText (mainText, textArea, juce::Justification::centred, 2, 0.4f);
    }
}

} // namespace tarvelo
