// The deck views' mouse handling: jog drags across the top of the wheel,
// scrubbing and zooming the zoomed strip, seeking, hot cues and markers on
// the whole-track strip.
#include "deck/views/DeckJogWheel.h"
#include "deck/views/DeckOverviewWaveformStrip.h"
#include "deck/views/DeckWaveformStrip.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo
{
namespace
{

using Mods = juce::ModifierKeys;

// Feeds made-up mouse events to the jog wheel and the two waveform strips and records what their
// callbacks report. Each test fixes the size of the view first, because the expected angles,
// seconds and fractions follow from it. A press starts an action, drags are measured against that
// press or the strip, and the release ends it. Most strip actions also need a duration, a track or
// a marker to be set beforehand, and the tests try some of them without.
class DeckViewsInputTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (test::ensureGuiSession()) << "no X display for GUI tests"; }

    // No modifiers means no button held, which is how the releases and wheel moves below are made.
    static juce::MouseEvent at (juce::Component& c, float x, float y, int mods = 0)
    {
        return test::makeMouseEvent (c, { x, y }, Mods (mods));
    }
};

// A point 40 pixels from the centre of a 100 x 100 wheel, with 0 degrees at the top and angles
// growing clockwise: 0 gives (50, 10) and 90 gives (90, 50).
juce::Point<float> pointAtJogAngle (double degrees)
{
    const double radians = degrees * juce::MathConstants<double>::pi / 180.0;
    return { static_cast<float> (50.0 + 40.0 * std::sin (radians)), static_cast<float> (50.0 - 40.0 * std::cos (radians)) };
}

TEST_F (DeckViewsInputTest, AJogDragAcrossTheTopTurnsForwardAndOnlyAPressStartsIt)
{
    DeckJogWheel jog;
    jog.setSize (100, 100);
    std::vector<double> degrees;
    int starts = 0, ends = 0;
    jog.onDragStart = [&starts] { ++starts; };
    jog.onDragDegrees = [&degrees] (double total) { degrees.push_back (total); };
    jog.onDragEnd = [&ends] { ++ends; };

    jog.mouseUp (at (jog, 50, 10));
    EXPECT_EQ (ends, 0) << "a release without a press does nothing";

    // 350 and 10 degrees lie on either side of the top, where the angle wraps. A plain difference
    // would be -340; the wheel must report +20.
    const auto from = pointAtJogAngle (350.0), to = pointAtJogAngle (10.0), on = pointAtJogAngle (100.0);
    jog.mouseDown (at (jog, from.x, from.y, Mods::leftButtonModifier));
    jog.mouseDrag (at (jog, to.x, to.y, Mods::leftButtonModifier));
    jog.mouseDrag (at (jog, on.x, on.y, Mods::leftButtonModifier));
    jog.mouseUp (at (jog, on.x, on.y));
    EXPECT_EQ (starts, 1);
    ASSERT_EQ (degrees.size(), 2u);
    EXPECT_NEAR (degrees[0], 20.0, 1e-3);
    // The total since the press, not the step since the last move: 20 + 90 = 110.
    EXPECT_NEAR (degrees[1], 110.0, 1e-3);
    EXPECT_EQ (ends, 1);

    EXPECT_TRUE (jog.hitTest (50, 50));
    // Inside the square bounds but about 68 pixels from the centre, beyond the radius of 50.
    EXPECT_FALSE (jog.hitTest (2, 2)) << "outside the circle";

    EXPECT_FALSE (jog.isFollowingDisplayRefresh());
    jog.setTimeline (1.0, 10.0, true, 0.0, 0.0, 0.0);
    EXPECT_TRUE (jog.isFollowingDisplayRefresh()) << "display refreshes only while playing";
    jog.setTimeline (1.0, 10.0, false, 0.0, 0.0, 0.0);
    EXPECT_FALSE (jog.isFollowingDisplayRefresh());
}

TEST_F (DeckViewsInputTest, TheZoomedStripScrubsBackwardsWhenPulledRightAndZoomsWithTheWheel)
{
    DeckOverviewWaveformStrip strip;
    strip.setSize (206, 82); // 200 inner pixels over 4 s: 0.02 s a pixel
    std::vector<double> scrubs;
    double started = -1.0;
    int ended = 0;
    strip.onScrubStart = [&started] (double s) { started = s; };
    strip.onScrub = [&scrubs] (double s) { scrubs.push_back (s); };
    strip.onScrubEnd = [&ended] { ++ended; };

    // Without a duration there is no position to scrub from, so the start callback stays silent.
    strip.mouseDown (at (strip, 100, 40, Mods::leftButtonModifier));
    EXPECT_EQ (started, -1.0) << "no duration: no scrub";

    strip.setTimeline (10.0, 60.0, false, 0.0, 0.0, 0.0);
    strip.mouseDown (at (strip, 100, 40, Mods::leftButtonModifier));
    strip.mouseDrag (at (strip, 150, 40, Mods::leftButtonModifier));
    strip.mouseDrag (at (strip, 0, 40, Mods::leftButtonModifier));
    strip.mouseUp (at (strip, 0, 40));
    EXPECT_DOUBLE_EQ (started, 10.0);
    ASSERT_EQ (scrubs.size(), 2u);
    // 50 pixels to the right at 0.02 s a pixel pull the track back by one second: 10 - 1 = 9.
    EXPECT_NEAR (scrubs[0], 9.0, 1e-9);
    // x = 0 is 100 pixels left of the press, so 10 + 2 = 12. Measured from the previous move it
    // would be 9 + 3 from a moving base, and rounding would pile up.
    EXPECT_NEAR (scrubs[1], 12.0, 1e-9);
    EXPECT_EQ (ended, 1);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    strip.mouseWheelMove (at (strip, 100, 40), wheel);
    EXPECT_EQ (strip.getZoomIndex(), 2);
    // Turning up lowers the index and stops at 0; turning down raises it and stops at 4, however
    // many notches follow.
    for (int i = 0; i < 5; ++i)
        strip.mouseWheelMove (at (strip, 100, 40), wheel);
    EXPECT_EQ (strip.getZoomIndex(), 0);
    wheel.deltaY = -1.0f;
    for (int i = 0; i < 9; ++i)
        strip.mouseWheelMove (at (strip, 100, 40), wheel);
    EXPECT_EQ (strip.getZoomIndex(), 4);

    strip.setTimeline (10.0, 60.0, true, 0.0, 0.0, 0.0);
    EXPECT_TRUE (strip.isPlayingTimerRunning());
    strip.setTimeline (10.0, 60.0, false, 0.0, 0.0, 0.0);
    EXPECT_FALSE (strip.isPlayingTimerRunning());
}

TEST_F (DeckViewsInputTest, ARightClickOnAMarkerLabelOfTheZoomedStripReportsThatMarker)
{
    DeckOverviewWaveformStrip strip;
    strip.setSize (206, 82);
    strip.setTimeline (10.0, 60.0, false, 0.0, 0.0, 0.0);
    // The marker sits at 10 s, where the playhead is, so it is drawn at the centre of the strip: 3
    // pixels of border + 100 = x 103, the middle of the label box.
    auto markers = std::make_shared<DeckMarkerList>();
    markers->push_back ({ 7, "uid-7", deck::DeckMarker::hotCueType, 10.0, 2, "3", deck::hotCuePalette[2] });
    strip.setMarkers (markers);
    std::vector<std::int64_t> hits;
    strip.onMarkerRightClick = [&hits] (const deck::DeckMarker& m) { hits.push_back (m.id); };

    strip.mouseDown (at (strip, 100, 5, Mods::rightButtonModifier));
    EXPECT_TRUE (hits.empty()) << "markers count only with a track";
    strip.setHasTrack (true);
    strip.mouseDown (at (strip, 100, 5, Mods::rightButtonModifier)); // label box 95..111 x 1..17
    // The last two presses miss the label, one below it and one to its right, so a single hit
    // remains.
    strip.mouseDown (at (strip, 100, 40, Mods::rightButtonModifier));
    strip.mouseDown (at (strip, 130, 5, Mods::rightButtonModifier));
    EXPECT_EQ (hits, std::vector<std::int64_t> { 7 });
}

TEST_F (DeckViewsInputTest, TheWholeTrackStripSeeksOnReleaseAddsHotCuesWithCtrlAndJumpsToMarkers)
{
    DeckWaveformStrip strip;
    // 200 inner pixels after a border of 3: x = 103 is the fraction 0.5 and x = 53 is 0.25.
    strip.setSize (206, 31);
    std::vector<double> seeks, hotCues;
    std::vector<std::int64_t> clicked;
    strip.onSeek = [&seeks] (double f) { seeks.push_back (f); };
    strip.onAddHotCue = [&hotCues] (double f) { hotCues.push_back (f); };
    strip.onMarkerClick = [&clicked] (const deck::DeckMarker& m) { clicked.push_back (m.id); };

    strip.mouseDown (at (strip, 103, 20, Mods::leftButtonModifier));
    strip.mouseUp (at (strip, 103, 20));
    EXPECT_TRUE (seeks.empty()) << "no duration: clicks do nothing";

    strip.setDuration (100.0);
    strip.mouseDown (at (strip, 103, 20, Mods::leftButtonModifier));
    EXPECT_NEAR (strip.getHoverFraction(), 0.5, 1e-9);
    EXPECT_TRUE (seeks.empty()) << "the seek waits for the release";
    strip.mouseDrag (at (strip, 53, 20, Mods::leftButtonModifier));
    EXPECT_NEAR (strip.getHoverFraction(), 0.25, 1e-9);
    strip.mouseUp (at (strip, 53, 20));
    // -1 stands for no hover, so the release takes the preview away.
    EXPECT_EQ (strip.getHoverFraction(), -1.0);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], 0.25, 1e-9);

    // With Ctrl the hot cue is added on the press. x = 500 lies past the right end, and the
    // fraction is held just below 1 so that the cue stays inside the track.
    strip.mouseDown (at (strip, 500, 20, Mods::leftButtonModifier | Mods::ctrlModifier));
    ASSERT_EQ (hotCues.size(), 1u);
    EXPECT_NEAR (hotCues[0], 0.999999, 1e-12);

    auto markers = std::make_shared<DeckMarkerList>();
    // 50 s of 100 s puts the marker at x = 103, the middle of its box.
    markers->push_back ({ 9, "uid-9", deck::DeckMarker::cuePointType, 50.0, -1, "C", 0xffff4136u });
    strip.setMarkers (markers);
    strip.mouseDown (at (strip, 102, 5, Mods::leftButtonModifier)); // the marker box: 99..107 x 0..9
    strip.mouseUp (at (strip, 102, 5));
    EXPECT_EQ (clicked, std::vector<std::int64_t> { 9 });
    EXPECT_EQ (seeks.size(), 1u) << "a marker click is not a seek drag";
}

} // namespace
} // namespace tarvelo
