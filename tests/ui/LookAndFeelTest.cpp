#include "UiTest.h"

#include "ui/theme/TextStyles.h"
#include "ui/widgets/FocusedCaret.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class LookAndFeelTest : public UiTest {};

// Leftmost column holding a pixel close to `colour`, or -1.
int leftmostColumn (const juce::Image& image, juce::Colour colour)
{
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (coloursClose (image.getPixelAt (x, y), colour, 90))
                return x;
    return -1;
}

} // namespace

TEST_F (LookAndFeelTest, HoverFadesOverOneHundredFiftyMilliseconds)
{
    double now = 1000.0;
    TarveloLookAndFeel laf ([&] { return now; });
    juce::TextButton button ("Go");

    // First sight under the mouse: full hover at once, nothing fading.
    EXPECT_FLOAT_EQ (laf.hoverAmount (button, true), 1.0f);
    EXPECT_FALSE (laf.isFading (button));

    // Leaving starts a fade from 1 to 0.
    now += 10.0;
    EXPECT_FLOAT_EQ (laf.hoverAmount (button, false), 1.0f);
    EXPECT_TRUE (laf.isFading (button));
    now += 75.0;
    EXPECT_NEAR (laf.hoverAmount (button, false), 0.5f, 1.0e-4f);

    // Re-entering half way fades back from 0.5, not from 0 or 1.
    EXPECT_NEAR (laf.hoverAmount (button, true), 0.5f, 1.0e-4f);
    now += 75.0;
    EXPECT_NEAR (laf.hoverAmount (button, true), 0.75f, 1.0e-4f);
    now += 75.0;
    EXPECT_FLOAT_EQ (laf.hoverAmount (button, true), 1.0f);
    EXPECT_FALSE (laf.isFading (button));
    EXPECT_EQ (laf.numFadingButtons(), 0);
}

TEST_F (LookAndFeelTest, AFadingButtonThatIsDestroyedLeavesTheFader)
{
    auto button = std::make_unique<juce::TextButton> ("Go");
    lookAndFeel->hoverAmount (*button, true);
    lookAndFeel->hoverAmount (*button, false);
    ASSERT_EQ (lookAndFeel->numFadingButtons(), 1);
    button.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return lookAndFeel->numFadingButtons() == 0; }, 60000));
}

TEST_F (LookAndFeelTest, TooltipNearTheRightEdgeEndsAtTheArea)
{
    const juce::Rectangle<int> area (0, 0, 300, 400);
    const juce::String tip = "Restart from the trim start, then keep playing until the end of the cue, "
                             "whatever the play mode of the pad says";
    const auto bounds = lookAndFeel->getTooltipBounds (tip, { 290, 100 }, area);
    EXPECT_EQ (bounds.getRight(), 300);
    EXPECT_EQ (bounds.getY(), 118);
    EXPECT_LE (bounds.getWidth(), 280);  // laid out at 300 - 40 = 260, plus 20
    EXPECT_GT (bounds.getWidth(), 200);  // a long text fills the width
    EXPECT_GT (bounds.getHeight(), 30);  // and wraps

    const auto small = lookAndFeel->getTooltipBounds ("Close", { 10, 10 }, area);
    EXPECT_EQ (small.getPosition(), juce::Point<int> (22, 28));
}

TEST_F (LookAndFeelTest, MenuItemAndStepperSizes)
{
    int w = 0, h = 0;
    lookAndFeel->getIdealPopupMenuItemSize ({}, true, 30, w, h);
    EXPECT_EQ (std::pair (w, h), std::pair (50, 10));
    lookAndFeel->getIdealPopupMenuItemSize ("Open Set", false, 30, w, h);
    const int textWidth = (int) std::ceil (uiFontOfHeight (16.0f).getStringWidthFloat ("Open Set"));
    EXPECT_EQ (h, 22);
    EXPECT_EQ (w, textWidth + 2 * 22 + 28);

    TitleMenuLookAndFeel titleMenu;
    titleMenu.getIdealPopupMenuItemSize ("Open Set", false, 30, w, h);
    EXPECT_EQ (w, textWidth + 20);
    titleMenu.minimumItemWidth = 240;
    titleMenu.getIdealPopupMenuItemSize ("Open Set", false, 30, w, h);
    EXPECT_EQ (std::pair (w, h), std::pair (240, 22));

    juce::Slider stepper (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    stepper.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 24);
    stepper.setSize (200, 40);
    const auto layout = lookAndFeel->getSliderLayout (stepper);
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 8, 60, 24));
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (62, 8, 66, 25));
}

TEST_F (LookAndFeelTest, PopupItemLeadingSpacesIndentByFivePixelsEach)
{
    const auto paintItem = [&] (const juce::String& text) {
        juce::Image image (juce::Image::ARGB, 300, 24, true);
        juce::Graphics g (image);
        lookAndFeel->drawPopupMenuItem (g, image.getBounds(), false, true, false, false, false, text, {}, nullptr,
                                        nullptr);
        return image;
    };
    const auto plain = leftmostColumn (paintItem ("Open Set"), currentTheme().textPrimary);
    const auto indented = leftmostColumn (paintItem ("   Open Set"), currentTheme().textPrimary);
    ASSERT_GE (plain, 10);
    EXPECT_EQ (indented - plain, 15);
}

// Framework widgets drawn in each theme: one sheet per theme for a reviewer,
// with a few pixels checked against the theme.
TEST_F (LookAndFeelTest, WidgetsPaintInEveryTheme)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto& t = currentTheme();

        juce::Component sheet;
        sheet.setSize (420, 200);
        juce::TextButton normal ("Normal"), toggled ("On");
        toggled.setClickingTogglesState (true);
        toggled.setToggleState (true, juce::dontSendNotification);
        juce::ToggleButton tick ("Loop playback");
        tick.setToggleState (true, juce::dontSendNotification);
        juce::ComboBox combo;
        combo.addItem ("Master", 1);
        combo.setSelectedId (1);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.6);
        juce::Label label ({}, "Output pair");
        styleFieldLabel (label);

        normal.setBounds (10, 10, 120, 32);
        toggled.setBounds (140, 10, 120, 32);
        tick.setBounds (10, 52, 200, 24);
        combo.setBounds (10, 86, 200, 28);
        slider.setBounds (220, 86, 190, 28);
        label.setBounds (10, 124, 200, 24);
        for (juce::Component* c : { (juce::Component*) &normal, (juce::Component*) &toggled, (juce::Component*) &tick,
                                    (juce::Component*) &combo, (juce::Component*) &slider, (juce::Component*) &label })
            sheet.addAndMakeVisible (c);

        juce::Image image (juce::Image::ARGB, 420, 200, true);
        {
            juce::Graphics g (image);
            g.fillAll (t.windowBackground);
            sheet.paintEntireComponent (g, true);
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (230, 130);
            lookAndFeel->drawPopupMenuItem (g, { 0, 0, 180, 26 }, false, true, true, false, false, "Highlighted",
                                            {}, nullptr, nullptr);
        }
        savePicture (image, "ui", "widgets-" + shortName (*theme));

        const auto name = theme->id.toStdString();
        EXPECT_TRUE (coloursClose (image.getPixelAt (14, 14), t.buttonBackground)) << name;  // button face
        EXPECT_TRUE (coloursClose (image.getPixelAt (10, 25), t.subtleBorder)) << name;      // button border
        EXPECT_TRUE (coloursClose (image.getPixelAt (144, 14), t.accent)) << name;           // toggled on
        EXPECT_TRUE (coloursClose (image.getPixelAt (140, 25), t.accent)) << name;           // ... no border
        EXPECT_TRUE (coloursClose (image.getPixelAt (14, 90), t.controlBackground)) << name; // combo box
        EXPECT_TRUE (coloursClose (image.getPixelAt (234, 132), t.selection)) << name;       // menu highlight
        EXPECT_GT (countPixelsNear (image, t.accent, 8, { 10, 52, 30, 24 }), 3) << name;     // tick
        EXPECT_GT (countPixelsNear (image, t.textPrimary, 60, label.getBounds()), 5) << name; // label text
    }
}

namespace
{
FocusedCaret* caretOf (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* caret = dynamic_cast<FocusedCaret*> (child))
            return caret;
        if (auto* inner = caretOf (*child))
            return inner;
    }
    return nullptr;
}
} // namespace

// Only the focused text field's caret blinks; the others' keep no timer
// running. Focus moving on hands the blink over, and a caret shown by a
// blink hides at the next one.
TEST_F (LookAndFeelTest, OnlyTheFocusedTextFieldsCaretBlinks)
{
    juce::Component window;
    juce::TextEditor first, second;
    for (auto* field : { &first, &second })
        window.addAndMakeVisible (field);
    first.setBounds (10, 10, 200, 24);
    second.setBounds (10, 50, 200, 24);
    ASSERT_TRUE (showOnDesktop (window, { 100, 100, 240, 100 }));
    auto* firstCaret = caretOf (first);
    auto* secondCaret = caretOf (second);
    ASSERT_NE (firstCaret, nullptr) << "the look-and-feel's caret";
    ASSERT_NE (secondCaret, nullptr);
    EXPECT_FALSE (firstCaret->isBlinking());
    EXPECT_FALSE (secondCaret->isBlinking());
    EXPECT_FALSE (firstCaret->isVisible());

    first.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first.hasKeyboardFocus (false); }, 10000));
    EXPECT_TRUE (firstCaret->isBlinking());
    EXPECT_FALSE (secondCaret->isBlinking());
    const bool shown = firstCaret->isVisible();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return firstCaret->isVisible() != shown; }, 10000)) << "it blinks";

    second.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return second.hasKeyboardFocus (false); }, 10000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! firstCaret->isBlinking() && ! firstCaret->isVisible(); }, 10000));
    EXPECT_TRUE (secondCaret->isBlinking());
    window.removeFromDesktop();
}
