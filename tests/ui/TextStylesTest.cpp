/*
 * Checks the text side of the themes: which font family is used, which colour each text role
 * takes, what the label styles set, and what a theme change does to windows already open. A role
 * is a number kept in a label's properties, and it is what lets a later theme pass find the label
 * and colour it again. A label without a role keeps the colour it was given. The last test
 * measures hint text against the dialog background of each built-in theme.
 */
#include "UiTest.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/ThemeApplication.h"

#include <cmath>

using namespace tarvelo;
using tarvelo::test::UiTest;

namespace
{

class TextStylesTest : public UiTest {};

} // namespace

TEST_F (TextStylesTest, TheInterfaceFontIsAnInstalledFamily)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto& family = uiFontFamily();
    EXPECT_TRUE (family == "Segoe UI" || family == "Open Sans") << family;
    EXPECT_TRUE (installed.contains (family)) << family;
    // Open Sans is demanded only where Segoe UI is not installed; with both present either one
    // passes.
    if (! installed.contains ("Segoe UI"))
    {
        EXPECT_EQ (family, juce::String ("Open Sans"));
    }

    // Points become pixel heights at 96 to the inch, that is times 4 / 3: 12 gives 16, 18 gives 24
    // and 11.5 gives 15.3333.
    const struct { float points; bool bold; float height; } cases[] = {
        { 12.0f, false, 16.0f }, { 18.0f, true, 24.0f }, { 11.5f, true, 15.333334f },
    };
    for (auto& c : cases)
    {
        const auto font = uiFontOfPoints (c.points, c.bold);
        EXPECT_EQ (font.getTypefaceName(), family);
        EXPECT_NEAR (font.getHeight(), c.height, 1.0e-4f) << c.points;
        EXPECT_EQ (font.isBold(), c.bold) << c.points;
    }

    // The look-and-feel's default sans-serif resolves to the same family,
    // and text painted in it leaves visible pixels.
    EXPECT_EQ (lookAndFeel->getTypefaceForFont (juce::Font (16.0f))->getName(), family);
    juce::Image image (juce::Image::ARGB, 80, 30, true);
    {
        // White on a transparent image, so any near-white pixel counted below must come from the
        // glyphs.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (uiFontOfPoints (12.0f, false));
        g.drawText ("Tarvelo", image.getBounds(), juce::Justification::centred, false);
    }
    EXPECT_GT (tarvelo::test::countPixelsNear (image, juce::Colours::white, 40), 10);
}

TEST_F (TextStylesTest, TextRolesPickTheirThemeColours)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        // Numbers past the listed roles, such as 42, fall back to textPrimary and are stored
        // unchanged.
        const std::pair<int, juce::Colour> cases[] = {
            { 0, theme->textPrimary },        { 1, theme->textPrimary },      { 2, theme->textPrimary },
            { 3, theme->textPrimary },        { 4, theme->textSecondary },    { 5, theme->textMuted },
            { 6, theme->deckTextSoft },       { 7, theme->deckTextPrimary },  { 8, theme->deckTextSecondary },
            { 9, theme->deckTextMuted },      { 10, theme->textPrimary },     { 42, theme->textPrimary },
        };
        for (auto [role, colour] : cases)
        {
            juce::Label label;
            // Another role goes first, so that the second call has to replace both the stored
            // number and the colour. A call that worked only on a fresh label would fail here.
            setTextRole (label, 4);
            setTextRole (label, role);
            EXPECT_EQ ((int) label.getProperties()[textRoleProperty], role);
            EXPECT_EQ (label.findColour (juce::Label::textColourId), colour) << theme->id << " role " << role;
        }
    }
}

TEST_F (TextStylesTest, LabelStylesSetFontRoleAndAlignment)
{
    using Style = void (*) (juce::Label&);
    // One row for each style function, called through a pointer. Heights are in pixels, and the
    // name is there to tell the rows apart when a check fails.
    const struct
    {
        const char* name;
        Style style;
        float height;
        bool bold;
        int role;
        juce::Justification justification;
    } cases[] = {
        { "title", styleTitleLabel, 20.0f, true, 1, juce::Justification::bottomLeft },
        { "heading", styleHeadingLabel, 16.0f, true, 2, juce::Justification::bottomLeft },
        { "plain heading", stylePlainHeadingLabel, 16.0f, false, 2, juce::Justification::bottomLeft },
        { "field", styleFieldLabel, 16.0f, false, 3, juce::Justification::centredLeft },
        { "secondary", styleSecondaryLabel, 16.0f, false, 4, juce::Justification::centredLeft },
        { "hint", styleHintLabel, 16.0f, false, 4, juce::Justification::topLeft },
    };
    for (auto& c : cases)
    {
        juce::Label label;
        c.style (label);
        EXPECT_EQ (label.getFont().getTypefaceName(), uiFontFamily()) << c.name;
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.height) << c.name;
        EXPECT_EQ (label.getFont().isBold(), c.bold) << c.name;
        EXPECT_EQ ((int) label.getProperties()[textRoleProperty], c.role) << c.name;
        EXPECT_EQ (label.getJustificationType(), c.justification) << c.name;
    }

    juce::Label hint;
    styleHintLabel (hint);
    // At a scale of 1 JUCE does not squeeze the glyphs to make a long hint fit.
    EXPECT_FLOAT_EQ (hint.getMinimumHorizontalScale(), 1.0f);

    juce::Label value;
    styleValueLabel (value, "48 kHz");
    EXPECT_EQ (value.getText(), juce::String ("48 kHz"));
    // Without a role the colour is set once, from the theme current at that moment, and a later
    // theme change passes the label by. The next test relies on this for its value label.
    EXPECT_FALSE (value.getProperties().contains (textRoleProperty));
    EXPECT_EQ (value.findColour (juce::Label::textColourId), currentTheme().textSecondary);
    EXPECT_EQ (value.getBorderSize(), juce::BorderSize<int> (0));
}

// A theme chosen while windows are open re-styles what carries theme colours
// of its own and leaves the rest alone.
TEST_F (TextStylesTest, ApplyingAThemeRestylesOpenWindows)
{
    // Put on the desktop at once, so that it counts as one of the open windows. The components
    // declared after it are destroyed before it and take themselves out of their parents.
    juce::DocumentWindow window ("Settings", currentTheme().dialogBackground, 0, true);
    // Made with new because setContentOwned below hands it to the window, which deletes it. The
    // other components live on the stack and must not be owned by anyone.
    auto* content = new juce::Component();
    juce::Viewport viewport;
    juce::Component inner;
    juce::TextEditor editor;
    juce::Label hint, value, plain;
    juce::ComboBox combo;
    styleTextEditor (editor);
    // Set before the theme changes on purpose: in JUCE a new text colour applies to text added
    // later, and text already there keeps its old colour unless it is re-coloured.
    editor.setText ("existing text");
    styleHintLabel (hint);
    styleValueLabel (value, "1.2 MB");
    plain.setColour (juce::Label::textColourId, juce::Colours::orange);
    inner.addAndMakeVisible (editor);
    inner.addAndMakeVisible (hint);
    inner.addAndMakeVisible (value);
    inner.addAndMakeVisible (plain);
    inner.addAndMakeVisible (combo);
    inner.setSize (300, 200);
    editor.setBounds (10, 10, 200, 30);
    // False, so the viewport does not delete inner, which is a local variable.
    viewport.setViewedComponent (&inner, false);
    content->addAndMakeVisible (viewport);
    content->setSize (320, 220);
    viewport.setBounds (content->getLocalBounds());
    window.setContentOwned (content, true);
    window.setVisible (true);

    // Copied before the switch, since currentTheme answers with the light theme afterwards.
    const auto darkSecondary = currentTheme().textSecondary;
    applyThemeToOpenWindows ("tarvelo.theme.light", *lookAndFeel);

    const auto& light = findThemeById ("tarvelo.theme.light");
    EXPECT_EQ (currentTheme().id, light.id);
    EXPECT_EQ (lookAndFeel->findColour (juce::ResizableWindow::backgroundColourId), light.windowBackground);
    EXPECT_EQ (lookAndFeel->findColour (juce::TextEditor::highlightColourId), light.accent.withAlpha (0.3f));
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xfff1f2f5u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), light.textPrimary);
    EXPECT_EQ (combo.findColour (juce::ComboBox::backgroundColourId), light.controlBackground);
    // The hint carries a role and follows the theme; the value label and the orange one carry none
    // and keep what they had.
    EXPECT_EQ (hint.findColour (juce::Label::textColourId), light.textSecondary);
    EXPECT_EQ (value.findColour (juce::Label::textColourId), darkSecondary);
    EXPECT_EQ (plain.findColour (juce::Label::textColourId), juce::Colours::orange);

    // The existing text was re-coloured: the editor now paints dark glyphs
    // on the light field.
    const auto picture = tarvelo::test::paintComponent (editor);
    tarvelo::test::savePicture (picture, "ui", "restyled-editor-light");
    // Tells the glyphs' real colour, which findColour cannot: it would give the new colour even if
    // the old text were still drawn in the former one.
    EXPECT_GT (tarvelo::test::countPixelsNear (picture, light.textPrimary, 60), 10);

    // Unknown ids fall back to Broadcast Dark.
    applyThemeToOpenWindows ("tarvelo.theme.nope", *lookAndFeel);
    EXPECT_EQ (currentTheme().id, juce::String ("tarvelo.theme.dark"));
    // The hint is re-coloured a second time, so its role outlasts a theme change.
    EXPECT_EQ (hint.findColour (juce::Label::textColourId), builtInDarkTheme().textSecondary);
    // Detaches inner while both still exist; it is declared after the viewport and so is destroyed
    // first.
    viewport.setViewedComponent (nullptr, false);
}

// The contrast of two colours as WCAG 2 defines it (1 to 21).
static double hintContrastRatio (juce::Colour a, juce::Colour b)
{
    // Undoes the display's gamma for each channel and adds the channels by their weight for the
    // eye. The weights sum to 1, so black gives 0 and white 1. Alpha is not looked at: both
    // colours are taken as opaque.
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (int v)
        {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST_F (TextStylesTest, HintsAreReadableOnTheDialogsOfEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        useTheme (*theme);
        juce::Label hint;
        styleHintLabel (hint);
        // Sends the lone label through the theme pass as well, so the colour measured is the one
        // that pass leaves.
        applyThemeColoursToTree (hint);
        // 4.5 is the least contrast WCAG 2 asks of normal-sized text at level AA.
        EXPECT_GE (hintContrastRatio (hint.findColour (juce::Label::textColourId), theme->dialogBackground), 4.5)
            << theme->id;
    }
}
