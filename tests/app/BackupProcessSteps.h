#pragma once

// Steps the Backup page's whole-program tests share.
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "runtime/RuntimeSessionStore.h"

#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

// The title bar's settings button of the main window at `mainWindow`, then
// the settings window's "Backup" tab and its "Create backup", clicked again
// until the program says "[status] Creating backup package..." (a loaded
// machine may lay the window out after the first clicks). With a
// `screenshotName`, the page is shot once, after the first click on its tab.
// True once the export started.
bool startBackupFromTheBackupTab (ProgramUnderTest& program, juce::Rectangle<int> mainWindow,
                                  const juce::String& screenshotName = {});

// The live program, other than `oldPid`, that a session file of this
// application-data folder names; 0 when none.
std::int64_t restartedInstanceFromSessionFiles (std::int64_t oldPid);

// The session file's record of process `pid`.
SessionRecord sessionRecordOf (std::int64_t pid);

// Every live process started with "--tarvelo-wait-old-pid <oldPid>": the
// programs a restart of `oldPid` launched, found from /proc so that even a
// test that failed before reading any session file ends them.
std::vector<std::int64_t> programsRestartedBy (std::int64_t oldPid);

// Ends what the restart of the program launched when the test ends, passed
// or not: SIGTERM, then SIGKILL to what is still running after the wait.
struct RestartedProgramReaper
{
    std::int64_t oldPid = 0;
    ~RestartedProgramReaper();
};

// The main window of process `pid` (a program the restart of `program`
// launched) on `program`'s display, once it shows.
std::optional<TopLevelWindow> waitForMainWindowOf (ProgramUnderTest& program, std::int64_t pid);

// Waits until `window` shows its content on the screen: more than a few
// colours in its area, the same in two reads one after the other (a window
// is listed as shown before the program has painted it).
bool waitUntilPaintedOnScreen (const std::string& display, const TopLevelWindow& window);

// The Backup page's "Import backup..." from the title bar's settings button,
// `package` typed into the program's file chooser; the preview's window once
// it shows.
std::optional<TopLevelWindow> openBackupPreviewThroughTheChooser (ProgramUnderTest& program, juce::Rectangle<int> main,
                                                                 const juce::File& package);

// The preview of a backup package, as the program shows it.
extern const QuestionDialog backupPreviewDialog;

// What a whole-program backup test holds: the program slot (across both
// profiles' programs), then a JACK server of its own, a scratch folder, and
// this process's own connection to its display, made first (each program's
// display becomes DISPLAY when it starts, and a connection made to it later
// would die with it).
class BackupProgramTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Nothing of a restore is left: no pending record, no file and no
    // operation's folder under the staging folder (the imports' shared
    // "backup-import" folder may stay, empty), no journal record.
    static void expectNoRestoreLeftovers();

    MachineSlot programs { "app-process", appProcessSlots() };
    JackServer server;
    TempDir scratch;
};

} // namespace tarvelo::test
