// MediaLibrary: a saved playlist loaded into the deck queue, in place of its
// rows or after them, in one BEGIN IMMEDIATE transaction.
#include "library/MediaLibrary.h"

namespace tarvelo
{

bool MediaLibrary::loadSavedPlaylistIntoDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue)
{
    // Cleared before any check, so a caller that gets false holds an empty queue, not its old
    // rows; the new rows are handed over only after the commit.
    queue.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist replace failed: database is not open.";
        return false;
    }
    // Declared after connection and so destroyed before it: the rollback on an early return still
    // runs while the connection is held.
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist replace transaction failed: " + database.lastError();
        return false;
    }
    std::vector<DeckQueueRow> rows;
    if (! readSavedPlaylistItemsLocked (playlistId, rows))
    {
        lastError = "Saved playlist replace read failed: " + lastError;
        return false;
    }
    if (! writeDeckQueueRows (rows))
    {
        lastError = "Saved playlist replace write failed: " + lastError;
        return false;
    }
    if (! database.commit())
    {
        lastError = "Saved playlist load commit failed: " + database.lastError();
        return false;
    }
    // After the commit there is nothing left to undo; the cleared flag tells the transaction
    // object so before it goes out of scope.
    transaction.active = false;
    queue = std::move (rows);
    return true;
}

bool MediaLibrary::appendSavedPlaylistToDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue)
{
    queue.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist append failed: database is not open.";
        return false;
    }
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist append transaction failed: " + database.lastError();
        return false;
    }
    std::vector<DeckQueueRow> live, items;
    // Read inside the immediate transaction, so no other connection can change the queue between
    // this read and the write below.
    if (! readDeckQueue (live))
    {
        lastError = "Saved playlist append live-queue read failed: " + lastError;
        return false;
    }
    if (! readSavedPlaylistItemsLocked (playlistId, items))
    {
        lastError = "Saved playlist append definition read failed: " + lastError;
        return false;
    }
    // Three live rows and two playlist rows give five, the live ones first. A track present in
    // both appears twice, and the whole list is passed to the write, not just the new tail.
    live.insert (live.end(), items.begin(), items.end());
    if (! writeDeckQueueRows (live))
    {
        lastError = "Saved playlist append write failed: " + lastError;
        return false;
    }
    if (! database.commit())
    {
        lastError = "Saved playlist append commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    queue = std::move (live);
    return true;
}

} // namespace tarvelo
