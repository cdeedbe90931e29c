#pragma once

// Where a program under test draws the right sidebar's deck and its parts
// (transport, run order, the "Saved playlists" button) and the name prompt's
// field, laid out here with the program's own layout code, for a main window
// showing one Bank with the deck sidebar open.
#include "XWindowProbe.h"

#include "deck/views/SidebarDeckLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

// The deck view's top left on the screen and the layout of its parts.
struct DeckOnScreen
{
    juce::Point<int> origin;
    SidebarDeckLayout layout;

    juce::Point<int> at (juce::Rectangle<int> part) const { return origin + part.getCentre(); }
};

// The deck of the main window at `mainWindow` (screen coordinates).
DeckOnScreen deckOnScreenIn (juce::Rectangle<int> mainWindow);

// The centre of the run order's first row, a third of the way in.
juce::Point<int> deckFirstRowCentre (const DeckOnScreen& deck);

// The centre of the deck playlist's "Saved playlists" button.
juce::Point<int> savedPlaylistsButtonCentre (juce::Rectangle<int> mainWindow);

// The name prompt's text field in its window `prompt`.
juce::Point<int> namePromptField (const TopLevelWindow& prompt);

} // namespace tarvelo::test
