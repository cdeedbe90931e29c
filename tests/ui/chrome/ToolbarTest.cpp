// The toolbar, its meter and its now-playing strip: the layout at the
// meter's width threshold, the layout choice, the knobs, the File menu, and
// what the meter and the strip draw.
#include "UiTest.h"

#include "support/GuiSession.h"
#include "ui/cartwall/MenuIcons.h"
#include "ui/chrome/ToolbarComponent.h"
#include "ui/theme/Theme.h"

#include <cmath>
#include <limits>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Google Test builds a new fixture for each TEST_F, so every test starts with its own toolbar; no
// layout, callback or title set in one test reaches the next.
class ToolbarTest : public UiTest
{
protected:
    ToolbarComponent toolbar;
};

// The File menu's item texts, "-" for a separator and "#" before a header.
juce::StringArray fileMenuTexts (const juce::PopupMenu& menu, juce::StringArray* ticked = nullptr)
{
    juce::StringArray texts;
    // The iterator stays on the menu's top level unless told to recurse, so entries of a submenu
    // would not be listed. It refers to the menu it walks; a temporary menu passed in by a caller
    // lives until the call has returned.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The separator test comes first, so a separator gives "-" whatever its text. A header
        // "SETS" becomes "#SETS", which keeps it apart from an ordinary item of the same name.
        texts.add (item.isSeparator ? juce::String ("-") : (item.isSectionHeader ? "#" : "") + item.text);
        // Collects the plain item text, without the "#" or "-" marks, and only when the caller
        // asked for it.
        if (ticked != nullptr && item.isTicked)
            ticked->add (item.text);
    }
    return texts;
}
} // namespace

TEST_F (ToolbarTest, MeterShowsFrom1180PixelsAndTheSeparatorsFollowIt)
{
    // One pixel below the threshold: the meter gets empty bounds, and its separator has to go with
    // it, leaving three.
    toolbar.setBounds (0, 0, 1179, 60);
    EXPECT_TRUE (toolbar.getMeter().getBounds().isEmpty());
    EXPECT_EQ (toolbar.getSeparatorPositions().size(), 3u) << "no separator for a hidden meter";

    toolbar.setBounds (0, 0, 1180, 60);
    const auto meter = toolbar.getMeter().getBounds();
    // 1180 * 0.15 = 177. Vertically, 12 px above, 36 px of meter and 12 px below fill the 60 px
    // height.
    EXPECT_EQ (meter.getWidth(), 177) << "15 % of the toolbar";
    EXPECT_EQ (meter.getY(), 12);
    EXPECT_EQ (meter.getHeight(), 36);
    ASSERT_EQ (toolbar.getSeparatorPositions().size(), 4u);
    EXPECT_EQ (toolbar.getSeparatorPositions().back(), meter.getX() - 10);
    // The strip ends 21 px left of the meter and so 11 px left of the last separator: 7 px of gap
    // to the separator plus 4 px more.
    EXPECT_EQ (toolbar.getNowPlaying().getRight(), meter.getX() - 17 - 4);

    // File, three layouts, panic, stop: 40 px squares from x = 8.
    EXPECT_EQ (toolbar.getFileButton().getBounds(), juce::Rectangle<int> (8, 10, 40, 40));
    // The File button ends at 8 + 40 = 48; the separator follows 10 px later at 58, and the next
    // button 7 px after that at 65. The panic button keeps the same 7 px from the second
    // separator.
    EXPECT_EQ (toolbar.getSeparatorPositions()[0], 58);
    EXPECT_EQ (toolbar.getLayoutButton (0).getX(), 65);
    EXPECT_EQ (toolbar.getPanicButton().getX(), toolbar.getSeparatorPositions()[1] + 7);
    // The knobs: 46 px chunks from the right, their captions below them.
    EXPECT_EQ (toolbar.getPhoneKnob().getBounds(), juce::Rectangle<int> (1172 - 46, 6, 38, 38));
    // 1172 is the width of 1180 less the 8 px margin. The phone knob starts at 1126 and the master
    // knob one chunk further left at 1080. A caption starts at y = 44, where the 38 px knob from y
    // = 6 ends.
    EXPECT_EQ (toolbar.getMasterCaptionArea(), juce::Rectangle<int> (1172 - 92, 44, 38, 10));

    savePicture (paintComponent (toolbar), "chrome", "toolbar-1180");
}

TEST_F (ToolbarTest, LayoutChoiceNormalisesAndOnlyTheOperatorsChoiceCallsBack)
{
    // Records the argument of each callback, so both the number of calls and the normalised values
    // can be checked.
    std::vector<int> chosen;
    toolbar.onCartwallLayoutChanged = [&] (int panels) { chosen.push_back (panels); };
    struct Case
    {
        int asked, stored;
        bool callsBack;
    };
    // The rows run in this order on one toolbar, and each depends on the layout the row before
    // left behind. The second 1 is silent because 1 is already stored; 0 becomes 4 and calls back
    // because 2 came before it; the last 4 is silent because that 0 has already stored 4.
    const Case cases[] = { { 1, 1, true }, { 1, 1, false }, { 3, 4, true }, { 2, 2, true }, { 0, 4, true }, { 4, 4, false } };
    for (const auto& c : cases)
    {
        // Only the growth during this one call counts, so earlier rows do not disturb the check.
        const auto before = chosen.size();
        toolbar.selectCartwallLayout (c.asked);
        EXPECT_EQ (toolbar.getCartwallLayout(), c.stored) << c.asked;
        EXPECT_EQ (chosen.size() - before, c.callsBack ? 1u : 0u) << c.asked;
        // Buttons 0, 1 and 2 stand for 1, 2 and 4 panels; exactly the button of the stored layout
        // may be active.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (toolbar.getLayoutButton (i).active, (i == 0 ? 1 : i == 1 ? 2 : 4) == c.stored);
    }

    // The owner's setter normalises as the operator's choice does, 7 becoming 4, but leaves the
    // list at its four earlier entries.
    toolbar.setCartwallLayout (2);
    toolbar.setCartwallLayout (7);
    EXPECT_EQ (toolbar.getCartwallLayout(), 4);
    EXPECT_EQ (chosen, (std::vector<int> { 1, 4, 2, 4 })) << "the owner's layout never calls back";

    // triggerClick only posts the click, so the message loop has to run before the callback can
    // arrive. Button 1 asks for two panels while four are stored, which makes it a real change and
    // the fifth entry.
    toolbar.getLayoutButton (1).triggerClick();
    runMessageLoopUntil ([&] { return chosen.size() == 5; });
    EXPECT_EQ (chosen.back(), 2);
}

TEST_F (ToolbarTest, KnobTooltipIsAWholePercentageAndTheCallbackGetsTheValue)
{
    std::vector<float> master, phone;
    toolbar.onMasterVolumeChanged = [&] (float v) { master.push_back (v); };
    toolbar.onPhoneVolumeChanged = [&] (float v) { phone.push_back (v); };
    EXPECT_EQ (toolbar.getMasterKnob().getTooltip(), "100%");

    // A synchronous notification runs the callback before setValue returns, so no message loop is
    // needed here.
    toolbar.getMasterKnob().setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (toolbar.getMasterKnob().getTooltip(), "50%");
    // 0.5 is exact as a float and as a double, which is why plain equality works. The same holds
    // for 0.25 further down.
    EXPECT_EQ (master, (std::vector<float> { 0.5f }));
    // 12.6 % is rounded, not cut, to 13 %.
    toolbar.getPhoneKnob().setValue (0.126, juce::sendNotificationSync);
    EXPECT_EQ (toolbar.getPhoneKnob().getTooltip(), "13%");
    ASSERT_EQ (phone.size(), 1u);

    toolbar.setMasterVolume (0.25f); // the owner's setter
    EXPECT_EQ (toolbar.getMasterKnob().getValue(), 0.25);
    EXPECT_EQ (master.size(), 1u) << "no callback";
}

TEST_F (ToolbarTest, FileMenuShowsWiredItemsTicksTheLayoutAndRunsTheChoice)
{
    juce::StringArray ran;
    toolbar.onNewSet = [&] { ran.add ("new"); };
    toolbar.onOpenSet = [&] { ran.add ("open"); };
    toolbar.onSave = [&] { ran.add ("save"); };
    toolbar.onSaveAs = [&] { ran.add ("save as"); };
    toolbar.onViewSetHistory = [&] { ran.add ("history"); };
    toolbar.onExit = [&] { ran.add ("exit"); };
    // Set through the owner's setter so that the menu built next has a known row to tick.
    toolbar.setCartwallLayout (2);

    juce::StringArray ticked;
    // Import, Recently deleted and New Set as Draft have no callback yet, so their rows must be
    // absent from this first menu.
    const auto texts = fileMenuTexts (toolbar.buildFileMenu(), &ticked);
    EXPECT_EQ (texts.joinIntoString ("|"),
               "#SETS|New set|Open set...|-|Save|Save as...|-|#LAYOUT|Single panel|Two panels|Four panels|-|#TOOLS|"
               "View set history|-|#APPLICATION|Exit");
    EXPECT_EQ (ticked, juce::StringArray ("Two panels")) << "exactly one layout row is ticked";

    toolbar.onImportSet = [&] { ran.add ("import"); };
    toolbar.onRecentlyDeletedSets = [&] { ran.add ("deleted"); };
    toolbar.onNewSetAsDraft = [&] { ran.add ("draft"); };
    // The menu is built afresh on each call, so callbacks assigned since the last one show up now,
    // each at its fixed place among the others.
    const auto wired = fileMenuTexts (toolbar.buildFileMenu()).joinIntoString ("|");
    EXPECT_TRUE (wired.contains ("#SETS|New set|New Set as Draft|Open set...|Import set...|-|Save")) << wired;
    EXPECT_TRUE (wired.contains ("View set history|Recently deleted sets")) << wired;

    // Thirteen ids give nine entries: an id without a command adds nothing to the list. JUCE
    // reports 0 when a menu is closed without a choice, so that value does reach the handler in
    // ordinary use.
    for (int id : { 1, 2, 3, 4, 5, 14, 15, 19, 10, 16, 20, 0, 99 })
        toolbar.handleFileMenuResult (id);
    EXPECT_EQ (ran.joinIntoString (","), "new,open,save,save as,import,history,deleted,exit,draft");
    // A layout row goes through the same handler. No layout callback is assigned in this test, so
    // the choice must also work without one.
    toolbar.handleFileMenuResult (7);
    EXPECT_EQ (toolbar.getCartwallLayout(), 1);

    // The ticked row shows its check mark beside its icon.
    juce::Image row (juce::Image::ARGB, 240, 28, true);
    {
        juce::Graphics g (row);
        const auto icon = makeTintedIconDrawable ({}, 12, currentTheme().textSecondary.getARGB(), 0.82f);
        // The flags say: no separator, active, not highlighted, ticked, no submenu. Icon and tick
        // are passed together because the row has to show both.
        lookAndFeel->drawPopupMenuItem (g, { 0, 0, 240, 28 }, false, true, false, true, false, "Two panels", {},
                                        icon.get(), nullptr);
    }
    // Looks only at x = 210 to 229, near the right edge and away from the label. The wide
    // tolerance of 80 lets the mark's smoothed edges count as well.
    EXPECT_GT (countPixelsNear (row, currentTheme().textPrimary, 80, { 240 - 30, 0, 20, 28 }), 3);
}

TEST_F (ToolbarTest, MeterFillsToItsInnerWidthAndMarksHoldsAbove85PercentInAccent)
{
    const auto& theme = currentTheme();
    // A meter of its own, so that its size can be chosen: 202 px leave 200 px inside a 1 px
    // border, and 22 px hold two bars of 10 px.
    VuMeterComponent meter;
    meter.setSize (202, 22);
    // Above full scale on purpose, to show that the fill is clamped. The left hold stays at 0 so
    // that no hold line covers the pixels read in the top bar.
    meter.levelLeft = 1.2f;
    meter.holdLeft = 0.0f;
    // 0.25 * 200 = 50 px of fill, so in the bottom bar x = 30 lies inside it and x = 80 beyond it.
    meter.levelRight = 0.25f;
    // One hold on each side of 0.85: 0.9 must be drawn in the accent colour, 0.5 in the primary
    // text colour.
    for (const auto& [hold, colour] : { std::pair { 0.9f, theme.accent }, std::pair { 0.5f, theme.textPrimary } })
    {
        meter.holdRight = hold;
        const auto image = paintComponent (meter);
        savePicture (image, "chrome", "vu-meter-hold-" + juce::String (hold));

        // Inner width 200 from x = 1: the 85 % mark at x = 171; bars 10 px
        // high, the bottom one from y = 12.
        EXPECT_TRUE (coloursClose (image.getPixelAt (50, 5), theme.success));
        EXPECT_TRUE (coloursClose (image.getPixelAt (190, 5), theme.accent)) << "above 85 %";
        // With the inner area starting at x = 1 and 200 px wide, x = 200 is its last column and x
        // = 201 already the border.
        EXPECT_TRUE (coloursClose (image.getPixelAt (200, 5), theme.accent)) << "a level of 1.2 fills the inner width";
        EXPECT_TRUE (coloursClose (image.getPixelAt (201, 5), theme.vuMeter2)) << "and no further";
        EXPECT_TRUE (coloursClose (image.getPixelAt (30, 17), theme.success));
        EXPECT_TRUE (coloursClose (image.getPixelAt (80, 17), theme.vuMeter3)) << "beyond a level of 0.25";
        // 1 + 0.85 * 200 = 171. The bottom bar's fill ends far before that, and neither hold (180
        // and 100) covers it.
        EXPECT_TRUE (coloursClose (image.getPixelAt (171, 17), theme.textMuted)) << "the 85 % marker";
        // The holds land at x = 180 and x = 100, both past the 50 px of fill, so the line is read
        // against an empty bar.
        const int holdX = juce::roundToInt (200.0f * hold);
        EXPECT_TRUE (coloursClose (image.getPixelAt (holdX, 17), colour)) << "a hold of " << hold;
    }
}

TEST_F (ToolbarTest, NowPlayingTimesAndTheirBlinkInTheLastFiveSeconds)
{
    // Tenths are cut, not rounded: 65.37 gives .3 and 0.04 gives .0. Minutes run past 59 rather
    // than turning into hours. Negative, infinite and not-a-number times all show as zero.
    const struct
    {
        double seconds;
        const char* text;
    } times[] = { { 65.37, "1:05.3" }, { 3600.0, "60:00.0" }, { 0.04, "0:00.0" }, { -2.0, "0:00.0" },
                  { std::numeric_limits<double>::infinity(), "0:00.0" }, { std::nan (""), "0:00.0" } };
    for (const auto& t : times)
        EXPECT_EQ (formatNowPlayingTime (t.seconds), t.text) << t.seconds;

    auto& strip = toolbar.getNowPlaying();
    // A clock the test moves by hand, so the blink can be checked without waiting. The strip's
    // lambda reads this variable by reference each time a colour is asked for.
    juce::uint32 now = 0;
    strip.clock = [&] { return now; };
    toolbar.setNowPlayingInfo ("Intro", 10.0, 4.9, 14.9);
    // The numbers go in as elapsed, remaining, total but are shown as elapsed / total / remaining.
    EXPECT_EQ (strip.timesText(), "0:10.0 / 0:14.9 / 0:04.9");
    const auto& theme = currentTheme();
    EXPECT_EQ (strip.timesColour(), theme.accent);
    now = 500;
    EXPECT_EQ (strip.timesColour(), theme.success) << "blinks every 500 ms";
    // Back in the accent half of the blink: the success colour seen below then comes from the
    // remaining time and not from the clock. 5.1 is just outside the last five seconds, and 0.0 no
    // longer blinks either.
    now = 1000;
    for (double remaining : { 5.1, 0.0 })
    {
        toolbar.setNowPlayingInfo ("Intro", 10.0, remaining, 15.1);
        EXPECT_EQ (strip.timesColour(), theme.success) << remaining;
    }
    toolbar.clearNowPlaying();
    EXPECT_FALSE (strip.active);
    // With nothing playing the times keep their place but are dimmed to an alpha of 0.28.
    EXPECT_EQ (strip.timesColour(), theme.success.withAlpha (0.28f));

    int clicks = 0;
    toolbar.onNowPlayingClicked = [&] { ++clicks; };
    // Sized directly, past the toolbar's own layout, to one pixel below the width at which the
    // strip draws. The click must still get through, since drawing nothing does not disable the
    // strip.
    strip.setSize (79, 40);
    EXPECT_EQ (countPixelsNear (paintComponent (strip), theme.divider, 4), 0) << "narrower than 80: nothing";
    strip.mouseDown (makeMouseEvent (strip, { 10.0f, 10.0f }));
    EXPECT_EQ (clicks, 1);
}
