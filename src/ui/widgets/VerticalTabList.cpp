/*
 * Turns mouse positions into rows by dividing by rowHeight, and paints the rows from names,
 * selectedIndex and hoverIndex. A click only reports the row: the highlight moves once the owner
 * changes selectedIndex and repaints.
 */
#include "ui/widgets/VerticalTabList.h"

#include "ui/theme/TextStyles.h"

namespace tarvelo
{

VerticalTabList::~VerticalTabList() = default;

void VerticalTabList::mouseMove (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    // The sign of y is tested as well because integer division rounds towards zero: y = -5 would
    // give row 0. y = 70 gives row 2.
    const int hover = e.y >= 0 && row < names.size() ? row : -1;
    if (hover != hoverIndex)
    {
        // Repainting only on a change spares a redraw for every pixel the mouse moves.
        hoverIndex = hover;
        repaint();
    }
}

void VerticalTabList::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void VerticalTabList::mouseDown (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    if (e.y >= 0 && row < names.size() && onSelect)
        onSelect (row);
}

void VerticalTabList::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.setFont (uiFontOfHeight (16.0f, true));
    for (int i = 0; i < names.size(); ++i)
    {
        const juce::Rectangle<int> r (0, i * rowHeight, getWidth(), rowHeight);
        auto text = theme.textSecondary;
        // Selection is tested first, so hovering the selected row does not change its look.
        if (i == selectedIndex)
        {
            g.setColour (theme.*selectedFill);
            g.fillRect (r);
            g.setColour (theme.accent);
            g.fillRect (r.withWidth (3));
            text = theme.textPrimary;
        }
        else if (i == hoverIndex)
        {
            g.setColour (theme.controlBackground);
            g.fillRect (r);
            text = theme.textPrimary;
        }
        g.setColour (text);
        g.drawText (names[i], r.withTrimmedLeft (18), juce::Justification::centredLeft, true);
    }
}

} // namespace tarvelo
