/*
 * Paints a small rounded badge with a one-letter mode mark and reports clicks, leaving the mode
 * itself to its owner.
 */
#include "deck/views/DeckModeBadge.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

void DeckModeBadge::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    // The half-pixel inset keeps the one-pixel outline whole inside the bounds.
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (theme.deckModeBadgeFill);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (theme.deckModeBadgeBorder);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    g.setColour (theme.deckModeBadgeText);
    g.setFont (uiFontOfHeight (10.67f, true));
    g.drawText (mode == 1 ? "O" : "M", getLocalBounds(), juce::Justification::centred, false);
}

void DeckModeBadge::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the badge before letting go cancels the click.
    if (e.mods.isRightButtonDown() || ! getLocalBounds().contains (e.getPosition()))
        return;
    if (onClick)
        onClick();
}

} // namespace tarvelo
