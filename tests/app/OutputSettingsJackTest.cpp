// The output settings as the operator hears them: the main component on a
// JACK server of the test's own, playing a looped pad whose left channel
// steps between a loud and a quiet tone (20 dB apart) and whose right is
// silent, recorded on the engine's first two ports. The processing preset
// and the output channel mode come from the settings file at start-up or
// from the controller's own setters, and the recording under preset Off is
// the reference: its loud and quiet stretches stay 20 dB apart.
#include "AppJackRig.h"
#include "deck/StreamDeckController.h"
#include "deck/views/SidebarDeckComponent.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr float loud = 0.6f, quiet = 0.06f;

// Half a second loud, half a second quiet, on the left only.
SampleGenerator steppedLeft()
{
    const auto tone = sine (1000.0, deviceRate, 1.0f);
    return [tone] (int channel, juce::int64 frame)
    {
        if (channel != 0)
            return 0.0f;
        return tone (0, frame) * ((frame / 24000) % 2 == 0 ? loud : quiet);
    };
}

// RMS of 100 ms windows: the typical loud and quiet sounding window (the
// middle of the upper and of the lower half), so that a compressor still
// releasing after a step, or a block lost on a loaded machine, moves
// neither figure.
struct Levels
{
    double loudRms = 0.0;
    double quietRms = 0.0;
    double rangeDb() const { return quietRms > 0.0 ? 20.0 * std::log10 (loudRms / quietRms) : 0.0; }
};

Levels levelsOf (const std::vector<float>& samples)
{
    std::vector<double> windows;
    for (size_t from = 0; from + 4800 <= samples.size(); from += 2400)
        if (const auto r = rmsOf (samples, from, from + 4800); r >= 1e-4)
            windows.push_back (r);
    if (windows.empty())
        return {};
    std::sort (windows.begin(), windows.end());
    Levels l;
    l.quietRms = windows[windows.size() / 4];
    l.loudRms = windows[windows.size() * 3 / 4];
    return l;
}

class OutputSettingsJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
        if (! ensureGuiSession())
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE (writeWav (dir.file ("stepped.wav"), deviceRate, 2, (juce::int64) (2 * deviceRate), steppedLeft()));
        setFile = writeSetFile (dir.file ("output.tarvelo"), [this] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Stepped";
            cart.filePath = dir.file ("stepped.wav").getFullPathName();
            cart.routingMode = (int) InheritState::override;
            cart.cueToHeadphones = true;   // Headphones carries the cue: the right output in dual mono
            cart.playback.behaviorState = InheritState::override;
            cart.playback.behaviorOverride = CartBehavior::looped;
        });
    }

    // Starts the pad and records the engine's first two ports for 2.5 s.
    std::vector<std::vector<float>> playAndRecord (MainComponent& main)
    {
        const auto* cart = main.parts().setModel.findCart (0, 0);
        EXPECT_NE (cart, nullptr);
        if (cart == nullptr)
            return {};
        if (! main.parts().audioEngine.isCartPlaying (cart->id))
            main.parts().cueLaunch.launchCart (*cart, false);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return main.parts().audioEngine.isCartPlaying (cart->id); }));
        // A preset or mode set just before acts from the next block on.
        runMessageLoopFor (100);
        return recordEngine (main, 2, (size_t) (2.5 * deviceRate));
    }

    JackServer server;
    TempDir dir;
    juce::File setFile;
};

struct StartCase
{
    const char* what;
    std::optional<int> preset;   // none: the key is not in the file
    std::optional<int> mode;
    double minRangeDb, maxRangeDb;
    double minLoudRms, maxLoudRms;
    bool rightSounds;
};

TEST_F (OutputSettingsJackTest, TheStoredPresetAndModeAreHeardFromTheStart)
{
    const double offLoud = loud / std::sqrt (2.0);
    const StartCase cases[] = {
        // Off: nothing but the safety stages, which a 0.6 peak never reaches.
        { "Off", 0, std::nullopt, 19.7, 20.3, offLoud * 0.97, offLoud * 1.03, false },
        // Clean, the default: a gentle 2:1 above -12 dBFS takes about 1.3 dB
        // off the loud tone (its slow release holds the quiet one down too).
        { "Clean by default", std::nullopt, std::nullopt, 14.0, 20.3, offLoud * 0.75, offLoud * 0.94, false },
        // Radio: +6 dB in, 9:1 above -9 dBFS: the quiet tone comes up, the
        // loud one stays where it was.
        { "Radio", 4, std::nullopt, 6.0, 16.0, offLoud * 0.85, offLoud * 1.3, false },
        // Dual mono: Master's mono mix on the left port, Headphones' on the right.
        { "Dual Mono under Off", 0, 1, 19.7, 20.3, offLoud * 0.485, offLoud * 0.515, true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        storeStartSettings ("system", [&] (AppSettingsStore& s)
        {
            if (k.preset)
                s.setInt (settings_key::processingPreset, *k.preset);
            if (k.mode)
                s.setInt (settings_key::outputChannelMode, *k.mode);
        });
        auto main = openMainComponent (setFile);
        // A first scan a busy server did not answer is made good by the watchdog.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main->parts().audioEngine.getCurrentDeviceName() == "system"; }))
            << main->parts().audioEngine.getCurrentDeviceName();
        const auto recorded = playAndRecord (*main);
        ASSERT_EQ (recorded.size(), 2u);
        const auto left = levelsOf (recorded[0]);
        EXPECT_GE (left.rangeDb(), k.minRangeDb);
        EXPECT_LE (left.rangeDb(), k.maxRangeDb);
        EXPECT_GE (left.loudRms, k.minLoudRms);
        EXPECT_LE (left.loudRms, k.maxLoudRms);
        EXPECT_LE (peakOf (recorded[0]), 0.9) << "the limiter holds every preset below full scale";
        if (k.rightSounds)
        {
            EXPECT_NEAR (levelsOf (recorded[1]).loudRms, left.loudRms, left.loudRms * 0.03);
        }
        else
            EXPECT_LT (peakOf (recorded[1]), 1e-4);
        main.reset();
    }
}

// The operator's choice while the pad plays: heard at once, and what the
// next start reads.
TEST_F (OutputSettingsJackTest, APresetAndAModeChosenWhileAPadPlaysAreHeardAndStored)
{
    storeStartSettings ("system", [] (AppSettingsStore& s) { s.setInt (settings_key::processingPreset, 0); });
    auto main = openMainComponent (setFile);
    const auto off = levelsOf (playAndRecord (*main)[0]);
    EXPECT_NEAR (off.rangeDb(), 20.0, 0.3);

    main->parts().audioSettings.applyProcessingPreset (4);
    const auto radio = levelsOf (playAndRecord (*main)[0]);
    EXPECT_LT (radio.rangeDb(), 16.0);
    EXPECT_GT (radio.quietRms, off.quietRms * 1.8) << "the quiet tone comes up";
    EXPECT_EQ (storedSetting (settings_key::processingPreset), "4");

    main->parts().audioSettings.setOutputChannelMode (1);
    const auto dualMono = playAndRecord (*main);
    EXPECT_GT (levelsOf (dualMono[1]).loudRms, 0.1) << "Headphones' cue on the right output";
    EXPECT_EQ (storedSetting (settings_key::outputChannelMode), "1");
    EXPECT_EQ (main->parts().audioSettings.getOutputModeText(), "Dual Mono: Master L / Phones R");

    main->parts().audioSettings.setOutputChannelMode (0);
    EXPECT_LT (peakOf (playAndRecord (*main)[1]), 1e-4);
    EXPECT_EQ (storedSetting (settings_key::outputChannelMode), "0");
}

// A preset chosen with a track on the deck: the track takes its loudness
// gain under the new preset at once, not only at its next load. (No named
// preset normalises today, so that gain is unity; a gain left from before
// the change does not stay.)
TEST_F (OutputSettingsJackTest, APresetChosenWithATrackOnTheDeckGivesTheTrackItsNewGain)
{
    storeStartSettings ("system", [] (AppSettingsStore& s) { s.setInt (settings_key::processingPreset, 0); });
    auto main = openMainComponent (setFile);
    auto& library = main->parts().mediaLibrary;
    const auto assetId = library.importFile (dir.file ("stepped.wav"), {});
    ASSERT_TRUE (assetId.isNotEmpty()) << library.getLastError();
    const auto asset = library.findAssetById (assetId);
    ASSERT_TRUE (asset.has_value());

    auto& deck = main->parts().deckFlows;
    ASSERT_NE (deck.getDeckView(), nullptr);
    ASSERT_NE (deck.getStreamController(), nullptr);
    ASSERT_TRUE (deck.getDeckView()->getPlayback().loadAssetsOnDeck ({ assetId }));
    const auto trackGain = [&] { return deck.getStreamController()->currentPlayer().getTrackGain(); };
    const auto expectedGain = [&]
    {
        const auto dB = main->parts().audioSettings.normalisationGainDb (asset->lufsDb, asset->truePeakDb);
        return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    };
    EXPECT_NEAR (trackGain(), expectedGain(), 1.0e-4f) << "loaded under Off";

    deck.controller().setGainDb (-6.0f);
    main->parts().audioSettings.applyProcessingPreset (4);
    EXPECT_NEAR (trackGain(), expectedGain(), 1.0e-4f) << "the gain under Radio";

    // With the deck emptied, a preset change leaves it at unity.
    deck.controller().unload();
    deck.controller().setGainDb (-6.0f);
    main->parts().audioSettings.applyProcessingPreset (1);
    EXPECT_FLOAT_EQ (trackGain(), 1.0f);
}

// Restore Defaults from another device: the standard device ("system"),
// Clean, normal stereo and Headphones off, with the standard device becoming
// the home device the recovery keeps; Close brings the earlier device and
// settings back, Save keeps the defaults.
TEST_F (OutputSettingsJackTest, RestoreDefaultsMovesToTheStandardDeviceAndCloseMovesBack)
{
    auto booth = std::make_unique<JackRecorder> ("booth-out", 2, 5.0);   // another program's client, as a device
    ASSERT_TRUE (booth->isOpen());
    storeStartSettings ("booth-out", [] (AppSettingsStore& s)
    {
        s.setInt (settings_key::processingPreset, 4);
        s.setInt (settings_key::outputChannelMode, 1);
    });
    auto main = openMainComponent (setFile);
    auto& engine = main->parts().audioEngine;
    ASSERT_EQ (engine.getCurrentDeviceName(), "booth-out");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->parts().audioOutput.getDevices().getHomeDeviceName() == "booth-out"; }));

    const auto result = main->parts().audioSettings.restoreAudioDefaults();
    EXPECT_TRUE (result.restored);
    EXPECT_EQ (result.message, "Audio defaults restored. Save keeps them; Close reverts.");
    EXPECT_EQ (main->parts().statusLine.current(), "Audio defaults restored. Save keeps them; Close reverts.");
    EXPECT_EQ (engine.getCurrentDeviceName(), "system");
    EXPECT_EQ (main->parts().audioSettings.getProcessingPreset(), 1);
    EXPECT_EQ (main->parts().audioSettings.getOutputChannelMode(), 0);
    EXPECT_FALSE (engine.busRouting.isEnabled (headphonesBus));
    EXPECT_EQ (storedSetting ("bus.1.enabled"), "0");
    EXPECT_TRUE (storedSetting (settings_key::audioDeviceState).contains ("audioOutputDeviceName=\"system\""));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->parts().audioOutput.getDevices().getHomeDeviceName() == "system"; }))
        << "the watchdog would switch back to the old device";

    main->parts().audioSettings.finishAudioDefaultsRestore (false);
    EXPECT_EQ (main->parts().statusLine.current(), "Audio defaults reset was cancelled.");
    EXPECT_EQ (engine.getCurrentDeviceName(), "booth-out");
    EXPECT_EQ (main->parts().audioSettings.getProcessingPreset(), 4);
    EXPECT_EQ (main->parts().audioSettings.getOutputChannelMode(), 1);
    EXPECT_TRUE (engine.busRouting.isEnabled (headphonesBus));
    EXPECT_EQ (storedSetting (settings_key::processingPreset), "4");
    EXPECT_TRUE (storedSetting (settings_key::audioDeviceState).contains ("audioOutputDeviceName=\"booth-out\""));

    main->parts().audioSettings.restoreAudioDefaults();
    main->parts().audioSettings.finishAudioDefaultsRestore (true);
    EXPECT_EQ (main->parts().statusLine.current(), "Audio defaults saved.");
    EXPECT_FALSE (main->parts().audioSettings.isRestorePending());
    EXPECT_EQ (engine.getCurrentDeviceName(), "system");
    EXPECT_EQ (storedSetting (settings_key::processingPreset), "1");
    main.reset();
}

} // namespace
