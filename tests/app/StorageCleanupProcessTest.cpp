// Storage Cleanup in the real program under Xvfb, opened from the toolbar's
// File menu with X events: over a folder a registry Set plays from, an
// unused one, an empty one and the key folders of packages (one played, one
// unused, a link to a folder outside), the window lists five (picture),
// Clean Up keeps those in use and logs the removal; with a registry Set that
// cannot be read nothing is offered.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "PopupMenuDriver.h"
#include "ConfirmDialogDriver.h"
#include "app/shell/AppPaths.h"
#include "library/StorageCleanup.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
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
void writeZeroBytes (const juce::File& file, int count)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock block ((size_t) count, true);
    file.replaceWithData (block.getData(), block.getSize());
}

// A Set file in the Sets folder whose one pad plays `media`, known to the
// sets registry.
juce::File writeRegisteredSet (const juce::String& name, const juce::File& media)
{
    return writeListedSet (name, [&] (SetModel& model)
    {
        auto& pad = model.getOrCreateCart (0, 0);
        pad.name = "Bed";
        pad.filePath = media.getFullPathName();
    });
}

class StorageCleanupProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! haveProgram ("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE (ensureGuiSession());
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());

        writeZeroBytes (root.getChildFile ("media_inuse/bed.wav"), 6000);
        writeZeroBytes (root.getChildFile ("media_unused/old.wav"), 300000);
        ASSERT_TRUE (root.getChildFile ("media_empty").createDirectory());
        writeZeroBytes (root.getChildFile ("by-key/0123abcd/pkg.wav"), 900000);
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
                                "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString(),
                                // As the shared whole-program rig: the deck draws on the message
                                // thread, not through Xvfb's software GL, which starves loaded cores.
                                "TARVELO_FORCE_NO_GL=1" });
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

    // File menu, then "Storage cleanup".
    std::optional<TopLevelWindow> openStorageCleanup()
    {
        if (! chooseFromFileMenu (display.display(), program.pid(), { 320, 140, 1280, 800 }, "Storage cleanup"))
            return std::nullopt;
        return waitForWindowTitled (display.display(), program.pid(), "Storage Cleanup");
    }

    // Starts the program, waits until its first Set has settled and opens
    // the window from the toolbar; nullopt, with the failure and the log
    // recorded, when any step does not happen.
    std::optional<TopLevelWindow> startAndOpenStorageCleanup()
    {
        if (! startProgram())
        {
            ADD_FAILURE() << "the program did not start";
            return std::nullopt;
        }
        if (! pollProgramUntil ([&] { return mainWindowShown(); }, generousMs)
            || ! pollProgramUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); }, generousMs))
        {
            ADD_FAILURE() << "the main window did not settle\n" << programLog();
            return std::nullopt;
        }
        auto window = openStorageCleanup();
        if (! window.has_value())
            ADD_FAILURE() << "no \"Storage Cleanup\" window\n" << programLog();
        return window;
    }

    static juce::Point<int> footerButton (const TopLevelWindow& w, int rightOffset, int width)
    {
        // Footer strip: 14 px inset, 32 px high, buttons 28 px high from 4 px down.
        return { w.x + w.width - 14 - rightOffset - width / 2, w.y + w.height - 14 - 32 + 4 + 14 };
    }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    ChildProcess program;
    juce::File root = app::appDataRoot().getChildFile ("imported-media");
};
} // namespace

TEST_F (StorageCleanupProcessTest, FromTheToolbarCleanUpKeepsWhatASetPlays)
{
    ASSERT_TRUE (writeRegisteredSet ("Matinee", root.getChildFile ("media_inuse/bed.wav")).existsAsFile());
    // Package media: a key folder a Set plays, an unused one, and a link to
    // a folder outside, which is never listed nor followed.
    ASSERT_TRUE (writeRegisteredSet ("Package show", root.getChildFile ("by-key/0123abcd/pkg.wav")).existsAsFile());
    writeZeroBytes (root.getChildFile ("by-key/89abcdef/old.wav"), 2000);
    const auto outside = scratch.file ("outside");
    writeZeroBytes (outside.getChildFile ("keep.wav"), 4000);
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("by-key/fedcba98"), true));
    const auto window = startAndOpenStorageCleanup();
    ASSERT_TRUE (window.has_value());
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[storage-cleanup] listed folders=5 safe=3 kept=2 "
                                                                "skipped=0"); }, generousMs))
        << programLog();
    screenshot ("storage-cleanup-window.png");

    // "Clean Up Selected" (the three safe rows are ticked), then "Clean Up".
    clickOnScreen (footerButton (*window, 90 + 8 + 90 + 8, 160));
    const auto confirm = waitForWindowTitled (display.display(), program.pid(), "Confirm Storage Cleanup");
    ASSERT_TRUE (confirm.has_value()) << programLog();
    screenshot ("storage-cleanup-confirm.png");
    QuestionDialog question { CustomConfirmDialog::warning, "Confirm Storage Cleanup",
                              storageCleanupConfirmText (3, 302000), { { "Clean Up", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display.display(), program.pid(), *confirm, question, 0)) << programLog();

    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains (
                                      "storage_cleanup.completed folders_removed=3 bytes_reclaimed=302000 "
                                      "folders_skipped=0"); }, generousMs))
        << programLog();
    EXPECT_TRUE (root.getChildFile ("media_inuse/bed.wav").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("by-key/0123abcd/pkg.wav").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("by-key/89abcdef").exists());
    EXPECT_TRUE (root.getChildFile ("by-key/fedcba98").isSymbolicLink());
    EXPECT_EQ (outside.getChildFile ("keep.wav").getSize(), 4000);
    EXPECT_FALSE (root.getChildFile ("media_unused").exists());
    EXPECT_FALSE (root.getChildFile ("media_empty").exists());
    EXPECT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[status] Cleanup: 3/3 folders removed, 0.3 MB freed"); },
                            generousMs))
        << programLog();
    // The window lists again: only the folders in use are left.
    EXPECT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[storage-cleanup] listed folders=2 safe=0 kept=2 "
                                                                "skipped=0"); }, generousMs));
    screenshot ("storage-cleanup-after.png");
}

TEST_F (StorageCleanupProcessTest, AnUnreadableRegistrySetLeavesNothingPreselected)
{
    // A Set in Recently Deleted (so start-up does not open it) whose file
    // no longer reads.
    const auto broken = writeRegisteredSet ("Broken", root.getChildFile ("media_inuse/bed.wav"));
    ASSERT_TRUE (broken.existsAsFile());
    {
        juce::String stableId, fingerprint, displayName;
        ASSERT_TRUE (SQLiteSetStore::readSetIdentity (broken, stableId, fingerprint, displayName));
        SetsRegistry registry;
        ASSERT_TRUE (registry.open (app::appDataRoot().getChildFile ("sets.db")));
        ASSERT_TRUE (registry.markDeleted (stableId));
    }
    ASSERT_TRUE (broken.replaceWithText ("this is no longer a Set file"));
    const auto window = startAndOpenStorageCleanup();
    ASSERT_TRUE (window.has_value());
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("[storage-cleanup] listed folders=4 safe=0 kept=0 "
                                                                "skipped=4"); }, generousMs))
        << programLog();
    screenshot ("storage-cleanup-unreadable-set.png");
    EXPECT_TRUE (root.getChildFile ("media_unused/old.wav").existsAsFile());
}
