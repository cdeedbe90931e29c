#include "LibraryScreenTargets.h"

#include "app/support/MainLayout.h"

namespace tarvelo::test
{

namespace
{
// The panel sits below the sidebar's 31 px tab strip: its header (6 + 24),
// the folder list's 24 px rows, a 6 px gap, the 28 px search box and an
// 11 px gap above the file list's 24 px rows.
int libraryFileListTop (int folderRows) { return 31 + 30 + 24 * folderRows + 6 + 28 + 11; }
} // namespace

juce::Point<int> LibraryPanelOnScreen::libraryTab() const
{
    const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
    return { sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 };
}

juce::Point<int> LibraryPanelOnScreen::searchBox() const
{
    return { sidebar.getX() + 60, sidebar.getY() + 31 + 30 + 24 * folderRows + 6 + 14 };
}

juce::Point<int> LibraryPanelOnScreen::fileRow (int row) const
{
    return { sidebar.getX() + 80, sidebar.getY() + libraryFileListTop (folderRows) + 24 * row + 12 };
}

juce::Point<int> LibraryPanelOnScreen::dropSpot() const
{
    return { sidebar.getX() + sidebar.getWidth() / 2, sidebar.getY() + libraryFileListTop (folderRows) + 60 };
}

LibraryPanelOnScreen libraryPanelOnScreen (juce::Rectangle<int> mainWindow, int folderRows)
{
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.deckSidebarShown = true;
    input.bankCount = 1;
    return { layoutMainWindow (input).setListSidebar + mainWindow.getPosition(), folderRows };
}

} // namespace tarvelo::test
