#pragma once

// Where the program under test draws the Application Settings window's
// controls that process tests click, laid out here with the program's own
// pages, in the settings window's own coordinates (its content starts at the
// window's origin: there is no window manager to add a frame).
#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

// The title bar's settings button of the main window at `mainWindow`, on
// the screen.
juce::Point<int> settingsButtonOnScreen (juce::Rectangle<int> mainWindow);

// The row of the settings window's tab list named `tab`, among the tabs the
// program's settings window shows ("Audio", "Instance", "Appearance",
// "Keyboard", "MIDI", "Library", "Backup", "Tools", "About").
juce::Point<int> settingsTabRow (const juce::String& tab);

// On the Audio tab: its sub-tab `index` (0 "Device", 1 "Routing", 2
// "Processing"), and on its Processing page the button of preset `preset`
// (0 Off .. 5 Office).
juce::Point<int> audioSubTab (int index);
juce::Point<int> processingPresetButton (int preset);

// On the Library tab: its tab `index` (0 "Media Storage", 1 "Media
// Optimisation", 2 "Database"), and the Database tab's "Reset Library..."
// and "Re-analyze media files" buttons.
juce::Point<int> libraryPageTab (int index);
juce::Point<int> libraryResetButton();
juce::Point<int> libraryReanalyzeButton();

// The Backup page's "Create backup".
juce::Point<int> backupCreateButton();

// The Backup page's tab `index` (0 "Create New Backup", 1 "Existing
// Backups"), and on "Existing Backups" its "Import backup..." button.
juce::Point<int> backupPageTab (int index);
juce::Point<int> backupImportButton();

} // namespace tarvelo::test
