/*
 * Connects the playlist panel's gestures to the queue store and to the playback object. An edit of
 * the rows goes to the store first and is followed by refreshPlaylist, which brings the new rows
 * back to the view; a mode change goes to playback and is then copied into the panel by
 * mirrorModesIntoPanel. Row numbers are positions in the current list, so code that edits several
 * rows works from the highest index down. Calling wire once the panel exists is what makes the
 * gestures work.
 */
#include "deck/views/SidebarDeckRunOrder.h"

#include "deck/views/SidebarDeckComponent.h"

#include <algorithm>

namespace tarvelo
{

void SidebarDeckRunOrder::appendToRunOrder (const juce::StringArray& ids)
{
    if (deck.getQueueStore() == nullptr)
    {
        // With no store, every dropped id counts as failed.
        if (deck.onPlaylistAddFailed)
            deck.onPlaylistAddFailed (ids.size());
        return;
    }
    if (ids.isEmpty())
        return;
    // The result is kept until after the refresh, so the list is up to date before the failure is
    // reported. The reported count is the size of the whole drop, not the number of rows that were
    // refused.
    const bool ok = deck.getQueueStore()->appendAssets (ids);
    deck.refreshPlaylist();
    if (! ok && deck.onPlaylistAddFailed)
        deck.onPlaylistAddFailed (ids.size());
}

void SidebarDeckRunOrder::wire()
{
    // The handlers below capture a plain this, so the panel must not call them after this object
    // is gone.
    auto& panel = deck.getPlaylistPanel();
    panel.onTextSizeChanged = [this] (int px)
    {
        if (deck.onPlaylistFontSizeChanged)
            deck.onPlaylistFontSizeChanged (px);
    };
    panel.onPlayRow = [this] (int row) { deck.getPlayback().playRow (row); };
    panel.onFilesDropped = [this] (const juce::StringArray& paths)
    {
        if (deck.onFilesDroppedOnPlaylist)
            deck.onFilesDroppedOnPlaylist (paths);
    };
    panel.onMediaDropped = [this] (const juce::StringArray& ids) { appendToRunOrder (ids); };
    panel.onMediaFolderDropped = [this] (const juce::String& folderId)
    {
        if (deck.libraryFolderAssetIds)
            appendToRunOrder (deck.libraryFolderAssetIds (folderId));
    };
    panel.onCartDropped = [this] (int bank, int slot)
    {
        // Both the store and the lookup are needed, and a pad that yields an empty asset id adds
        // nothing.
        if (deck.getQueueStore() == nullptr || ! deck.mediaAssetIdForCue)
            return;
        if (const auto id = deck.mediaAssetIdForCue (bank, slot); id.isNotEmpty())
        {
            deck.getQueueStore()->appendAsset (id);
            deck.refreshPlaylist();
        }
    };

    // The loaded row is followed by its row id and asset id when the rows are
    // read again, so each edit below only has to reach the store: the current
    // row moves exactly as far as the store committed, and stays put when it
    // refused.
    panel.onRemoveRows = [this] (const std::vector<int>& indices)
    {
        if (deck.getQueueStore() == nullptr)
            return;
        // Duplicate indices are dropped so that one row is not removed twice, and removal runs
        // from the highest index down so that the lower ones stay valid. For {3, 1, 3} row 3 goes
        // first, then row 1; in the other order, old row 3 would already sit at 2.
        auto sorted = indices;
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            deck.getQueueStore()->removeAt (*it);
        deck.refreshPlaylist();
    };
    panel.onRemoveAll = [this]
    {
        if (deck.getQueueStore() == nullptr)
            return;
        deck.getQueueStore()->clear();
        deck.refreshPlaylist();
    };
    panel.onMoveRow = [this] (int from, int to)
    {
        if (deck.getQueueStore() == nullptr)
            return;
        deck.getQueueStore()->move (from, to);
        deck.refreshPlaylist();
    };
    panel.onSortRequested = [this] (const juce::String& key, bool ascending) { sortPlaylist (key, ascending); };
    panel.onDuplicateRows = [this] (const std::vector<int>& indices)
    {
        if (deck.getQueueStore() == nullptr)
            return;
        // Indices are checked against the row count from before any copy was added, so a copy made
        // in this loop is not taken for a selected row.
        const int before = (int) deck.getPlayback().getRows().size();
        auto sorted = indices;
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());
        // Working from the highest index keeps the lower ones valid while copies are inserted.
        // With rows A B C and {0, 2}, C is appended at 3 and stays there; A is appended at 4 and
        // moved to 1, giving A A B C C.
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        {
            const int index = *it;
            if (index < 0 || index >= before)
                continue;
            // The rows are read from the store again on each pass, since the previous pass changed
            // them and the view has not been refreshed yet.
            const auto rows = deck.getQueueStore()->rows();
            if (index >= (int) rows.size())
                break;
            if (! deck.getQueueStore()->appendAsset (rows[(size_t) index].mediaAssetId))
                break;
            const int appended = (int) deck.getQueueStore()->rows().size() - 1;
            if (appended != index + 1)
                deck.getQueueStore()->move (appended, index + 1);
        }
        deck.refreshPlaylist();
    };
    panel.onPauseRow = [this] (int row)
    {
        // The controller only offers a toggle, so the playing check keeps a pause request from
        // starting a paused deck.
        if (row == deck.getPlayback().getCurrentRow() && deck.getViewState().isPlaying)
        {
            deck.getController().togglePlayPause();
            deck.refreshDeckView();
        }
    };
    panel.onStopRow = [this] (int row)
    {
        if (row == deck.getPlayback().getCurrentRow())
        {
            deck.getController().stop();
            deck.refreshDeckView();
        }
    };
    panel.onPlayNext = [this] (int i)
    {
        const int current = deck.getPlayback().getCurrentRow();
        const int n = (int) deck.getPlayback().getRows().size();
        // The playing row and the row right behind it are already where they should be.
        if (deck.getQueueStore() == nullptr || i < 0 || i >= n || i == current || i == current + 1)
            return;
        if (current < 0 && i == 0)
            return;
        // A row from above the playing one leaves a gap that pulls the playing row up by one. With
        // current 2, row 0 goes to 2 while the playing row slides to 1; row 5 goes to 3. With
        // nothing loaded, the row goes to the top.
        const int target = current < 0 ? 0 : (i < current ? current : current + 1);
        deck.getQueueStore()->move (i, target);
        deck.refreshPlaylist();
    };
    // Mode 2 repeats the playlist and mode 1 the track. They share one value, so turning one on
    // turns the other off, and a second click goes back to 0.
    panel.onLoopPlaylistClicked = [this] { setRepeatMode (deck.getPlayback().getRepeatMode() == 2 ? 0 : 2); };
    panel.onLoopTrackToggled = [this] { setRepeatMode (deck.getPlayback().getRepeatMode() == 1 ? 0 : 1); };
    panel.onPlaylistModeToggled = [this]
    {
        deck.getPlayback().setPlaylistMode (! deck.getPlayback().isPlaylistMode());
        mirrorModesIntoPanel();
    };
    panel.onShuffleClicked = [this] { shufflePlaylist(); };
    panel.onAutoMixClicked = [this] { toggleAutomix(); };
    panel.onAutomixModeChosen = [this] (int mode)
    {
        deck.getPlayback().setAutomixMode (mode == 1 ? deck::DeckAutomixMode::FullTrack : deck::DeckAutomixMode::SkipSilence);
        mirrorModesIntoPanel();
    };
    panel.onAutomixDurationChosen = [this] (double seconds)
    {
        deck.getPlayback().setAutomixDurationSeconds (seconds);
        mirrorModesIntoPanel();
    };
    panel.onSavedPlaylistsClicked = [this] { deck.showSavedPlaylistsMenu(); };
}

// Copies the modes from playback, which owns them, into the panel's display values. Call it after
// every mode change made here, because the panel's buttons do not change these values themselves.
void SidebarDeckRunOrder::mirrorModesIntoPanel()
{
    auto& panel = deck.getPlaylistPanel();
    panel.repeatModeShown = deck.getPlayback().getRepeatMode();
    panel.playlistModeShown = deck.getPlayback().isPlaylistMode();
    panel.automixModeShown = deck.getPlayback().getAutomixMode() == deck::DeckAutomixMode::FullTrack ? 1 : 0;
    panel.automixDurationShown = deck.getPlayback().getAutomixDurationSeconds();
    panel.setLoopPlaylistShownOn (deck.getPlayback().getRepeatMode() == 2);
    panel.setAutoMixShownOn (deck.getPlayback().isAutomixEnabled());
    panel.repaint();
}

void SidebarDeckRunOrder::setRepeatMode (int mode)
{
    deck.getPlayback().setRepeatMode (mode);
    mirrorModesIntoPanel();
}

void SidebarDeckRunOrder::sortPlaylist (const juce::String& key, bool ascending)
{
    if (deck.getQueueStore() == nullptr || deck.getPlayback().getRows().size() < 2)
        return;
    // The order is worked out from the rows playback holds and then applied to the store's rows,
    // so both must describe the same list.
    deck.getQueueStore()->reorder (deck::DeckPlaylistPlayback::sortedOrder (deck.getPlayback().getRows(), key, ascending));
    deck.refreshPlaylist();
}

void SidebarDeckRunOrder::shufflePlaylist()
{
    const int n = (int) deck.getPlayback().getRows().size();
    if (deck.getQueueStore() == nullptr || n < 2)
        return;
    // The loaded row keeps its position and the others are shuffled around it. With no current row
    // (-1), every row takes part.
    const int current = deck.getPlayback().getCurrentRow();
    std::vector<int> movable;
    for (int i = 0; i < n; ++i)
        if (i != current)
            movable.push_back (i);
    auto& random = juce::Random::getSystemRandom();
    // Fisher-Yates: position i is swapped with a random one from 0 to i, itself included, which
    // makes each order equally likely for an even random source.
    for (int i = (int) movable.size() - 1; i > 0; --i)
        std::swap (movable[(size_t) i], movable[(size_t) random.nextInt (i + 1)]);
    std::vector<int> order;
    size_t next = 0;
    // Puts the shuffled rows into the free positions. With four rows, current 1 and movable
    // shuffled to {3, 0, 2}, the order becomes {3, 1, 0, 2}.
    for (int i = 0; i < n; ++i)
        order.push_back (i == current ? current : movable[next++]);
    if (deck.getQueueStore()->reorder (order))
        deck.refreshPlaylist();
}

void SidebarDeckRunOrder::toggleAutomix()
{
    deck.getPlayback().setAutomixEnabled (! deck.getPlayback().isAutomixEnabled());
    mirrorModesIntoPanel();
}

void SidebarDeckRunOrder::removeRowsForMediaAssets (const juce::StringArray& assetIds)
{
    if (deck.getQueueStore() == nullptr || assetIds.isEmpty())
        return;
    // This is a copy of the rows, and the loop runs backwards, so a removal does not shift the
    // indices still to be visited. An asset that appears in several rows loses all of them.
    const auto rows = deck.getPlayback().getRows();
    for (int i = (int) rows.size() - 1; i >= 0; --i)
        if (assetIds.contains (rows[(size_t) i].mediaAssetId))
            deck.getQueueStore()->removeAt (i);
    deck.refreshPlaylist();
}

} // namespace tarvelo
