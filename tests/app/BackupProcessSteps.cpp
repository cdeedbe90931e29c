/*
 * Drives the running program from outside with mouse clicks and key presses, and judges the
 * outcome from its window list, its log, its session files, /proc and the pixels on the screen.
 * Most steps poll, so a slow machine delays a test instead of failing it at the first look. The
 * steps around a restart take a process id, because the restarted program is a new process that
 * the ProgramUnderTest object did not start. The fixture at the end prepares what such a test
 * needs and checks what a restore leaves on disk.
 */
#include "BackupProcessSteps.h"

#include "AppTestSupport.h"
#include "SettingsScreenTargets.h"
#include "support/GuiSession.h"
#include "app/shell/AppPaths.h"
#include "platform/ProcessInfo.h"
#include "support/XScreen.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <unordered_set>

namespace tarvelo::test
{

// Looks the settings window up anew in each round, so the click offsets follow it if it moves.
// False when the settings window never shows or the wait for the log line runs out.
bool startBackupFromTheBackupTab (ProgramUnderTest& program, juce::Rectangle<int> mainWindow,
                                  const juce::String& screenshotName)
{
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    if (! program.click (settingsButtonOnScreen (mainWindow)) || ! program.waitForWindow (isSettingsWindow).has_value())
        return false;
    // An empty name counts as already shot, which skips the screenshot branch below.
    bool shot = screenshotName.isEmpty();
    return pollProgramUntil ([&]
    {
        // Tested before any click, so the round after a successful "Create backup" ends the wait
        // instead of pressing the button again.
        if (program.log().contains ("[status] Creating backup package..."))
            return true;
        if (const auto settings = program.findWindow (isSettingsWindow))
        {
            const juce::Point<int> origin (settings->x, settings->y);
            program.click (origin + settingsTabRow ("Backup"));
            if (! shot)
            {
                // Gives the page time to paint after the click on its tab. The picture is taken
                // before "Create backup" is clicked, so it shows the page before this round starts
                // an export.
                juce::Thread::sleep (300);
                program.screenshot (screenshotName);
                shot = true;
            }
            program.click (origin + backupCreateButton());
        }
        return false;
    });
}

// Session files can outlive their process, so a record counts only while its pid is running. The
// old pid is excluded even if that program is still shutting down. Callers poll this, as 0 is also
// the answer until the new program has written its file.
std::int64_t restartedInstanceFromSessionFiles (std::int64_t oldPid)
{
    for (const auto& file : app::appDataRoot().getChildFile ("instances").findChildFiles (juce::File::findFiles, false,
                                                                                          "*.session.json"))
    {
        const auto record = parseSessionFile (file);
        if (record.pid > 0 && record.pid != oldPid && platform::isProcessRunning (record.pid))
            return record.pid;
    }
    return 0;
}

// Gives a default-constructed record when no file names the pid, so a caller polling one of its
// fields simply sees no match yet. Unlike the search above, it does not ask whether the process is
// alive.
SessionRecord sessionRecordOf (std::int64_t pid)
{
    for (const auto& file : app::appDataRoot().getChildFile ("instances").findChildFiles (juce::File::findFiles, false,
                                                                                          "*.session.json"))
        if (const auto record = parseSessionFile (file); record.pid == pid)
            return record;
    return {};
}

std::vector<std::int64_t> programsRestartedBy (std::int64_t oldPid)
{
    std::vector<std::int64_t> found;
    // /proc ends each argument with a NUL byte. Including those bytes makes the pid match whole: a
    // search for 123 does not find a program started with 1234.
    const std::string wanted = std::string ("--tarvelo-wait-old-pid") + '\0' + std::to_string (oldPid) + '\0';
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getLargeIntValue();
        // Keeps only the folders named by a plain number: "self" converts to 0, and a name such as
        // "12ab" converts to 12 but does not read the same when written back.
        if (pid <= 0 || entry.getFileName() != juce::String (pid))
            continue;
        // A process may end between the listing and this read. The stream then yields an empty
        // string, which matches nothing.
        std::ifstream in (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        const std::string cmdline ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (cmdline.find (wanted) != std::string::npos && platform::isProcessRunning (pid))
            found.push_back (pid);
    }
    return found;
}

// As a destructor it also runs when an ASSERT leaves the test body early. Declared after the
// ProgramUnderTest, it is destroyed first, while that object still exists. An oldPid of 0 means
// there is nothing to look for.
RestartedProgramReaper::~RestartedProgramReaper()
{
    if (oldPid <= 0)
        return;
    for (const auto pid : programsRestartedBy (oldPid))
    {
        ::kill ((pid_t) pid, SIGTERM);
        if (! pollProgramUntil ([pid] { return ! platform::isProcessRunning (pid); }))
            ::kill ((pid_t) pid, SIGKILL);
    }
}

// Title and exact size together tell the main window from the program's other windows. The poll's
// own result is not needed: an empty optional already says that the wait ran out.
std::optional<TopLevelWindow> waitForMainWindowOf (ProgramUnderTest& program, std::int64_t pid)
{
    std::optional<TopLevelWindow> main;
    pollProgramUntil ([&]
    {
        for (const auto& w : listTopLevelWindows (program.displayName(), (int) pid))
            if (w.viewable && w.name == "Tarvelo" && w.width == ProgramUnderTest::mainWidth
                && w.height == ProgramUnderTest::mainHeight)
                main = w;
        return main.has_value();
    });
    return main;
}

// Needs at least two rounds, since the first compares with an empty read. A first read with 9
// colours fails, and an identical second one passes; a blank window stays at too few colours
// however still it is. The area comes from the `window` passed in, so a later move is not
// followed.
bool waitUntilPaintedOnScreen (const std::string& display, const TopLevelWindow& window)
{
    std::vector<std::uint32_t> previous;
    return pollProgramUntil ([&]
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> screen;
        if (! screenPixels (display, width, height, screen))
            return false;
        // Clipped to the screen, because a window partly outside it would make the index below
        // leave its row or the pixel vector.
        const auto area = juce::Rectangle<int> (window.x, window.y, window.width, window.height)
                              .getIntersection ({ 0, 0, width, height });
        std::vector<std::uint32_t> now;
        std::unordered_set<std::uint32_t> colours;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                now.push_back (screen[(size_t) (y * width + x)]);
                colours.insert (now.back());
            }
        const bool settled = colours.size() > 8 && now == previous;
        previous = std::move (now);
        return settled;
    });
}

// The chooser and the preview carry the same title, so the order matters: find the chooser,
// remember its id, wait until that id is gone, and only then wait for the title again. Otherwise
// the chooser itself would be returned as the preview. Empty when any of these waits runs out.
std::optional<TopLevelWindow> openBackupPreviewThroughTheChooser (ProgramUnderTest& program, juce::Rectangle<int> main,
                                                                 const juce::File& package)
{
    const auto display = program.displayName();
    const auto pid = program.process().pid();
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    const auto isBackupWindow = [] (const TopLevelWindow& w) { return w.name == "Import Backup Package"; };
    if (! program.click (settingsButtonOnScreen (main))
        || ! program.waitForWindow (isSettingsWindow).has_value())
        return std::nullopt;

    // The tab, the page's "Existing Backups", "Import backup...", repeated
    // until the chooser shows (a loaded machine may lay the window out after
    // the first clicks). Each round waits a while for the chooser: a second
    // "Import backup..." would replace it.
    bool shot = false;
    std::optional<TopLevelWindow> chooser;
    pollProgramUntil ([&]
    {
        if (const auto settings = program.findWindow (isSettingsWindow))
        {
            const juce::Point<int> origin (settings->x, settings->y);
            program.click (origin + settingsTabRow ("Backup"));
            program.click (origin + backupPageTab (1));
            // Stays false until the window was painted and the picture exists as a file, so a
            // failed shot is tried again in the next round.
            if (! shot)
                shot = waitUntilPaintedOnScreen (display, *settings)
                       && program.screenshot ("backup-existing-backups.png").existsAsFile();
            program.click (origin + backupImportButton());
        }
        return pollProgramUntil ([&] { return (chooser = program.findWindow (isBackupWindow)).has_value(); }, 10000);
    });
    if (! chooser.has_value())
        return std::nullopt;

    if (! program.typeIntoChooser (*chooser, package))
        return std::nullopt;
    // Return again while the chooser still shows: a loaded machine may miss
    // a key.
    const auto chooserId = chooser->id;
    if (! pollProgramUntil ([&]
        {
            // Compares the id and not the title, so the preview appearing does not cause another
            // Return.
            for (const auto& w : listTopLevelWindows (display, pid))
                if (w.id == chooserId && w.viewable)
                {
                    program.xdotool ({ "key", "Return" });
                    return false;
                }
            return true;
        }, 60000))
        return std::nullopt;
    return waitForWindowTitled (display, pid, "Import Backup Package", programWaitMs);
}

// "Import Backup" comes first because the test answers this dialog with index 0. The header's
// extern declaration is what lets other files link to this const object.
const QuestionDialog backupPreviewDialog { CustomConfirmDialog::warning, "Import Backup Package",
                                           "This backup was checksum-verified and staged before preview.",
                                           { { "Import Backup", {} }, { "Cancel", {} } } };

// A missing tool skips the test before the program slot or the JACK server is taken. A failed
// assertion here keeps the test body from running.
void BackupProgramTest::SetUp()
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "ffmpeg", "sha256sum", "unzip" });
        ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureDialogAnsweringSession());
    ASSERT_TRUE (programs.acquire());
    ASSERT_TRUE (server.start());
}

// Looks at the profile that is current at the time of the call, so call it while the restored
// profile's folder is still set.
void BackupProgramTest::expectNoRestoreLeftovers()
{
    const auto root = app::appDataRoot();
    EXPECT_FALSE (app::pendingRestoreRecordFile (root).exists());
    // The listing is recursive, so a file inside "backup-import" fails twice: as an entry of its
    // own and as a child of the folder. An empty or absent staging folder passes.
    const auto staged = app::stagingRoot (root).findChildFiles (juce::File::findFilesAndDirectories, true);
    EXPECT_TRUE (std::all_of (staged.begin(), staged.end(), [] (const juce::File& f)
    {
        return f.isDirectory() && f.getFileName() == "backup-import" && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
    })) << shellOutput ("find staging", root);
    // Only files count here, so empty folders may remain.
    EXPECT_TRUE (root.getChildFile ("package-operations").findChildFiles (juce::File::findFiles, true).isEmpty())
        << shellOutput ("find package-operations", root);
}

} // namespace tarvelo::test
