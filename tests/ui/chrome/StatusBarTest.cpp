// The status bar: its notification queue against a clock of the test's own,
// its layout at narrow and wide sizes, the MIDI dot and its two clicks.
#include "UiTest.h"

#include "support/GuiSession.h"
#include "ui/chrome/StatusBarComponent.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class StatusBarTest : public UiTest
{
protected:
    // The clock is replaced before any message is pushed, so the shown-since times and the ticks
    // are both read from `now`. The width of 1280 leaves room for the status area; without it a
    // message's time would not count.
    void SetUp() override
    {
        UiTest::SetUp();
        bar.clock = [this] { return now; };
        bar.setSize (1280, 26);
    }

    juce::uint32 now = 1000;
    StatusBarComponent bar;
};
} // namespace

// The text on screen is held apart from the waiting ones. "Saved" becomes current at once, then
// "one" to "four" fill the four places, and "five" pushes out "one". A repeat is refused against
// the current text and the newest waiting one, after blanks are trimmed.
TEST (StatusMessageQueueTest, PushRefusesRepeatsAndKeepsFourWaiting)
{
    StatusMessageQueue queue;
    EXPECT_FALSE (queue.push ("   ", 10));
    EXPECT_TRUE (queue.push ("Saved", 10));
    EXPECT_EQ (queue.current, "Saved");
    EXPECT_EQ (queue.shownSinceMs, 10u);
    EXPECT_TRUE (queue.isVisible);

    EXPECT_FALSE (queue.push ("  Saved \n", 20)) << "the current text, with blanks around it";
    EXPECT_TRUE (queue.push ("one", 20));
    EXPECT_FALSE (queue.push ("one", 21)) << "the newest waiting text";
    for (auto* text : { "two", "three", "four", "five" })
        EXPECT_TRUE (queue.push (text, 30));
    ASSERT_EQ (queue.pending.size(), 4u);
    EXPECT_EQ (queue.pending.front(), "two") << "the fifth waiting text drops the oldest";
    EXPECT_EQ (queue.pending.back(), "five");
    EXPECT_EQ (queue.current, "Saved");
}

TEST (StatusMessageQueueTest, VisibleTimeSurvivesTheCounterWrapping)
{
    StatusMessageQueue queue;
    // Adding 2800 to this start wraps to 1799. The elapsed time has to be an unsigned difference,
    // since 1799 minus the start is 2800 again in 32 bits.
    const juce::uint32 nearWrap = 0xffffffffu - 1000u;
    ASSERT_TRUE (queue.push ("A", nearWrap));
    EXPECT_FALSE (queue.rotateIfDue (nearWrap + 2799u));
    EXPECT_TRUE (queue.rotateIfDue (nearWrap + 2800u)) << "the counter wrapped past zero in between";
    // Nothing was waiting, so a due rotation still returns true but leaves the queue empty and
    // hidden.
    EXPECT_TRUE (queue.current.isEmpty());
    EXPECT_FALSE (queue.isVisible);
}

TEST_F (StatusBarTest, AMessageRotatesAfter2800MillisecondsOnScreen)
{
    ASSERT_TRUE (bar.pushNotification ("first"));
    ASSERT_TRUE (bar.pushNotification ("second"));
    EXPECT_TRUE (bar.isNotificationTimerRunning());
    EXPECT_EQ (bar.shownStatusText(), "first");

    // 1000 ms on screen, then the status area has no width for 5000 ms.
    now += 1000;
    // Time is credited at ticks, so the test ticks at each edge of the hidden span: here to bank
    // the first 1000 ms, after shrinking to mark the message hidden, and after widening to start
    // counting again. The 5000 ms in between then add nothing, and 1000 + 1799 = 2799 is still one
    // short.
    bar.onNotificationTick();
    bar.setSize (12, 26);
    bar.onNotificationTick();
    now += 5000;
    bar.onNotificationTick();
    EXPECT_EQ (bar.messageQueue.current, "first") << "hidden time does not count";

    bar.setSize (1280, 26);
    bar.onNotificationTick();
    now += 1799;
    bar.onNotificationTick();
    EXPECT_EQ (bar.messageQueue.current, "first") << "2799 ms on screen in all";
    now += 1;
    bar.onNotificationTick();
    EXPECT_EQ (bar.messageQueue.current, "second");

    // The second message gets its own full 2800 ms, counted from the moment it replaced the first.
    now += 2800;
    bar.onNotificationTick();
    EXPECT_TRUE (bar.messageQueue.current.isEmpty());
    EXPECT_FALSE (bar.isNotificationTimerRunning()) << "the timer runs only while a message is current";
    bar.statusText = "Saved \"Show\"";
    EXPECT_EQ (bar.shownStatusText(), "Saved \"Show\"") << "then the remembered status shows";
}

TEST_F (StatusBarTest, LayoutKeepsTheStatusAreaAndTheVersionApart)
{
    // The expected widths are asked of the bar rather than written as numbers, because text widths
    // depend on the fonts of the machine.
    const int minimum = StatusBarComponent::statusMinimumWidth();
    const int allSegments = bar.segmentsWidth (bar.buildSegments());

    const auto tiny = bar.computeLayout (12, 26);
    EXPECT_TRUE (tiny.version.isEmpty());
    EXPECT_EQ (tiny.version.getWidth(), 0);
    EXPECT_TRUE (tiny.segments.isEmpty() && tiny.status.isEmpty() && tiny.activity.isEmpty());

    const auto narrow = bar.computeLayout (400, 26);
    EXPECT_GT (narrow.version.getWidth(), 0);
    // 12 pixels stay free at the right edge: 400 - 12 = 388. A bar only 12 wide therefore has no
    // room for any area.
    EXPECT_EQ (narrow.version.getRight(), 388);
    EXPECT_EQ (narrow.status.getWidth(), minimum) << "the segments give way to the status minimum";
    EXPECT_LT (narrow.segments.getWidth(), allSegments);
    EXPECT_EQ (narrow.status.getRight() + 6, narrow.version.getX());

    const auto wide = bar.computeLayout (1280, 26);
    EXPECT_EQ (wide.segments.getWidth(), allSegments);
    EXPECT_EQ (wide.status.getX(), allSegments + 12);
    EXPECT_EQ (wide.status.getRight() + 6, wide.version.getX());

    bar.setActivityText ("Loading Set...");
    const auto busy = bar.computeLayout (1280, 26);
    EXPECT_GT (busy.activity.getWidth(), 100);
    // The activity area is inserted between status and version with a gap of 6 on both sides, so
    // the status area is what shrinks.
    EXPECT_EQ (busy.status.getRight() + 6, busy.activity.getX());
    EXPECT_EQ (busy.activity.getRight() + 6, busy.version.getX());
}

TEST_F (StatusBarTest, MidiDotLightsUpFor400MillisecondsAfterAnEvent)
{
    const auto& theme = currentTheme();
    const juce::uint32 event = 50000;
    struct Case
    {
        int inputs;
        juce::uint32 after;
        juce::Colour expected;
    };
    // The blend towards the text colour starts at 0.28 and falls in a straight line to nothing at
    // 400 ms: after 200 ms it is 0.28 * (1 - 200 / 400) = 0.14. With no inputs the dot is muted
    // even if an event has just arrived.
    const Case cases[] = {
        { 3, 200, theme.success.interpolatedWith (theme.textPrimary, 0.14f) },
        { 3, 400, theme.success },
        { 3, 0, theme.success.interpolatedWith (theme.textPrimary, 0.28f) },
        { 0, 0, theme.textMuted },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StatusBarComponent::midiDotColour (c.inputs, event, event + c.after), c.expected)
            << c.inputs << " inputs, " << c.after << " ms";
    EXPECT_EQ (StatusBarComponent::midiDotColour (2, 0, event), theme.success) << "no event seen yet";
}

TEST_F (StatusBarTest, MissingMediaClickCountsOnlyWhileMediaIsMissing)
{
    int clicks = 0;
    bar.onMissingMediaClicked = [&] { ++clicks; };
    bar.missingMediaCount = 3;
    bar.instanceText = "Instance 1 - R/W";
    bar.midiInputCount = 1;
    savePicture (paintComponent (bar), "chrome", "status-bar-missing-media");
    // Read after the bar has been painted with media missing, while the area is on screen.
    const auto area = bar.getMissingMediaHitArea();
    ASSERT_FALSE (area.isEmpty());

    bar.mouseDown (makeMouseEvent (bar, area.getCentre().toFloat()));
    EXPECT_EQ (clicks, 1);
    bar.mouseDown (makeMouseEvent (bar, { (float) bar.getWidth() - 5.0f, 13.0f }));
    EXPECT_EQ (clicks, 1) << "the version is no target";

    // The bar is not painted again here, so the click lands where the old area was. The handler
    // must look at the count itself and not rely on the area alone.
    bar.missingMediaCount = 0;
    bar.mouseDown (makeMouseEvent (bar, area.getCentre().toFloat()));
    EXPECT_EQ (clicks, 1) << "the old hit area counts for nothing once no media is missing";
}

TEST_F (StatusBarTest, PageIconAndActivityShareTheActivityArea)
{
    int pageClicks = 0;
    bar.onPageIconClicked = [&] { ++pageClicks; };
    bar.setPageIconVisible (true);
    // The picture is thrown away; the paint is needed for its effect on the hit area that is read
    // next.
    paintComponent (bar);
    const auto icon = bar.getPageIconHitArea();
    ASSERT_FALSE (icon.isEmpty());
    bar.mouseDown (makeMouseEvent (bar, icon.getCentre().toFloat()));
    EXPECT_EQ (pageClicks, 1);

    bar.setActivityText ("Importing 3 files");
    EXPECT_TRUE (bar.isActivityPulseRunning());
    // The pulse moves only while messages are being dispatched, so the loop has to run until it
    // leaves zero.
    runMessageLoopUntil ([&] { return bar.getActivityPulse() > 0.0f; });
    savePicture (paintComponent (bar), "chrome", "status-bar-activity");
    EXPECT_TRUE (bar.getPageIconHitArea().isEmpty()) << "the activity text takes the area";

    // Clearing the text must both stop the pulse and put it back to 0, so that the next activity
    // does not start part-way through.
    bar.setActivityText ({});
    EXPECT_FALSE (bar.isActivityPulseRunning());
    EXPECT_EQ (bar.getActivityPulse(), 0.0f);
}

TEST_F (StatusBarTest, AudioStatusLineIsTheTooltipAndTheAccessibleValue)
{
    bar.setAudioStatusLine ("Audio: OK | JACK | system | 48k | 256 | 2 outs");
    EXPECT_EQ (bar.getTooltip(), "Audio: OK | JACK | system | 48k | 256 | 2 outs");
    ASSERT_TRUE (bar.pushNotification ("Saved"));
    EXPECT_EQ (bar.getTooltip(), bar.audioStatusLine) << "a notification does not take the tooltip";

    // Assistive tools get the same line as the tooltip, as a read-only value; the pushed
    // notification does not replace it there either.
    const auto handler = bar.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::staticText);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), bar.audioStatusLine);
}
