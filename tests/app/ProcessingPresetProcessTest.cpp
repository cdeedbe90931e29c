// The processing preset "Off" chosen in the real program while a pad plays,
// under Xvfb on a JACK dummy server of the test's own, driven by X events:
// a looped tone plays under "Clean" until its automatic gain has pulled the
// output well down, then the settings window's Audio tab, Processing page,
// "Off". The recording of the program's output comes back to the file's own
// level at once (within a block or two, never gliding back over the
// leveller's release time) and stays there.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "SettingsScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// 750 Hz: 64 samples a period at 48 kHz, so that a window of 256 frames
// holds whole periods and its RMS is the tone's, wherever it starts.
constexpr double toneHz = 750.0;
constexpr float toneAmplitude = 0.6f; // below every safety stage of "Off"
constexpr size_t levelWindow = 256;

juce::String storedPreset()
{
    const auto xml = juce::XmlDocument::parse (app::appDataRoot().getChildFile ("Tarvelo.settings"));
    if (xml != nullptr)
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == settings_key::processingPreset)
                return value->getStringAttribute ("val");
    return {};
}
} // namespace

TEST (ProcessingPresetProcessTest, PresetOffChosenWhileAPadPlaysBringsTheOutputBackToTheFilesLevelAtOnce)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    JackServer server;
    ASSERT_TRUE (server.start());
    app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() },
                     { settings_key::cartWallLayout, "1" },
                     { settings_key::processingPreset, "1" } }); // Clean

    TempDir scratch;
    const auto tone = scratch.file ("Level Tone.wav");
    ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (4 * deviceRate), sine (toneHz, deviceRate, toneAmplitude)));
    const auto setFile = writeListedSet ("Level Show", [&] (SetModel& model)
    {
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Level Tone";
        cart.filePath = tone.getFullPathName();
        cart.playback.behaviorState = InheritState::override;
        cart.playback.behaviorOverride = CartBehavior::looped;
    });
    ASSERT_TRUE (setFile.existsAsFile());
    const double fileRms = toneAmplitude / std::sqrt (2.0);

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload] full installed"); })) << program.log();
    const auto bounds = ProgramUnderTest::boundsOf (*main);

    JackRecorder recorder ("preset-recorder", 1, 300.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    const auto recentRms = [&recorder]
    {
        const auto samples = recorder.channel (0);
        return samples.size() < 4800 ? 0.0 : rmsOf (samples, samples.size() - 4800, samples.size());
    };

    // The pad plays; under Clean its automatic gain pulls the loud tone
    // down, slowly (an attack of ten seconds): at least 2 dB before "Off".
    ASSERT_TRUE (program.click (padCentre (bounds, 0, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return recentRms() > 0.05; })) << program.log();
    const bool pulledDown = pollProgramUntil ([&] { return recentRms() < fileRms * 0.79; });
    ASSERT_TRUE (pulledDown) << "level " << recentRms() << " of " << fileRms << "\n" << program.log();
    program.screenshot ("processing-preset-clean-playing.png");

    // The settings window, its Audio tab's Processing page, "Off". The
    // button selects (never toggles): it is clicked until the choice is
    // stored, where the window is now.
    ASSERT_TRUE (program.click (settingsButtonOnScreen (bounds)));
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    const auto window = program.waitForWindow (isSettingsWindow);
    ASSERT_TRUE (window.has_value()) << program.log();
    const auto processingTab = audioSubTab (2);
    const auto offButton = processingPresetButton (0);
    const bool offStored = pollProgramUntil ([&]
    {
        if (const auto now = program.findWindow (isSettingsWindow))
        {
            const juce::Point<int> origin (now->x, now->y);
            program.click (origin + processingTab);
            program.click (origin + offButton);
        }
        return storedPreset() == "0";
    });
    program.screenshot ("processing-preset-off.png");
    ASSERT_TRUE (offStored) << storedPreset() << "\n" << program.log();
    const auto storedAt = recorder.recordedFrames();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= storedAt + (size_t) deviceRate; }));
    recorder.stopRecording();

    // The level, window by window, from a while before the choice to a
    // second after it was stored.
    const auto samples = recorder.channel (0);
    const size_t from = storedAt > (size_t) (20 * deviceRate) ? storedAt - (size_t) (20 * deviceRate) : 0;
    std::vector<double> levels;
    // A cycle the program missed on a loaded machine is silence: it says
    // nothing of the gain and is left out.
    for (size_t at = from; at + levelWindow <= samples.size(); at += levelWindow)
        if (const auto level = rmsOf (samples, at, at + levelWindow) / fileRms; level > 0.05)
            levels.push_back (level);
    ASSERT_FALSE (levels.empty());

    // Where the output is at the file's level from then on, and the last
    // window before it that was still well below.
    size_t firstAtUnity = levels.size();
    while (firstAtUnity > 0 && std::abs (levels[firstAtUnity - 1] - 1.0) <= 0.03)
        --firstAtUnity;
    const auto unityFrames = (levels.size() - firstAtUnity) * levelWindow;
    EXPECT_GE (unityFrames, (size_t) deviceRate) << "a second after the choice was stored, the output is still "
                                                 << levels.back() << " of the file's level";
    size_t lastLow = firstAtUnity;
    while (lastLow > 0 && levels[lastLow - 1] > 0.85)
        --lastLow;
    ASSERT_GT (lastLow, 0u) << "the output was never well below the file's level";
    EXPECT_LE (firstAtUnity - lastLow, 2u) << "the way back to the file's level took " << (firstAtUnity - lastLow)
                                           << " windows of " << levelWindow << " frames";

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
