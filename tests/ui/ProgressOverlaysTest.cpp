/*
 * Drives the progress badge, the load card and the recovery banner through their states, then
 * paints them together in each built-in theme and samples pixels. The badge's time comes from a
 * clock the tests move, and its timer callback is mostly called by hand, so its minimum display
 * time is tested without waiting. Button clicks and the load card's own timer do need the message
 * loop to run. Expected positions are worked out from the window's size and fixed margins.
 */
#include "UiTest.h"

#include "ui/widgets/ActionableRecoveryBanner.h"
#include "ui/widgets/LoadProgressOverlay.h"
#include "ui/widgets/ProgressBadge.h"
#include "ui/theme/TextStyles.h"

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Holds the rig the badge tests share; each test, or each case of a table, makes a fresh one so
// that no clock or report carries over.
class ProgressOverlaysTest : public UiTest
{
protected:
    // A main-window stand-in holding a badge driven by a hand-moved clock.
    struct BadgeRig
    {
        // The callbacks capture this rig, so it must stay where it was built. The badge is added
        // without being shown, which leaves it to begin() to make it visible.
        BadgeRig()
        {
            window.setSize (1000, 700);
            window.addChildComponent (badge);
            badge.clockMs = [this] { return now; };
            badge.onHiddenChanged = [this] (bool hidden) { hiddenReports.push_back (hidden); };
        }

        // Declared before the badge, so the badge is destroyed first and leaves a parent that
        // still exists.
        juce::Component window;
        ImportProgressBadge badge;
        // Milliseconds in 32 bits, as a counter that wraps around; it moves only when a test adds
        // to it.
        juce::uint32 now = 50000;
        std::vector<bool> hiddenReports;
    };
};

} // namespace

TEST_F (ProgressOverlaysTest, BadgeStaysUpAtLeastSevenHundredMilliseconds)
{
    BadgeRig rig;
    rig.badge.begin ("Importing 12 files");
    EXPECT_TRUE (rig.badge.isVisible());
    EXPECT_TRUE (rig.badge.isTimerRunning());
    // The right edge is at 646 + 340 = 986, 14 pixels inside the window, and the bottom at 524 +
    // 140 = 664, 36 pixels above the window's.
    EXPECT_EQ (rig.badge.getBounds(), juce::Rectangle<int> (646, 524, 340, 140));
    EXPECT_EQ (rig.hiddenReports, std::vector<bool> { false });

    // Finishing after 200 ms is too early to hide, so the hide stays pending until a timer tick
    // finds the 700 ms used up: at 200 + 499 = 699 the badge is still up, and one millisecond
    // later it goes.
    rig.now += 200;
    rig.badge.finish();
    EXPECT_TRUE (rig.badge.isVisible());
    EXPECT_TRUE (rig.badge.hidePending);
    rig.now += 499;
    rig.badge.timerCallback();
    EXPECT_TRUE (rig.badge.isVisible());
    rig.now += 1;
    rig.badge.timerCallback();
    EXPECT_FALSE (rig.badge.isVisible());
    EXPECT_FALSE (rig.badge.isTimerRunning());

    // A finish long after the begin hides at once and says so.
    rig.badge.begin ("Exporting Set");
    rig.now += 2000;
    // Drops the report made by begin(), so that the one left below can only come from finish().
    rig.hiddenReports.clear();
    rig.badge.finish();
    EXPECT_FALSE (rig.badge.isVisible());
    EXPECT_EQ (rig.hiddenReports, std::vector<bool> { false });

    // The clock wrapping around between begin and finish changes nothing.
    rig.now = 0xffffff00u;
    rig.badge.begin ("Wrap");
    // The sum wraps to 0x300, below the start value. Only an unsigned difference still gives
    // 0x400, or 1024 ms, which is past the minimum, so the badge hides at once.
    rig.now += 0x400;
    rig.badge.finish();
    EXPECT_FALSE (rig.badge.isVisible());
}

TEST_F (ProgressOverlaysTest, BadgeFollowsTheWorkersProgress)
{
    // Work that has begun must not read as 0%, so 0.4 % becomes "<1%" while a true zero stays
    // "0%". Other values round to the nearest percent, 42.6 to 43, and stop at 100.
    EXPECT_EQ (ProgressBadgeComponent::percentageText (0.004), juce::String ("<1%"));
    EXPECT_EQ (ProgressBadgeComponent::percentageText (0.996), juce::String ("100%"));
    EXPECT_EQ (ProgressBadgeComponent::percentageText (0.0), juce::String ("0%"));
    EXPECT_EQ (ProgressBadgeComponent::percentageText (0.426), juce::String ("43%"));
    EXPECT_EQ (ProgressBadgeComponent::percentageText (1.7), juce::String ("100%"));

    // The value shown is the larger of the worker's and the initial one, limited to 1; the bar is
    // determinate only when that is above zero.
    const struct { double written, initial, shown; bool determinate; } cases[] = {
        { -1.0, 0.25, 0.25, true },  // the worker cannot tell yet: show the floor
        { -1.0, 0.0, 0.0, false },   // nothing known: indeterminate
        { 0.0, 0.0, 0.0, false },
        { 0.0, 0.3, 0.3, true },
        { 0.1, 0.25, 0.25, true },   // never below the floor
        { 0.6, 0.25, 0.6, true },
        { 3.0, 0.0, 1.0, true },     // limited to 1
    };
    for (auto& c : cases)
    {
        BadgeRig rig;
        rig.badge.begin ("Import");
        auto source = std::make_shared<std::atomic<double>> (0.0);
        rig.badge.setProgressSource (source, c.initial);
        // The worker writes from its own thread.
        std::thread worker ([&] { source->store (c.written); });
        // Joining before the tick makes sure the tick reads the written value and not the 0.0 the
        // source began with.
        worker.join();
        rig.badge.timerCallback();
        EXPECT_EQ (rig.badge.determinate, c.determinate) << c.written << " " << c.initial;
        if (c.determinate)
        {
            EXPECT_DOUBLE_EQ (rig.badge.progress, c.shown) << c.written << " " << c.initial;
        }
    }

    // The status word moves on every twelve ticks.
    BadgeRig rig;
    rig.badge.begin ("Import");
    const auto first = rig.badge.currentStatusWord();
    // Eleven ticks must leave the word alone and the twelfth change it. The message loop does not
    // run here, so no tick of the real timer is added to the count.
    for (int i = 0; i < 11; ++i)
        rig.badge.timerCallback();
    EXPECT_EQ (rig.badge.currentStatusWord(), first);
    rig.badge.timerCallback();
    EXPECT_EQ (rig.badge.currentStatusWord(), juce::String ("Cooking..."));
}

TEST_F (ProgressOverlaysTest, HidingByTheUserAndCancelling)
{
    BadgeRig rig;
    int cancels = 0;
    // Set before begin(), which sizes the badge: with a handler it is 158 pixels high and has room
    // for the cancel button, without one 140.
    rig.badge.setCancelHandler ([&] { ++cancels; });
    rig.badge.begin ("Importing");
    EXPECT_EQ (rig.badge.getHeight(), 158);
    EXPECT_EQ (rig.badge.footerHeight(), 38);
    EXPECT_TRUE (rig.badge.getCancelButton().isVisible());

    // triggerClick() only posts the click, so the message loop has to run before the handler is
    // called. The button then disappears, which keeps the user from cancelling twice.
    rig.badge.getCancelButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cancels == 1; }));
    EXPECT_FALSE (rig.badge.getCancelButton().isVisible());

    // The close button hides the badge while the work goes on.
    rig.badge.getCloseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.badge.isVisible(); }));
    EXPECT_TRUE (rig.badge.hiddenByUser);
    EXPECT_EQ (rig.hiddenReports, (std::vector<bool> { false, true }));
    // Only 100 ms have passed, but a badge the user has hidden has no minimum time left to serve:
    // finish() reports false at once and clears the user's choice.
    rig.now += 100;
    rig.badge.finish();
    EXPECT_EQ (rig.hiddenReports, (std::vector<bool> { false, true, false }));
    EXPECT_FALSE (rig.badge.hiddenByUser);

    rig.badge.setCancelHandler ({});
    rig.badge.begin ("Again");
    EXPECT_EQ (rig.badge.getHeight(), 140);
    EXPECT_FALSE (rig.badge.getCancelButton().isVisible());
}

TEST_F (ProgressOverlaysTest, LoadCardSizesToItsTexts)
{
    juce::Component window;
    window.setSize (1000, 700);
    LoadProgressOverlay overlay;
    window.addChildComponent (overlay);
    overlay.setBounds (window.getLocalBounds());
    EXPECT_FALSE (overlay.isVisible());
    // Both start as true so that the false values checked below must have been written by the
    // call.
    bool clicks = true, childClicks = true;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    // With a secondary line the bar accounts for 18 pixels of height (112 against 94); with a bar
    // the secondary line accounts for 24 (112 against 88).
    const struct { const char* detail; const char* secondary; bool bar; int width, height; } cases[] = {
        { "", "", false, 280, 70 },
        { "Banks", "", true, 280, 88 },
        { "Banks", "3 of 12", true, 280, 112 },
        { "Banks", "3 of 12", false, 280, 94 },
    };
    for (auto& c : cases)
    {
        overlay.detailText = c.detail;
        overlay.secondaryText = c.secondary;
        overlay.setProgressBarVisible (c.bar);
        // Called by hand because the overlay keeps its size between cases, and JUCE calls
        // resized() itself only when the size changes.
        overlay.resized();
        const auto card = overlay.getCardArea();
        EXPECT_EQ (card.getWidth(), c.width) << c.detail << c.secondary << c.bar;
        EXPECT_EQ (card.getHeight(), c.height) << c.detail << c.secondary << c.bar;
        EXPECT_EQ (card.getRight(), 1000 - 14);
        EXPECT_EQ (card.getBottom(), 700 - 14);
    }
    // The last case hid the bar, yet its area is still worked out: it starts 68 pixels into the
    // card and is 280 - 84 = 196 wide, which leaves 16 pixels at the right.
    EXPECT_EQ (overlay.getProgressBarArea(), juce::Rectangle<int> (overlay.getCardArea().getX() + 68, 700 - 14 - 20,
                                                                  280 - 84, 8));

    overlay.detailText = juce::String::repeatedString ("Long detail ", 20);
    overlay.resized();
    EXPECT_EQ (overlay.getCardArea().getWidth(), 460);

    // Progress may come from the loader thread.
    std::thread loader ([&] { overlay.setProgress (0.75); });
    loader.join();
    EXPECT_DOUBLE_EQ (overlay.getProgress(), 0.75);
}

TEST_F (ProgressOverlaysTest, BannerDismissLeavesOnlyDismiss)
{
    ActionableRecoveryBanner banner;
    banner.setSize (600, 110);
    banner.kind = 2;
    banner.title = "Audio device lost";
    banner.message = "Playback moved to the safe stereo output.";
    banner.showRescan = banner.showOpenAudioSettings = banner.showKeepSafeStereo = true;
    // Brings the buttons in line with the flags and texts set above, so it must come after them.
    banner.update();

    auto& dismiss = banner.getDismissButton();
    auto& keep = banner.getKeepSafeStereoButton();
    auto& open = banner.getOpenAudioSettingsButton();
    auto& rescan = banner.getRescanButton();
    // The buttons are laid out from the right edge inwards, 6 pixels apart: Dismiss spans 514 to
    // 586, the next one 392 to 508, and the third ends at 386.
    EXPECT_EQ (dismiss.getRight(), 600 - 14);
    EXPECT_EQ (dismiss.getWidth(), 72);
    EXPECT_EQ (keep.getRight(), dismiss.getX() - 6);
    EXPECT_EQ (keep.getWidth(), 116);
    EXPECT_EQ (open.getRight(), keep.getX() - 6);
    EXPECT_EQ (rescan.getWidth(), 92);
    EXPECT_EQ (dismiss.getBottom(), 110 - 12);

    int dismissed = 0;
    banner.onDismiss = [&] { ++dismissed; };
    dismiss.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dismissed == 1; }));

    banner.setVisible (true);
    // Dismissing also resets the banner's contents, so the kind, title and extra buttons of one
    // problem cannot turn up in the next.
    banner.dismiss();
    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (banner.kind, 0);
    EXPECT_TRUE (banner.title.isEmpty());
    EXPECT_TRUE (banner.showDismiss);
    EXPECT_FALSE (banner.showRescan || banner.showOpenAudioSettings || banner.showKeepSafeStereo);
    EXPECT_FALSE (rescan.isVisible());
    EXPECT_TRUE (dismiss.isVisible());
}

TEST_F (ProgressOverlaysTest, OverlaysPaintInEveryTheme)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto& t = currentTheme();
        const auto name = theme->id.toStdString();

        juce::Component window;
        window.setSize (760, 420);
        ImportProgressBadge determinate, indeterminate;
        LoadProgressOverlay overlay;
        ActionableRecoveryBanner banner;
        // The casts give the list one element type; pointers to different classes would not let
        // the loop deduce any.
        for (auto* c : { (juce::Component*) &determinate, (juce::Component*) &indeterminate,
                         (juce::Component*) &overlay, (juce::Component*) &banner })
            window.addChildComponent (c);

        overlay.setBounds (380, 0, 380, 160);
        overlay.detailText = "Morning Show";
        overlay.secondaryText = "Bank 3 of 12";
        overlay.setProgressBarVisible (true);
        overlay.setProgress (0.3);
        overlay.setVisible (true);
        overlay.resized();
        runMessageLoopFor (80);  // the bar takes the loader's value on its timer

        determinate.begin ("Importing 12 files");
        determinate.detail = "Drums - Take 3.wav";
        determinate.setProgressSource (std::make_shared<std::atomic<double>> (0.42), 0.0);
        determinate.timerCallback();
        // begin() places the badge in its parent's corner, so a position of the test's own has to
        // be set after it.
        determinate.setTopLeftPosition (10, 10);
        indeterminate.setCancelHandler ([] {});
        indeterminate.begin ("Exporting package");
        // Fixes the moving segment mid-track for the samples below; the message loop does not run
        // again before painting, so no tick moves it on.
        indeterminate.phase = 0.5f;
        indeterminate.setTopLeftPosition (10, 170);

        banner.title = "Audio device lost";
        banner.message = "Playback moved to the safe stereo output.";
        banner.showRescan = banner.showKeepSafeStereo = true;
        banner.setBounds (370, 180, 380, 110);
        banner.update();
        banner.setVisible (true);

        const auto image = paintComponent (window, t.windowBackground);
        savePicture (image, "ui", "overlays-" + shortName (*theme));

        // Badge: accent title, accent fill for 42 % of the track, divider beyond.
        const int trackY = 10 + 140 - 22 + 4;
        EXPECT_GT (countPixelsNear (image, t.accent, 40, { 26, 24, 200, 20 }), 30) << name;
        // Even over the badge's full width of 340 pixels, 42 % is only 143, so offset 20 lies
        // within the fill and offset 300 beyond it.
        EXPECT_TRUE (coloursClose (image.getPixelAt (10 + 16 + 20, trackY), t.accent)) << name;
        EXPECT_TRUE (coloursClose (image.getPixelAt (10 + 16 + 300, trackY), t.divider)) << name;
        // Indeterminate with a cancel button: the track sits 38 pixels higher.
        const int cancelTrackY = 170 + 158 - 38 - 22 + 4;
        EXPECT_TRUE (coloursClose (image.getPixelAt (10 + 16 + 150, cancelTrackY), t.accent)) << name;
        EXPECT_TRUE (coloursClose (image.getPixelAt (10 + 16 + 2, cancelTrackY), t.divider)) << name;
        // Load card: the information circle in success, text beside it.
        const auto card = overlay.getCardArea().translated (380, 0);
        // The card lets a tenth of the window through and the circle is translucent as well, so
        // the expected colour is blended in the same two steps; the plain success colour would not
        // match.
        EXPECT_GT (countPixelsNear (image, composited (composited (t.windowBackground, t.dialogBackground.withAlpha (0.9f)),
                                                       t.success.withAlpha (0.85f)), 6,
                                    { card.getX() + 16, card.getY(), 36, card.getHeight() }), 200) << name;
        EXPECT_GT (countPixelsNear (image, t.textPrimary, 60, card.withTrimmedLeft (68)), 30) << name;
        // Banner: the accent stripe down its left edge.
        EXPECT_TRUE (coloursClose (image.getPixelAt (371, 230), t.accent)) << name;
    }
}
