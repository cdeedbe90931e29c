#pragma once

// Steps the Backup page's whole-program tests share.
#include "ProgramUnderTest.h"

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

} // namespace tarvelo::test
