// Missing media in the real program under Xvfb, driven by X events: a
// registered Set whose pad's file was moved away is opened from the Set
// list; the toolbar's File menu "Repair missing media" lists the pad
// (picture); "Search Folder..." on the Music folder, answered "Yes
// (recursive)", relinks it to the file in a subfolder: the Set file holds
// the new path and a "media.relinked_batch" history row (read with sqlite3).
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "PopupMenuDriver.h"
#include "ConfirmDialogDriver.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/MachineSlot.h"
#include "support/WaitUntil.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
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
class MissingMediaProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! haveProgram ("xdotool") || ! haveProgram ("sqlite3"))
            GTEST_SKIP() << "needs Xvfb, xdotool and sqlite3";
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

    bool startProgram()
    {
        return program.start ({ "/bin/sh", "-c", "exec \"$0\" 2>>\"$TARVELO_TEST_STDERR\"",
                                builtExecutable ("tarvelo").getFullPathName().toStdString() },
                              { "DISPLAY=" + display.display(),
                                "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    bool mainWindowShown()
    {
        for (const auto& w : listTopLevelWindows (display.display(), program.pid()))
            if (w.name == "Tarvelo" && w.width > 480)
                return true;
        return false;
    }

    static void clickOnScreen (juce::Point<int> p)
    {
        runCommand (xdotoolAt (p.x, p.y, { "click", "1" }));
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    static juce::String sql (const juce::File& db, const juce::String& query)
    {
        return juce::String (runCommand ({ "sqlite3", db.getFullPathName().toStdString(), query.toStdString() }, false)
                                 .output)
            .trim();
    }

    // A registered Set whose one pad "Bed" plays `media`.
    static juce::File writeRegisteredSet (const juce::String& name, const juce::File& media)
    {
        return writeListedSet (name, [&] (SetModel& model)
        {
            auto& bed = model.getOrCreateCart (0, 0);
            bed.name = "Bed";
            bed.filePath = media.getFullPathName();
        });
    }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    ChildProcess program;
};
} // namespace

TEST_F (MissingMediaProcessTest, AMovedPadFileIsListedAndARecursiveFolderSearchRelinksIt)
{
    // The file was at "gone/bed.wav" and now lies two folders down in Music.
    const auto music = isolatedHome().getChildFile ("Music");
    const auto moved = music.getChildFile ("Archive/Show/bed.wav");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav (moved, 44100, 1, 22050, sine (440, 44100)));
    const auto gone = scratch.file ("gone/bed.wav");
    const auto setFile = writeRegisteredSet ("Matinee", gone);
    ASSERT_TRUE (setFile.existsAsFile());

    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (pollProgramUntil ([&] { return mainWindowShown(); }, generousMs)) << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        << programLog();
    // The Set list's first row opens the Set.
    clickOnScreen ({ 320 + 120, 140 + titleBarHeight + 31 + 6 + 22 });
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("phase=begin file=" + setFile.getFullPathName()); },
                            generousMs))
        << programLog();
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen=2"); }, generousMs))
        << programLog();

    // File menu, then "Repair missing media".
    ASSERT_TRUE (chooseFromFileMenu (display.display(), program.pid(), { 320, 140, 1280, 800 }, "Repair missing media"))
        << programLog();
    const auto window = waitForWindowTitled (display.display(), program.pid(), "Missing Media");
    ASSERT_TRUE (window.has_value()) << programLog();
    // The list comes from a one-shot thread; its buttons wait for it.
    ASSERT_TRUE (waitUntil ([&] { return programLog().contains ("[missing-media] listed missing=1"); }, generousMs))
        << programLog();
    screenshot ("missing-media-window.png");

    // "Search Folder...": footer, right of "Relink Selected...", left of "Ignore for Now".
    clickOnScreen ({ window->x + window->width - 14 - 110 - 6 - 65, window->y + window->height - 14 - 16 });
    const auto chooser = waitForWindowTitled (display.display(), program.pid(), "Search a folder for missing media");
    ASSERT_TRUE (chooser.has_value()) << programLog();
    screenshot ("missing-media-chooser.png");
    // The chooser opens on the Music folder; its OK button, bottom right, takes it.
    clickOnScreen ({ chooser->x + chooser->width - 40, chooser->y + chooser->height - 28 });

    const auto question = waitForWindowTitled (display.display(), program.pid(), "Search Folder");
    ASSERT_TRUE (question.has_value()) << programLog();
    QuestionDialog recursion { CustomConfirmDialog::information, "Search Folder",
                               "Search \"Music\" for missing media filenames.\n\n"
                               "Include subfolders too? Recursive scans of large folders may take a moment.",
                               { { "Yes (recursive)", 0 }, { "No (this folder)", 2 }, { "Cancel", 1 } } };
    ASSERT_TRUE (answerQuestion (display.display(), program.pid(), *question, recursion, 0)) << programLog();

    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[status] Search Folder: 1 relinked (1 file scanned recursively)"); },
                            generousMs))
        << programLog();
    EXPECT_TRUE (programLog().contains ("[status] Scanning Music (recursive)..."));
    screenshot ("missing-media-relinked.png");

    // Closed, then saved: the pad's new path and the history row in the Set file.
    ASSERT_TRUE (sendDeleteWindow (display.display(), window->id));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto windows = listTopLevelWindows (display.display(), program.pid());
        return std::none_of (windows.begin(), windows.end(), [] (const auto& w) { return w.name == "Missing Media"; });
    }, generousMs));
    runCommand ({ "xdotool", "key", "ctrl+s" });
    EXPECT_TRUE (pollProgramUntil ([&] { return sql (setFile, "SELECT file_path FROM carts;") == moved.getFullPathName(); },
                            generousMs))
        << sql (setFile, "SELECT file_path FROM carts;") << programLog();
    const auto details = juce::JSON::parse (
        sql (setFile, "SELECT details_json FROM set_history_logs WHERE event_type = 'media.relinked_batch';"));
    EXPECT_EQ (details["folder"].toString(), music.getFullPathName());
    EXPECT_TRUE ((bool) details["recursive"]);
    EXPECT_EQ ((int) details["subset_requested"], 0);
    EXPECT_EQ ((int) details["scanned_files"], 1);
    EXPECT_EQ ((int) details["matched_count"], 1);
    EXPECT_EQ ((int) details["unresolved_count"], 0);
    EXPECT_EQ (details["relink_method"].toString(), "search_folder_recursive");
}
