/*
 * Keeps the list of preview rows and the index of the current one, and turns commands on rows into
 * loads, plays and stops of the preview player. The model changes its rows and calls onChanged;
 * the controller picks a row, makes it current in the model and then loads that row's file.
 * Shuffle works from a list of row indices drawn once and used up from its end, so the controller
 * redraws it after it adds or removes rows. When a preview finishes, advanceAfterFinish repeats
 * the row, or marks it played and moves on through the same choice of next row as playNext.
 */
#include "deck/PreviewPlaylist.h"

#include "deck/PreviewPlayerService.h"

#include <algorithm>

namespace tarvelo
{

//==============================================================================
void PreviewPlaylistModel::notifyChanged()
{
    if (! hold && onChanged)
        onChanged();
}

int PreviewPlaylistModel::addFile (const juce::File& file)
{
    return addAsset ({}, file, {});
}

int PreviewPlaylistModel::addAsset (const juce::String& assetId, const juce::File& file, const juce::String& title)
{
    PreviewPlaylistItem item;
    item.file = file;
    item.title = title.isNotEmpty() ? title : file.getFileName();
    item.mediaAssetId = assetId;
    items.push_back (std::move (item));
    notifyChanged();
    // The row was appended, so it is the last one. size() is read after onChanged has run: a
    // listener that adds or removes rows would shift the returned index.
    return size() - 1;
}

void PreviewPlaylistModel::removeAt (int index)
{
    if (! isValidIndex (index))
        return;
    items.erase (items.begin() + index);
    // Keeps currentIndex on the same row: with row 3 current, removing row 1 makes it 2. Removing
    // the current row leaves the index on the row that followed it, or on the new last row when
    // there is none.
    if (items.empty())
        currentIndex = -1;
    else if (index < currentIndex)
        --currentIndex;
    else if (index == currentIndex && currentIndex >= size())
        currentIndex = size() - 1;
    notifyChanged();
}

void PreviewPlaylistModel::clear()
{
    items.clear();
    currentIndex = -1;
    notifyChanged();
}

void PreviewPlaylistModel::move (int from, int to)
{
    if (! isValidIndex (from))
        return;
    // A target outside the list means its nearest end: of 4 rows, 9 becomes 3. After the erase
    // below, that is still a valid place to insert, at the very end.
    to = std::clamp (to, 0, size() - 1);
    if (from == to)
        return;
    auto item = std::move (items[(size_t) from]);
    items.erase (items.begin() + from);
    items.insert (items.begin() + to, std::move (item));
    // The current row keeps its status wherever it lands. With row 2 current, moving row 0 to 3
    // makes it 1, and moving row 3 to 0 makes it 3.
    if (currentIndex == from)
        currentIndex = to;
    else if (from < currentIndex && to >= currentIndex)
        --currentIndex;
    else if (from > currentIndex && to <= currentIndex)
        ++currentIndex;
    notifyChanged();
}

void PreviewPlaylistModel::setCurrentIndex (int index)
{
    // Every invalid index is stored as -1, the one value for no current row.
    const int wanted = isValidIndex (index) ? index : -1;
    if (wanted == currentIndex)
        return;
    currentIndex = wanted;
    notifyChanged();
}

void PreviewPlaylistModel::setCurrentDuration (double seconds)
{
    if (! isValidIndex (currentIndex))
        return;
    items[(size_t) currentIndex].durationSeconds = std::max (0.0, seconds);
    notifyChanged();
}

void PreviewPlaylistModel::setItemDuration (int index, double seconds)
{
    if (! isValidIndex (index))
        return;
    const double value = std::max (0.0, seconds);
    // The same length reported again notifies nobody.
    if (items[(size_t) index].durationSeconds == value)
        return;
    items[(size_t) index].durationSeconds = value;
    notifyChanged();
}

void PreviewPlaylistModel::setItemPlayed (int index, bool played)
{
    if (! isValidIndex (index) || items[(size_t) index].played == played)
        return;
    items[(size_t) index].played = played;
    notifyChanged();
}

const PreviewPlaylistItem* PreviewPlaylistModel::current() const
{
    // The pointer leads into items, so it holds only until rows are added, removed or moved.
    return isValidIndex (currentIndex) ? &items[(size_t) currentIndex] : nullptr;
}

//==============================================================================
PreviewPlaylistController::PreviewPlaylistController (PreviewPlayerService& previewPlayer,
                                                      PreviewPlaylistModel& playlistModel)
    : player (previewPlayer), model (playlistModel)
{
}

int PreviewPlaylistController::addFile (const juce::File& file)
{
    const int index = model.addFile (file);
    player.requestPreload (file);
    // Redrawn so that the new row gets a turn. This starts the shuffle round afresh: rows already
    // played in it can come up again, except the current one.
    rebuildShuffleOrder (model.getCurrentIndex());
    return index;
}

int PreviewPlaylistController::addFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return -1;
    int first = -1;
    int appended = 0;
    // Without the hold, a batch of 50 files would call onChanged 50 times. It is called once after
    // the release, and not at all if no file existed.
    model.setNotificationsHeld (true);
    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;
        const int index = model.addFile (file);
        if (first < 0)
            first = index;
        // Decoding a whole batch would take memory for files nobody plays:
        // the first few are decoded, the others only measured.
        if (appended++ < preloadsPerBatch)
            player.requestPreload (file);
        else
            player.requestDeferredPreload (file);
    }
    rebuildShuffleOrder (model.getCurrentIndex());
    model.setNotificationsHeld (false);
    if (appended > 0)
        model.notifyChanged();
    return first;
}

int PreviewPlaylistController::insertFile (const juce::String& assetId, const juce::File& file,
                                           const juce::String& title)
{
    const int index = model.addAsset (assetId, file, title);
    player.requestPreload (file);
    rebuildShuffleOrder (model.getCurrentIndex());
    return index;
}

void PreviewPlaylistController::playIndex (int index)
{
    if (! model.isValidIndex (index))
        return;
    // Only the paused current row resumes; the current row in any other state is loaded again.
    if (index == model.getCurrentIndex() && player.getPreviewState() == PreviewState::Paused)
    {
        player.play();
        return;
    }
    model.setCurrentIndex (index);
    rebuildShuffleOrder (index);
    playCurrent();
}

void PreviewPlaylistController::cueIndex (int index)
{
    const auto state = player.getPreviewState();
    // Cueing replaces the file in the player, so it is refused while a preview plays or is paused.
    if (! model.isValidIndex (index) || index == model.getCurrentIndex() || state == PreviewState::Playing
        || state == PreviewState::Paused)
        return;
    model.setCurrentIndex (index);
    model.setItemPlayed (index, false);
    const auto file = model.getItems()[(size_t) index].file;
    player.load (file, false);
    // The length of what the player now holds; the mixer publishes it only
    // at its next block, and an asynchronous load knows none yet (a known
    // duration is then kept).
    if (auto* buffer = player.getLoadedBuffer(); buffer != nullptr && player.getCurrentFile() == file)
        model.setItemDuration (index, buffer->lengthSeconds);
}

void PreviewPlaylistController::playCurrent()
{
    const auto* row = model.current();
    if (row == nullptr)
    {
        player.stop();
        return;
    }
    // Copied before setItemPlayed, whose notification may reach a listener that changes the rows
    // and leaves row dangling.
    const auto file = row->file;
    model.setItemPlayed (model.getCurrentIndex(), false);
    player.load (file, true);
}

// Leaves the shuffle order alone, unlike playIndex, so that stepping uses up the round instead of
// restarting it.
void PreviewPlaylistController::playAt (int index)
{
    model.setCurrentIndex (index);
    playCurrent();
}

int PreviewPlaylistController::chooseNextIndex()
{
    if (shuffle)
    {
        if (const int next = popShuffleOrder(); next >= 0)
            return next;
        if (repeatMode == repeatAll)
        {
            // A new round takes in every row, the current one too, so that a list of one row still
            // has a next row.
            rebuildShuffleOrder (-1);
            return popShuffleOrder();
        }
        if (repeatMode == repeatOne)
            return model.isValidIndex (model.getCurrentIndex()) ? model.getCurrentIndex() : -1;
        return -1;
    }
    // With 3 rows and row 2 current, next is 3: repeatAll wraps to 0, the other modes end with -1.
    // With no current row, -1 + 1 gives row 0.
    const int next = model.getCurrentIndex() + 1;
    if (next < model.size())
        return next;
    return repeatMode == repeatAll ? 0 : -1;
}

void PreviewPlaylistController::playNext()
{
    if (model.size() == 0)
    {
        player.stop();
        return;
    }
    const int next = chooseNextIndex();
    if (next < 0)
        player.stop();
    else
        playAt (next);
}

void PreviewPlaylistController::playPrevious()
{
    if (model.size() == 0)
    {
        player.stop();
        return;
    }
    const int current = model.getCurrentIndex();
    // Goes by list order even while shuffling. From row 0, or with no current row, repeatAll wraps
    // to the last row and the other modes play row 0.
    playAt (current > 0 ? current - 1 : (repeatMode == repeatAll ? model.size() - 1 : 0));
}

void PreviewPlaylistController::removeIndex (int index)
{
    if (! model.isValidIndex (index))
        return;
    // Read before the removal, which moves the model's index. The row that then takes the current
    // place is played.
    const bool wasCurrent = index == model.getCurrentIndex();
    model.removeAt (index);
    rebuildShuffleOrder (model.getCurrentIndex());
    if (! wasCurrent)
        return;
    if (model.size() == 0)
        player.stop();
    else
        playCurrent();
}

// Leaves the player alone, so what it holds stays there even when the removed row was the current
// one.
void PreviewPlaylistController::removeIndexQuiet (int index)
{
    if (! model.isValidIndex (index))
        return;
    model.removeAt (index);
    rebuildShuffleOrder (model.getCurrentIndex());
}

void PreviewPlaylistController::clear()
{
    model.clear();
    shuffleOrder.clear();
    player.stop();
}

void PreviewPlaylistController::setShuffle (bool shouldShuffle)
{
    if (shuffle == shouldShuffle)
        return;
    shuffle = shouldShuffle;
    rebuildShuffleOrder (model.getCurrentIndex());
}

void PreviewPlaylistController::advanceAfterFinish()
{
    if (model.size() == 0)
        return;
    // Repeating one row does not depend on autoAdvance, and the row is not marked as played.
    if (repeatMode == repeatOne)
    {
        playCurrent();
        return;
    }
    model.setItemPlayed (model.getCurrentIndex(), true);
    if (! autoAdvance)
        return;
    const int next = chooseNextIndex();
    if (next < 0)
        player.stop();
    else
        playAt (next);
}

void PreviewPlaylistController::setItemDuration (const juce::File& file, double seconds)
{
    // A file can stand in several rows, and each of them gets the length.
    for (int i = 0; i < model.size(); ++i)
        if (model.getItems()[(size_t) i].file == file)
            model.setItemDuration (i, seconds);
}

void PreviewPlaylistController::rebuildShuffleOrder (int excluded)
{
    shuffleOrder.clear();
    if (! shuffle)
        return;
    for (int i = 0; i < model.size(); ++i)
        if (i != excluded)
            shuffleOrder.push_back (i);
    // Fisher-Yates shuffle from the back: place i swaps with a random place from 0 to i, itself
    // included, which makes all orders equally likely. Lists of 0 or 1 rows skip the loop.
    for (int i = (int) shuffleOrder.size() - 1; i >= 1; --i)
    {
        std::uniform_int_distribution<int> pick (0, i);
        std::swap (shuffleOrder[(size_t) i], shuffleOrder[(size_t) pick (random)]);
    }
}

int PreviewPlaylistController::popShuffleOrder()
{
    if (shuffleOrder.empty())
        return -1;
    const int next = shuffleOrder.back();
    shuffleOrder.pop_back();
    return next;
}

} // namespace tarvelo
