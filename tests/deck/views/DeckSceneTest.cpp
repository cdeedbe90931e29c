// The deck scene's pure parts: extrapolation, zoom, jog angles, the beat
// grid's limit, peak reduction and the late display refresh log. The deck
// view's own jog and scrub are tested through the view
// (SidebarDeckComponentTest).
#include "analysis/WaveformPeakRange.h"
#include "deck/views/DeckPainters.h"
#include "deck/views/DeckScene.h"
#include "deck/views/DeckVBlankGapLog.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// Feeds hand-built scenes, bins and clock times to the deck's drawing arithmetic and compares the
// results with values worked out by hand, without opening a window. Two helpers make the base
// scenes, one for a playing deck and one for a beat grid, and a test copies or adjusts them to
// change a single condition. Time is passed in as plain milliseconds, so extrapolation and the
// late refresh log run without a real clock.
DeckScene playingSceneForExtrapolation()
{
    DeckScene scene;
    scene.position = 10.0;
    scene.duration = 60.0;
    scene.publishedAtMs = 1000.0;
    scene.playing = true;
    scene.advanceSeconds = 0.02; // a block moved 20 ms of source in 10 ms: double speed
    scene.blockSeconds = 0.01;
    return scene;
}

TEST (DeckSceneTest, ExtrapolationRunsAtTheBlockRateAndStopsAFifthOfASecondOfSourceLater)
{
    // The rate is 0.02 / 0.01 = 2 source seconds per second, so 50 ms after publication the
    // position is 10 + 0.05 * 2 = 10.1. The limit counts source time: 0.2 s is used up after 100
    // ms here, and 9000 ms gives the same answer as 1100 ms.
    const auto scene = playingSceneForExtrapolation();
    EXPECT_DOUBLE_EQ (extrapolateDeckPosition (scene, 1000.0), 10.0);
    EXPECT_NEAR (extrapolateDeckPosition (scene, 1050.0), 10.1, 1e-9);
    // A stalled player: the picture freezes 0.1 s of wall time after the last true position.
    EXPECT_NEAR (extrapolateDeckPosition (scene, 1100.0), 10.2, 1e-9);
    EXPECT_NEAR (extrapolateDeckPosition (scene, 9000.0), 10.2, 1e-9);
    // A clock behind the publication never goes back.
    EXPECT_DOUBLE_EQ (extrapolateDeckPosition (scene, 900.0), 10.0);

    // Unclamped this would be 10.2, past the end of the track.
    auto nearEnd = scene;
    nearEnd.duration = 10.05;
    EXPECT_DOUBLE_EQ (extrapolateDeckPosition (nearEnd, 1100.0), 10.05);

    // An override replaces the position outright: no extrapolation is added although the scene
    // still says it is playing.
    auto scrubbing = scene;
    scrubbing.overridePosition = 3.5;
    EXPECT_DOUBLE_EQ (extrapolateDeckPosition (scrubbing, 1100.0), 3.5);

    // The block rate is still set in this copy, so the playing flag alone must hold the position.
    auto stopped = scene;
    stopped.playing = false;
    EXPECT_DOUBLE_EQ (extrapolateDeckPosition (stopped, 1100.0), 10.0);
}

TEST (DeckSceneTest, ANewSceneHasItsDocumentedDefaults)
{
    const DeckScene scene;
    // A negative value means no override. The extrapolation test depends on this, since its scene
    // never sets the field.
    EXPECT_EQ (scene.overridePosition, -1.0);
    EXPECT_EQ (scene.beatsPerBar, 4);
    // Index 0 is the narrowest window, 0.5 s, and not defaultDeckZoomIndex, so whoever fills a
    // scene has to set the zoom.
    EXPECT_EQ (scene.zoomIndex, 0);
    EXPECT_EQ (scene.backgroundColour, 0xff12161au);
    EXPECT_EQ (scene.placeholderColour, 0xff575760u);
}

TEST (DeckSceneTest, ZoomStepsStayInsideTheTable)
{
    struct Case
    {
        int index;
        float delta;
        int expected;
    };
    // A positive delta zooms in, towards lower indices and shorter windows. The index is brought
    // into 0 to 4 even without a step, so 9 with delta 0 gives 4.
    const Case cases[] = { { 3, 1.0f, 2 }, { 3, -1.0f, 4 }, { 0, 1.0f, 0 }, { 4, -1.0f, 4 },
                           { 2, 0.0f, 2 }, { 9, 0.0f, 4 }, { -3, 1.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (stepDeckZoomIndex (c.index, c.delta), c.expected) << c.index << " " << c.delta;

    EXPECT_DOUBLE_EQ (deckZoomSpanSeconds (0), 0.5);
    EXPECT_DOUBLE_EQ (deckZoomSpanSeconds (defaultDeckZoomIndex), 4.0);
    EXPECT_DOUBLE_EQ (deckZoomSpanSeconds (4), 8.0);
    // The span lookup clamps too, so a bad index reads the last entry and not memory past the
    // table.
    EXPECT_DOUBLE_EQ (deckZoomSpanSeconds (17), 8.0);
}

TEST (DeckSceneTest, JogAnglesGrowClockwiseFromTheTopAndWrapAcrossIt)
{
    const juce::Point<float> centre (50.0f, 50.0f);
    // Screen y grows downwards, so the point with y = 0 is the top of the wheel.
    EXPECT_NEAR (jogAngleDegrees (centre, { 50.0f, 0.0f }), 0.0, 1e-9);
    EXPECT_NEAR (jogAngleDegrees (centre, { 100.0f, 50.0f }), 90.0, 1e-9);
    EXPECT_NEAR (jogAngleDegrees (centre, { 50.0f, 100.0f }), 180.0, 1e-9);

    // Going from 350 to 10 degrees crosses the top: the raw difference is -340, but the hand moved
    // 20 clockwise. Without the wrap the track would jump back by almost a whole turn.
    EXPECT_NEAR (wrapJogDelta (10.0 - 350.0), 20.0, 1e-9);
    EXPECT_NEAR (wrapJogDelta (350.0 - 10.0), -20.0, 1e-9);
    EXPECT_NEAR (wrapJogDelta (45.0), 45.0, 1e-9);
    // Infinity has no remainder to wrap, so it counts as no movement.
    EXPECT_EQ (wrapJogDelta (std::numeric_limits<double>::infinity()), 0.0);
}

DeckScene sceneWithBeatGrid (double bpm)
{
    DeckScene scene;
    scene.hasTrack = true;
    scene.duration = 100.0;
    scene.position = 50.0;
    scene.sampleRate = 48000.0;
    scene.zoomIndex = 4; // 8 s window: 46..54 s
    scene.bpm = bpm;
    return scene;
}

TEST (DeckSceneTest, BeatGridDrawsAtMost512BeatsAndNeedsAUsableTempo)
{
    // One grid is reused for every layout, so a refused layout must also clear what the previous
    // one left behind.
    DeckBeatGrid grid;
    layoutDeckBeatGrid (sceneWithBeatGrid (120.0), 50.0, 3, 1000, grid);
    ASSERT_TRUE (grid.drawn);
    // Beats are 0.5 s apart, so 46 s is beat 92 and 54 s is beat 108. The one on the right edge is
    // not counted, which leaves 16. 92 divides by 4, so the first line starts a bar.
    EXPECT_EQ (grid.count, 16);
    EXPECT_TRUE (grid.lines[0].downbeat); // beat 92 of a grid anchored at 0, four to a bar
    EXPECT_FALSE (grid.lines[1].downbeat);

    // About 63.9 beats a second over 8 s is roughly 511, just under the limit. 3840 bpm is 64 a
    // second, beats 2944 to 3456, and the grid is dropped whole instead of being cut off at 512.
    layoutDeckBeatGrid (sceneWithBeatGrid (3832.0), 50.0, 3, 1000, grid);
    EXPECT_TRUE (grid.drawn);
    EXPECT_LE (grid.count, maxDeckBeatLines);

    layoutDeckBeatGrid (sceneWithBeatGrid (3840.0), 50.0, 3, 1000, grid); // 513 beats from first to last
    EXPECT_FALSE (grid.drawn);
    EXPECT_EQ (grid.count, 0);

    // NaN fails every comparison, so a test for bpm <= 0 alone would let it through. The band
    // height must be 0 as well, so that no room is kept for a grid that is not drawn.
    for (const double bpm : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN() })
    {
        layoutDeckBeatGrid (sceneWithBeatGrid (bpm), 50.0, 3, 1000, grid);
        EXPECT_FALSE (grid.drawn) << bpm;
        EXPECT_EQ (deckBeatBandHeight (sceneWithBeatGrid (bpm), 90), 0);
    }

    auto everyBeat = sceneWithBeatGrid (120.0);
    everyBeat.beatsPerBar = 1;
    layoutDeckBeatGrid (everyBeat, 50.0, 3, 1000, grid);
    ASSERT_TRUE (grid.drawn);
    for (int i = 0; i < grid.count; ++i)
        EXPECT_TRUE (grid.lines[static_cast<size_t> (i)].downbeat);

    EXPECT_EQ (deckBeatBandHeight (sceneWithBeatGrid (120.0), 90), 10);
    EXPECT_EQ (deckBeatBandHeight (sceneWithBeatGrid (120.0), 50), 6);
}

TEST (DeckSceneTest, PeakRangeTakesTheExtremesAndTheBandsOfTheLoudestBin)
{
    // The absolute peaks are 0.3, 0.9 and 0.6. Minimum and maximum may come from different bins,
    // here 1 and 2, but rms and bands are all taken from bin 1 and never mixed.
    const std::vector<WaveformBin> bins { { -0.2f, 0.3f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f },
                                          { -0.9f, 0.1f, 0.5f, 0.0f, 2.0f, 0.0f, 0.0f },
                                          { -0.1f, 0.6f, 0.2f, 0.0f, 0.0f, 3.0f, 0.0f } };
    // Bounds outside the list are cut to it, so -5 to 10 covers bins 0 to 2.
    const auto all = reducePeakRange (bins, -5, 10);
    ASSERT_TRUE (all.has_value());
    EXPECT_FLOAT_EQ (all->min, -0.9f);
    EXPECT_FLOAT_EQ (all->max, 0.6f);
    EXPECT_FLOAT_EQ (all->rms, 0.5f); // bin 1 has the largest absolute peak
    EXPECT_FLOAT_EQ (all->lowMid, 2.0f);

    // Both ends are inclusive: 2 to 2 is one bin.
    const auto last = reducePeakRange (bins, 2, 2);
    ASSERT_TRUE (last.has_value());
    EXPECT_FLOAT_EQ (last->highMid, 3.0f);

    EXPECT_FALSE (reducePeakRange (bins, 2, 1).has_value());
    // A range wholly past the end gives nothing; it is not pulled back onto the last bin.
    EXPECT_FALSE (reducePeakRange (bins, 3, 9).has_value());
    EXPECT_FALSE (reducePeakRange ({}, 0, 0).has_value());
}

TEST (DeckSceneTest, BandColourNormalisesTheBandsAndDimsUnplayedColumns)
{
    // The energy is split evenly between the two lowest bands. Both feed red and the upper bands
    // are empty, so the result is pure red.
    const WaveformBin lowLoud { -1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f };
    EXPECT_EQ (waveformBandColour (lowLoud, true).getARGB(), 0xffff0000u);
    EXPECT_NEAR (waveformBandColour (lowLoud, false).getFloatAlpha(), 0.3f, 0.01f);

    // All bands are zero, so dividing by their sum or maximum would give NaN; fixed shares stand
    // in. The expected level is 0.4 * 0.42 = 0.168 per channel.
    const WaveformBin silent {};
    const auto grey = waveformBandColour (silent, true); // no bands: 0.4 each at brightness 0.42
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_NEAR (grey.getFloatRed(), 0.4f * 0.42f, 0.01f);
}

TEST (DeckSceneTest, LateDisplayRefreshesAreLoggedPastOneAndAHalfPeriodsOnceASecond)
{
    struct Case
    {
        double refreshHz;
        double gapMs;
        const char* expected; // empty: no line
    };
    // The limit is 1.5 periods but at least 20 ms. At 30 Hz it is 50 ms, so 49 passes and 60 is
    // logged; at 100 Hz 1.5 periods would be 15 ms, and the line shows 20 instead.
    const Case cases[] = {
        { 30.0, 33.0, "" },
        { 30.0, 49.0, "" },
        { 30.0, 60.0, "[deck-vblank] jog gapMs=60.0 (>50" },
        { 50.0, 20.5, "" },
        { 60.0, 30.0, "[deck-vblank] jog gapMs=30.0 (>25" },
        { 100.0, 21.0, "[deck-vblank] jog gapMs=21.0 (>20" },
        { 24.0, 63.0, "[deck-vblank] jog gapMs=63.0 (>62.5" },
    };
    for (const auto& c : cases)
    {
        // A new log for each case, so the one-line-a-second limit cannot swallow a later case's
        // line.
        DeckVBlankGapLog gaps;
        juce::StringArray lines;
        gaps.log = [&lines] (const juce::String& line) { lines.add (line); };
        const double period = 1000.0 / c.refreshHz;
        // The first refresh has nothing to be measured against and sets the starting time.
        gaps.refreshed (1000.0, period);
        gaps.refreshed (1000.0 + c.gapMs, period);
        if (juce::String (c.expected).isEmpty())
        {
            EXPECT_TRUE (lines.isEmpty()) << c.refreshHz << " Hz, " << c.gapMs << " ms";
        }
        else
        {
            ASSERT_EQ (lines.size(), 1) << c.refreshHz << " Hz, " << c.gapMs << " ms";
            EXPECT_TRUE (lines[0].startsWith (c.expected)) << lines[0];
            // The dash is not ASCII, so the bytes must be marked as UTF-8 for juce::String to read
            // them correctly.
            EXPECT_TRUE (lines[0].endsWith (juce::CharPointer_UTF8 (" \xe2\x80\x94 MT blocked this frame)")));
        }
    }

    // A message thread that keeps stalling writes one line a second.
    DeckVBlankGapLog gaps;
    int count = 0;
    gaps.log = [&count] (const juce::String&) { ++count; };
    double now = 1000.0;
    // Every 30 ms gap is late, as the limit at 60 Hz is 25 ms. After the line at 1030 the refresh
    // at 2020 is 990 ms on and stays quiet; 2050 writes again. The 70th call falls on 3070, just
    // enough for the third line.
    for (int i = 0; i < 70; ++i, now += 30.0)
        gaps.refreshed (now, 1000.0 / 60.0);
    EXPECT_EQ (count, 3); // at 1030 ms, 2050 ms and 3070 ms

    gaps.reset(); // playback stopped: the next refresh starts afresh
    count = 0;
    // Without the reset this would be a gap of about five seconds, long after the last line, and
    // would be logged.
    gaps.refreshed (now + 5000.0, 1000.0 / 60.0);
    EXPECT_EQ (count, 0);
}

} // namespace
} // namespace tarvelo
