// The real program under Xvfb on a JACK dummy server of the test's own: the
// operator clicks the "+" of an empty pad, types a WAV's path into the file
// dialog that opens and presses Return. The pad shows the file's name, a
// click plays it, and the auto-saved Set file holds the pad and its
// "cue.assigned" history row; Ctrl+Alt+click empties the pad again.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class PadAssignProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Assign Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    juce::String query (const juce::String& sql) const { return querySqlite (setFile, sql); }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Assign Show.tarvelo") };
};
} // namespace

TEST_F (PadAssignProcessTest, AFileChosenForAnEmptyPadIsShownPlayedAndSaved)
{
    // A 3.5 s tone after a quarter second of silence.
    const auto tone = scratch.file ("Station Ident.wav");
    const auto lead = (juce::int64) (deviceRate / 4);
    ASSERT_TRUE (writeWav (tone, deviceRate, 2, lead + (juce::int64) (3.5 * deviceRate),
                           concat (silence(), lead, sine (1000.0, deviceRate, 0.5f))));

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    // The "+" of the empty pad opens the dialog.
    const auto pad = padCentre (ProgramUnderTest::boundsOf (*main), 0, 1);
    ASSERT_TRUE (program.click (pad));
    const auto dialog = program.waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Assign audio to cart"; }, 30000);
    ASSERT_TRUE (dialog.has_value()) << program.log();
    program.screenshot ("pad-assign-dialog.png");

    // The path typed into the dialog's file name box (a click in it selects
    // what it holds, 62 pixels above the dialog's bottom edge), then Return:
    // the first goes to the file's folder and puts its name in the box, the
    // second opens it.
    ASSERT_TRUE (program.click ({ dialog->x + dialog->width / 2, dialog->y + dialog->height - 62 }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "20", tone.getFullPathName().toStdString() }));
    program.screenshot ("pad-assign-typed.png");
    ASSERT_TRUE (program.xdotool ({ "key", "--delay", "100", "Return", "Return" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[cue.auto_trim] import cartId="); })) << program.log();
    EXPECT_TRUE (program.log().contains ("path=Station Ident.wav")) << program.log();

    // The pad shows its name and, once its audio is in, its length.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload] full installed"); })) << program.log();
    program.screenshot ("pad-assign-filled.png");

    // A click plays it.
    JackRecorder recorder ("assign-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (pollProgramUntil ([&] { return ! recorder.findOutputPorts ("Tarvelo-1:out_").empty(); }));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-1:out_1", 0));
    recorder.startRecording();
    ASSERT_TRUE (program.click (pad));
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= (size_t) deviceRate && peakOf (recorder.channel (0)) > 0.3; }))
        << program.log();
    program.screenshot ("pad-assign-playing.png");
    // Heard to its end.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto tail = recorder.channel (0);
        return tail.size() > (size_t) (4 * deviceRate) && peakOf (tail, tail.size() - 4800, tail.size()) < 0.01;
    }));
    recorder.stopRecording();
    const auto heard = recorder.channel (0);
    size_t onset = 0;
    while (onset < heard.size() && std::abs (heard[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset + 9600, heard.size());
    EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, onset + 2400, onset + 9600), 1000.0, 30.0);

    // The auto-save wrote the pad and its history row.
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT name FROM carts WHERE slot = 0;") == "Station Ident"; }))
        << query ("SELECT name, file_path FROM carts;") << "\n" << program.log();
    EXPECT_EQ (query ("SELECT file_path FROM carts WHERE slot = 0;"), tone.getFullPathName());
    EXPECT_EQ (query ("SELECT event_message FROM set_history_logs WHERE event_type = 'cue.assigned';"), "Station Ident");
    const auto details = juce::JSON::parse (query ("SELECT details_json FROM set_history_logs WHERE event_type = 'cue.assigned';"));
    EXPECT_EQ (details["media_filename"].toString(), "Station Ident.wav");
    EXPECT_EQ ((int) details["slot_index"], 0);

    // Ctrl+Alt+click empties the pad again, and the auto-save follows.
    ASSERT_TRUE (program.click (pad, "ctrl+alt"));
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT COUNT(*) FROM carts;") == "0"; })) << program.log();
    program.screenshot ("pad-assign-emptied.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}
