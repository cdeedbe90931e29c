// PlaylistPanel: the row menu, the playlist area's menu and the AutoMix
// settings menu.
#include "deck/views/PlaylistPanel.h"

namespace tarvelo
{
namespace
{
// showMenuAsync places a menu against an area, so the point becomes a one-pixel rectangle and the
// menu opens right at it.
juce::Rectangle<int> playlistMenuTarget (juce::Point<int> p)
{
    return { p.x, p.y, 1, 1 };
}
} // namespace

// The ids added here are the ones handleRowMenuResult switches on, so a new item needs a case
// there too. With row 3 current and the deck playing, row 3 gets Pause, the four common items,
// Loop and Stop, while row 5 gets the four common items alone.
juce::PopupMenu PlaylistPanel::buildRowMenu (int row) const
{
    juce::PopupMenu menu;
    const bool isCurrent = row == currentRow;
    if (isCurrent && deckPlaying)
        menu.addItem (rowPause, "Pause");
    menu.addItem (rowPlay, "Play");
    menu.addItem (rowPlayNext, "Play next");
    menu.addItem (rowDuplicate, "Duplicate");
    menu.addItem (rowRemove, "Remove");
    if (isCurrent)
    {
        // The first flag enables the item and the second ticks it, so a repeat mode other than 1
        // shows Loop unticked.
        menu.addItem (rowLoop, "Loop", true, repeatModeShown == 1);
        menu.addItem (rowStop, "Stop");
    }
    return menu;
}

// Pause, Play, Play next and Stop act on the row the menu was opened for, while Remove and
// Duplicate ignore it and take the whole selection. That works because mouseDown puts the clicked
// row into the selection before it opens the menu.
void PlaylistPanel::handleRowMenuResult (int row, int itemId)
{
    switch (itemId)
    {
        case rowPause:     if (onPauseRow) onPauseRow (row); break;
        case rowPlay:      if (onPlayRow) onPlayRow (row); break;
        case rowPlayNext:  if (onPlayNext) onPlayNext (row); break;
        case rowStop:      if (onStopRow) onStopRow (row); break;
        case rowLoop:      if (onLoopTrackToggled) onLoopTrackToggled(); break;
        case rowRemove:
        {
            if (selection.empty())
                break;
            // The rows are copied out before the selection is cleared, and both happen before the
            // callback. Once rows are gone the old indices would mark other tracks, so with rows 2
            // and 4 selected the owner receives those two while the panel already holds no
            // selection, anchor or caret.
            const auto chosen = selectedRows();
            selection.clear();
            anchorRow = caretRow = -1;
            repaint();
            if (onRemoveRows)
                onRemoveRows (chosen);
            break;
        }
        // Duplicating leaves the selection and the anchor as they were, unlike Remove.
        case rowDuplicate:
            if (! selection.empty() && onDuplicateRows)
                onDuplicateRows (selectedRows());
            break;
        default: break;
    }
}

juce::PopupMenu PlaylistPanel::buildPlaylistAreaMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (areaPlaylistMode, "Playlist Mode", true, playlistModeShown);
    menu.addItem (areaRemoveAll, "Remove all");
    return menu;
}

void PlaylistPanel::handlePlaylistAreaMenuResult (int itemId)
{
    if (itemId == areaPlaylistMode)
    {
        if (onPlaylistModeToggled)
            onPlaylistModeToggled();
    }
    else if (itemId == areaRemoveAll)
    {
        // Cleared ahead of the callback, so that no index into the old list is left when the owner
        // empties it.
        selection.clear();
        anchorRow = caretRow = -1;
        repaint();
        if (onRemoveAll)
            onRemoveAll();
    }
}

// The durations are compared exactly, which works for 8.0, 4.0 and 0.0 because a double holds them
// without rounding. A value such as 6.0 leaves all three durations unticked.
juce::PopupMenu PlaylistPanel::buildAutomixSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Automix Mode");
    menu.addItem (automixFullTrack, "  Full Track", true, automixModeShown == 1);
    menu.addItem (automixSkipSilence, "  Skip Silence", true, automixModeShown == 0);
    menu.addSectionHeader ("Automix Duration");
    menu.addItem (automixEight, "  8s", true, automixDurationShown == 8.0);
    menu.addItem (automixFour, "  4s", true, automixDurationShown == 4.0);
    menu.addItem (automixZero, "  0s", true, automixDurationShown == 0.0);
    return menu;
}

// Turns each id back into the value that buildAutomixSettingsMenu compares for its tick, so the
// two must be changed together. The shown mode and duration are not altered here; the choice goes
// to the callback alone.
void PlaylistPanel::handleAutomixSettingsMenuResult (int itemId)
{
    switch (itemId)
    {
        case automixSkipSilence: if (onAutomixModeChosen) onAutomixModeChosen (0); break;
        case automixFullTrack:   if (onAutomixModeChosen) onAutomixModeChosen (1); break;
        case automixEight:       if (onAutomixDurationChosen) onAutomixDurationChosen (8.0); break;
        case automixFour:        if (onAutomixDurationChosen) onAutomixDurationChosen (4.0); break;
        case automixZero:        if (onAutomixDurationChosen) onAutomixDurationChosen (0.0); break;
        default: break;
    }
}

void PlaylistPanel::showRowMenuAt (int row, juce::Point<int> screenPosition)
{
    // The menu is still open after this call returns, and the panel may be destroyed meanwhile.
    // The weak reference then yields null and the result is dropped; a result of 0 means the menu
    // was dismissed without a choice.
    juce::WeakReference<PlaylistPanel> alive (this);
    buildRowMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
                                      [alive, row] (int result)
                                      {
                                          if (auto* panel = alive.get(); panel != nullptr && result != 0)
                                              panel->handleRowMenuResult (row, result);
                                      });
}

void PlaylistPanel::showPlaylistAreaMenuAt (juce::Point<int> screenPosition)
{
    juce::WeakReference<PlaylistPanel> alive (this);
    buildPlaylistAreaMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
        [alive] (int result)
        {
            if (auto* panel = alive.get(); panel != nullptr && result != 0)
                panel->handlePlaylistAreaMenuResult (result);
        });
}

void PlaylistPanel::showAutomixSettingsMenuAt (juce::Point<int> screenPosition)
{
    juce::WeakReference<PlaylistPanel> alive (this);
    buildAutomixSettingsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
        [alive] (int result)
        {
            if (auto* panel = alive.get(); panel != nullptr && result != 0)
                panel->handleAutomixSettingsMenuResult (result);
        });
}

} // namespace tarvelo
