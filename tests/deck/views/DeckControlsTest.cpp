// The deck's small controls: the gain law and its inverse, the faders'
// mouse rules, the transport button's callbacks, the mode badge's click
// rule and the time texts the deck and the live status share.
#include "ui/UiTest.h"

#include "deck/views/DeckFaders.h"
#include "deck/views/DeckModeBadge.h"
#include "deck/views/DeckTimeText.h"
#include "deck/views/DeckTransportButton.h"

#include <cmath>
#include <limits>

using namespace tarvelo;

// Drives the deck's small controls by calling their mouse handlers directly, then reads back the
// values, callbacks, texts and thumb positions that follow. The gain law, its inverse and the time
// texts are pinned first as plain functions, since the fader tests use the gain law to work out
// what a press should report or where a thumb should sit. Tests that create components run on this
// fixture, the function tests without it. The last test makes no checks of its own and saves one
// picture per built-in theme.
class DeckControlsTest : public test::UiTest
{
};

namespace
{

// The point is relative to the component's own top left corner. Because the tests hand the event
// straight to a handler, nothing filters it on the way, and a press that is ignored was ignored by
// the control's own rule.
juce::MouseEvent deckControlPress (juce::Component& c, float x, float y,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return test::makeMouseEvent (c, { x, y }, mods);
}

} // namespace

TEST (DeckGainLawTest, PositionsGiveTheTaperedDecibels)
{
    // A tolerance of 0 demands the exact end value, also for positions outside 0 to 1, which must
    // clamp. The two points on the curve are written to one decimal, hence 0.05. From 0.8 upwards
    // the points lie 6 dB per tenth apart: 0, 6, 12.
    const struct
    {
        float position, dB, tolerance;
    } cases[] = {
        { -0.5f, -100.0f, 0.0f }, { 0.0f, -100.0f, 0.0f }, { 0.4f, -9.5f, 0.05f }, { 0.6f, -4.3f, 0.05f },
        { 0.8f, 0.0f, 1.0e-4f },  { 0.9f, 6.0f, 1.0e-4f }, { 1.0f, 12.0f, 0.0f },  { 1.5f, 12.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (faderPositionToDecibels (c.position), c.dB, c.tolerance) << c.position;

    // A position just above 0 is very quiet but not silence.
    EXPECT_LT (faderPositionToDecibels (0.001f), -40.0f);
    EXPECT_GT (faderPositionToDecibels (0.001f), -100.0f);
}

TEST (DeckGainLawTest, TheInverseFindsThePositionAgain)
{
    // Starts at 0.01 because position 0 sits on the -100 dB floor, which the end cases below
    // cover.
    for (int i = 1; i <= 100; ++i)
    {
        const auto x = (float) i / 100.0f;
        EXPECT_NEAR (decibelsToFaderPosition (faderPositionToDecibels (x)), x, 1.0e-4f) << x;
    }
    // Levels beyond either end must pin to that end. NaN compares false with everything, so a
    // plain range check could let it through to the thumb's position; it has to come out as 0, the
    // silent end.
    const struct
    {
        float dB, position;
    } ends[] = { { -100.0f, 0.0f }, { -300.0f, 0.0f }, { 12.0f, 1.0f }, { 30.0f, 1.0f },
                 { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& e : ends)
        EXPECT_FLOAT_EQ (decibelsToFaderPosition (e.dB), e.position) << e.dB;
}

TEST (DeckTimeTextTest, MinutesSecondsAndTenths)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The deck text rounds to whole seconds, the other to tenths, and rounding has to come before
    // the split into minutes. 59.96 rounds to 60.0 and reads 1:00.0; split first, it would read
    // 0:60.0. Minutes run on past 59 instead of turning into hours, so 4500 s is 75:00. Negative
    // values and NaN read as zero.
    const struct
    {
        double seconds;
        const char* deck;
        const char* tenths;
    } cases[] = {
        { 0.0, "0:00", "0:00.0" },       { -3.0, "0:00", "0:00.0" },        { 0.4, "0:00", "0:00.4" },
        { 0.5, "0:01", "0:00.5" },       { 59.4, "0:59", "0:59.4" },         { 59.5, "1:00", "0:59.5" },
        { 59.96, "1:00", "1:00.0" },     { 65.04, "1:05", "1:05.0" },        { 65.06, "1:05", "1:05.1" },
        { 3600.0, "60:00", "60:00.0" },  { 4500.0, "75:00", "75:00.0" },     { 11999.0, "199:59", "199:59.0" },
        { nan, "0:00", "0:00.0" },       { -inf, "0:00", "0:00.0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (formatDeckTime (c.seconds), juce::String (c.deck)) << c.seconds;
        EXPECT_EQ (formatTenthsTime (c.seconds), juce::String (c.tenths)) << c.seconds;
    }
    // Beyond any track the texts stay well-formed.
    EXPECT_TRUE (formatDeckTime (inf).isNotEmpty());
    // The value is far outside every integer type, so converting it unchecked would be undefined.
    // The ending alone is compared, which leaves open how many minutes are shown.
    EXPECT_TRUE (formatTenthsTime (1.0e300).endsWith (".0"));
}

// The track keeps 19 pixels free above and below, so at height 38 it runs from 19 to 19. With no
// length, a mouse position cannot be turned into a fader position.
TEST_F (DeckControlsTest, AFaderOf38PixelsOrLessIgnoresTheMouse)
{
    for (const int height : { 10, 20, 38 })
    {
        SCOPED_TRACE (height);
        DeckControlStrip gain;
        gain.setSize (42, height);
        // Enabled, so that the height is the one reason left for ignoring the mouse.
        gain.setFaderEnabled (true);
        gain.value = -6.0f;
        int changes = 0;
        gain.onChange = [&] (float) { ++changes; };
        // At height 38 these rows pass the press limits tested below: not above 16, and before the
        // track's bottom + 3 = 22. The height rule itself has to reject them.
        for (float y : { 16.0f, 19.0f, 21.0f })
        {
            gain.mouseDown (deckControlPress (gain, 21.0f, y));
            gain.mouseDrag (deckControlPress (gain, 21.0f, y + 1.0f));
            gain.mouseUp (deckControlPress (gain, 21.0f, y + 1.0f));
        }
        EXPECT_EQ (changes, 0);
        EXPECT_FLOAT_EQ (gain.value, -6.0f);
    }
}

TEST_F (DeckControlsTest, TheFadersFollowTheMouseOnlyOverTheirTrack)
{
    DeckControlStrip gain;
    gain.setSize (42, 158); // track from 19 to 139
    EXPECT_EQ (gain.trackCentreX(), 21);
    // Keeps each reported value in order, so a missing, extra or late callback shows up as well as
    // a wrong number.
    std::vector<float> reported;
    gain.onChange = [&] (float v) { reported.push_back (v); };

    // Disabled: nothing.
    gain.mouseDown (deckControlPress (gain, 21.0f, 19.0f));
    EXPECT_TRUE (reported.empty());
    EXPECT_FALSE (gain.dragging);

    gain.setFaderEnabled (true);
    // Above y = 16 (the value text) and from the bottom + 3 on (the caption):
    // ignored. The right button too.
    gain.mouseDown (deckControlPress (gain, 21.0f, 15.0f));
    // The track ends at 139, so 142 is the first row that belongs to the caption.
    gain.mouseDown (deckControlPress (gain, 21.0f, 142.0f));
    // Row 60 is well inside the track, so the button alone decides here.
    gain.mouseDown (deckControlPress (gain, 21.0f, 60.0f, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (reported.empty());

    // At the top +12 dB; dragged below the track the taper's silence.
    gain.mouseDown (deckControlPress (gain, 21.0f, 19.0f));
    ASSERT_TRUE (gain.dragging);
    // The press limits do not apply to a drag in progress: row 200 is outside the component, yet
    // it still moves the fader, clamped to the bottom.
    gain.mouseDrag (deckControlPress (gain, 21.0f, 200.0f));
    gain.mouseUp (deckControlPress (gain, 21.0f, 200.0f));
    EXPECT_FALSE (gain.dragging);
    // Three events but two reports: the release ends the drag without sending the value again.
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_FLOAT_EQ (reported[0], 12.0f);
    EXPECT_FLOAT_EQ (reported[1], -100.0f);
    EXPECT_EQ (gain.valueText(), juce::String ("-inf"));

    // A drag after the release changes nothing; disabling ends a drag.
    gain.mouseDrag (deckControlPress (gain, 21.0f, 40.0f));
    EXPECT_EQ (reported.size(), 2u);
    // Row 79 is halfway up the track: (139 - 79) / 120 = 0.5.
    gain.mouseDown (deckControlPress (gain, 21.0f, 79.0f));
    EXPECT_NEAR (reported.back(), faderPositionToDecibels (0.5f), 1.0e-4f);
    // No mouseUp comes before this, so disabling must clear the drag itself, or later drag events
    // would go on moving a disabled fader.
    gain.setFaderEnabled (false);
    EXPECT_FALSE (gain.dragging);

    // Double click: nothing while disabled, unity gain when enabled.
    gain.mouseDoubleClick (deckControlPress (gain, 21.0f, 79.0f));
    // The value is still the one from position 0.5, which is not 0 dB, so a double click that got
    // through would be noticed.
    EXPECT_NE (gain.value, 0.0f);
    gain.setFaderEnabled (true);
    reported.clear();
    gain.mouseDoubleClick (deckControlPress (gain, 21.0f, 79.0f));
    // Compared exactly, without the tolerance the taper needs elsewhere: unity must be a true 0,
    // not a value close to it.
    EXPECT_EQ (gain.value, 0.0f);
    EXPECT_EQ (reported, std::vector<float> { 0.0f });
    EXPECT_EQ (gain.valueText(), juce::String ("0.0"));

    // Same track as the gain fader but a linear scale: 32 percent over 120 pixels, +16 at the top,
    // so row 79 gives 0. The text carries a sign even at zero, which the gain text does not.
    PitchRail tempo;
    tempo.setSize (42, 158);
    tempo.setFaderEnabled (true);
    reported.clear();
    tempo.onChange = [&] (float v) { reported.push_back (v); };
    tempo.mouseDown (deckControlPress (tempo, 21.0f, 19.0f));
    tempo.mouseDrag (deckControlPress (tempo, 21.0f, 139.0f));
    tempo.mouseDrag (deckControlPress (tempo, 21.0f, 79.0f));
    EXPECT_EQ (reported, (std::vector<float> { 16.0f, -16.0f, 0.0f }));
    EXPECT_EQ (tempo.valueText(), juce::String ("+0.0"));
    tempo.value = -3.26f;
    EXPECT_EQ (tempo.valueText(), juce::String ("-3.3"));
}

TEST_F (DeckControlsTest, TheThumbSitsWhereThePositionWas)
{
    DeckControlStrip gain;
    gain.setSize (42, 158);
    for (const float x : { 0.0f, 0.25f, 0.4f, 0.6f, 0.8f, 0.9f, 1.0f })
    {
        // The value goes through the taper and thumbY comes back through the inverse, so the thumb
        // must land on the pixel it was set from. Position 0.8 gives 19 + 0.2 * 120 = 43.
        gain.value = faderPositionToDecibels (x);
        EXPECT_EQ (gain.thumbY(), juce::roundToInt (19.0f + (1.0f - x) * 120.0f)) << x;
    }
    PitchRail tempo;
    tempo.setSize (42, 158);
    // 40 percent is beyond the scale and must leave the thumb at the top of the track, not above
    // it.
    for (const auto& [percent, y] : { std::pair { 16.0f, 19 }, { 0.0f, 79 }, { -16.0f, 139 }, { 40.0f, 19 } })
    {
        tempo.value = percent;
        EXPECT_EQ (tempo.thumbY(), y) << percent;
    }
}

TEST_F (DeckControlsTest, TransportCallbacksAndTheModeBadgeClickRule)
{
    GradientTransportButton cue ("CUE");
    cue.setSize (40, 40);
    int presses = 0, releases = 0;
    cue.onPress = [&] { ++presses; };
    cue.onRelease = [&] { ++releases; };
    cue.mouseDown (deckControlPress (cue, 20.0f, 20.0f));
    cue.mouseUp (deckControlPress (cue, 20.0f, 20.0f));
    EXPECT_EQ (presses, 1);
    EXPECT_EQ (releases, 1);
    // Disabled: the release is still reported (a held cue must end), the
    // press is not.
    cue.setEnabled (false);
    // The counters carry on from the enabled round, so presses stay at 1 while releases go to 2.
    cue.mouseDown (deckControlPress (cue, 20.0f, 20.0f));
    cue.mouseUp (deckControlPress (cue, 20.0f, 20.0f));
    EXPECT_EQ (presses, 1);
    EXPECT_EQ (releases, 2);

    // Listen drawn as unavailable still takes clicks.
    GradientTransportButton listen ("listen");
    listen.style = GradientTransportButton::iconToggle;
    listen.unavailable = true;
    int clicks = 0;
    listen.onClick = [&] { ++clicks; };
    listen.triggerClick();
    // triggerClick posts a message instead of calling onClick at once, so the message loop has to
    // run before the count can change.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return clicks == 1; }, 10000));

    // The badge acts on the release alone; no mouseDown is sent. A right click does nothing, nor
    // does a release at x = 30, past the 20 pixel width, while the left and middle buttons both
    // count.
    DeckModeBadge badge;
    badge.setSize (20, 16);
    int badgeClicks = 0;
    badge.onClick = [&] { ++badgeClicks; };
    badge.mouseUp (deckControlPress (badge, 10.0f, 8.0f, juce::ModifierKeys::rightButtonModifier));
    badge.mouseUp (deckControlPress (badge, 30.0f, 8.0f));
    EXPECT_EQ (badgeClicks, 0);
    badge.mouseUp (deckControlPress (badge, 10.0f, 8.0f));
    badge.mouseUp (deckControlPress (badge, 10.0f, 8.0f, juce::ModifierKeys::middleButtonModifier));
    EXPECT_EQ (badgeClicks, 2);
}

TEST_F (DeckControlsTest, PicturesOfTheControlsInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        // The theme is set before the controls are made, so none of them carries colours over from
        // the previous round.
        useTheme (*theme);
        juce::Component strip;
        strip.setSize (260, 170);
        DeckControlStrip gain;
        PitchRail tempo;
        GradientTransportButton cue ("CUE"), play ("PLAY"), listen ("listen");
        DeckModeBadge badge;
        juce::Path headphones;
        headphones.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
        // The button is given the path's address, so the path must outlive the painting below.
        listen.icon = &headphones;
        listen.style = GradientTransportButton::iconToggle;
        play.setToggleState (true, juce::dontSendNotification);
        badge.mode = 1;
        // The tempo fader is left disabled, so one picture shows both states of a fader.
        gain.setFaderEnabled (true);
        gain.value = faderPositionToDecibels (0.6f);
        tempo.value = 4.0f;
        for (auto* c : std::initializer_list<juce::Component*> { &gain, &tempo, &cue, &play, &listen, &badge })
            strip.addAndMakeVisible (c);
        gain.setBounds (4, 4, 42, 158);
        tempo.setBounds (50, 4, 42, 158);
        cue.setBounds (100, 20, 48, 48);
        play.setBounds (156, 20, 48, 48);
        listen.setBounds (212, 28, 28, 28);
        badge.setBounds (120, 100, 20, 16);
        // The theme's name is part of the file name, otherwise each round would overwrite the
        // picture before it.
        test::savePicture (test::paintComponent (strip, theme->deckBackground), "deck", "controls-" + shortName (*theme));
    }
}
