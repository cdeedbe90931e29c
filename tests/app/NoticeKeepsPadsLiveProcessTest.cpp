// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set exported as the operator does it (File, "Export set...", "Metadata
// Only", the package's path typed into the chooser) ends in the "Export
// Complete" notice, which comes up by itself with the keyboard. While it
// shows, the pad's hotkey typed then fires its pad and a click on another
// pad fires that one, both heard on the program's output; the notice stays
// up through both, and once it has the keyboard again (a click on its text)
// Return closes it; the hotkey then fires its pad from the main window.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SetModel.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

struct TonePad
{
    const char* name;
    const char* hotkey;
    double frequency;
};

// Pad 1 is fired by its hotkey, pad 2 by a click: each its own tone, so the
// recording tells which one sounded.
constexpr TonePad hotkeyPad { "Hotkey Tone", "Q", 440.0 }, clickedPad { "Clicked Tone", "", 880.0 };

// A fresh profile on a JACK server of the test's own, the program's
// questions answered from this process's GUI session, a listed Set with the
// two tone pads and the profile's "exports" folder.
class NoticeKeepsPadsLiveProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (ensureDialogAnsweringSession());
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        ASSERT_TRUE (exports.createDirectory());
        setFile = writeListedSet ("Show", [&] (SetModel& model)
        {
            int slot = 0;
            for (const auto* pad : { &hotkeyPad, &clickedPad })
            {
                const auto file = media.file (juce::String (pad->frequency) + ".wav");
                EXPECT_TRUE (writeWav (file, deviceRate, 2, (juce::int64) (deviceRate * 6 / 10),
                                       sine (pad->frequency, deviceRate, 0.5f)));
                auto& cart = model.getOrCreateCart (0, slot++);
                cart.name = pad->name;
                cart.filePath = file.getFullPathName();
                cart.hotkey = pad->hotkey;
                cartIds.push_back (cart.id);
            }
        });
        ASSERT_TRUE (setFile.existsAsFile());
    }

    // Waits until the recorder hears a tone of `hz` in what came after frame
    // `from`: at least 0.2 s of it louder than 0.2, at that pitch.
    testing::AssertionResult hearsAfter (const JackRecorder& recorder, size_t from, double hz)
    {
        double heardHz = 0.0;
        const bool heard = pollProgramUntil ([&]
        {
            const auto samples = recorder.channel (0);
            size_t onset = from;
            while (onset < samples.size() && std::abs (samples[onset]) < 0.2f)
                ++onset;
            const auto window = (size_t) (deviceRate / 5);
            if (onset + 2400 + window > samples.size())
                return false;
            heardHz = zeroCrossingFrequency (samples, deviceRate, onset + 2400, onset + 2400 + window);
            return std::abs (heardHz - hz) < hz * 0.03;
        }, 30000);
        if (heard)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no " << hz << " Hz tone after frame " << from << " (last heard "
                                           << heardHz << " Hz)\n" << program.log();
    }

    // Waits until the last 0.1 s the recorder heard is silent.
    bool quietNow (const JackRecorder& recorder)
    {
        return pollProgramUntil ([&]
        {
            const auto frames = recorder.recordedFrames();
            return frames > 4800 && peakOf (recorder.channel (0), frames - 4800) < 0.01;
        }, 30000);
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    juce::File setFile;
    std::vector<int> cartIds;
    const juce::File exports = app::appDataRoot().getChildFile ("exports");
};

} // namespace

TEST_F (NoticeKeepsPadsLiveProcessTest, PadsFireByHotkeyAndClickWhileTheExportCompleteNoticeShows)
{
    const auto opened = program.startOnSet (setFile);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        for (const auto id : cartIds)
            if (! log.contains ("[preload] full installed cartId=" + juce::String (id) + " "))
                return false;
        return true;
    })) << program.log();

    JackRecorder recorder ("notice-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();

    // The export, as the operator runs it; the notice comes when the
    // background work is done.
    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Export set...")) << program.log();
    const auto question = waitForWindowTitled (display, pid, "Export Set Package");
    ASSERT_TRUE (question.has_value()) << program.log();
    const auto mode = exportSetPackageQuestion();
    ASSERT_TRUE (answerQuestion (display, pid, *question, mode, 0)) << program.log();
    const auto chooser = waitForWindowTitled (display, pid, "Export Set Package");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    const auto package = exports.getChildFile ("Show.tarvelopkg");
    ASSERT_TRUE (program.typeIntoChooser (*chooser, package));

    const auto notice = waitForWindowTitled (display, pid, "Export Complete");
    ASSERT_TRUE (notice.has_value()) << program.log();
    const auto noticeShown = [&]
    {
        return program.findWindow ([&] (const TopLevelWindow& w) { return w.id == notice->id; }).has_value();
    };
    // It comes up with the keyboard, as a box does.
    ASSERT_TRUE (pollProgramUntil ([&] { return focusedTopLevelWindow (display) == notice->id; }))
        << "focus on " << focusedTopLevelWindow (display) << ", the notice is " << notice->id;
    program.screenshot ("notice-export-complete.png");

    // The notice as the program lays it out, here: its text and its OK.
    const QuestionDialog complete { CustomConfirmDialog::information, "Export Complete",
                                    "Set Package written to:\n" + package.getFullPathName(), { { "OK", {} } } };
    CustomConfirmDialog twin (complete.icon, complete.title, complete.message, complete.buttons, {});
    twin.setSize (notice->width, notice->height);
    const juce::Point<int> noticeOrigin (notice->x, notice->y);
    const auto okOnScreen = noticeOrigin + twin.getButtons()[0]->getBounds().getCentre();
    const auto okColour = screenPixel (display, okOnScreen.x, okOnScreen.y);

    // The pad's hotkey, typed while the notice has the keyboard, fires it.
    ASSERT_TRUE (quietNow (recorder));
    const auto beforeKey = recorder.recordedFrames();
    ASSERT_TRUE (program.xdotool ({ "key", "--clearmodifiers", "q" }));
    EXPECT_TRUE (hearsAfter (recorder, beforeKey, hotkeyPad.frequency)) << "the hotkey with the notice up";
    EXPECT_TRUE (noticeShown()) << "the hotkey closed the notice";

    // A click on the other pad fires it; the notice stays up, on top.
    ASSERT_TRUE (quietNow (recorder));
    const auto beforeClick = recorder.recordedFrames();
    const auto pad = padOnScreen (window, 0, 1, 4);
    ASSERT_FALSE (pad.intersects (ProgramUnderTest::boundsOf (*notice)));
    ASSERT_TRUE (program.click (pad.getCentre()));
    EXPECT_TRUE (hearsAfter (recorder, beforeClick, clickedPad.frequency)) << "the click with the notice up";
    EXPECT_TRUE (noticeShown()) << "the click closed the notice";
    EXPECT_EQ (screenPixel (display, okOnScreen.x, okOnScreen.y), okColour) << "the notice went under the main window";
    program.screenshot ("notice-pads-played.png");

    // Back on the notice (a click on its text), Return closes it.
    const auto text = twin.getMessageArea();
    ASSERT_FALSE (text.isEmpty());
    ASSERT_TRUE (program.click (noticeOrigin + text.getPosition().translated (6, 6)));
    ASSERT_TRUE (pollProgramUntil ([&] { return focusedTopLevelWindow (display) == notice->id; }))
        << "focus on " << focusedTopLevelWindow (display) << ", the notice is " << notice->id;
    ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
    EXPECT_TRUE (pollProgramUntil ([&] { return ! noticeShown(); })) << program.log();
    EXPECT_TRUE (package.existsAsFile());

    // The keyboard is the main window's again: the hotkey fires its pad.
    ASSERT_TRUE (quietNow (recorder));
    const auto afterClose = recorder.recordedFrames();
    ASSERT_TRUE (program.xdotool ({ "key", "--clearmodifiers", "q" }));
    EXPECT_TRUE (hearsAfter (recorder, afterClose, hotkeyPad.frequency)) << "the hotkey once the notice closed";
    recorder.stopRecording();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
