/*
 * Exercises the shared controls without a user: layout functions are called directly, handmade
 * mouse events go straight to the handlers, and looks are judged by pixels read from components
 * painted into images. Tests that depend on the theme first call useTheme and then read
 * currentTheme, so both the control and the expected colours follow the same shared theme. Flags
 * such as active, selected and equalWidths are plain fields; they show at the next paint or
 * layout, not by themselves. Some of the pictures are also saved under "ui" for a person to look
 * at.
 */
#include "UiTest.h"

#include "ui/widgets/CuePadOptionCard.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/LayoutHelpers.h"
#include "ui/widgets/OutputRoutingSelector.h"
#include "ui/widgets/TabBar.h"
#include "ui/widgets/ThemePreviewCard.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class SharedWidgetsTest : public UiTest {};

} // namespace

TEST_F (SharedWidgetsTest, FooterButtonsLineUpWithCancelOnTheRight)
{
    FooterButton secondary (FooterButton::secondary, "Export"), cancel (FooterButton::cancel, "Cancel"),
        primary (FooterButton::primary, "Import");
    juce::TextButton plain ("Help");

    // The strip is 32 high and sits at the bottom: the area ends at y 120, so the buttons start at
    // 88. With the gap of 14 above it, 100 - 32 - 14 = 54 remain.
    juce::Rectangle<int> area (10, 20, 500, 100);
    // The list runs from left to right, except that the cancel button goes to the right end
    // wherever it stands in the list. The null entry is skipped and leaves no hole. The area is
    // passed by reference and shrinks to the same rectangle that is returned.
    const auto rest = layoutFooterButtons (area, { &secondary, &cancel, nullptr, &primary }, 14);
    EXPECT_EQ (rest, juce::Rectangle<int> (10, 20, 500, 54));
    EXPECT_EQ (area, rest);
    EXPECT_EQ (cancel.getRight(), 510);
    EXPECT_EQ (cancel.getBounds(), juce::Rectangle<int> (414, 88, 96, 32));
    // From right to left the order is cancel, primary, secondary, each 8 pixels from the next.
    EXPECT_EQ (primary.getRight(), cancel.getX() - 8);
    EXPECT_EQ (secondary.getRight(), primary.getX() - 8);

    // A strip no higher than the area, and no gap left.
    juce::Rectangle<int> low (0, 0, 400, 20);
    // The strip shrinks from 32 to the 20 pixels there are, and the gap of 14 then finds nothing
    // to take, so the height stops at 0 and does not go negative. An ordinary TextButton is laid
    // out like a FooterButton.
    layoutFooterButtons (low, { &plain }, 14);
    EXPECT_EQ (low.getHeight(), 0);
    EXPECT_EQ (plain.getHeight(), 20);

    // Too narrow: the rightmost takes what there is, the rest get nothing.
    juce::Rectangle<int> narrow (0, 0, 60, 40);
    // With no cancel button the last of the list is the rightmost. It is cut to the 60 pixels
    // available, and the other ends at width 0, not below.
    layoutFooterButtons (narrow, { &secondary, &primary }, 4);
    EXPECT_EQ (primary.getWidth(), 60);
    EXPECT_EQ (secondary.getWidth(), 0);
}

TEST_F (SharedWidgetsTest, FooterButtonsPaintByKindInEveryTheme)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto& t = currentTheme();
        // The index in this array is the column on the sheet. The last entry, 7, shows that a
        // number outside the run of kinds is still painted, with the plain button background.
        const int kinds[] = { 0, 1, 2, 3, 7 };
        // Cells are 110 by 40 around buttons of 100 by 32, so a sample 4 pixels into column n is
        // at x = n * 110 + 4: 224 is the third column, 444 the fifth. The second row, with the
        // disabled buttons, begins at y 40.
        juce::Image sheet (juce::Image::ARGB, 5 * 110, 2 * 40, true);
        {
            // The inner block ends the Graphics before the sheet is saved and its pixels are read.
            juce::Graphics g (sheet);
            for (int row = 0; row < 2; ++row)
                for (int i = 0; i < 5; ++i)
                {
                    FooterButton b (kinds[i], row == 0 ? "Save" : "Disabled");
                    b.setEnabled (row == 0);
                    b.setSize (100, 32);
                    // setOrigin adds to the origin already set, so the state has to be restored
                    // after each button. Otherwise the third would land at 110 + 220 = 330 instead
                    // of 220.
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (i * 110, row * 40);
                    b.paintEntireComponent (g, true);
                }
        }
        savePicture (sheet, "ui", "footer-buttons-" + shortName (*theme));

        const auto name = theme->id.toStdString();
        // The border colour is fixed and not taken from the theme, so one literal holds for each
        // theme. The cancel fill below is fixed in the same way.
        EXPECT_EQ (sheet.getPixelAt (0, 0), juce::Colour (0xfff05050)) << name;                       // primary border
        EXPECT_TRUE (coloursClose (sheet.getPixelAt (4, 4), t.accent)) << name;                       // primary fill
        EXPECT_TRUE (coloursClose (sheet.getPixelAt (114, 4), juce::Colour (0xfff1f1f3))) << name;    // cancel fill
        EXPECT_TRUE (coloursClose (sheet.getPixelAt (224, 4), t.footerButtonBackground)) << name;     // secondary
        EXPECT_TRUE (coloursClose (sheet.getPixelAt (444, 4), t.buttonBackground)) << name;           // plain
        // A disabled primary keeps its accent fill at 42 % alpha.
        EXPECT_TRUE (coloursClose (sheet.getPixelAt (4, 44), t.accent.withMultipliedAlpha (0.42f), 3)) << name;
        // Text is drawn: dark on the light cancel button.
        EXPECT_GT (countPixelsNear (sheet, juce::Colour (0xff111114), 60, { 110, 0, 100, 32 }), 10) << name;
    }
}

TEST_F (SharedWidgetsTest, IconButtonStatesPaintTheirFills)
{
    const auto& t = currentTheme();
    IconButton normal (BuiltInIcon::settings, "Application Settings");
    IconButton active (BuiltInIcon::grid, "Four panels");
    IconButton framed (BuiltInIcon::close, "Close");
    active.active = true;
    framed.framed = true;
    for (auto* b : { &normal, &active, &framed })
        b->setSize (28, 28);

    EXPECT_EQ (normal.getTooltip(), juce::String ("Application Settings"));
    const auto normalImage = paintComponent (normal);
    const auto activeImage = paintComponent (active);
    const auto framedImage = paintComponent (framed);
    // The image starts out transparent, so an alpha of 0 proves that nothing was painted there.
    EXPECT_EQ (normalImage.getPixelAt (2, 2).getAlpha(), 0);                // no fill at rest
    // Icon edges are anti-aliased, so pixels close to the colour are counted instead of testing a
    // single one.
    EXPECT_GT (countPixelsNear (normalImage, t.textSecondary, 8), 10);      // icon in textSecondary
    EXPECT_TRUE (coloursClose (activeImage.getPixelAt (2, 2), t.accent));   // active fill
    EXPECT_GT (countPixelsNear (activeImage, juce::Colours::white, 8), 5);  // white icon
    EXPECT_TRUE (coloursClose (framedImage.getPixelAt (4, 4), t.footerButtonBackground));
    // Half way down the left side and one pixel in, where the frame runs; (4, 4) above lies inside
    // it, on the fill.
    EXPECT_TRUE (coloursClose (framedImage.getPixelAt (1, 14), t.footerButtonBorder));
}

TEST_F (SharedWidgetsTest, TabBarSplitsWidthAndReportsNewSelections)
{
    HorizontalTabBar bar;
    bar.equalWidths = true;
    bar.setTabNames ({ "General", "Audio", "MIDI" });
    // 301 does not divide by three: each tab gets 100 and the spare pixel goes to the first, so
    // the tabs fill the bar with no gap at the right.
    bar.setSize (301, 30);
    // A reference to the bar's own rectangles, not a copy, which is why the checks after the later
    // layoutTabs call see the new layout.
    const auto& rects = bar.getTabRects();
    ASSERT_EQ (rects.size(), 3u);
    EXPECT_EQ (rects[0], juce::Rectangle<int> (0, 0, 101, 30));
    EXPECT_EQ (rects[1], juce::Rectangle<int> (101, 0, 100, 30));
    EXPECT_EQ (rects[2], juce::Rectangle<int> (201, 0, 100, 30));

    std::vector<int> selected;
    // The callback reports changes only. Of the three presses, the first hits tab 0, which is
    // already selected, and the third is at y 40, below the 30 pixel bar; just the second, inside
    // 201 to 300, is told.
    bar.onTabSelected = [&] (int i) { selected.push_back (i); };
    bar.mouseDown (makeMouseEvent (bar, { 20.0f, 10.0f }));   // already selected
    bar.mouseDown (makeMouseEvent (bar, { 250.0f, 10.0f }));
    bar.mouseDown (makeMouseEvent (bar, { 250.0f, 40.0f }));  // below the tabs
    EXPECT_EQ (selected, std::vector<int> { 2 });
    EXPECT_EQ (bar.getSelectedIndex(), 2);

    const auto image = paintComponent (bar);
    // The bottom row of pixels carries the mark: accent under the selected third tab, divider
    // colour under the others.
    EXPECT_TRUE (coloursClose (image.getPixelAt (250, 29), currentTheme().accent));
    EXPECT_TRUE (coloursClose (image.getPixelAt (50, 29), currentTheme().divider));

    bar.equalWidths = false;
    // Changing the flag moves nothing and the size stays the same, so the layout has to be asked
    // for. The tabs then take their own widths but still touch each other.
    bar.layoutTabs();
    EXPECT_GT (rects[0].getWidth(), 32);
    EXPECT_EQ (rects[1].getX(), rects[0].getRight());
}

TEST_F (SharedWidgetsTest, OptionCardFramesShowSelectionHoverAndDisabled)
{
    const auto& t = currentTheme();
    CuePadOptionCard card;
    card.configure ("Restart", "Each press starts the cue again from its start.", "R");
    card.setSize (220, 70);
    int clicks = 0;
    card.onClick = [&] { ++clicks; };

    // Paints the card anew at each call, so a changed flag shows at once. The sample is on the
    // left edge at half of the 70 pixel height, away from the corners.
    const auto frame = [&] { return paintComponent (card).getPixelAt (0, 35); };
    EXPECT_TRUE (coloursClose (frame(), t.divider));
    card.mouseEnter (makeMouseEvent (card, { 5.0f, 5.0f }));
    EXPECT_TRUE (card.hovered);
    EXPECT_TRUE (coloursClose (frame(), t.textMuted));
    // The card is still hovered here, so this also shows that selection wins over hover.
    card.selected = true;
    EXPECT_TRUE (coloursClose (frame(), t.accent));
    EXPECT_TRUE (coloursClose (paintComponent (card).getPixelAt (1, 35), t.accent));  // 2 pixels wide

    // The press alone counts as the click; no release follows. The theme preview cards differ in
    // this and click on release.
    card.mouseDown (makeMouseEvent (card, { 5.0f, 5.0f }));
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (card.selected);  // the card never changes its own selection

    card.setEnabled (false);
    // The handler is called directly, past JUCE's own blocking of input to disabled components, so
    // the card itself has to ignore the press.
    card.mouseDown (makeMouseEvent (card, { 5.0f, 5.0f }));
    EXPECT_EQ (clicks, 1);
    // Painted on a transparent image, the frame's opacity can be read straight from the pixel's
    // alpha.
    EXPECT_NEAR (frame().getFloatAlpha(), 0.5f, 0.02f);  // a selected disabled frame at 0.5
    card.selected = false;
    EXPECT_NEAR (frame().getFloatAlpha(), 0.45f, 0.02f);

    card.setEnabled (true);
    auto image = paintComponent (card);
    EXPECT_GT (countPixelsNear (image, t.textPrimary, 60, { 0, 0, 220, 30 }), 20);  // title
    EXPECT_GT (countPixelsNear (image, t.textMuted, 60, { 0, 30, 220, 40 }), 20);   // description
    savePicture (paintComponent (card, t.dialogBackground), "ui", "option-card-dark");
}

// Names are trimmed first, so one made of blanks and tabs counts as unset, just like an empty one.
// Only plain functions are called, hence no UI fixture.
TEST (OutputRoutingSelectorTest, DeviceNamesOnRouteCards)
{
    EXPECT_EQ (deviceNameOrPlaceholder ("  Booth  "), "Booth");
    EXPECT_EQ (deviceNameOrPlaceholder (" \t "), "No device set");
    EXPECT_EQ (deviceNameOrPlaceholder ({}), "No device set");
}

TEST_F (SharedWidgetsTest, RouteCardsFollowTheClickTable)
{
    using Route = OutputRoutingSelector::Route;
    const struct
    {
        // A route is a mode and a flag: mode 0 lights the Master card, mode 1 the Phone card, and
        // the flag lights Phone beside Master. The expected routes never leave both cards dark:
        // clicking Master when it is the only one lit changes nothing, and clicking a lone Phone
        // goes back to Master.
        Route stored;
        Route afterMaster, afterPhone;
    } cases[] = {
        { { 0, false }, { 0, false }, { 0, true } },
        { { 0, true }, { 1, false }, { 0, false } },
        { { 1, false }, { 0, true }, { 0, false } },
        // A bus neither card stands for: a click picks that card alone.
        { { OutputRoutingSelector::otherBus, false }, { 0, false }, { 1, false } },
    };
    for (auto& c : cases)
    {
        for (bool masterCard : { true, false })
        {
            // Built anew for each click, so no case starts from the route the last one left. The
            // stored route is set silently, before the callback is attached.
            OutputRoutingSelector selector;
            selector.setRoute (c.stored, false);
            EXPECT_EQ (selector.getMasterCard().selected, c.stored.mode == 0);
            EXPECT_EQ (selector.getPhoneCard().selected, c.stored.mode == 1 || c.stored.alsoToPhone);
            std::vector<Route> told;
            selector.onSelectionChanged = [&] (Route r) { told.push_back (r); };
            auto& card = masterCard ? selector.getMasterCard() : selector.getPhoneCard();
            card.mouseDown (makeMouseEvent (card, { 2.0f, 2.0f }));
            const auto expected = masterCard ? c.afterMaster : c.afterPhone;
            EXPECT_EQ (selector.getRoute(), expected);
            // A click that leaves the route as it was tells nobody. In the table that is just the
            // Master click on { 0, false }.
            EXPECT_EQ (told.size(), expected == c.stored ? 0u : 1u);
            EXPECT_EQ (selector.getMasterCard().selected, expected.mode == 0);
            EXPECT_EQ (selector.getPhoneCard().selected, expected.mode == 1 || expected.alsoToPhone);
        }
    }
}

TEST_F (SharedWidgetsTest, SetRouteNormalisesAndNotifiesInOrder)
{
    using Route = OutputRoutingSelector::Route;
    OutputRoutingSelector selector;
    std::vector<juce::String> calls;
    selector.onSelectionChanged = [&] (Route r) { calls.push_back ("selection " + juce::String (r.mode)); };
    selector.onBusChanged = [&] (int mode) { calls.push_back ("bus " + juce::String (mode)); };

    // Phone as the main route already covers the phone, so the extra flag is dropped: { 1, true }
    // is stored as { 1, false }.
    selector.setRoute ({ 1, true }, true);
    EXPECT_EQ (selector.getRoute(), (Route { 1, false }));
    // A mode that is not known becomes 0, and the flag survives because it has a meaning beside
    // Master. For otherBus, further down, the mode is kept and the flag dropped.
    selector.setRoute ({ 3, true }, true);
    EXPECT_EQ (selector.getRoute(), (Route { 0, true }));
    selector.setRoute ({ 0, true }, true);  // unchanged: nobody hears
    EXPECT_EQ (calls, (std::vector<juce::String> { "selection 1", "bus 1", "selection 0", "bus 0" }));
    selector.setRoute ({ OutputRoutingSelector::otherBus, true }, false);
    EXPECT_EQ (selector.getRoute(), (Route { OutputRoutingSelector::otherBus, false }));
    // Puts { 0, true } back without telling anyone, so that the { 0, false } set below is a real
    // change and gets reported.
    selector.setRoute ({ 0, true }, false);

    // With the routing callback set, the bus callback is not called.
    calls.clear();
    std::vector<std::pair<int, bool>> routing;
    selector.onRoutingChanged = [&] (int mode, bool phone) { routing.emplace_back (mode, phone); };
    // Only the flag changes here, the mode stays 0. The selection callback is still told, and the
    // routing callback takes the place of the bus callback.
    selector.setRoute ({ 0, false }, true);
    selector.setRoute ({ 1, false }, false);  // silent
    EXPECT_EQ (routing, (std::vector<std::pair<int, bool>> { { 0, false } }));
    EXPECT_EQ (calls, std::vector<juce::String> { "selection 0" });

    selector.setSelectedRoutes ("  Speakers (USB)  ", "   ");
    EXPECT_EQ (selector.getMasterCard().getDescription(), juce::String ("Speakers (USB)"));
    EXPECT_EQ (selector.getPhoneCard().getDescription(), juce::String ("No device set"));
    EXPECT_EQ (selector.getMasterCard().getTitle(), juce::String ("Master"));
    EXPECT_TRUE (selector.getMasterCard().hasIcon());
    EXPECT_TRUE (selector.getPhoneCard().hasIcon());

    selector.setSize (400, 64);
    // The cards share what an 8 pixel gap leaves: (400 - 8) / 2 = 196 each, so the second starts
    // at 204.
    EXPECT_EQ (selector.getMasterCard().getBounds(), juce::Rectangle<int> (0, 0, 196, 64));
    EXPECT_EQ (selector.getPhoneCard().getBounds(), juce::Rectangle<int> (204, 0, 196, 64));
    selector.setInherited (true);
    EXPECT_LT (selector.getMasterCard().getAlpha(), 1.0f);
    savePicture (paintComponent (selector, currentTheme().dialogBackground), "ui", "routing-selector-dark");
}

TEST_F (SharedWidgetsTest, ThemePreviewCardsClickOnlyWhenReleasedInside)
{
    ThemePreviewCard card (findThemeById ("tarvelo.theme.light"));
    card.setSize (180, 140);
    int clicks = 0;
    card.onClick = [&] { ++clicks; };
    // x 200 is beyond the 180 pixel card. No press comes before either release, so the place of
    // the release alone decides.
    card.mouseUp (makeMouseEvent (card, { 200.0f, 50.0f }));
    EXPECT_EQ (clicks, 0);
    card.mouseUp (makeMouseEvent (card, { 90.0f, 70.0f }));
    EXPECT_EQ (clicks, 1);

    // A row of every theme's card, drawn in each current theme.
    for (auto* current : builtInThemes())
    {
        useTheme (*current);
        // Room for five cards of 180 with 10 between them. Cards of further themes would fall
        // outside the image and fail the pixel counts below, so the width has to grow with the
        // list of themes.
        juce::Image row (juce::Image::ARGB, 5 * 190, 150, true);
        {
            juce::Graphics g (row);
            g.fillAll (currentTheme().windowBackground);
            int i = 0;
            for (auto* previewed : builtInThemes())
            {
                ThemePreviewCard preview (*previewed);
                preview.setSize (180, 140);
                // Compares addresses, so builtInThemes has to hand out the same theme objects at
                // each call. The check below relies on this too.
                preview.selected = previewed == current;
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (i++ * 190, 5);
                preview.paintEntireComponent (g, true);
            }
        }
        savePicture (row, "ui", "theme-cards-" + shortName (*current));

        int i = 0;
        for (auto* previewed : builtInThemes())
        {
            // Repeats the cell positions of the painting loop, so both loops must go through the
            // themes in the same order.
            const int x = i++ * 190;
            const auto name = previewed->id.toStdString();
            // The miniature is drawn in the previewed theme's colours.
            EXPECT_GT (countPixelsNear (row, previewed->titleBarBackground, 2, { x + 8, 5 + 22, 164, 12 }), 100) << name;
            EXPECT_GT (countPixelsNear (row, previewed->windowBackground, 2, { x + 8, 5 + 34, 164, 90 }), 50) << name;
            if (previewed == current)
            {
                // The selected card's frame, looked for in the middle of its top edge: 60 by 2
                // pixels, of which more than 30 must be near the accent.
                EXPECT_GT (countPixelsNear (row, currentTheme().accent, 40, { x + 60, 5, 60, 2 }), 30) << name;
            }
        }
    }
}

TEST_F (SharedWidgetsTest, LayoutHelpers)
{
    // Negative sizes count as 0. KB keep up to six significant digits and no trailing zeros (1100
    // / 1024 = 1.07421875 gives 1.07422), while MB are written with one decimal and GB with two.
    const std::pair<std::int64_t, const char*> sizes[] = {
        { 0, "0 B" },           { -5, "0 B" },          { 1023, "1023 B" },        { 1024, "1 KB" },
        { 1536, "1.5 KB" },     { 1100, "1.07422 KB" }, { 1048576, "1.0 MB" },     { 1610612736, "1.50 GB" },
        { 5368709120, "5.00 GB" },
    };
    for (auto [bytes, text] : sizes)
        EXPECT_EQ (formatByteSize (bytes), juce::String (text)) << bytes;

    form::AutoHeightLabel label;
    label.minimumHeight = 24;
    label.setFont (uiFontOfHeight (16.0f));
    label.setBorderSize (juce::BorderSize<int> (2, 5, 2, 5));
    // There is no text yet, so the minimum height decides.
    EXPECT_EQ (label.getHeightForWidth (300), 24);
    label.setText (juce::String::repeatedString ("wrapping words ", 20), juce::dontSendNotification);
    const auto wide = label.getHeightForWidth (400);
    EXPECT_GT (label.getHeightForWidth (150), wide);
    // The borders take 5 + 5 pixels: 18 leaves 8 for the text, and 4 would leave less than
    // nothing, so it is raised to the same 8.
    EXPECT_EQ (label.getHeightForWidth (4), label.getHeightForWidth (18));  // laid out at width 8

    // A text change asks the parent to lay out again.
    struct Parent : juce::Component
    {
        int layouts = 0;
        void resized() override { ++layouts; }
    } parent;
    parent.addAndMakeVisible (label);
    label.setText ("Changed", juce::dontSendNotification);
    // Exactly one: adding the label caused no layout, and dontSendNotification silences the
    // label's listeners but not this request.
    EXPECT_EQ (parent.layouts, 1);

    juce::Label heading;
    juce::TextEditor field;
    juce::Rectangle<int> column (0, 0, 200, 100);
    // The heading takes 18 and a gap of 4, so the field starts at 22 and ends at 50. Another 14 go
    // below it, which leaves the column at y 64 with 36 of its 100 pixels.
    EXPECT_EQ (layoutLabelledField (column, heading, field, 28), juce::Rectangle<int> (0, 22, 200, 28));
    EXPECT_EQ (heading.getBounds(), juce::Rectangle<int> (0, 0, 200, 18));
    EXPECT_EQ (column, juce::Rectangle<int> (0, 64, 200, 36));
    EXPECT_EQ ((int) heading.getProperties()[textRoleProperty], 2);

    juce::Rectangle<int> tiny (0, 0, 200, 10);
    // The heading is served first and gets all 10 pixels; the field is left with height 0, not a
    // negative one.
    EXPECT_EQ (layoutLabelledField (tiny, heading, field, 28).getHeight(), 0);
    EXPECT_EQ (heading.getHeight(), 10);

    // No native window, and on Linux none can be asked either.
    juce::Component offscreen;
    EXPECT_FALSE (disableWindowTransitions (offscreen));
    juce::DocumentWindow window ("w", juce::Colours::black, 0, true);
    window.setVisible (true);
    EXPECT_FALSE (disableWindowTransitions (window));
}
