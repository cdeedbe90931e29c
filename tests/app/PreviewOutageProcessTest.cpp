// The real program under Xvfb on a stereo JACK dummy server of the test's
// own that is ended under it and started again, driven as an operator does:
// the cue pad editor's preview of a pad's file played and paused, the
// server ended, the preview's Play pressed (refused by name on the status
// line), the server started again: the preview does not start by itself,
// and Play then sounds.
#include "AppTestSupport.h"
#include "CueEditorLayout.h"
#include "ProgramUnderTest.h"
#include "ServerOutageSteps.h"

#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A fresh profile on a stereo device (no Headphones/Cue pair: the preview
// plays on Master) and a Set with one pad on a minute of a 660 Hz tone.
class PreviewOutageProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE (writeWav (toneFile, deviceRate, 2, (juce::int64) (60 * deviceRate), sine (toneHz, deviceRate, 0.8f)));
        set = writeSetFile (media.file ("preview-outage.tarvelo"), [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Tone";
            cart.filePath = toneFile.getFullPathName();
        });
    }

    // The editor's Trim page "Play preview" button on the screen, with the
    // editor at `editor`: an editor laid out here as the program lays it out.
    juce::Point<int> previewButtonIn (const TopLevelWindow& editor, juce::Point<int>& trimTab) const
    {
        CartEditorContext context;
        context.cart.name = "Tone";
        context.cart.filePath = toneFile.getFullPathName();
        context.mediaDurationMs = 60000;
        CartEditorComponent layout (context);
        const juce::Point<int> origin (editor.x, editor.y);
        const int tab = layout.getTabNames().indexOf ("Trim");
        EXPECT_GE (tab, 0);
        trimTab = origin + cueEditorTabCentre (tab);
        layout.selectPage (tab);
        auto* trim = layout.findPlaybackPage();
        EXPECT_NE (trim, nullptr);
        if (trim == nullptr)
            return {};
        auto& button = trim->getPreviewButton();
        return origin + layout.getLocalArea (&button, button.getLocalBounds()).getCentre();
    }

    // True once the recorder heard a fifth of a second of the tone at its
    // level (not a click or a fade) from the first loud sample at or after
    // `from`, where `onset` is then.
    static bool toneHeard (const JackRecorder& recorder, size_t from, size_t& onset)
    {
        const auto heard = recorder.channel (0);
        onset = from;
        while (onset < heard.size() && std::abs (heard[onset]) < 0.01f)
            ++onset;
        return onset + 9600 <= heard.size() && rmsOf (heard, onset + 2400, onset + 9600) >= 0.3;
    }

    static constexpr double toneHz = 660.0;
    const std::string port = "Tarvelo-1:out_1";
    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir media;
    juce::File toneFile { media.file ("tone.wav") };
    juce::File set;
};
} // namespace

TEST_F (PreviewOutageProcessTest, APlayWhileTheServerIsGoneIsRefusedAndThePreviewDoesNotStartByItselfLater)
{
    const auto main = program.startOnSet (set);
    ASSERT_TRUE (main.has_value());
    const auto editor = program.openCueEditor (padCentre (*main, 0, 4), "alt");
    ASSERT_TRUE (editor.has_value()) << program.log();
    juce::Point<int> trimTab;
    const auto preview = previewButtonIn (*editor, trimTab);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (program.click (trimTab));

    // The preview played by its button and heard, then paused by it.
    {
        JackRecorder before ("preview-outage-before", 1, 60.0);
        ASSERT_TRUE (before.isOpen());
        ASSERT_TRUE (pollProgramUntil ([&] { return outage::linkedToProgram (before, port); })) << program.log();
        before.startRecording();
        ASSERT_TRUE (program.click (preview));
        size_t onset = 0;
        ASSERT_TRUE (pollProgramUntil ([&] { return toneHeard (before, 0, onset); })) << program.log();
        EXPECT_NEAR (zeroCrossingFrequency (before.channel (0), deviceRate, onset + 2400, onset + 9600), toneHz, toneHz * 0.03);
        ASSERT_TRUE (program.click (preview));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto frames = before.recordedFrames();
            return frames > 4800 && peakOf (before.channel (0), frames - 4800) < 0.01;
        })) << "the preview paused\n" << program.log();
    }

    // The server goes; Play is refused by name.
    ASSERT_TRUE (outage::endServerUntilNoticed (server, program)) << program.log();
    ASSERT_TRUE (program.click (preview));
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains ("[preview] play refused (no audio device running) file=tone.wav")
            && log.contains ("[status] No audio device: tone.wav not played");
    }, 30000)) << program.log();
    program.screenshot ("preview-outage-refused.png");

    // The server is back, and the program's device with it: the preview
    // stays quiet through four seconds heard without a break.
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (pollProgramUntil ([&] { return outage::deviceWorkingAgain (program); })) << program.log();
    JackRecorder recorder ("preview-outage-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (outage::recordWithoutABreak (recorder, port, (size_t) (4 * deviceRate))) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.01) << "the refused Play sounded after the return\n" << program.log();

    // Play now sounds, the pad's tone.
    const auto heardFrom = recorder.recordedFrames();
    ASSERT_TRUE (program.click (preview));
    size_t onset = 0;
    ASSERT_TRUE (pollProgramUntil ([&] { return outage::linkedToProgram (recorder, port) && toneHeard (recorder, heardFrom, onset); },
                                   30000)) << program.log();
    EXPECT_NEAR (zeroCrossingFrequency (recorder.channel (0), deviceRate, onset + 2400, onset + 9600), toneHz, toneHz * 0.03);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
