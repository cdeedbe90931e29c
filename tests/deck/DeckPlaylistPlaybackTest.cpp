// The deck's playlist playback steps over a real run order in "media.db"
// (DeckQueueAdapter) and a scripted deck controller whose clock, positions
// and readiness the test moves: the end of a track by repeat and playlist
// mode, automix arming 20 s before the end point and its crossfade, a row
// played while another plays and its 3000 ms watchdog, an armed row removed
// before the switch, Skip Silence ranges, drops on the deck and the next
// track's tempo request; and automix once more over the real deck
// controller and the engine's two deck players, rendered by hand.
#include "deck/DeckPlaylistPlayback.h"
#include "deck/DeckQueueAdapter.h"
#include "deck/StreamDeckController.h"
#include "audio/engine/DeckPlayer.h"
#include "analysis/WaveformPayload.h"
#include "library/MediaLibrary.h"
#include "library/MediaProbe.h"

#include "library/LibraryTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/SoxFixtures.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarvelo;
using namespace tarvelo::deck;
using namespace tarvelo::test;

namespace deck_playlist_playback_test
{
// A deck that does what it is told at once; the test decides when loads and
// prepared tracks become Ready and moves the playhead.
class ScriptedDeck final : public NullDeckController
{
public:
    std::map<juce::String, double> durations; // by file path
    bool readyOnTick = true;
    bool nextBecomesReady = false;
    bool prepareSucceeds = true;

    juce::String file, nextFile;
    DeckLoadState state = DeckLoadState::Empty;
    double position = 0.0;
    bool playing = false, crossfading = false, nextLoading = false, nextReady = false;
    int loads = 0, cancels = 0, tempoResets = 0;
    float lastPendingGain = 0.0f;
    struct Transition
    {
        double fade = -1.0, startFraction = -1.0;
        bool fadeIn = false;
        juce::String file;
        double atPosition = 0.0;
    };
    std::vector<Transition> transitions;

    double duration() const { return durations.count (file) ? durations.at (file) : 0.0; }
    void play (double seconds)
    {
        position = seconds;
        playing = true;
    }

    DeckViewState viewState() override
    {
        DeckViewState v;
        v.state = state;
        if (state != DeckLoadState::Empty)
            v.title = juce::File (file).getFileName();
        v.positionSeconds = position;
        v.durationSeconds = state == DeckLoadState::Empty ? 0.0 : duration();
        v.isPlaying = playing;
        return v;
    }
    void load (const juce::File& f) override
    {
        ++loads;
        file = f.getFullPathName();
        state = DeckLoadState::Loading;
        position = 0.0;
        playing = false;
    }
    void setPendingGainDb (float dB) override { lastPendingGain = dB; }
    void tick() override
    {
        if (readyOnTick && state == DeckLoadState::Loading)
            state = DeckLoadState::Ready;
        if (nextLoading && nextBecomesReady)
            nextReady = true;
    }
    void seekToFraction (double f) override { position = f * duration(); }
    void resetTempoMultiplier() override { ++tempoResets; }
    bool prepareNext (const juce::File& f) override
    {
        if (! prepareSucceeds)
            return false;
        nextFile = f.getFullPathName();
        nextLoading = true;
        nextReady = false;
        return true;
    }
    bool pollNextReady() override { return nextLoading && nextReady; }
    bool hasNextTrack() override { return nextLoading; }
    bool startTransition (double fade, double startFraction, bool fadeIn) override
    {
        if (! pollNextReady())
            return false;
        transitions.push_back ({ fade, startFraction, fadeIn, nextFile, position });
        file = nextFile;
        position = startFraction * duration();
        playing = true;
        crossfading = fade > 0.0;
        nextLoading = nextReady = false;
        return true;
    }
    void cancelTransition() override
    {
        ++cancels;
        nextLoading = nextReady = crossfading = false;
    }
    bool isCrossfading() override { return crossfading; }
    void togglePlayPause() override
    {
        if (state == DeckLoadState::Ready)
            playing = ! playing;
    }
    void stop() override { playing = false; }
};

class RecordingDeckView final : public DeckPlaybackView
{
public:
    int shownCurrentRow = -2;
    std::vector<DeckQueueEntry> shownRows;
    int finished = 0, peakRestarts = 0, scenes = 0;
    int tempoStatus = 0;
    double cueSeconds = -1.0;
    juce::StringArray tempoResets;
    juce::String shownTitle;

    void showPlaylistRows (const std::vector<DeckQueueEntry>& rows, int current) override
    {
        shownRows = rows;
        shownCurrentRow = current;
    }
    bool isWaveformPeaksRequestPending (const juce::String&) override { return false; }
    void restartWaveformPeaksRequest (const juce::String&) override { ++peakRestarts; }
    void clearWaveformPeaks() override {}
    void publishDeckScene() override { ++scenes; }
    void reloadHotCues (const juce::String&) override {}
    void resetTempoState (const juce::String& assetId, const juce::String&) override { tempoResets.add (assetId); }
    int loadedTempoStatus() override { return tempoStatus; }
    double cuePointSeconds() override { return cueSeconds; }
    void applyDeckViewState (const DeckViewState&, const juce::String& title) override { shownTitle = title; }
    void trackFinished() override { ++finished; }
};

class MapPeaks final : public DeckPeaksSource
{
public:
    std::map<juce::String, std::vector<DeckPeakBucket>> peaks;
    std::vector<DeckPeakBucket> overviewPeaks (const juce::String& id) override
    {
        return peaks.count (id) ? peaks[id] : std::vector<DeckPeakBucket> {};
    }
};

class RecordingTempo final : public DeckTempoSource
{
public:
    juce::StringArray requests;
    int requestTempo (const juce::String& id, const juce::String& file) override
    {
        requests.add (id + "|" + juce::File (file).getFileName());
        return 1;
    }
};

// 100 buckets over a track: `silentHead` silent at the start, `silentTail`
// at the end, the rest loud.
std::vector<DeckPeakBucket> peaksWithSilence (int silentHead, int silentTail)
{
    std::vector<DeckPeakBucket> b (100);
    for (int i = silentHead; i < 100 - silentTail; ++i)
        b[(size_t) i] = { -0.5f, 0.5f, 0.3f, 0, 0, 0, 0 };
    return b;
}

juce::String assetNo (int n)
{
    return "media_0000000000a" + juce::String (n);
}

// Five library assets; a1..a4 have files, a5's file is gone. Durations in
// seconds: a1 60, a2 200, a3 30, a4 45, a5 50.
class DeckPlaylistPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        const int seconds[] = { 60, 200, 30, 45, 50 };
        juce::String sql;
        for (int n = 1; n <= 5; ++n)
        {
            const auto f = dir.file ("media/a" + juce::String (n) + ".wav");
            if (n < 5)
            {
                ASSERT_TRUE (f.getParentDirectory().createDirectory());
                ASSERT_TRUE (f.replaceWithText ("RIFF"));
            }
            deck.durations[f.getFullPathName()] = seconds[n - 1];
            sql << assetInsertSql (assetNo (n), f.getFullPathName(), 2, -14.0, -1.0, seconds[n - 1] * 1000)
                << "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES ('v" << n
                << "', '" << assetNo (n) << "', 'original_copy', '" << f.getFullPathName() << "');";
        }
        ASSERT_TRUE (sqliteRun (dir.file ("Tarvelo/media.db"), sql));
        ASSERT_TRUE (library.reloadAssets());
        ASSERT_TRUE (store.readAtStartup());
        playback.setClock ([this] { return clockMs; });
        playback.setPeaksSource (&peaks);
        playback.setTempoSource (&tempo);
    }

    // The run order as asset numbers, e.g. { 1, 2, 3 }.
    void runOrder (std::initializer_list<int> assets)
    {
        juce::StringArray ids;
        for (int n : assets)
            ids.add (assetNo (n));
        ASSERT_TRUE (store.appendAssets (ids));
        playback.setQueueStore (&store);
    }
    juce::String fileOf (int n) const { return dir.file ("media/a" + juce::String (n) + ".wav").getFullPathName(); }
    // The asset number the deck holds (0 when none of the library's).
    int onDeck() const
    {
        for (int n = 1; n <= 5; ++n)
            if (deck.file == fileOf (n))
                return n;
        return 0;
    }
    void tick() { playback.tick (false); }
    // An empty, stopped deck between the cases of a table.
    void resetDeck()
    {
        const auto durations = deck.durations;
        deck = {};
        deck.durations = durations;
        playback.setAutomixEnabled (false);
        playback.refreshDeckView();
    }
    // A stopped deck over a new run order, between the cases of a table.
    void freshRunOrder (std::initializer_list<int> assets)
    {
        resetDeck();
        ASSERT_TRUE (store.clear());
        runOrder (assets);
    }
    // Plays the row from the start through the operator's "Play".
    void startRow (int index)
    {
        playback.playRow (index);
        tick();
        ASSERT_TRUE (deck.playing);
        ASSERT_EQ (playback.getCurrentRow(), index);
    }
    // The track plays on to `position` and stops there (a stop by hand
    // when it is short of the end).
    void playToAndStop (double position)
    {
        deck.position = position;
        tick();
        deck.playing = false;
        tick();
    }

    TempDir dir;
    MediaLibrary library;
    DeckQueueAdapter store { library };
    ScriptedDeck deck;
    RecordingDeckView view;
    MapPeaks peaks;
    RecordingTempo tempo;
    DeckPlaylistPlayback playback { deck, view };
    double clockMs = 1000.0;
};

TEST_F (DeckPlaylistPlaybackTest, EndOfTrackFollowsRepeatAndPlaylistModes)
{
    struct Case
    {
        const char* name;
        std::vector<int> assets; // a5's file is gone: its rows are not playable
        int startRow, repeatMode;
        bool playlistMode, automix;
        double stopBeforeEnd;
        int expectRow; // the row on the deck afterwards
        bool expectPlayWhenReady, expectRestart;
        int expectFinished;
    };
    const Case cases[] = {
        { "playlist mode goes to the next row", { 1, 2, 3 }, 0, 0, true, false, 0.0, 1, true, false, 1 },
        { "within the last 0.25 s counts as the end", { 1, 2, 3 }, 0, 0, true, false, 0.2, 1, true, false, 1 },
        { "a stop 0.3 s before the end does not advance", { 1, 2, 3 }, 0, 0, true, false, 0.3, 0, false, false, 0 },
        { "without playlist mode nothing follows", { 1, 2, 3 }, 0, 0, false, false, 0.0, 0, false, false, 1 },
        { "the last row stops in playlist mode", { 1, 2, 3 }, 2, 0, true, false, 0.0, 2, false, false, 1 },
        { "the last row stops with automix", { 1, 2, 3 }, 2, 0, false, true, 0.0, 2, false, false, 1 },
        { "repeat playlist wraps to row 0", { 1, 2, 3 }, 2, 2, false, false, 0.0, 0, true, false, 1 },
        { "repeat track restarts it", { 1, 2, 3 }, 0, 1, true, false, 0.0, 0, false, true, 1 },
        { "repeat track restarts it with automix on", { 1, 2, 3 }, 0, 1, false, true, 0.0, 0, false, true, 1 },
        { "an unavailable row is skipped", { 1, 5, 3 }, 0, 0, true, false, 0.0, 2, true, false, 1 },
        { "others unavailable: repeat playlist restarts", { 5, 1, 5 }, 1, 2, false, false, 0.0, 1, false, true, 1 },
        { "others unavailable: playlist mode stops", { 5, 1, 5 }, 1, 0, true, false, 0.0, 1, false, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetDeck();
        ASSERT_TRUE (store.clear());
        juce::StringArray ids;
        for (int n : c.assets)
            ids.add (assetNo (n));
        ASSERT_TRUE (store.appendAssets (ids));
        playback.setQueueStore (&store);
        playback.setRepeatMode (c.repeatMode);
        playback.setPlaylistMode (c.playlistMode);
        playback.setAutomixEnabled (false);
        startRow (c.startRow);
        if (c.automix)
            playback.setAutomixEnabled (true);
        const int before = view.finished;
        const int loadsBefore = deck.loads;
        // Far from the end, so automix has nothing to arm before the stop.
        playback.setAutomixDurationSeconds (0.0);
        const double duration = deck.duration();
        deck.position = 1.0;
        tick();
        deck.position = duration - c.stopBeforeEnd;
        deck.playing = false;
        tick();

        EXPECT_EQ (view.finished - before, c.expectFinished);
        EXPECT_EQ (playback.getCurrentRow(), c.expectRow);
        EXPECT_EQ (onDeck(), c.assets[(size_t) c.expectRow]);
        EXPECT_EQ (playback.isPlayWhenReady(), c.expectPlayWhenReady);
        if (c.expectRestart)
        {
            EXPECT_EQ (deck.loads, loadsBefore) << "the same track, not a new load";
            EXPECT_TRUE (deck.playing);
            EXPECT_DOUBLE_EQ (deck.position, 0.0);
        }
        if (c.expectPlayWhenReady)
        {
            tick();
            EXPECT_TRUE (deck.playing) << "starts once Ready";
            EXPECT_FALSE (playback.isPlayWhenReady());
        }
    }
}

TEST_F (DeckPlaylistPlaybackTest, AutomixSwitchedOnWhileStoppedResumesAPausedTrackAndGoesOnAfterAnEndedOne)
{
    struct Case
    {
        const char* name;
        double stopBeforeEnd;
        int expectAsset;
        bool expectNewLoad;
    };
    const Case cases[] = {
        { "paused part way: the same track plays on", 10.0, 1, false },
        { "stopped at its end: the next row", 0.0, 2, true },
        { "within the last 0.25 s counts as the end", 0.2, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (freshRunOrder ({ 1, 2, 3 }));
        startRow (0);
        playToAndStop (deck.duration() - c.stopBeforeEnd);
        const int loadsBefore = deck.loads;

        playback.setAutomixEnabled (true);
        tick();
        EXPECT_EQ (onDeck(), c.expectAsset);
        EXPECT_EQ (deck.loads - loadsBefore, c.expectNewLoad ? 1 : 0);
        EXPECT_TRUE (deck.playing);
        if (c.expectNewLoad)
            EXPECT_DOUBLE_EQ (deck.position, 0.0);
        else
            EXPECT_DOUBLE_EQ (deck.position, deck.duration() - c.stopBeforeEnd);
    }
}

TEST_F (DeckPlaylistPlaybackTest, AutomixArmsTwentySecondsBeforeTheEndAndCrossfadesIntoTheArmedRow)
{
    struct Case
    {
        double duration, switchAt, fade;
    };
    for (const auto& c : { Case { 8.0, 52.0, 8.0 }, Case { 4.0, 56.0, 4.0 }, Case { 0.0, 60.0, 0.0 } })
    {
        SCOPED_TRACE ("automix duration " + juce::String (c.duration));
        ASSERT_NO_FATAL_FAILURE (freshRunOrder ({ 1, 2, 3 }));
        playback.setAutomixMode (DeckAutomixMode::FullTrack);
        playback.setAutomixDurationSeconds (c.duration);
        playback.setAutomixEnabled (true);
        ASSERT_EQ (playback.getCurrentRow(), 0) << "switched on while nothing plays: the first playable row";
        tick();
        ASSERT_TRUE (deck.playing);

        deck.position = 39.9;
        tick();
        EXPECT_EQ (playback.getAutomixArmed().rowId, 0);
        EXPECT_FALSE (deck.nextLoading);

        deck.position = 40.0;
        tick();
        EXPECT_EQ (playback.getAutomixArmed().assetId, assetNo (2));
        EXPECT_EQ (deck.nextFile, fileOf (2));

        deck.nextBecomesReady = true;
        deck.position = c.switchAt - 0.05;
        tick();
        EXPECT_TRUE (deck.transitions.empty()) << "ready, but not at the switch point yet";

        deck.position = c.switchAt;
        tick();
        ASSERT_EQ (deck.transitions.size(), 1u);
        EXPECT_DOUBLE_EQ (deck.transitions[0].fade, c.fade);
        EXPECT_DOUBLE_EQ (deck.transitions[0].startFraction, 0.0);
        EXPECT_TRUE (deck.transitions[0].fadeIn);
        EXPECT_DOUBLE_EQ (deck.transitions[0].atPosition, c.switchAt);
        EXPECT_EQ (playback.getCurrentRow(), 1);
        EXPECT_EQ (view.shownCurrentRow, 1);
        EXPECT_EQ (playback.getLoadedAssetId(), assetNo (2));
        EXPECT_EQ (playback.getDisplayTitle(), "Title " + assetNo (2));
        EXPECT_EQ (playback.getAutomixArmed().rowId, 0);
        EXPECT_EQ (deck.loads, 1) << "the partner took the track: no plain load";
    }
}

TEST_F (DeckPlaylistPlaybackTest, SkipSilenceSwitchesAtTheAudibleEndAndStartsAfterTheSilentIntro)
{
    // a1 (60 s) ends in 10 silent buckets of 100: audible to 54 s. a2 (200 s)
    // opens with 3 silent buckets: it starts at 0.03.
    peaks.peaks[assetNo (1)] = peaksWithSilence (0, 10);
    peaks.peaks[assetNo (2)] = peaksWithSilence (3, 0);
    runOrder ({ 1, 2 });
    playback.setAutomixDurationSeconds (4.0);
    startRow (0);
    playback.setAutomixEnabled (true);
    deck.nextBecomesReady = true;

    deck.position = 33.9;
    tick();
    EXPECT_EQ (playback.getAutomixArmed().rowId, 0);
    deck.position = 34.0;
    tick();
    EXPECT_EQ (playback.getAutomixArmed().assetId, assetNo (2));
    deck.position = 49.0;
    tick();
    EXPECT_TRUE (deck.transitions.empty());
    deck.position = 50.5;
    tick();
    ASSERT_EQ (deck.transitions.size(), 1u);
    EXPECT_NEAR (deck.transitions[0].fade, 3.5, 1e-9) << "what is left to the audible end";
    EXPECT_NEAR (deck.transitions[0].startFraction, 0.03, 1e-12);
}

// Zero crossings of the first channel, rising and falling.
int deckPlaybackCrossings (const juce::AudioBuffer<float>& audio)
{
    int n = 0;
    const auto* x = audio.getReadPointer (0);
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++n;
    return n;
}

TEST_F (DeckPlaylistPlaybackTest, AutomixCrossfadesTheEngineDecksIntoTheArmedRowThenTheLastRowStopsOrRepeats)
{
    // 3 s tones at 44.1 kHz in place of a1's and a2's files.
    ASSERT_TRUE (soxSine (juce::File (fileOf (1)), 44100.0, 132300, 440.0));
    ASSERT_TRUE (soxSine (juce::File (fileOf (2)), 44100.0, 132300, 880.0));
    DeckPlayer first, second;
    for (auto* p : { &first, &second })
    {
        p->prepareToPlay (44100.0, 441);
        p->setStreamingEnabled (true);
    }
    StreamDeckController controller { first };
    controller.setSecondaryDeck (&second);
    double stepSeconds = 0.0;
    controller.setStepClock ([&] { return stepSeconds; });
    DeckPlaylistPlayback steps { controller, view };
    ASSERT_TRUE (store.appendAssets ({ assetNo (1), assetNo (2) }));
    steps.setQueueStore (&store);
    steps.setAutomixMode (DeckAutomixMode::FullTrack);
    steps.setAutomixDurationSeconds (1.0);

    juce::AudioBuffer<float> out (2, 441), heard (2, 4410);
    // One 10 ms block of the deck (both players while they crossfade),
    // again until its frames are decoded, then one tick of the steps.
    const auto block = [&] (int heardBlock) {
        for (auto* p : { &controller.currentPlayer(), controller.isCrossfading() ? controller.partnerPlayer() : nullptr })
            if (p != nullptr)
            {
                ASSERT_TRUE (waitUntil ([&] {
                    out.clear();
                    p->render (out, { 0, 1 }, 441);
                    return ! p->isPublishedStarved();
                }));
            }
        if (heardBlock >= 0)
            heard.copyFrom (0, heardBlock * 441, out, 0, 0, 441);
        stepSeconds += 0.01;
        steps.tick (false);
    };

    steps.setAutomixEnabled (true);
    ASSERT_EQ (steps.getCurrentRow(), 0) << "nothing played: the first row loads";
    // A 3 s track is within 20 s of its end at once: the tick after the
    // one that starts it prepares the next row.
    ASSERT_TRUE (waitUntil ([&] {
        steps.tick (false);
        return first.isPlaying() && steps.getAutomixArmed().rowId != 0;
    }));
    ASSERT_EQ (steps.getAutomixArmed().assetId, assetNo (2));
    ASSERT_TRUE (waitUntil ([&] { return controller.pollNextReady(); }));

    int switchedAtBlock = -1;
    for (int b = 1; b <= 250 && switchedAtBlock < 0; ++b)
    {
        block (-1);
        if (steps.getCurrentRow() == 1)
            switchedAtBlock = b;
    }
    ASSERT_NEAR (switchedAtBlock, 200, 1) << "1 s before the end of the 3 s track";
    EXPECT_EQ (&controller.currentPlayer(), &second);
    EXPECT_NEAR ((double) controller.getFadeLengthFrames(), 44100.0, 441.0);
    EXPECT_EQ (steps.getLoadedAssetId(), assetNo (2));
    EXPECT_EQ (view.shownCurrentRow, 1);

    for (int b = 0; b < 120 && controller.isCrossfading(); ++b)
        block (-1);
    ASSERT_FALSE (controller.isCrossfading());
    EXPECT_FALSE (first.isPlaying());
    EXPECT_TRUE (second.isPlaying());
    for (int b = 0; b < 10; ++b)
        block (b);
    EXPECT_NEAR (deckPlaybackCrossings (heard), 176, 4) << "880 Hz: the second row plays";

    const int finished = view.finished;
    // At its end the deck reports that it no longer plays.
    for (int b = 0; b < 400 && controller.viewState().isPlaying; ++b)
        block (-1);
    ASSERT_FALSE (controller.viewState().isPlaying);
    steps.tick (false);
    EXPECT_EQ (view.finished, finished + 1);
    EXPECT_EQ (steps.getCurrentRow(), 1) << "no row after the last one without repeat";
    EXPECT_FALSE (steps.isPlayWhenReady());
    EXPECT_FALSE (controller.viewState().isPlaying);

    // Repeat track on the real deck: at the end the same row plays again
    // from the top.
    steps.setRepeatMode (1);
    steps.playRow (1);
    ASSERT_TRUE (waitUntil ([&] {
        steps.tick (false);
        return controller.viewState().isPlaying;
    }));
    for (int b = 0; b < 400 && view.finished == finished + 1; ++b)
        block (-1);
    ASSERT_EQ (view.finished, finished + 2);
    for (int b = 0; b < 10; ++b)
        block (-1);
    const auto again = controller.viewState();
    EXPECT_TRUE (again.isPlaying);
    EXPECT_NEAR (again.positionSeconds, 0.1, 0.02);
    EXPECT_EQ (steps.getCurrentRow(), 1);
}

TEST (DeckAudibleRangeTest, LoudPairsBoundTheRange)
{
    using P = DeckPlaylistPlayback;
    // Ten buckets, loud at `indices`; the others peak at `quietSteps` int16
    // steps either way, as the stored peaks come back.
    auto loudAt = [] (std::initializer_list<int> indices, int quietSteps = 0) {
        const float q = (float) quietSteps / 32767.0f;
        std::vector<DeckPeakBucket> b (10, DeckPeakBucket { -q, q, 0, 0, 0, 0, 0 });
        for (int i : indices)
            b[(size_t) i] = { -0.2f, 0.0f, 0, 0, 0, 0, 0 };
        return b;
    };
    struct Case
    {
        const char* name;
        std::vector<DeckPeakBucket> buckets;
        double length, start, end;
    };
    const Case cases[] = {
        { "no buckets", {}, 100.0, 0.0, 100.0 },
        { "no length", loudAt ({ 1, 2 }), 0.0, 0.0, 0.0 },
        { "all silent", loudAt ({}), 100.0, 0.0, 100.0 },
        { "lone loud buckets only", loudAt ({ 1, 3, 5 }), 100.0, 0.0, 100.0 },
        { "one loud pair", loudAt ({ 4, 5 }), 100.0, 40.0, 60.0 },
        { "a lone click before the music", loudAt ({ 0, 3, 4, 5, 6 }), 100.0, 30.0, 70.0 },
        { "loud throughout", loudAt ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }), 50.0, 0.0, 50.0 },
        { "one step either way is silence", loudAt ({ 4, 5 }, 1), 100.0, 40.0, 60.0 },
        { "two steps are sound", loudAt ({ 4, 5 }, 2), 100.0, 0.0, 100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = P::audibleRangeFromPeaks (c.buckets, c.length);
        EXPECT_DOUBLE_EQ (r.start, c.start);
        EXPECT_DOUBLE_EQ (r.end, c.end);
    }
}

TEST_F (DeckPlaylistPlaybackTest, RemovingTheArmedRowCancelsItAtTheSwitchPointAndTheNewNextRowFollows)
{
    runOrder ({ 1, 2, 3 });
    playback.setAutomixMode (DeckAutomixMode::FullTrack);
    startRow (0);
    playback.setAutomixEnabled (true);
    deck.position = 45.0;
    tick();
    ASSERT_EQ (playback.getAutomixArmed().assetId, assetNo (2));

    ASSERT_TRUE (store.removeAt (1));
    playback.refreshPlaylist();
    deck.nextBecomesReady = true;
    const int cancels = deck.cancels;
    deck.position = 52.0;
    tick();
    EXPECT_TRUE (deck.transitions.empty()) << "the removed row is never switched to";
    EXPECT_EQ (deck.cancels, cancels + 1);
    EXPECT_EQ (playback.getAutomixArmed().rowId, 0);

    deck.nextBecomesReady = false;
    deck.position = 52.1;
    tick();
    EXPECT_EQ (playback.getAutomixArmed().assetId, assetNo (3)) << "the row now next is prepared";
    EXPECT_EQ (deck.nextFile, fileOf (3));
    deck.nextBecomesReady = true;
    deck.position = 52.2;
    tick();
    ASSERT_EQ (deck.transitions.size(), 1u);
    EXPECT_EQ (deck.transitions[0].file, fileOf (3));
    EXPECT_NEAR (deck.transitions[0].fade, 7.8, 1e-9);
    EXPECT_EQ (playback.getCurrentRow(), 1);
}

TEST_F (DeckPlaylistPlaybackTest, PlayWhilePlayingSwitchesByTheShortTransitionOnceTheNextTrackIsReady)
{
    runOrder ({ 1, 2, 3 });
    startRow (0);
    deck.position = 10.0;
    tick();
    // Row 0 while row 0 plays: the same track again, from its start.
    for (int row : { 0, 2 })
    {
        SCOPED_TRACE ("row " + juce::String (row));
        const auto switches = deck.transitions.size();
        playback.playRow (row);
        EXPECT_EQ (playback.getPendingTransition().assetId, assetNo (row + 1));
        EXPECT_EQ (deck.nextFile, fileOf (row + 1));
        clockMs += 2500.0;
        tick();
        EXPECT_EQ (deck.transitions.size(), switches);
        EXPECT_EQ (playback.getPendingTransition().assetId, assetNo (row + 1)) << "still waiting";

        deck.nextBecomesReady = true;
        tick();
        deck.nextBecomesReady = false;
        ASSERT_FALSE (deck.transitions.empty());
        const auto t = deck.transitions.back();
        EXPECT_DOUBLE_EQ (t.fade, 0.25);
        EXPECT_DOUBLE_EQ (t.startFraction, 0.0);
        EXPECT_FALSE (t.fadeIn);
        EXPECT_EQ (t.file, fileOf (row + 1));
        EXPECT_EQ (playback.getCurrentRow(), row);
        EXPECT_EQ (playback.getPendingTransition().rowId, 0);
        EXPECT_EQ (deck.loads, 1);
        deck.crossfading = false;
        deck.position = 5.0;
        tick();
    }
}

TEST_F (DeckPlaylistPlaybackTest, ARequestedTransitionThatIsNotReadyWithin3000msIsLoadedPlainly)
{
    struct Case
    {
        const char* name;
        bool removeRow;
        int expectRowAfter; // -1: the requested row is gone
    };
    const Case cases[] = {
        { "watchdog loads the row", false, 2 },
        { "the row was removed meanwhile", true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (freshRunOrder ({ 1, 2, 3 }));
        startRow (0);
        const int loads = deck.loads;
        playback.playRow (2);
        ASSERT_NE (playback.getPendingTransition().rowId, 0);
        if (c.removeRow)
        {
            ASSERT_TRUE (store.removeAt (2));
            playback.refreshPlaylist();
        }
        clockMs += 3000.0;
        tick();
        EXPECT_NE (playback.getPendingTransition().rowId, 0) << "3000 ms is still within the wait";
        const int cancels = deck.cancels;
        clockMs += 1.0;
        tick();
        EXPECT_EQ (playback.getPendingTransition().rowId, 0);
        EXPECT_GE (deck.cancels, cancels + 1);
        if (c.expectRowAfter >= 0)
        {
            EXPECT_EQ (deck.loads, loads + 1);
            EXPECT_EQ (onDeck(), 3);
            EXPECT_EQ (playback.getCurrentRow(), 2);
            tick();
            EXPECT_TRUE (deck.playing) << "plays once Ready";
        }
        else
        {
            EXPECT_EQ (deck.loads, loads) << "nothing to load";
            EXPECT_EQ (onDeck(), 1);
            EXPECT_TRUE (deck.playing) << "the playing track goes on";
        }
    }
}

TEST_F (DeckPlaylistPlaybackTest, ARequestedTransitionGivesUpAtOnceWhenTheDeckStoppedOrThePartnerLostTheTrack)
{
    runOrder ({ 1, 2, 3 });
    startRow (0);
    playback.playRow (1);
    deck.nextReady = true;
    deck.playing = false; // stopped by hand while the next track loaded
    tick();
    EXPECT_EQ (playback.getPendingTransition().rowId, 0);
    EXPECT_TRUE (deck.transitions.empty());
    EXPECT_EQ (playback.getCurrentRow(), 1);
    EXPECT_EQ (onDeck(), 2);

    tick();
    ASSERT_TRUE (deck.playing);
    playback.playRow (2);
    deck.nextLoading = false; // the partner dropped it (a failed open)
    tick();
    EXPECT_EQ (playback.getPendingTransition().rowId, 0) << "no 3000 ms wait for a track that is not coming";
    EXPECT_EQ (onDeck(), 3);
}

TEST_F (DeckPlaylistPlaybackTest, TheLoadedRowIsFollowedByIdentityAcrossEditsAboveIt)
{
    runOrder ({ 1, 2, 3, 4 });
    playback.setPlaylistMode (true);
    startRow (1);
    ASSERT_TRUE (store.removeAt (0));
    playback.refreshPlaylist();
    EXPECT_EQ (playback.getCurrentRow(), 0) << "a2 moved up to row 0";
    EXPECT_EQ (view.shownCurrentRow, 0);

    playToAndStop (deck.duration());
    EXPECT_EQ (onDeck(), 3) << "the row after a2, not the one after its old index";

    ASSERT_TRUE (store.removeAt (1));
    playback.refreshPlaylist();
    EXPECT_EQ (playback.getCurrentRow(), -1) << "the loaded row left the run order";
}

TEST_F (DeckPlaylistPlaybackTest, DropsOnTheDeckLoadTheFirstAssetAndAppendTheRest)
{
    runOrder ({ 1 });
    playback.normalisationGainDbForAsset = [] (const juce::String& id) { return id.endsWith ("a3") ? -4.5f : 0.0f; };
    EXPECT_TRUE (playback.loadAssetsOnDeck ({}));
    EXPECT_EQ (deck.loads, 0);
    EXPECT_TRUE (playback.loadAssetsOnDeck ({ assetNo (3), assetNo (2), assetNo (4) }));
    EXPECT_EQ (onDeck(), 3);
    EXPECT_FLOAT_EQ (deck.lastPendingGain, -4.5f);
    EXPECT_EQ (playback.getCurrentRow(), -1) << "an outside track";
    EXPECT_EQ (playback.getDisplayTitle(), "Title " + assetNo (3));
    EXPECT_TRUE (playback.isCueWhenReady());
    ASSERT_EQ (playback.getRows().size(), 3u);
    EXPECT_EQ (playback.getRows()[1].mediaAssetId, assetNo (2));
    EXPECT_EQ (playback.getRows()[2].mediaAssetId, assetNo (4));

    view.cueSeconds = 15.0;
    tick();
    EXPECT_FALSE (playback.isCueWhenReady());
    EXPECT_DOUBLE_EQ (deck.position, 15.0) << "goes to the cue point once Ready";

    // The one text of a refused playlist append, in the singular only for
    // one track.
    for (const auto& [count, text] : { std::pair<int, const char*> { 2, "Couldn't add 2 tracks to the Deck Playlist - please try again." },
                                       { 1, "Couldn't add 1 track to the Deck Playlist - please try again." },
                                       { 0, "Couldn't add 0 tracks to the Deck Playlist - please try again." } })
        EXPECT_EQ (deckPlaylistAddFailedText (count), juce::String (text)) << count;

    DeckPlaylistPlayback storeless { deck, view };
    EXPECT_FALSE (storeless.loadAssetsOnDeck ({ assetNo (1) }));
}

TEST_F (DeckPlaylistPlaybackTest, TheNextTrackTempoIsAskedForOnceTheLoadedTrackHasOneAndAStaleMatchIsDropped)
{
    runOrder ({ 1, 2, 5, 3 });
    startRow (0);
    playback.prepareNextTrackTempo();
    EXPECT_TRUE (tempo.requests.isEmpty()) << "the loaded track's tempo is not ready";

    view.tempoStatus = 2;
    playback.prepareNextTrackTempo();
    EXPECT_EQ (tempo.requests.joinIntoString (","), assetNo (2) + "|a2.wav");

    playback.setTempoMatchPair (assetNo (1), assetNo (2));
    playback.prepareNextTrackTempo();
    EXPECT_EQ (deck.tempoResets, 0) << "the pair still matches";
    playback.setTempoMatchPair (assetNo (1), assetNo (3));
    playback.prepareNextTrackTempo();
    EXPECT_EQ (deck.tempoResets, 1);
    EXPECT_FALSE (playback.hasTempoMatch());
}

TEST (DeckPlaylistSortTest, TitleIgnoresCaseOtherKeysSortByDurationAndTiesKeepTheirOrder)
{
    std::vector<DeckQueueEntry> rows (4);
    const char* titles[] = { "beta", "Alpha", "alpha", "Gamma" };
    const double durations[] = { 30, 10, 30, 20 };
    for (int i = 0; i < 4; ++i)
    {
        rows[(size_t) i].title = titles[i];
        rows[(size_t) i].durationSeconds = durations[i];
    }
    using P = DeckPlaylistPlayback;
    EXPECT_EQ (P::sortedOrder (rows, "Title", true), (std::vector<int> { 1, 2, 0, 3 }));
    EXPECT_EQ (P::sortedOrder (rows, "Title", false), (std::vector<int> { 3, 0, 1, 2 }));
    EXPECT_EQ (P::sortedOrder (rows, "Duration", true), (std::vector<int> { 1, 3, 0, 2 }));
    EXPECT_EQ (P::sortedOrder (rows, "title", false), (std::vector<int> { 0, 2, 3, 1 }));
}

// A 16-bit stereo WAV at 48 kHz: `silentHead` s of silence, `toneSeconds`
// of a 500 Hz tone at half scale, `silentTail` s of silence. The silence is
// zeros, or dither of one step either way (the same on both channels).
bool writeSilenceToneSilenceWav (const juce::File& file, double silentHead, double toneSeconds, double silentTail,
                                 bool dithered)
{
    constexpr int rate = 48000;
    const auto head = (int) (silentHead * rate), tone = (int) (toneSeconds * rate), tail = (int) (silentTail * rate);
    const int frames = head + tone + tail;
    juce::MemoryOutputStream out;
    const auto u32 = [&] (std::uint32_t v) { out.writeInt ((int) v); };
    const auto u16 = [&] (std::uint16_t v) { out.writeShort ((short) v); };
    const auto dataBytes = (std::uint32_t) frames * 4u;
    out.write ("RIFF", 4);
    u32 (36u + dataBytes);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (1);
    u16 (2);
    u32 (rate);
    u32 (rate * 4);
    u16 (4);
    u16 (16);
    out.write ("data", 4);
    u32 (dataBytes);
    juce::Random random (12345);
    for (int i = 0; i < frames; ++i)
    {
        short v = 0;
        if (i >= head && i < head + tone)
            v = (short) std::lround (16383.0 * std::sin (juce::MathConstants<double>::twoPi * 500.0 * (i - head) / rate));
        else if (dithered)
            v = (short) (random.nextInt (3) - 1);
        u16 ((std::uint16_t) v);
        u16 ((std::uint16_t) v);
    }
    return file.replaceWithData (out.getData(), out.getDataSize());
}

TEST (DeckAudibleRangeTest, TheSilenceOfARealFileIsSkippedThroughTheStoredOverviewPeaks)
{
    // 3 s of silence, 20 s of tone, 4 s of silence: the audible range is the
    // tone, to within one of the 2048 overview buckets.
    const double length = 27.0, bucket = length / 2048.0;
    for (const bool dithered : { false, true })
    {
        SCOPED_TRACE (dithered ? "dither of one step" : "zeros");
        TempDir dir;
        const auto file = dir.file ("silence-tone-silence.wav");
        ASSERT_TRUE (writeSilenceToneSilenceWav (file, 3.0, 20.0, 4.0, dithered));
        const auto decoded = decodeMediaForReanalysis (file, {});
        ASSERT_EQ (decoded.status, 0);
        std::vector<WaveformBin> bins;
        ASSERT_TRUE (decodeWaveformPayload ((int) WaveformResolution::overview, decoded.overviewPayload, bins));
        ASSERT_EQ ((int) bins.size(), overviewBinCount);
        std::vector<DeckPeakBucket> buckets;
        for (const auto& b : bins)
            buckets.push_back ({ b.min, b.max, b.rms, b.low, b.lowMid, b.highMid, b.high });
        // What the store holds for the silence, in int16 steps.
        const int step = dithered ? 1 : 0;
        EXPECT_EQ (std::lround (buckets.front()[0] * 32767.0f), -step);
        EXPECT_EQ (std::lround (buckets.front()[1] * 32767.0f), step);
        EXPECT_EQ (std::lround (buckets.back()[1] * 32767.0f), step);

        const auto r = DeckPlaylistPlayback::audibleRangeFromPeaks (buckets, length);
        EXPECT_NEAR (r.start, 3.0, bucket);
        EXPECT_NEAR (r.end, 23.0, bucket);
    }
}

TEST_F (DeckPlaylistPlaybackTest, TheLoadedRowRemovedFromTheRunOrderIsFollowedByTheRowThatCameAfterIt)
{
    enum class Follow
    {
        playlistMode,
        automix,
        repeatPlaylist
    };
    struct Edit
    {
        enum Kind
        {
            remove, // the row at `a`
            append, // asset `a`
            move,   // the row at `a` to `b`
            play    // stop by hand, then play the row at `a`
        } kind;
        int a, b = 0;
    };
    struct Case
    {
        const char* name;
        std::vector<int> assets; // a5's file is gone
        int startRow;
        std::vector<Edit> edits;
        Follow follow;
        int expectCurrentAfterEdits; // -1: the loaded row left
        int expectAsset;             // what plays next; 0: nothing
    };
    using E = Edit;
    const Case cases[] = {
        { "automix goes on with the row after the removed one", { 1, 2, 3, 4 }, 1, { { E::remove, 1 } }, Follow::automix, -1, 3 },
        { "so does playlist mode", { 1, 2, 3, 4 }, 1, { { E::remove, 1 } }, Follow::playlistMode, -1, 3 },
        { "the following row removed next: the one after it", { 1, 2, 3, 4 }, 1, { { E::remove, 1 }, { E::remove, 1 } }, Follow::automix, -1, 4 },
        { "rows above removed too: the following row by identity", { 1, 2, 3, 4 }, 2, { { E::remove, 2 }, { E::remove, 0 } }, Follow::automix, -1, 4 },
        { "an unavailable following row is skipped", { 1, 2, 5, 3 }, 1, { { E::remove, 1 } }, Follow::automix, -1, 3 },
        { "the removed row was the last: nothing follows", { 1, 2, 3 }, 2, { { E::remove, 2 } }, Follow::playlistMode, -1, 0 },
        { "the removed row was the last: repeat playlist wraps", { 1, 2, 3 }, 2, { { E::remove, 2 } }, Follow::repeatPlaylist, -1, 1 },
        { "a row appended after the removed last row follows", { 1, 2, 3 }, 2, { { E::remove, 2 }, { E::append, 4 } }, Follow::automix, -1, 4 },
        { "another row played by hand drops the removed row's place", { 1, 2, 3, 4 }, 2, { { E::remove, 2 }, { E::play, 0 } }, Follow::playlistMode, 0, 2 },
        { "a dragged loaded row stays current", { 1, 2, 3, 4 }, 0, { { E::move, 0, 2 } }, Follow::automix, 2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetDeck();
        ASSERT_TRUE (store.clear());
        juce::StringArray ids;
        for (int n : c.assets)
            ids.add (assetNo (n));
        ASSERT_TRUE (store.appendAssets (ids));
        playback.setQueueStore (&store);
        playback.setRepeatMode (c.follow == Follow::repeatPlaylist ? 2 : 0);
        playback.setPlaylistMode (c.follow == Follow::playlistMode);
        playback.setAutomixMode (DeckAutomixMode::FullTrack);
        playback.setAutomixDurationSeconds (8.0);
        startRow (c.startRow);
        if (c.follow == Follow::automix)
            playback.setAutomixEnabled (true);
        deck.position = 1.0;
        tick();
        int playingAsset = onDeck();

        for (const auto& e : c.edits)
        {
            switch (e.kind)
            {
                case Edit::remove: ASSERT_TRUE (store.removeAt (e.a)); break;
                case Edit::append: ASSERT_TRUE (store.appendAsset (assetNo (e.a))); break;
                case Edit::move: ASSERT_TRUE (store.move (e.a, e.b)); break;
                case Edit::play:
                    deck.playing = false;
                    tick();
                    startRow (e.a);
                    playingAsset = onDeck();
                    break;
            }
            playback.refreshPlaylist();
        }
        ASSERT_EQ (playback.getCurrentRow(), c.expectCurrentAfterEdits);
        EXPECT_EQ (onDeck(), playingAsset) << "the loaded track plays on";
        EXPECT_TRUE (deck.playing);

        // The next track's tempo is asked of the row that follows.
        view.tempoStatus = 2;
        tempo.requests.clear();
        playback.prepareNextTrackTempo();
        view.tempoStatus = 0;
        if (c.expectAsset != 0 && c.expectAsset != playingAsset)
        {
            ASSERT_EQ (tempo.requests.size(), 1);
            EXPECT_TRUE (tempo.requests[0].startsWith (assetNo (c.expectAsset) + "|"));
        }

        const double duration = deck.duration();
        const int loads = deck.loads;
        deck.nextBecomesReady = true;
        if (c.follow == Follow::automix)
        {
            deck.position = duration - 20.0;
            tick();
            EXPECT_EQ (playback.getAutomixArmed().assetId, c.expectAsset != 0 ? assetNo (c.expectAsset) : juce::String());
            deck.position = duration - 8.0;
            tick();
            ASSERT_EQ (deck.transitions.size(), 1u);
            EXPECT_EQ (deck.transitions[0].file, fileOf (c.expectAsset));
            ASSERT_GE (playback.getCurrentRow(), 0);
            EXPECT_EQ (playback.getRows()[(size_t) playback.getCurrentRow()].mediaAssetId, assetNo (c.expectAsset));
            EXPECT_EQ (playback.getResumeIndex(), -1) << "a row loaded: the place is dropped";
            continue;
        }
        playToAndStop (duration);
        if (c.expectAsset == 0)
        {
            EXPECT_EQ (deck.loads, loads) << "nothing after the last row";
            EXPECT_FALSE (playback.isPlayWhenReady());
            continue;
        }
        EXPECT_EQ (onDeck(), c.expectAsset);
        ASSERT_GE (playback.getCurrentRow(), 0);
        EXPECT_EQ (playback.getRows()[(size_t) playback.getCurrentRow()].mediaAssetId, assetNo (c.expectAsset));
        EXPECT_TRUE (playback.isPlayWhenReady());
        EXPECT_EQ (playback.getResumeIndex(), -1) << "a row loaded: the place is dropped";
    }
}

TEST_F (DeckPlaylistPlaybackTest, ARowWhoseFileWentIsReportedAndShownUnavailableWhenTheOperatorAsksForIt)
{
    struct Case
    {
        const char* name;
        bool anotherPlays; // else the deck is stopped and empty
        bool byPlay;       // the panel's play request, else a load
    };
    const Case cases[] = {
        { "loaded on a stopped deck", false, false },
        { "played on a stopped deck", false, true },
        { "played while another row plays", true, true },
    };
    juce::StringArray statuses;
    playback.onStatusMessage = [&] (const juce::String& text) { statuses.add (text); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (freshRunOrder ({ 1, 2, 3 }));
        if (c.anotherPlays)
            startRow (0);
        const int currentBefore = playback.getCurrentRow();
        // The file goes after the rows were read: the row still shows it.
        ASSERT_TRUE (playback.getRows()[1].available);
        ASSERT_TRUE (juce::File (fileOf (2)).deleteFile());
        statuses.clear();
        const int loads = deck.loads;
        {
            CapturingLogger log;
            if (c.byPlay)
                playback.playRow (1);
            else
                playback.loadRow (1);
            const auto lines = log.lines().joinIntoString ("\n");
            EXPECT_TRUE (lines.contains ("\"Title " + assetNo (2) + "\"")) << lines;
            EXPECT_TRUE (lines.contains (assetNo (2))) << lines;
        }
        ASSERT_EQ (statuses.size(), 1);
        EXPECT_EQ (statuses[0], "Couldn't load \"Title " + assetNo (2) + "\" - its media file is missing.");
        EXPECT_EQ (deck.loads, loads) << "nothing to load";
        EXPECT_FALSE (playback.isPlayWhenReady());
        EXPECT_EQ (playback.getPendingTransition().rowId, 0);
        EXPECT_EQ (playback.getCurrentRow(), currentBefore);
        ASSERT_EQ (playback.getRows().size(), 3u);
        EXPECT_FALSE (playback.getRows()[1].available) << "the row is unavailable at once";
        ASSERT_EQ (view.shownRows.size(), 3u);
        EXPECT_FALSE (view.shownRows[1].available) << "and the panel shows it";
        EXPECT_TRUE (view.shownRows[0].available);
        EXPECT_EQ (deck.playing, c.anotherPlays) << "the playing track goes on";
        ASSERT_TRUE (juce::File (fileOf (2)).replaceWithText ("RIFF"));
    }
}

} // namespace deck_playlist_playback_test
