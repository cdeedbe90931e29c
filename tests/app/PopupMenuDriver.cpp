/*
 * Drives a popup menu in another process through X: a click is repeated until a window called
 * "menu" appears, the same menu is laid out in this process to find the item's row, and the item
 * is chosen with pointer and Return. The two processes share only the display, so what the program
 * did is read back from its window list and from screen pixels. The order matters: window found,
 * heights compared, item lit, Return sent, window gone. A step that fails ends the run with false
 * or an empty optional, mostly with a test failure that says why.
 */
#include "PopupMenuDriver.h"

#include "ProgramUnderTest.h"
#include "app/support/MainLayout.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/chrome/ToolbarComponent.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo::test
{
namespace
{
// One item of a popup menu as the framework stacks them: its text, whether
// the operator can choose it, and its rows in the menu window.
struct PopupMenuRow
{
    juce::String text;
    bool choosable = false;
    int top = 0, height = 0;
};

// The rows of `menu` and, in `windowHeight`, the height of its window, as the
// framework lays them out in one column with the program's look and feel.
std::vector<PopupMenuRow> layOutPopupMenu (const juce::PopupMenu& menu, int& windowHeight)
{
    // Declared first so that it is destroyed last: the look and feel needs JUCE running. JUCE
    // counts these initialisers, so one nested in a caller's does not shut it down early.
    const juce::ScopedJuceInitialiser_GUI gui;
    TarveloLookAndFeel lookAndFeel;
    const juce::PopupMenu::Options options;
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    // A separator at the very end is not shown.
    if (! items.empty() && items.back().isSeparator)
        items.pop_back();

    const auto border = lookAndFeel.getPopupMenuBorderSizeWithOptions (options);
    std::vector<PopupMenuRow> rows;
    int y = border;
    for (const auto& item : items)
    {
        // The look and feel fills in both values, but only the height is used, as the rows stand
        // in one column.
        int width = 80, height = 16;
        if (item.isSectionHeader)
        {
            // A header is half as tall again as an item of its text.
            lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, width, height, options);
            height += height / 2;
        }
        else
        {
            // The shortcut text takes part in the measuring only. The row keeps the item's plain
            // text, which is what chooseMenuItem compares.
            const auto measured = item.shortcutKeyDescription.isEmpty() ? item.text
                                                                         : item.text + "   " + item.shortcutKeyDescription;
            lookAndFeel.getIdealPopupMenuItemSizeWithOptions (measured, item.isSeparator, options.getStandardItemHeight(),
                                                              width, height, options);
        }
        // The limits matter for the sum: an item measured as 0 still takes 1 px and moves all rows
        // below it.
        height = juce::jlimit (1, 600, height);
        // The top is taken before y moves on. With a border of 2 and items of 20 and 30 px the
        // tops are 2 and 22, and the window is 2 + 50 + 2 = 54 px tall.
        rows.push_back ({ item.text, item.isEnabled && ! item.isSeparator && ! item.isSectionHeader, y, height });
        y += height;
    }
    windowHeight = y + border;
    return rows;
}

// Goes by the window's id, not its name, so another menu that opens meanwhile does not count as
// this one.
bool menuStillShown (const std::string& display, int pid, unsigned long id)
{
    for (const auto& w : listTopLevelWindows (display, pid))
        if (w.id == id)
            return true;
    return false;
}

bool xdotoolOn (const std::string& display, const std::vector<std::string>& args)
{
    // DISPLAY is set through env for this one command, so the test process keeps its own.
    std::vector<std::string> argv { "env", "DISPLAY=" + display, "xdotool" };
    argv.insert (argv.end(), args.begin(), args.end());
    return runCommand (argv, true, 20000).exitCode == 0;
}
} // namespace

std::optional<TopLevelWindow> waitForPopupMenu (const std::string& display, int pid, int timeoutMs)
{
    std::optional<TopLevelWindow> menu;
    pollProgramUntil ([&]
    {
        // A window may be listed before it is mapped and sized, so both are asked for. The
        // assignment fills the captured optional and gives true, which ends the polling; after a
        // timeout it is still empty.
        for (const auto& w : listTopLevelWindows (display, pid))
            if (w.name == "menu" && w.viewable && w.height > 0)
                return (menu = w).has_value();
        return false;
    }, timeoutMs);
    return menu;
}

std::optional<TopLevelWindow> openPopupMenu (const std::string& display, int pid, const std::function<bool()>& open)
{
    // Six tries of up to 10000 ms each. A click that could not be sent at all ends the loop at
    // once, since only a click without effect is worth repeating.
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        if (! open())
            return std::nullopt;
        if (auto menu = waitForPopupMenu (display, pid, 10000))
            return menu;
    }
    return std::nullopt;
}

bool chooseMenuItem (const std::string& display, int pid, const TopLevelWindow& shown, const juce::PopupMenu& menu,
                     const juce::String& itemText)
{
    int height = 0;
    const auto rows = layOutPopupMenu (menu, height);
    // The row offsets hold only if both menus stack alike, so the total height is compared before
    // anything is aimed at.
    if (height != shown.height)
    {
        ADD_FAILURE() << "the menu shown is " << shown.height << " px tall, the menu laid out here " << height
                      << " px: they differ in their items";
        return false;
    }
    for (const auto& row : rows)
    {
        // A header or disabled item with the same text is passed over, and the first item that can
        // be chosen wins.
        if (row.text != itemText || ! row.choosable)
            continue;
        // The middle of the row: a window at y 100 with a row at 22 that is 20 px tall gives 100 +
        // 22 + 10 = 132.
        const juce::Point<int> at (shown.x + shown.width / 2, shown.y + row.top + row.height / 2);
        // The pointer lights the item up (the menu follows it on its own
        // time), then Return chooses what is lit: the item's left margin
        // takes the theme's selection colour.
        const juce::Point<int> margin (shown.x + 5, at.y);
        const auto lit = currentTheme().selection;
        if (! xdotoolOn (display, { "mousemove", std::to_string (at.x), std::to_string (at.y) }))
            return false;
        // Return takes whatever is lit at that moment, so it must not be sent before the highlight
        // has arrived. A difference of up to 8 is let through by coloursClose.
        if (! pollProgramUntil ([&] { return coloursClose (juce::Colour (screenPixel (display, margin.x, margin.y)), lit, 8); }))
        {
            ADD_FAILURE() << "\"" << itemText << "\" did not light up under the pointer";
            return false;
        }
        if (! xdotoolOn (display, { "key", "Return" }))
            return false;
        if (pollProgramUntil ([&] { return ! menuStillShown (display, pid, shown.id); }))
            return true;
        // ADD_FAILURE records the failure but does not leave the function, hence the return after
        // it.
        ADD_FAILURE() << "the menu stayed open after \"" << itemText << "\" was chosen";
        return false;
    }
    ADD_FAILURE() << "no item \"" << itemText << "\" to choose in the menu";
    return false;
}

namespace
{
// A click of mouse button `button` at `at` until the program shows a menu,
// then `itemText` of it (`menu`, as built here) chosen.
bool clickThenChoose (const std::string& display, int pid, juce::Point<int> at, const std::string& button,
                      const juce::PopupMenu& menu, const juce::String& itemText)
{
    const auto shown = openPopupMenu (display, pid, [&]
    {
        // Move and click go in one xdotool call, so the click comes after the move and each retry
        // aims afresh.
        return xdotoolOn (display, { "mousemove", std::to_string (at.x), std::to_string (at.y), "click", button });
    });
    if (! shown.has_value())
    {
        ADD_FAILURE() << "no menu came up for \"" << itemText << "\"";
        return false;
    }
    return chooseMenuItem (display, pid, *shown, menu, itemText);
}
} // namespace

juce::Point<int> fileMenuButtonOnScreen (juce::Rectangle<int> mainWindow)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MainLayoutInput input;
    // The layout is worked out from a zero origin, and the window's position is added at the end.
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    const auto area = layoutMainWindow (input).toolbar;
    ToolbarComponent toolbar;
    toolbar.setBounds (area);
    // Adds up nested offsets: a window at (100, 50), a toolbar at (0, 0) in it and a button
    // centred on (30, 20) give (130, 70).
    return mainWindow.getPosition() + area.getPosition() + toolbar.getFileButton().getBounds().getCentre();
}

bool chooseFromFileMenu (const std::string& display, int pid, juce::Rectangle<int> mainWindow, const juce::String& itemText)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ToolbarComponent toolbar;
    // The callbacks are set before buildFileMenu runs, so the menu is built from a toolbar wired
    // as the program's is. They are empty because the choice is made in the other process, never
    // here.
    for (auto* action : { &toolbar.onNewSet, &toolbar.onNewSetAsDraft, &toolbar.onOpenSet, &toolbar.onSave, &toolbar.onSaveAs,
                          &toolbar.onImportSet, &toolbar.onExportSet, &toolbar.onImportBank, &toolbar.onExportBank,
                          &toolbar.onExportBankCollection, &toolbar.onImportStingerBank, &toolbar.onViewSetHistory,
                          &toolbar.onRecentlyDeletedSets, &toolbar.onStorageCleanup, &toolbar.onRepairMissingMedia,
                          &toolbar.onSettings, &toolbar.onExit })
        *action = [] {};
    return clickThenChoose (display, pid, fileMenuButtonOnScreen (mainWindow), "1", toolbar.buildFileMenu(), itemText);
}

bool chooseFromBankTabMenu (const std::string& display, int pid, juce::Point<int> tab, const juce::String& itemText)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const BankTabsComponent tabs (nullptr);
    // Button 3 is the right mouse button in X, 1 the left.
    return clickThenChoose (display, pid, tab, "3", tabs.buildContextMenu(), itemText);
}

} // namespace tarvelo::test
