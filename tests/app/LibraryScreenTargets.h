#pragma once

// Where a program under test draws the left sidebar's Media Library panel
// and its parts, laid out here with the program's own window layout, for a
// main window showing one Bank with the deck sidebar open.
#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

struct LibraryPanelOnScreen
{
    juce::Rectangle<int> sidebar; // the left sidebar, tab strip included
    int folderRows = 1;           // rows of the folder list above the files

    // The sidebar's LIBRARY tab: the right half of the tab strip, left of
    // the collapse button.
    juce::Point<int> libraryTab() const;
    // The search box above the file list.
    juce::Point<int> searchBox() const;
    // Row `row` (from 0) of the file list.
    juce::Point<int> fileRow (int row) const;
    // A spot on the file list below its first rows, where drops land.
    juce::Point<int> dropSpot() const;
};

LibraryPanelOnScreen libraryPanelOnScreen (juce::Rectangle<int> mainWindow, int folderRows = 1);

} // namespace tarvelo::test
