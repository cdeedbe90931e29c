#pragma once

// Chooses items of the program's popup menus in a program under test, as
// the operator would: the pointer on the item, once it is lit up Return. There is no
// window manager under Xvfb, so a menu's X window (called "menu") is exactly
// its content; the item is found by laying the same menu out in the test
// process, built by the program's own code and measured with its look and
// feel, so a menu that gains an item moves no test's aim. Needs a JUCE GUI
// session here.
#include "XWindowProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>

namespace tarvelo::test
{

// The program's open popup menu (of process `pid`), once it shows.
std::optional<TopLevelWindow> waitForPopupMenu (const std::string& display, int pid, int timeoutMs = 60000);

// `open` (a click that pops a menu up) until the program shows a menu, sent
// again when none came (a loaded machine may not take the first click).
std::optional<TopLevelWindow> openPopupMenu (const std::string& display, int pid, const std::function<bool()>& open);

// Points at the item called `itemText` of `menu` (what the program shows in
// `shown`), presses Return once the item is lit up, then waits until the
// menu is gone. Fails (a
// test failure saying why, and false) when the item is not in `menu`, or
// when the shown menu has another height than `menu` laid out here: other
// items, or a menu too tall for the screen.
bool chooseMenuItem (const std::string& display, int pid, const TopLevelWindow& shown, const juce::PopupMenu& menu,
                     const juce::String& itemText);

// The toolbar's File button of the main window at `mainWindow`, on the screen.
juce::Point<int> fileMenuButtonOnScreen (juce::Rectangle<int> mainWindow);

// The File menu of the main window at `mainWindow` opened with a click on
// its button, and its item `itemText` chosen. The program wires every item.
bool chooseFromFileMenu (const std::string& display, int pid, juce::Rectangle<int> mainWindow, const juce::String& itemText);

// The context menu of the Bank tab at `tab` (on the screen) opened with a
// right click, and its item `itemText` chosen.
bool chooseFromBankTabMenu (const std::string& display, int pid, juce::Point<int> tab, const juce::String& itemText);

} // namespace tarvelo::test
