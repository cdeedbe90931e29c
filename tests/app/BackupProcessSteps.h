#pragma once

// Steps the Backup page's whole-program tests share.
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "runtime/RuntimeSessionStore.h"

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

} // namespace tarvelo::test
