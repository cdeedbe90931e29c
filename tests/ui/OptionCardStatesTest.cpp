// The option card's looks in each of its states: frame colour, thickness
// and opacity, the badge box, and where its icon sits, re-tinted with the
// theme.
#include "UiTest.h"
#include "ui/widgets/CuePadOptionCard.h"

using namespace tarvelo;

namespace
{
class OptionCardStatesTest : public test::UiTest
{
};

const char* const squareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                              "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#000000\"/></svg>";

bool close (juce::Colour painted, juce::Colour expected, float alpha)
{
    return test::coloursClose (painted, expected.withAlpha (alpha), 3);
}
} // namespace

TEST_F (OptionCardStatesTest, FrameAndBadgeFollowSelectionHoverAndEnablement)
{
    const auto& t = currentTheme();
    const struct
    {
        bool selected, hovered, enabled;
        juce::Colour frame;
        float alpha;
        int thickness;
    } cases[] = {
        { false, false, true, t.divider, 1.0f, 1 },   { false, true, true, t.textMuted, 1.0f, 1 },
        { false, true, false, t.divider, 0.45f, 1 },  { false, false, false, t.divider, 0.45f, 1 },
        { true, false, true, t.accent, 1.0f, 2 },     { true, true, true, t.accent, 1.0f, 2 },
        { true, false, false, t.accent, 0.5f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.selected ? "selected " : "") + (c.hovered ? "hovered " : "")
                      + (c.enabled ? "enabled" : "disabled"));
        CuePadOptionCard card;
        card.configure ("Looped", "Loops back until stopped.", "L");
        card.setSize (220, 70);
        card.selected = c.selected;
        card.hovered = c.hovered;
        card.setEnabled (c.enabled);
        // Over the dialog background, so that dimmed layers add up as on
        // screen.
        const auto bg = t.dialogBackground;
        const auto image = test::paintComponent (card, bg);
        const auto frame = test::composited (bg, c.frame.withAlpha (c.alpha));
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (0, 35), frame, 3));
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (1, 35), c.thickness == 2 ? frame : bg, 3));

        // The badge box at the right of the title row: filled with the
        // control background, outlined in accent when selected.
        const float a = c.enabled ? 1.0f : 0.45f;
        const int inset = c.selected ? 11 : 12, top = c.selected ? 9 : 10;
        const juce::Rectangle<int> box (220 - inset - 20, top + 1, 20, 16);
        const auto fill = test::composited (bg, t.controlBackground.withAlpha (a));
        const auto outline = test::composited (fill, (c.selected ? t.accent : t.divider).withAlpha (a));
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (box.getX() + 2, box.getY() + 2), fill, 3));
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (box.getX(), box.getCentreY()), outline, 3));
    }
}

TEST_F (OptionCardStatesTest, IconsSitBesideTheTextAndFollowTheTheme)
{
    CuePadOptionCard card;
    card.configure ("Master", "Main Out", {});
    card.setSize (220, 70);
    card.setIconSvg (squareSvg);

    // A large icon stands in its own column, centred on the card's height;
    // the title moves right of it.
    card.iconSize = 32;
    auto image = test::paintComponent (card);
    EXPECT_TRUE (card.hasIcon());
    EXPECT_TRUE (close (image.getPixelAt (30, 35), currentTheme().textPrimary, 1.0f));
    EXPECT_EQ (image.getPixelAt (30, 12).getAlpha(), 0) << "above the large icon is empty";

    // A small icon sits at the start of the title row.
    card.iconSize = 16;
    image = test::paintComponent (card);
    EXPECT_TRUE (close (image.getPixelAt (21, 19), currentTheme().textPrimary, 1.0f));

    // Disabled: the icon too is drawn at 45 %.
    card.setEnabled (false);
    image = test::paintComponent (card);
    EXPECT_NEAR (image.getPixelAt (21, 19).getFloatAlpha(), 0.45f, 0.02f);
    card.setEnabled (true);

    // Another theme: the icon is tinted again with its text colour.
    useTheme (*builtInThemes()[1]);
    image = test::paintComponent (card);
    EXPECT_TRUE (close (image.getPixelAt (21, 19), builtInThemes()[1]->textPrimary, 1.0f));

    // Broken SVG text: no icon, and the title starts at the margin again.
    card.setIconSvg ("not an icon");
    image = test::paintComponent (card);
    EXPECT_FALSE (card.hasIcon());
}
