// The window chrome in the real program under Xvfb, driven by X events as
// the operator's mouse and keys would: the title bar's caption moves the
// window, its edges resize it, its buttons maximise, restore and minimise
// it; the Set list opens and renames a Set; the File menu opens the Set
// history and Recently Deleted Sets, whose Restore lists a deleted Set
// again; the status bar tells of a Set file deleted from outside.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "PopupMenuDriver.h"
#include "ConfirmDialogDriver.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetFileMarks.h"
#include "sets/SetsRegistry.h"
#include "ui/theme/Theme.h"

#include "support/ChildProcess.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class ChromeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! haveProgram ("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
    }

    void TearDown() override
    {
        if (program.isRunning())
        {
            program.signal (SIGTERM);
            EXPECT_EQ (program.wait (generousMs), 0) << programLog();
        }
    }

    bool startProgram (const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString() };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        return program.start (argv, { "DISPLAY=" + display.display(),
                                      "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    // The main window: the largest of the program's windows named "Tarvelo".
    std::optional<TopLevelWindow> mainWindow()
    {
        std::optional<TopLevelWindow> found;
        for (const auto& w : listTopLevelWindows (display.display(), program.pid()))
            if (w.name == "Tarvelo" && w.width > 480 && (! found || w.width * w.height > found->width * found->height))
                found = w;
        return found;
    }

    // Waits until the main window has these bounds.
    bool waitForMainWindowAt (int x, int y, int width, int height)
    {
        return pollProgramUntil ([&]
        {
            const auto w = mainWindow();
            return w && w->x == x && w->y == y && w->width == width && w->height == height;
        }, generousMs);
    }

    juce::String bounds()
    {
        const auto w = mainWindow();
        return w ? juce::String (w->x) + "," + juce::String (w->y) + " " + juce::String (w->width) + "x"
                       + juce::String (w->height)
                 : juce::String ("no window");
    }

    // A press at one point of the screen, moved in steps to another, released.
    static void dragOnScreen (juce::Point<int> from, juce::Point<int> to)
    {
        const auto text = [] (int v) { return std::to_string (v); };
        runCommand (xdotoolAt (from.x, from.y, { "mousedown", "1" }));
        for (int step = 1; step <= 4; ++step)
        {
            const auto p = from + (to - from) * step / 4;
            runCommand (xdotoolAt (p.x, p.y, {}));
        }
        runCommand ({ "xdotool", "mouseup", "1" });
    }

    static void clickOnScreen (juce::Point<int> p, int clicks = 1)
    {
        runCommand (xdotoolAt (p.x, p.y, { "click", "--repeat", std::to_string (clicks), "--delay", "120", "1" }));
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    ChildProcess program;
};
} // namespace

TEST_F (ChromeProcessTest, CaptionMovesEdgesResizeAndTheButtonsMaximiseAndMinimise)
{
    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (waitForMainWindowAt (320, 140, 1280, 800)) << bounds() << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        << programLog();
    screenshot ("chrome-window.png");

    // The caption: anywhere on the bar but its buttons, the title included.
    dragOnScreen ({ 320 + 60, 140 + 15 }, { 320 + 160, 140 + 95 });
    EXPECT_TRUE (waitForMainWindowAt (420, 220, 1280, 800)) << bounds();

    // The right edge, then the top left corner.
    dragOnScreen ({ 420 + 1278, 220 + 400 }, { 420 + 1178, 220 + 400 });
    EXPECT_TRUE (waitForMainWindowAt (420, 220, 1180, 800)) << bounds();
    dragOnScreen ({ 420 + 1, 220 + 1 }, { 420 + 51, 220 + 41 });
    EXPECT_TRUE (waitForMainWindowAt (470, 260, 1130, 760)) << bounds();
    screenshot ("chrome-window-moved-and-resized.png");

    // Maximise fills the screen; Restore Down brings the last bounds back.
    const auto maximiseButton = juce::Point<int> (470 + 1130 - 38 - 19, 260 + 15);
    clickOnScreen (maximiseButton);
    EXPECT_TRUE (waitForMainWindowAt (0, 0, 1920, 1080)) << bounds();
    screenshot ("chrome-window-maximised.png");
    clickOnScreen ({ 1920 - 38 - 19, 15 });
    EXPECT_TRUE (waitForMainWindowAt (470, 260, 1130, 760)) << bounds();

    // A double click on the caption does the same as the button.
    clickOnScreen ({ 470 + 300, 260 + 15 }, 2);
    EXPECT_TRUE (waitForMainWindowAt (0, 0, 1920, 1080)) << bounds();
    dragOnScreen ({ 300, 15 }, { 500, 215 });
    EXPECT_TRUE (waitForMainWindowAt (0, 0, 1920, 1080)) << "a maximised window does not move";
    clickOnScreen ({ 300, 15 }, 2);
    EXPECT_TRUE (waitForMainWindowAt (470, 260, 1130, 760)) << bounds();

    // Minimise asks the window manager to iconify the window.
    RootWindowRequests requests (display.display());
    ASSERT_TRUE (requests.isListening());
    const auto main = mainWindow();
    ASSERT_TRUE (main.has_value());
    clickOnScreen ({ 470 + 1130 - 76 - 19, 260 + 15 });
    EXPECT_TRUE (requests.waitForIconifyRequest (main->id, generousMs));
}

// Drags the program reads only after they ended (a busy message thread, here
// a stopped program), while the pointer has moved on and its button is down
// again for what comes next: each drag ends where its button was let go, a
// corner moving both edges it joins, an edge only its own.
TEST_F (ChromeProcessTest, DragsReadLateEndWhereTheirButtonWasReleased)
{
    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (waitForMainWindowAt (320, 140, 1280, 800)) << bounds() << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        << programLog();

    const struct
    {
        const char* zone;
        juce::Point<int> from, to;
        juce::Rectangle<int> after;
    } drags[] = {
        { "right edge", { 320 + 1278, 140 + 400 }, { 320 + 1178, 140 + 400 }, { 320, 140, 1180, 800 } },
        { "top left corner", { 320 + 1, 140 + 1 }, { 320 + 51, 140 + 41 }, { 370, 180, 1130, 760 } },
        { "top right corner", { 370 + 1128, 180 + 1 }, { 370 + 1168, 180 - 29 }, { 370, 150, 1170, 790 } },
        { "top edge", { 370 + 500, 150 + 1 }, { 370 + 500, 150 + 41 }, { 370, 190, 1170, 750 } },
        { "left edge", { 370 + 1, 190 + 400 }, { 370 - 49, 190 + 400 }, { 320, 190, 1220, 750 } },
        { "caption", { 320 + 60, 190 + 15 }, { 320 + 160, 190 + 95 }, { 420, 270, 1220, 750 } },
    };
    for (const auto& drag : drags)
    {
        ASSERT_TRUE (program.signal (SIGSTOP));
        dragOnScreen (drag.from, drag.to);
        // The button goes down again away from the window, as for the next
        // drag, before the program reads the one that ended.
        runCommand (xdotoolAt (1910, 1075, { "mousedown", "1" }));
        ASSERT_TRUE (program.signal (SIGCONT));
        ASSERT_TRUE (waitForMainWindowAt (drag.after.getX(), drag.after.getY(), drag.after.getWidth(),
                                          drag.after.getHeight()))
            << drag.zone << ": " << bounds();
        runCommand ({ "xdotool", "mouseup", "1" });
    }
}

namespace
{
// A Set file of the Sets folder with one pad, known to the sets registry
// before the program starts, so that the Set list shows it first.
juce::File writeRegisteredSet (const juce::String& name)
{
    return writeListedSet (name, [&] (SetModel& model)
    {
        auto& intro = model.getOrCreateCart (0, 0);
        intro.name = "Intro";
        intro.filePath = app::appDataRoot().getChildFile ("sets").getChildFile ("intro.wav").getFullPathName();
    });
}

// A registered Set moved to Recently Deleted, as the Set list's delete leaves
// it: marked deleted inside the file and in the registry.
bool deleteRegisteredSet (const juce::File& file)
{
    juce::String error, stableId;
    SetsRegistry registry;
    return SetFileMarks::fromStore().softDelete (file, error, stableId)
           && registry.open (app::appDataRoot().getChildFile ("sets.db")) && registry.markDeleted (stableId);
}

// One column of the sets registry's row for a Set file, read with sqlite3.
juce::String registryColumn (const juce::File& file, const juce::String& column)
{
    const auto db = app::appDataRoot().getChildFile ("sets.db").getFullPathName().toStdString();
    const auto sql = "SELECT COALESCE(" + column.toStdString() + ", '') FROM sets WHERE file_path = '"
                     + file.getFullPathName().replace ("'", "''").toStdString() + "';";
    const auto result = runCommand ({ "sqlite3", db, sql });
    return result.exitCode == 0 ? juce::String (result.output).trim() : juce::String ("<unreadable>");
}
} // namespace

TEST_F (ChromeProcessTest, SetListOpensAndRenamesFileMenuShowsHistoryAndRestoresADeletedFileIsTold)
{
    if (! haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    const auto old = writeRegisteredSet ("Old Show");
    ASSERT_TRUE (deleteRegisteredSet (old));
    ASSERT_TRUE (registryColumn (old, "deleted_at").isNotEmpty());
    const auto evening = writeRegisteredSet ("Evening Show");
    ASSERT_TRUE (evening.existsAsFile());
    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (waitForMainWindowAt (320, 140, 1280, 800)) << bounds() << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        << programLog();
    screenshot ("chrome-sets-list.png");

    // The list's first row: below the title bar, the tab header and the
    // list's inset.
    const juce::Point<int> firstRow (320 + 120, 140 + titleBarHeight + 31 + 6 + 22);
    clickOnScreen (firstRow);
    EXPECT_TRUE (pollProgramUntil ([&] { return programLog().contains ("phase=begin file=" + evening.getFullPathName()); },
                            generousMs))
        << programLog();
    EXPECT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen=2"); }, generousMs))
        << programLog();
    screenshot ("chrome-sets-list-opened.png");

    // A double click on the open Set's row edits its name; Return renames it
    // in its file and in the registry. It lands a little aside of the click
    // that opened the Set: on the same spot and soon after it, the window
    // system counts that click as the double click's first.
    clickOnScreen (firstRow + juce::Point<int> (24, 0), 2);
    runCommand ({ "xdotool", "key", "--delay", "40", "ctrl+a" });
    runCommand ({ "xdotool", "type", "--delay", "40", "Late Show" });
    runCommand ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (pollProgramUntil ([&] { return registryColumn (evening, "display_name") == "Late Show"; }, generousMs))
        << registryColumn (evening, "display_name") << programLog();
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        juce::String stableId, fingerprint, displayName;
        return SQLiteSetStore::readSetIdentity (evening, stableId, fingerprint, displayName) && displayName == "Late Show";
    }, generousMs));
    screenshot ("chrome-sets-list-renamed.png");

    // File menu, then "View set history".
    const juce::Rectangle<int> mainWindow (320, 140, 1280, 800);
    ASSERT_TRUE (chooseFromFileMenu (display.display(), program.pid(), mainWindow, "View set history")) << programLog();
    const auto history = waitForWindowTitled (display.display(), program.pid(), "Set History");
    ASSERT_TRUE (history.has_value()) << programLog();
    screenshot ("chrome-set-history.png");
    ASSERT_TRUE (sendDeleteWindow (display.display(), history->id));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto windows = listTopLevelWindows (display.display(), program.pid());
        return std::none_of (windows.begin(), windows.end(), [] (const auto& w) { return w.name == "Set History"; });
    }, generousMs));

    // File menu, then "Recently deleted sets": the deleted Set is listed;
    // selecting it and "Restore Set" bring it back.
    ASSERT_TRUE (chooseFromFileMenu (display.display(), program.pid(), mainWindow, "Recently deleted sets")) << programLog();
    const auto deleted = waitForWindowTitled (display.display(), program.pid(), "Recently Deleted Sets");
    ASSERT_TRUE (deleted.has_value()) << programLog();
    clickOnScreen ({ deleted->x + 14 + 60, deleted->y + 14 + 28 + 8 + 1 + 11 });
    screenshot ("chrome-recently-deleted.png");
    clickOnScreen ({ deleted->x + deleted->width - 14 - 98 - 60, deleted->y + deleted->height - 14 - 14 });
    EXPECT_TRUE (pollProgramUntil ([&] { return registryColumn (old, "deleted_at").isEmpty(); }, generousMs))
        << registryColumn (old, "deleted_at") << programLog();
    screenshot ("chrome-recently-deleted-restored.png");
    ASSERT_TRUE (sendDeleteWindow (display.display(), deleted->id));

    // The open Set's file goes from under the program: the status bar says
    // so, and the work goes into a new Set file.
    ASSERT_TRUE (evening.deleteFile());
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        return programLog().contains ("[status] This Set's file was moved or deleted - your work was saved to a new Set.");
    }, generousMs)) << programLog();
    screenshot ("chrome-status-set-file-deleted.png");
}

TEST_F (ChromeProcessTest, AClosedDialogLeavesNothingPaintedAndGivesTheKeysBack)
{
    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (waitForMainWindowAt (320, 140, 1280, 800)) << bounds() << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        << programLog();
    const juce::Point<int> centre (320 + 640, 140 + 400);
    clickOnScreen (centre); // the cart wall takes the keys
    const auto before = screenPixel (display.display(), centre.x, centre.y);

    runCommand ({ "xdotool", "key", "ctrl+shift+s" });
    const auto dialog = waitForWindowTitled (display.display(), program.pid(), "Save Set As");
    ASSERT_TRUE (dialog.has_value()) << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return screenPixel (display.display(), centre.x, centre.y) != before; }, generousMs));
    screenshot ("chrome-save-as-open.png");
    runCommand ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[status] Save canceled"); }, generousMs)) << programLog();

    // What the dialog covered is the cart wall again, and the keys reach the
    // main window without a click.
    EXPECT_TRUE (pollProgramUntil ([&] { return screenPixel (display.display(), centre.x, centre.y) == before; }, generousMs));
    screenshot ("chrome-save-as-closed.png");
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        runCommand ({ "xdotool", "key", "ctrl+s" });
        return pollProgramUntil ([&] { return programLog().contains ("[status] No changes to save"); }, 2000);
    }, generousMs)) << programLog();
    // The title bar's gear opens the settings window (its own test,
    // SettingsWindowProcessTest, goes on from there).
    clickOnScreen ({ 320 + 1280 - 114 - 19, 140 + 15 });
    const auto settings = waitForWindowTitled (display.display(), program.pid(), "Application Settings");
    ASSERT_TRUE (settings.has_value()) << programLog();
    screenshot ("chrome-settings-window.png");
}
