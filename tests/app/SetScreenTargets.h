#pragma once

// Where a program under test draws the Bank tabs of a new Set and the Set
// lock conflict card's buttons, laid out here with the program's own code,
// and the inline rename of a Bank as the operator does it. Needs xdotool on
// the program's display (DISPLAY of this process).
#include "XWindowProbe.h"

#include "ui/cartwall/BankTabsLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace tarvelo::test
{

// Bank tab `index` of a new Set (four Banks) in the main window, in window
// coordinates.
juce::Rectangle<int> bankTabOfNewSet (int index);

// Where the program draws its Bank tabs and their "+" on the screen, for
// Banks named "Bank 1" to "Bank <count>" in the main window at `mainWindow`;
// `origin` is where the tabs' area starts on the screen.
BankTabsLayout bankTabsOnScreen (juce::Rectangle<int> mainWindow, int count, juce::Point<int>& origin);

// The centre of row `row` (from 0) of the Sets list, on the screen.
juce::Point<int> setListRowOnScreen (juce::Rectangle<int> mainWindow, int row);

// What row `row` (from 0) of the Sets list shows on the screen, the main
// window at `mainWindow`: whether it is the open Set's (the accent bar at its
// left edge), how many pixels of its tag's place (where a "Draft" or
// "missing" tag is drawn) stand out from the row's background (none when the
// row has no tag), and how many pixels of the playing mark's place (the
// four green bars left of the gear, while the Set's pads sound) are in the
// mark's colour.
struct SetListRowLook
{
    bool open = false;
    int tagInk = 0;
    int playingMarkInk = 0;
};
SetListRowLook setListRowLook (const std::string& display, juce::Rectangle<int> mainWindow, int row);

// Whether the main window's title bar shows what the program's own title bar
// shows with `setName` open (the same bar laid out and painted here, with
// the program's look and feel, pixel for pixel over the title). `why` says
// how many pixels differ when it does not.
bool titleBarShows (const std::string& display, const TopLevelWindow& main, const juce::String& setName,
                    std::string* why = nullptr);

// Renames Bank `index` of a new Set inline: a double click on its tab, the
// name typed into the editor that opens, and Return. The keys wait until the
// editor shows on screen (its focused outline, in the default theme's
// accent, at the editor's left edge): typed earlier, they would reach the
// cart wall instead. A double click the program missed is repeated.
// `returnSentAt`, when given, is the time just before Return is sent.
bool renameBankTab (const std::string& display, const TopLevelWindow& main, int index, const juce::String& name,
                    double* returnSentAt = nullptr);

// The Set lock conflict card's buttons on the screen, the card shown in
// `window` (a border of equal width all round, no title bar).
struct ConflictCardTargets
{
    juce::Point<int> cards[3], takeOver, cancel;
};
ConflictCardTargets conflictCardTargets (const TopLevelWindow& window);

// A left click at `p` on the screen.
bool clickOnScreenAt (juce::Point<int> p);

} // namespace tarvelo::test
