/*
 * Drives the deck controller over two real players and checks the view state, the players and the
 * callbacks after each step. Loading and preparing are waited for by ticking the controller until
 * it reports ready. Fades advance with the blocks rendered by hand, while scratching and spinning
 * follow a clock that only the test moves, so neither depends on real time. Each case gets a fresh
 * rig, since commands leave state in both players. The last test needs no rig: it covers the null
 * controller and the conversions of mode and state to text.
 */
#include "deck/StreamDeckController.h"

#include "audio/engine/DeckPlayer.h"

#include "support/SoxFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tarvelo;
using namespace tarvelo::deck;
using namespace tarvelo::test;

namespace
{
// Two real deck players, as the engine holds them, prepared for a 44.1 kHz
// device with 441-frame blocks and rendered by hand; the controller's
// scratch steps follow a clock the test moves.
struct DeckRig
{
    // Declared first so that it is destroyed last, after the controller and the players that read
    // files in it.
    TempDir dir;
    // Declared before the controller, which is given a reference to the first player and a pointer
    // to the second, so both outlive it.
    DeckPlayer first, second;
    StreamDeckController controller { first };
    // Only tickAfter moves this, so the ticks made while waiting for a load see no time pass.
    double seconds = 100.0;

    DeckRig()
    {
        for (auto* p : { &first, &second })
        {
            p->prepareToPlay (44100.0, 441);
            p->setStreamingEnabled (true);
        }
        controller.setSecondaryDeck (&second);
        // The clock captures this, so a rig has to stay where it was built; the cases take it by
        // reference.
        controller.setStepClock ([this] { return seconds; });
    }

    // The name without its extension is what the deck later shows as the title.
    juce::File tone (const juce::String& name, juce::int64 frames, double hz)
    {
        const auto file = dir.file (name + ".wav");
        EXPECT_TRUE (soxSine (file, 44100.0, frames, hz));
        return file;
    }

    // The state is read after a tick on every try, since the tick is what brings the controller up
    // to date with its reader. False means the track was not ready in time.
    bool loadReady (const juce::File& file)
    {
        controller.load (file);
        return waitUntil ([&] {
            controller.tick();
            return controller.viewState().state == DeckLoadState::Ready;
        });
    }

    // A refused prepareNext returns false at once, without waiting.
    bool prepareNextReady (const juce::File& file)
    {
        return controller.prepareNext (file) && waitUntil ([&] {
                   controller.tick();
                   return controller.pollNextReady();
               });
    }

    // One block of `player`, again until its frames are decoded.
    bool render (DeckPlayer& player)
    {
        juce::AudioBuffer<float> out (2, 441);
        return waitUntil ([&] {
            // Cleared before each try, so that a repeated block starts from silence and not from
            // what the starved try left.
            out.clear();
            player.render (out, { 0, 1 }, 441);
            return ! player.isPublishedStarved();
        });
    }

    // Moves the test clock on and ticks the controller once.
    void tickAfter (double elapsedSeconds)
    {
        seconds += elapsedSeconds;
        controller.tick();
    }
};

// The name appears in the trace of a failure. An ASSERT that fails inside run leaves only that
// lambda, so the cases after it still run.
struct ControllerCase
{
    const char* name;
    std::function<void (DeckRig&)> run;
};
} // namespace

TEST (StreamDeckControllerTest, EdgeCases)
{
    const std::vector<ControllerCase> cases {
        { "empty deck before any load",
          [] (DeckRig& rig) {
              const auto view = rig.controller.viewState();
              EXPECT_EQ (view.state, DeckLoadState::Empty);
              EXPECT_EQ (view.title, "No track loaded");
              EXPECT_EQ (view.outputName, "Master");
              EXPECT_EQ (view.effectiveRatio, 1.0);
              EXPECT_FALSE (view.canTransport || view.canSeek || view.canPitch);
              EXPECT_FALSE (view.isPlaying);
              // An empty deck still hands out its player; only the null controller's view has
              // none.
              EXPECT_EQ (view.player, &rig.first);
          } },
        { "missing file: loading, then the reader's error",
          [] (DeckRig& rig) {
              const auto missing = rig.dir.file ("Gone Track.mp3");
              rig.controller.load (missing);
              // The reader may already have failed by the time the state is read, so both states
              // are right here. The wait below settles on Error.
              const auto first = rig.controller.viewState().state;
              EXPECT_TRUE (first == DeckLoadState::Loading || first == DeckLoadState::Error);
              ASSERT_TRUE (waitUntil ([&] {
                  rig.controller.tick();
                  return rig.controller.viewState().state == DeckLoadState::Error;
              }));
              const auto view = rig.controller.viewState();
              EXPECT_EQ (view.title, "Can't read file");
              EXPECT_EQ (view.subtitle, "Gone Track");
              EXPECT_EQ (view.errorText, "Could not open long-audio stream: " + missing.getFullPathName());
              EXPECT_FALSE (view.canTransport);
          } },
        { "output gain clamps",
          [] (DeckRig& rig) {
              // -99.6 dB snaps to the bottom of the range, and there the player gets a true zero
              // instead of the 0.00001 that -100 dB would work out to.
              rig.controller.setOutputGainDb (-99.6f);
              EXPECT_EQ (rig.controller.viewState().outputGainDb, -100.0f);
              EXPECT_EQ (rig.first.getOutputGain(), 0.0f);
              // Limited to 12 dB, which is a factor of 10^(12/20) = 3.981.
              rig.controller.setOutputGainDb (15.0f);
              EXPECT_EQ (rig.controller.viewState().outputGainDb, 12.0f);
              EXPECT_NEAR (rig.first.getOutputGain(), 3.981f, 0.001f);
              // The bypass puts 1.0 in place of the 3.981 just set, so the player runs at unity
              // whatever the gain was.
              rig.controller.setGainBypass (true);
              EXPECT_EQ (rig.first.getOutputGain(), 1.0f) << "unity while listening on the headphones";
          } },
        { "pitch and tempo clamp",
          [] (DeckRig& rig) {
              // A ratio of 1.2 asks for +20 percent and is held at +16, so 1.16.
              rig.controller.setPitchRatio (1.2);
              auto view = rig.controller.viewState();
              EXPECT_NEAR (view.pitchPercent, 16.0f, 1.0e-4f);
              EXPECT_NEAR (view.effectiveRatio, 1.16, 1.0e-9);
              // 1.16 times 1.1 would be 1.276, so the product is limited as well and stays at
              // 1.16. The multiplier itself is still reported as 1.1.
              rig.controller.setTempoMultiplier (1.1);
              view = rig.controller.viewState();
              EXPECT_NEAR (view.effectiveRatio, 1.16, 1.0e-9);
              EXPECT_NEAR (view.tempoMultiplier, 1.1, 1.0e-9);
              EXPECT_NEAR (rig.first.getTempoRatio(), 1.16f, 1.0e-6f);
              // A multiplier of zero is dropped, not clamped to some lowest value, so 1.1 remains;
              // a pitch that is not a number does not disturb it either.
              rig.controller.setTempoMultiplier (0.0);
              rig.controller.setPitchRatio (std::nan (""));
              EXPECT_NEAR (rig.controller.viewState().tempoMultiplier, 1.1, 1.0e-9);
          } },
        { "a second cue press is refused and a stale token ignored",
          [] (DeckRig& rig) {
              // 44,100 frames are one second, so the fractions given to cuePress are also
              // positions in seconds.
              ASSERT_TRUE (rig.loadReady (rig.tone ("cue", 44100, 440.0)));
              const auto token = rig.controller.cuePress (0.25);
              ASSERT_NE (token, 0);
              EXPECT_TRUE (rig.controller.viewState().isPlaying);
              EXPECT_EQ (rig.controller.cuePress (0.5), 0);
              // This token belongs to no press, so the hold and the playback have to survive it.
              rig.controller.cueRelease (token + 1);
              EXPECT_TRUE (rig.controller.isCueHeld());
              EXPECT_TRUE (rig.first.isPlaying());
              rig.controller.cueRelease (token);
              EXPECT_FALSE (rig.controller.isCueHeld());
              EXPECT_FALSE (rig.first.isPlaying());
              EXPECT_NEAR (rig.controller.viewState().positionSeconds, 0.25, 1.0e-4) << "back at the cue";
          } },
        { "play while a cue is held keeps playing and drops the hold",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("hold", 44100, 440.0)));
              const auto token = rig.controller.cuePress (0.1);
              ASSERT_NE (token, 0);
              // The held cue is already playing, so the toggle takes playback over instead of
              // pausing it.
              rig.controller.togglePlayPause();
              EXPECT_FALSE (rig.controller.isCueHeld());
              EXPECT_TRUE (rig.first.isPlaying());
              // The token went stale when play took over. If it still counted, letting go of the
              // cue would stop the deck and jump back.
              rig.controller.cueRelease (token);
              EXPECT_TRUE (rig.first.isPlaying());
          } },
        { "a transition without fade cuts to the middle of the next track",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("outgoing", 44100, 440.0)));
              rig.controller.togglePlayPause();
              ASSERT_TRUE (rig.prepareNextReady (rig.tone ("incoming", 30000, 880.0)));
              EXPECT_TRUE (rig.controller.hasNextTrack());
              // A start fraction of 0.5 in 30,000 frames puts the incoming track at frame 15,000.
              ASSERT_TRUE (rig.controller.startTransition (0.0, 0.5, true));
              EXPECT_FALSE (rig.controller.isCrossfading());
              EXPECT_EQ (&rig.controller.currentPlayer(), &rig.second);
              EXPECT_TRUE (rig.second.isPlaying());
              EXPECT_FALSE (rig.first.isPlaying()) << "the old track stops at once";
              // A fade-in was asked for, but with a fade of zero seconds the incoming player has
              // to be at full gain straight away.
              EXPECT_EQ (rig.second.getOutputGain(), 1.0f);
              EXPECT_EQ (rig.second.rendererForTesting().getPosition(), 15000);
              const auto view = rig.controller.viewState();
              EXPECT_EQ (view.title, "incoming");
              EXPECT_NEAR (view.positionSeconds, 15000.0 / 44100.0, 1.0e-9);
          } },
        { "releasing the platter fast keeps it spinning",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("fast", 88200, 440.0)));
              rig.controller.togglePlayPause();
              rig.controller.beginJog();
              ASSERT_TRUE (rig.controller.isJogging());
              // The first step's speed works out as target / elapsed time * 0.06: 0.8333 * 60 *
              // 0.06 = 3.0.
              rig.controller.setJogTarget (50.0 / 60.0); // the first step asks for 3.0
              rig.tickAfter (1.0 / 60.0);
              EXPECT_NEAR (rig.first.getJogSpeed(), 3.0f, 1.0e-4f);
              rig.controller.releaseJog();
              EXPECT_TRUE (rig.controller.isSpinning());
              // Spinning still counts as jogging: the scratch ends only when the spin has run
              // down.
              EXPECT_TRUE (rig.controller.isJogging());
          } },
        { "releasing the platter slowly ends the scratch and resumes play",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("slow", 88200, 440.0)));
              rig.controller.togglePlayPause();
              rig.controller.beginJog();
              // The same sum worked backwards from a speed of 2.0. That is too slow to spin on,
              // where 3.0 in the case above was enough.
              rig.controller.setJogTarget (2.0 / 0.06 / 60.0);
              rig.tickAfter (1.0 / 60.0);
              EXPECT_NEAR (rig.first.getJogSpeed(), 2.0f, 1.0e-4f);
              rig.controller.releaseJog();
              EXPECT_FALSE (rig.controller.isJogging());
              EXPECT_FALSE (rig.first.getJogMode());
              EXPECT_TRUE (rig.first.isPlaying());
          } },
        { "unload forgets the track",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("gone", 44100, 440.0)));
              // Unloading with a cue held shows that the hold is dropped together with the track.
              const auto token = rig.controller.cuePress (0.5);
              ASSERT_NE (token, 0);
              rig.controller.unload();
              const auto view = rig.controller.viewState();
              EXPECT_EQ (view.state, DeckLoadState::Empty);
              EXPECT_EQ (view.title, "No track loaded");
              EXPECT_FALSE (view.canTransport);
              EXPECT_FALSE (rig.first.isPlaying());
              EXPECT_FALSE (rig.controller.isCueHeld());

              // Play/pause (the MIDI control's, say) finds nothing to play,
              // and in one-at-a-time mode stops no cue pad.
              int started = 0;
              // Set only after the unload, so the count covers just the toggle below and not the
              // cue press before it.
              rig.controller.onDeckStarted = [&started] { ++started; };
              rig.controller.setExclusivityMode (DeckExclusivityMode::OneAtATime);
              rig.controller.togglePlayPause();
              EXPECT_FALSE (rig.first.isPlaying());
              EXPECT_FALSE (rig.controller.viewState().isPlaying);
              EXPECT_EQ (started, 0);
              EXPECT_EQ (rig.first.readerStatus().state, DeckReaderState::Idle) << "the player let go of the file";
          } },
        { "a start the owner refuses leaves the deck as it was",
          [] (DeckRig& rig) {
              bool deviceRuns = false;
              juce::StringArray asked;
              rig.controller.mayStartPlaying = [&] (const juce::String& title)
              {
                  asked.add (title);
                  return deviceRuns;
              };
              int started = 0;
              rig.controller.onDeckStarted = [&started] { ++started; };
              rig.controller.setExclusivityMode (DeckExclusivityMode::OneAtATime);
              ASSERT_TRUE (rig.loadReady (rig.tone ("refused", 44100, 440.0)));
              // Parks the deck away from both the start and the cue point, so that any move by a
              // refused start would show.
              rig.controller.seekToFraction (0.25);

              // Play and a held cue: nothing starts, nothing moves.
              rig.controller.togglePlayPause();
              EXPECT_EQ (rig.controller.cuePress (0.5), 0);
              EXPECT_FALSE (rig.first.isPlaying());
              EXPECT_FALSE (rig.controller.isCueHeld());
              EXPECT_NEAR (rig.controller.viewState().positionSeconds, 0.25, 1.0e-4);
              EXPECT_EQ (started, 0) << "no cue pad is stopped for a deck that did not start";
              // The owner is asked once for each attempt, one for play and one for the cue, with
              // the title of the track that would start.
              EXPECT_EQ (asked, juce::StringArray ({ "refused", "refused" }));

              // Playing, the next track's start is refused the same way.
              deviceRuns = true;
              rig.controller.togglePlayPause();
              ASSERT_TRUE (rig.first.isPlaying());
              ASSERT_TRUE (rig.prepareNextReady (rig.tone ("next", 30000, 880.0)));
              deviceRuns = false;
              EXPECT_FALSE (rig.controller.startTransition (0.0, 0.0, true));
              EXPECT_EQ (&rig.controller.currentPlayer(), &rig.first);
              EXPECT_FALSE (rig.second.isPlaying());
              // Only the last entry is compared, because the start that was allowed in between
              // added a title too. The question names the incoming track, not the one playing.
              EXPECT_EQ (asked[asked.size() - 1], "next");
              EXPECT_TRUE (rig.controller.pause()) << "a pause is never refused";
          } },
        { "a seek while playing shows the target at once and a pause parks there",
          [] (DeckRig& rig) {
              ASSERT_TRUE (rig.loadReady (rig.tone ("long", 441000, 440.0)));
              rig.controller.togglePlayPause();
              ASSERT_TRUE (rig.render (rig.first));
              rig.controller.seekToFraction (0.5);
              EXPECT_TRUE (rig.controller.viewState().isPlaying);
              // No block has been rendered since the seek, so the player has not taken it yet. The
              // view shows the target, 0.5 of 10 seconds, instead of the old position.
              EXPECT_NEAR (rig.controller.viewState().positionSeconds, 5.0, 1.0e-9);
              EXPECT_EQ (rig.first.pendingSeekFrame(), 220500);
              EXPECT_TRUE (rig.controller.pause());
              EXPECT_NEAR (rig.controller.viewState().positionSeconds, 5.0, 1.0e-9);
              // -1 means no seek is waiting: the pause has carried it out, so play does not have
              // to.
              EXPECT_EQ (rig.first.pendingSeekFrame(), -1);
              rig.controller.togglePlayPause();
              EXPECT_EQ (rig.first.rendererForTesting().getPosition(), 220500) << "play resumes at the target";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig;
        c.run (rig);
    }
}

TEST (StreamDeckControllerTest, FourSecondCrossfadeSpansItsFramesWithEqualPowerMidway)
{
    for (const bool fadeIn : { true, false })
    {
        SCOPED_TRACE (fadeIn ? "with fade-in" : "without fade-in");
        DeckRig rig;
        // The outgoing track has to outlast the fade: 10 blocks before it and 400 during it use
        // 180,810 of the 200,000 frames.
        ASSERT_TRUE (rig.loadReady (rig.tone ("a", 200000, 440.0)));
        rig.controller.togglePlayPause();
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE (rig.render (rig.first));
        ASSERT_TRUE (rig.prepareNextReady (rig.tone ("b", 200000, 880.0)));
        ASSERT_TRUE (rig.controller.startTransition (4.0, 0.0, fadeIn));
        ASSERT_TRUE (rig.controller.isCrossfading());
        EXPECT_EQ (rig.controller.getFadeLengthFrames(), 176400);
        EXPECT_EQ (rig.second.getOutputGain(), fadeIn ? 0.0f : 1.0f);

        for (int block = 1; block <= 400; ++block) // 441 frames each: 176,400 in all
        {
            // Only the outgoing player is rendered, so its frames are what carry the fade; the
            // tick then sets the gains of both players. The block counts below hold only if a
            // starved try, which render repeats, does not move the fade on.
            ASSERT_TRUE (rig.render (rig.first));
            rig.controller.tick();
            // 88,200 of 176,400 frames: at the halfway point an equal-power curve gives both sides
            // the square root of one half, 0.7071.
            if (block == 200)
            {
                EXPECT_NEAR (rig.first.getOutputGain(), 0.7071f, 1.0e-4f);
                EXPECT_NEAR (rig.second.getOutputGain(), fadeIn ? 0.7071f : 1.0f, 1.0e-4f);
            }
            // 175,959 frames are done and one block is left, so the fade must not end early.
            if (block == 399)
            {
                EXPECT_TRUE (rig.controller.isCrossfading());
            }
        }
        EXPECT_FALSE (rig.controller.isCrossfading());
        EXPECT_FALSE (rig.first.isPlaying());
        // The stopped player gets its full gain back, so a track played on it later does not start
        // silent.
        EXPECT_EQ (rig.first.getOutputGain(), 1.0f);
        EXPECT_EQ (rig.second.getOutputGain(), 1.0f);
        EXPECT_TRUE (rig.second.isPlaying());
    }
}

TEST (StreamDeckControllerTest, SpinDownLastsAsLongAtThirtyAsAtSixtyTicksPerSecond)
{
    std::vector<double> durations;
    for (const double hz : { 30.0, 60.0 })
    {
        DeckRig rig;
        ASSERT_TRUE (rig.loadReady (rig.tone ("spin", 200000, 440.0)));
        rig.controller.togglePlayPause();
        rig.controller.beginJog();
        // Gives a first step of 3.0 * 60 * 0.06 = 10.8, well above the speed needed to spin on.
        rig.controller.setJogTarget (3.0);
        rig.tickAfter (1.0 / 60.0);
        ASSERT_GT (rig.first.getJogSpeed(), 10.0f);
        rig.controller.releaseJog();
        ASSERT_TRUE (rig.controller.isSpinning());

        const auto released = rig.seconds;
        // The limit keeps a spin that does not end from hanging the test. The ticks pass on the
        // test clock, so even a long spin takes hardly any real time.
        for (int tick = 0; tick < 1000 && rig.controller.isJogging(); ++tick)
            rig.tickAfter (1.0 / hz);
        // Ends the whole test on failure, so both durations exist when they are compared below.
        ASSERT_FALSE (rig.controller.isJogging());
        EXPECT_TRUE (rig.first.isPlaying()) << "play resumes after the spin";
        durations.push_back (rig.seconds - released);
    }
    // Rules out a spin that stops almost at once, which would make the comparison below pass
    // without meaning anything.
    EXPECT_GT (durations[1], 0.3);
    // A spin is seen to end only on a tick, so each duration is a whole number of ticks. The two
    // may therefore differ by up to one tick of the slower rate, 1/30 s; the rest allows for
    // rounding.
    EXPECT_NEAR (durations[0], durations[1], 1.0 / 30.0 + 1.0e-9);
}

TEST (StreamDeckControllerTest, NullControllerReportsAnEmptyDeckAndIgnoresCommands)
{
    NullDeckController null;
    null.load (juce::File ("/tmp/x.wav"));
    null.tick();
    null.togglePlayPause();
    null.setOutputGainDb (-6.0f);
    const auto view = null.viewState();
    EXPECT_EQ (view.state, DeckLoadState::Empty);
    EXPECT_EQ (view.title, "No track loaded");
    EXPECT_EQ (view.outputName, "Master");
    EXPECT_EQ (view.sampleRate, 0.0);
    // Code that takes the player from a view has to expect null here.
    EXPECT_EQ (view.player, nullptr);
    EXPECT_FALSE (view.canTransport || view.streamingEnabled || view.isPlaying);
    // The calls are joined with ||, so each one runs only while those before it returned false.
    EXPECT_FALSE (null.prepareNext (juce::File ("/tmp/y.wav")) || null.pollNextReady() || null.hasNextTrack()
                  || null.startTransition (1.0, 0.0, true) || null.isCrossfading() || null.isCueHeld());
    EXPECT_EQ (null.cuePress (0.5), 0);
    EXPECT_EQ (deckLoadStateText (DeckLoadState::Buffering), "Buffering");
    // The whole word and the single letter are both accepted in lower case, although the setting
    // is written as a capital.
    EXPECT_EQ (exclusivityModeFromSetting ("oneatatime"), DeckExclusivityMode::OneAtATime);
    EXPECT_EQ (exclusivityModeFromSetting ("o"), DeckExclusivityMode::OneAtATime);
    EXPECT_EQ (exclusivityModeFromSetting ("M"), DeckExclusivityMode::Independent);
    EXPECT_EQ (exclusivityModeFromSetting (""), DeckExclusivityMode::Independent);
    EXPECT_EQ (exclusivityModeSetting (DeckExclusivityMode::OneAtATime), "O");
    EXPECT_EQ (exclusivityModeSetting (DeckExclusivityMode::Independent), "M");
}
