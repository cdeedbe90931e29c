// The real program under Xvfb on a JACK dummy server of the test's own: the
// operator clicks the "+" of an empty pad, types a WAV's path into the file
// dialog that opens and presses Return. The pad shows the file's name, a
// click plays it, and the auto-saved Set file holds the pad and its
// "cue.assigned" history row; Ctrl+Alt+click empties the pad again.
#include "AppTestSupport.h"
#include "app/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartwallView.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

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
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("xdotool")
            || ! haveProgram ("sqlite3"))
            GTEST_SKIP() << "needs Xvfb, jackd, xdotool and sqlite3";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        ASSERT_TRUE (server.start());

        juce::XmlElement device ("DEVICESETUP");
        device.setAttribute ("deviceType", "JACK");
        device.setAttribute ("audioOutputDeviceName", "system");
        device.setAttribute ("audioInputDeviceName", "");
        storeSettings ({ { settings_key::audioDeviceState, device.toString() }, { settings_key::cartWallLayout, "1" } });

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Assign Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    bool start()
    {
        return app.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                            builtExecutable ("tarvelo").getFullPathName().toStdString(),
                            setFile.getFullPathName().toStdString() },
                          { "DISPLAY=" + display.display(),
                            "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    // The program's first viewable window of that name, and of that width
    // when one is given (the splash screen is called "Tarvelo" too).
    std::optional<TopLevelWindow> waitForWindow (const std::string& name, int width = 0)
    {
        std::optional<TopLevelWindow> found;
        waitUntil ([&]
        {
            for (const auto& w : listTopLevelWindows (display.display(), app.pid()))
                if (w.viewable && w.name == name && (width == 0 || w.width == width))
                    return (found = w).has_value();
            return false;
        }, 30000);
        return found;
    }

    // Where the first Bank's pad `slot` sits on the screen: the one panel
    // of the main window, laid out as the program lays it out.
    juce::Point<int> padCentre (const TopLevelWindow& main, int slot)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        MainLayoutInput input;
        input.bounds = { 0, 0, main.width, main.height };
        input.bankCount = 4;
        const auto area = layoutMainWindow (input).cartwall;
        SetModel model;
        model.resetToNewSet();
        CartwallView wall (model);
        wall.setPanelCount (1);
        wall.getPanel (0).setBankIndex (0);
        wall.getPanel (0).setGridSize (model.banks[0].gridRows, model.banks[0].gridCols);
        wall.setBounds (area);
        const auto* pad = wall.getPanel (0).getPad (slot);
        return wall.getLocalArea (pad, pad->getLocalBounds()).getCentre() + area.getPosition() + juce::Point<int> (main.x, main.y);
    }

    static bool xdotool (const std::vector<std::string>& args)
    {
        std::vector<std::string> argv { "xdotool" };
        argv.insert (argv.end(), args.begin(), args.end());
        return runCommand (argv, true, 20000).exitCode == 0;
    }

    static bool clickAt (juce::Point<int> at)
    {
        return xdotool ({ "mousemove", "--sync", std::to_string (at.x), std::to_string (at.y), "click", "1" });
    }

    juce::File screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
        return png;
    }

    juce::String query (const juce::String& sql) const
    {
        const auto r = runCommand ({ "sqlite3", setFile.getFullPathName().toStdString(), sql.toStdString() }, false);
        return r.exitCode == 0 ? juce::String (r.output).trim() : juce::String ("<unreadable>");
    }

    MachineSlot programSlot { "app-process", 1 };
    XvfbDisplay display;
    JackServer server;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Assign Show.tarvelo") };
    ChildProcess app;
};
} // namespace

TEST_F (PadAssignProcessTest, AFileChosenForAnEmptyPadIsShownPlayedAndSaved)
{
    // A 3.5 s tone after a quarter second of silence.
    const auto tone = scratch.file ("Station Ident.wav");
    const auto lead = (juce::int64) (deviceRate / 4);
    ASSERT_TRUE (writeWav (tone, deviceRate, 2, lead + (juce::int64) (3.5 * deviceRate),
                           concat (silence(), lead, sine (1000.0, deviceRate, 0.5f))));

    ASSERT_TRUE (start());
    const auto main = waitForWindow ("Tarvelo", 1280);
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (waitUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); })) << programLog();

    // The "+" of the empty pad opens the dialog.
    const auto pad = padCentre (*main, 0);
    ASSERT_TRUE (clickAt (pad));
    const auto dialog = waitForWindow ("Assign audio to cart");
    ASSERT_TRUE (dialog.has_value()) << programLog();
    screenshot ("pad-assign-dialog.png");

    // The path typed into the dialog's file name box (a click in it selects
    // what it holds, 62 pixels above the dialog's bottom edge), then Return:
    // the first goes to the file's folder and puts its name in the box, the
    // second opens it.
    ASSERT_TRUE (clickAt ({ dialog->x + dialog->width / 2, dialog->y + dialog->height - 62 }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", tone.getFullPathName().toStdString() }));
    screenshot ("pad-assign-typed.png");
    ASSERT_TRUE (xdotool ({ "key", "--delay", "100", "Return", "Return" }));
    ASSERT_TRUE (waitUntil ([&] { return programLog().contains ("[cue.auto_trim] import cartId="); })) << programLog();
    EXPECT_TRUE (programLog().contains ("path=Station Ident.wav")) << programLog();

    // The pad shows its name and, once its audio is in, its length.
    ASSERT_TRUE (waitUntil ([&] { return programLog().contains ("[preload] full installed"); })) << programLog();
    screenshot ("pad-assign-filled.png");

    // A click plays it.
    JackRecorder recorder ("assign-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (waitUntil ([&] { return ! recorder.findOutputPorts ("Tarvelo-1:out_").empty(); }));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-1:out_1", 0));
    recorder.startRecording();
    ASSERT_TRUE (clickAt (pad));
    ASSERT_TRUE (waitUntil ([&] { return recorder.recordedFrames() >= (size_t) deviceRate && peakOf (recorder.channel (0)) > 0.3; }))
        << programLog();
    screenshot ("pad-assign-playing.png");
    // Heard to its end.
    ASSERT_TRUE (waitUntil ([&]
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
    ASSERT_TRUE (waitUntil ([&] { return query ("SELECT name FROM carts WHERE slot = 0;") == "Station Ident"; }))
        << query ("SELECT name, file_path FROM carts;") << "\n" << programLog();
    EXPECT_EQ (query ("SELECT file_path FROM carts WHERE slot = 0;"), tone.getFullPathName());
    EXPECT_EQ (query ("SELECT event_message FROM set_history_logs WHERE event_type = 'cue.assigned';"), "Station Ident");
    const auto details = juce::JSON::parse (query ("SELECT details_json FROM set_history_logs WHERE event_type = 'cue.assigned';"));
    EXPECT_EQ (details["media_filename"].toString(), "Station Ident.wav");
    EXPECT_EQ ((int) details["slot_index"], 0);

    // Ctrl+Alt+click empties the pad again, and the auto-save follows.
    ASSERT_TRUE (xdotool ({ "mousemove", "--sync", std::to_string (pad.x), std::to_string (pad.y), "keydown", "ctrl+alt",
                            "click", "1", "keyup", "ctrl+alt" }));
    ASSERT_TRUE (waitUntil ([&] { return query ("SELECT COUNT(*) FROM carts;") == "0"; })) << programLog();
    screenshot ("pad-assign-emptied.png");

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
}
