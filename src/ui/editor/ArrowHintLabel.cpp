/*
 * Draws a label's text as ordinary glyphs except for the right arrows, which it paints as filled
 * paths. Painting and the cell query both start from the same glyph arrangement, so the reported
 * cells match the places where the arrows appear. Text without an arrow, or under edit, goes to
 * the base class.
 */
#include "ui/editor/ArrowHintLabel.h"

namespace tarvelo
{

juce::GlyphArrangement ArrowHintLabel::arrangeText() const
{
    // The same fitting the look and feel applies to every label.
    const auto font = getLookAndFeel().getLabelFont (const_cast<ArrowHintLabel&> (*this));
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    juce::GlyphArrangement glyphs;
    // The line limit is the number of whole font heights that fit: 40 px at a 16 px font gives 2
    // lines, while 12 px gives 0 and is raised to 1.
    glyphs.addFittedText (font, getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          getMinimumHorizontalScale());
    return glyphs;
}

juce::Array<juce::Rectangle<float>> ArrowHintLabel::getArrowCells() const
{
    juce::Array<juce::Rectangle<float>> cells;
    auto glyphs = arrangeText();
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (glyphs.getGlyph (i).getCharacter() == rightArrow)
            cells.add (glyphs.getGlyph (i).getBounds());
    return cells;
}

void ArrowHintLabel::paint (juce::Graphics& g)
{
    if (! getText().containsChar (rightArrow) || isBeingEdited())
    {
        form::AutoHeightLabel::paint (g);
        return;
    }

    if (isColourSpecified (backgroundColourId))
        g.fillAll (findColour (backgroundColourId));
    auto colour = findColour (textColourId);
    if (! isEnabled())
        colour = colour.withAlpha (0.5f);
    g.setColour (colour);

    auto glyphs = arrangeText();
    juce::Array<juce::PositionedGlyph> arrows;
    // Runs from the end because each removal shifts the later glyphs down, and a forward loop
    // would skip one of two adjacent arrows.
    for (int i = glyphs.getNumGlyphs(); --i >= 0;)
        if (glyphs.getGlyph (i).getCharacter() == rightArrow)
        {
            arrows.add (glyphs.getGlyph (i));
            glyphs.removeRangeOfGlyphs (i, 1);
        }
    glyphs.draw (g);

    // A shaft at the height of a dash with a filled head, inside the cell
    // the font gave the character.
    for (const auto& arrow : arrows)
    {
        const auto height = arrow.getBounds().getHeight();
        // A cell 20 high and 10 wide gets a shaft 5.4 above the baseline, 1.4 thick and 8.4 long.
        const float y = arrow.getBaselineY() - height * 0.27f;
        const float left = arrow.getLeft() + arrow.getBounds().getWidth() * 0.08f;
        const float right = arrow.getRight() - arrow.getBounds().getWidth() * 0.08f;
        juce::Path path;
        path.addArrow ({ left, y, right, y }, juce::jmax (1.0f, height * 0.07f), height * 0.32f,
                       juce::jmin (right - left, height * 0.28f));
        g.fillPath (path);
    }
}

} // namespace tarvelo
