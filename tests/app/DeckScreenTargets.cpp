/*
 * Works out screen points for clicks by running the program's own layout code on a main window's
 * rectangle. The layout starts from a zero corner and the window's position is added afterwards,
 * so a point is the deck's origin, plus the playlist's position, plus a place inside the panel.
 */
#include "DeckScreenTargets.h"

#include "app/support/MainLayout.h"
#include "deck/views/PlaylistPanel.h"

namespace tarvelo::test
{

DeckOnScreen deckOnScreenIn (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = { 0, 0, mainWindow.getWidth(), mainWindow.getHeight() };
    input.deckSidebarShown = true;
    input.bankCount = 1;
    const auto sidebar = layoutMainWindow (input).deckSidebar;
    // The deck sits under the sidebar's 31 px header.
    const juce::Rectangle<int> deck (sidebar.getX(), sidebar.getY() + 31, sidebar.getWidth(),
                                     juce::jmax (0, sidebar.getHeight() - 31));
    return { mainWindow.getPosition() + deck.getPosition(),
             SidebarDeckLayout::compute (deck.getWidth(), deck.getHeight(), 60, 16) };
}

juce::Point<int> deckFirstRowCentre (const DeckOnScreen& deck)
{
    const auto panel = PlaylistPanelLayout::compute (deck.layout.playlist.withZeroOrigin(), 0);
    // Rows are 18 px high, so the point lies 9 px below the list's top.
    const int rowHeight = 10 + 8;
    return deck.origin + deck.layout.playlist.getPosition()
           + juce::Point<int> (panel.list.getX() + panel.list.getWidth() / 3, panel.list.getY() + rowHeight / 2);
}

juce::Point<int> savedPlaylistsButtonCentre (juce::Rectangle<int> mainWindow)
{
    const auto deck = deckOnScreenIn (mainWindow);
    // Laid out from its own zero corner, so the playlist's position has to be added back below.
    const auto panel = PlaylistPanelLayout::compute (deck.layout.playlist.withZeroOrigin(), 0);
    return deck.origin + deck.layout.playlist.getPosition() + panel.buttons[0].getCentre();
}

juce::Point<int> namePromptField (const TopLevelWindow& prompt)
{
    // 16 px in, under an 18 px label and a 4 px gap.
    return { prompt.x + prompt.width / 2, prompt.y + 16 + 18 + 4 + 15 };
}

} // namespace tarvelo::test
