// The real program under Xvfb on a JACK dummy server of the test's own: a
// pad on a media library asset that is a 5.1 WAV with a tone in its centre
// channel alone. A click plays it on both outputs at one level (the centre
// at -3 dB on each side, as the deck folds it), not the silence of its
// front pair.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/ChannelLayoutFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The frames of `samples` at or above 0.01.
long surroundHeardFrames (const std::vector<float>& samples)
{
    return (long) std::count_if (samples.begin(), samples.end(), [] (float v) { return std::abs (v) >= 0.01f; });
}

float surroundPeakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const auto v : samples)
        peak = std::max (peak, std::abs (v));
    return peak;
}

class SurroundPadProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "ffmpeg" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" },
                                                       { settings_key::processingPreset, "0" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        const auto& cases = channelLayoutCases();
        const auto centre = std::find_if (cases.begin(), cases.end(), [] (const ChannelLayoutCase& c)
        {
            return juce::String (c.name) == "5.1 centre only";
        });
        ASSERT_NE (centre, cases.end());
        ASSERT_TRUE (writeChannelLayoutFile (*centre, surround, deviceRate, 4.0));
        juce::String asset;
        {
            MediaLibrary library;
            ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
            asset = library.importFile (surround, {});
            ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        }
        set = writeListedSet ("Surround Show", [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Centre";
            cart.filePath = surround.getFullPathName();
            cart.mediaAssetId = asset;
        });
        ASSERT_TRUE (set.existsAsFile());
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    juce::File surround { media.file ("centre51.wav") };
    juce::File set;
};
} // namespace

TEST_F (SurroundPadProcessTest, ACentreOnlySurroundPadSoundsOnBothSidesAtOneLevel)
{
    const auto window = program.startOnSet (set);
    ASSERT_TRUE (window.has_value());
    JackRecorder recorder ("surround-pad-recorder", 2, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutputs (":out_", 2, 30000));
    recorder.startRecording();

    // A quarter of a second of the tone on the left...
    const auto pad = padCentre (*window, 0, 1);
    ASSERT_TRUE (program.clickUntilHeard (pad, recorder, (long) (deviceRate / 4))) << program.log();
    // ... and as much on the right.
    ASSERT_TRUE (pollProgramUntil ([&] { return surroundHeardFrames (recorder.channel (1)) >= (long) (deviceRate / 4); }))
        << program.log();
    program.screenshot ("surround-pad-playing.png");

    const auto left = surroundPeakOf (recorder.channel (0)), right = surroundPeakOf (recorder.channel (1));
    EXPECT_GT (left, 0.1f);
    EXPECT_NEAR (20.0 * std::log10 (left / right), 0.0, 0.5) << "left " << left << ", right " << right;
    EXPECT_FALSE (program.log().contains ("[planner.fault]")) << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
