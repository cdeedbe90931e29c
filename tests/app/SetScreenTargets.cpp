/*
 * Works out where the main window puts its Bank tabs, Sets list rows and conflict card buttons by
 * running the program's own layout code, and checks pixels on the screen against the theme's
 * colours and a freshly painted title bar. Positions are first computed relative to a component or
 * to a window at 0,0, and the window's place on the screen is added afterwards. The two pixel
 * checks read the whole screen once and index it row by row, while the rename polls a single pixel
 * between its clicks and its typing. Window bounds come from the caller, so a window that has
 * moved since gives wrong points.
 */
#include "SetScreenTargets.h"

#include "ProgramUnderTest.h"

#include "app/support/MainLayout.h"
#include "model/SetModel.h"
#include "sets/SetsListComponent.h"
#include "sets/views/SetLockConflictDialog.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/cartwall/BankTabsLayout.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"

#include "support/TestEnvironment.h"
#include "support/XScreen.h"

namespace tarvelo::test
{

// The rectangle holds for a main window of 1280 by 800, the size fixed below. `index` is not
// checked, so it must be below the number of tabs laid out.
juce::Rectangle<int> bankTabOfNewSet (int index)
{
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = { 0, 0, 1280, 800 };
    input.bankCount = 4;
    const auto layout = layoutMainWindow (input);
    std::vector<BankTabSource> banks;
    SetModel model;
    for (const auto& bank : model.banks)
        banks.push_back ({ bank.name, -1 });
    // The tabs are laid out from the left edge of their own area, so the area's position is added
    // to reach window coordinates.
    return layoutBankTabs (banks, layout.bankTabs.getWidth()).tabs[(size_t) index] + layout.bankTabs.getPosition();
}

// The tabs returned stay relative to their area; a caller adds `origin` to each rectangle to get a
// point on the screen.
BankTabsLayout bankTabsOnScreen (juce::Rectangle<int> mainWindow, int count, juce::Point<int>& origin)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    std::vector<BankTabSource> sources;
    for (int i = 0; i < count; ++i)
        sources.push_back ({ "Bank " + juce::String (i + 1), -1 });
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = count;
    const auto area = layoutMainWindow (input).bankTabs;
    origin = mainWindow.getPosition() + area.getPosition();
    return layoutBankTabs (sources, area.getWidth());
}

juce::Point<int> setListRowOnScreen (juce::Rectangle<int> mainWindow, int row)
{
    MainLayoutInput input;
    input.deckSidebarShown = true;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    const auto list = layoutMainWindow (input).setListSidebar + mainWindow.getPosition();
    // Below the sidebar's 31-pixel tab header.
    return { list.getX() + 120,
             list.getY() + 31 + SetsListComponent::topInset + SetsListComponent::rowHeight * row
                 + SetsListComponent::rowHeight / 2 };
}

SetListRowLook setListRowLook (const std::string& display, juce::Rectangle<int> mainWindow, int row)
{
    MainLayoutInput input;
    input.deckSidebarShown = true;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    const auto list = layoutMainWindow (input).setListSidebar + mainWindow.getPosition();
    // Laid out as the list paints a row: below the sidebar's 31-pixel tab
    // header, the tag at the right end of the name's place.
    const int x = list.getX(), y = list.getY() + 31 + SetsListComponent::topInset + SetsListComponent::rowHeight * row;
    // With a list 300 wide the text gets 206 and the tag covers x + 206 up to x + 246, one column
    // short of the playing mark's area at x + 247. The two counts therefore never share a pixel. A
    // list of 94 or less leaves no tag area, and tagInk stays 0.
    const int textWidth = juce::jmax (0, list.getWidth() - 94), tagWidth = juce::jmin (40, textWidth);
    const juce::Rectangle<int> tag (x + 40 + textWidth - tagWidth, y + 4, tagWidth, SetsListComponent::rowHeight - 8);

    SetListRowLook look;
    int width = 0, height = 0;
    std::vector<std::uint32_t> screen;
    // A failed screen read gives the default look, which a caller cannot tell from a row that is
    // not open and has neither tag nor playing mark.
    if (! screenPixels (display, width, height, screen))
        return look;
    const auto at = [&] (int px, int py)
    {
        return px >= 0 && py >= 0 && px < width && py < height ? screen[(size_t) (py * width + px)] | 0xff000000u : 0u;
    };
    // The largest difference in any one colour channel, alpha ignored: 0x102030 against 0x122838
    // gives 8, which still passes as the accent below.
    const auto distance = [] (std::uint32_t a, std::uint32_t b)
    {
        int most = 0;
        for (int shift : { 0, 8, 16 })
            most = juce::jmax (most, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));
        return most;
    };
    const auto accent = builtInDarkTheme().accent.getARGB() | 0xff000000u;
    look.open = distance (at (x + 1, y + SetsListComponent::rowHeight / 2), accent) <= 8;
    // The row's background, just above the tag's text.
    const auto background = at (tag.getX(), y + 2);
    for (int py = tag.getY(); py < tag.getBottom(); ++py)
        for (int px = tag.getX(); px < tag.getRight(); ++px)
            if (distance (at (px, py), background) > 40)
                ++look.tagInk;
    // The playing mark: the theme's success colour at 0.9 over the row.
    const auto mark = juce::Colour (background).interpolatedWith (builtInDarkTheme().success, 0.9f).getARGB() | 0xff000000u;
    const juce::Rectangle<int> markArea (list.getRight() - 53, y + SetsListComponent::rowHeight / 2 - 6, 16, 13);
    for (int py = markArea.getY(); py < markArea.getBottom(); ++py)
        for (int px = markArea.getX(); px < markArea.getRight(); ++px)
            if (distance (at (px, py), mark) <= 24)
                ++look.playingMarkInk;
    return look;
}

bool titleBarShows (const std::string& display, const TopLevelWindow& main, const juce::String& setName,
                    std::string* why)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    TarveloLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Image twin;
    juce::Rectangle<int> title;
    {
        // The bar lives in this inner block so that it is destroyed before the default look and
        // feel is reset and `lookAndFeel` goes out of scope. The title's bounds and the snapshot
        // are copied out for the comparison.
        TitleBarComponent bar;
        bar.setSize (main.width, titleBarHeight);
        bar.setOpenSetName (setName);
        title = bar.getTitleLabel().getBounds();
        twin = bar.createComponentSnapshot (bar.getLocalBounds());
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    int width = 0, height = 0;
    std::vector<std::uint32_t> screen;
    if (! screenPixels (display, width, height, screen))
        return false;
    int differing = 0;
    for (int y = title.getY(); y < title.getBottom(); ++y)
        for (int x = title.getX(); x < title.getRight(); ++x)
        {
            const int sx = main.x + x, sy = main.y + y;
            // A title pixel that lies off the screen counts as black, so a window partly outside
            // it normally fails the check instead of reading past the buffer.
            const auto shown = sx >= 0 && sy >= 0 && sx < width && sy < height ? screen[(size_t) (sy * width + sx)] : 0u;
            if ((shown | 0xff000000u) != (twin.getPixelAt (x, y).getARGB() | 0xff000000u))
                ++differing;
        }
    if (why != nullptr)
        *why = std::to_string (differing) + " of " + std::to_string (title.getWidth() * title.getHeight())
               + " title pixels differ from \"" + TitleBarComponent::titleTextFor (setName).toStdString() + "\"";
    return differing == 0;
}

// True means that the editor was seen and xdotool sent the name and Return, not that the program
// took the new name. The tab's place comes from bankTabOfNewSet, so the window must have the size
// assumed there.
bool renameBankTab (const std::string& display, const TopLevelWindow& main, int index, const juce::String& name,
                    double* returnSentAt)
{
    const auto tab = bankTabOfNewSet (index) + juce::Point<int> (main.x, main.y);
    const auto accent = builtInDarkTheme().accent.getARGB() | 0xff000000u;
    const auto editorShows = [&] { return screenPixel (display, tab.getX() + 8, tab.getCentreY()) == accent; };
    bool shown = false;
    for (int attempt = 0; attempt < 3 && ! shown; ++attempt)
    {
        // The exit code is ignored because the editor's outline on the screen decides whether the
        // double click worked. Another double click goes out only after a full wait without the
        // outline, three at most.
        runCommand (xdotoolAt (tab.getCentreX(), tab.getCentreY(), { "click", "--repeat", "2", "--delay", "120", "1" }));
        shown = pollProgramUntil (editorShows, 20000);
    }
    if (! shown)
        return false;
    if (runCommand ({ "xdotool", "type", "--delay", "40", name.toStdString() }).exitCode != 0)
        return false;
    // Taken before xdotool is launched, so a time measured from here includes the launch. It stays
    // unset when the editor never showed or the typing failed.
    if (returnSentAt != nullptr)
        *returnSentAt = juce::Time::getMillisecondCounterHiRes();
    return runCommand ({ "xdotool", "key", "Return" }).exitCode == 0;
}

// A dialog built with empty arguments is enough, since just its size and its buttons' bounds are
// read; it is never shown.
ConflictCardTargets conflictCardTargets (const TopLevelWindow& window)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SetLockConflictDialog dialog ({}, {});
    // Half of the spare width and height is the border: a window 20 pixels wider than the dialog
    // puts the card 10 pixels in from the left.
    const juce::Point<int> origin (window.x + (window.width - dialog.getWidth()) / 2,
                                   window.y + (window.height - dialog.getHeight()) / 2);
    ConflictCardTargets t;
    for (int i = 0; i < 3; ++i)
        t.cards[i] = origin + dialog.getCard (i).getBounds().getCentre();
    t.takeOver = origin + dialog.getTakeOverButton().getBounds().getCentre();
    t.cancel = origin + dialog.getCancelButton().getBounds().getCentre();
    return t;
}

// True says that xdotool ran without error; whether the program has handled the click is for the
// caller to wait for.
bool clickOnScreenAt (juce::Point<int> p)
{
    return runCommand (xdotoolAt (p.x, p.y, { "click", "1" })).exitCode == 0;
}

} // namespace tarvelo::test
