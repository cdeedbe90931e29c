// MediaLibrary: the deck queue, rewritten whole on every change with row ids
// that survive reordering and are never issued twice (the high-water mark in
// "meta" is written in the same transaction).
#include "library/MediaLibrary.h"

#include <algorithm>

namespace tarvelo
{

// Reads the stored queue, replaces it, or replaces it only if it still matches what the caller
// last saw. Both replace calls begin a transaction, pass a copy of the wanted rows to
// writeDeckQueueRows, commit, and only then hand the rows back through "written" with their final
// ids and positions. writeDeckQueueRows neither begins nor commits anything, so it has to be
// called inside a transaction: it empties the table before it inserts. The methods call each other
// while holding connectionMutex, so one thread must be able to take that mutex more than once.
bool MediaLibrary::readDeckQueue (std::vector<DeckQueueRow>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Deck queue read failed: database is not open.";
        return false;
    }
    auto select = database.prepare (
        "SELECT id, position, media_asset_id, title_cache, duration_ms_cache FROM deck_queue ORDER BY position, id;");
    if (! select)
    {
        lastError = "Deck queue read failed: " + database.lastError();
        return false;
    }
    while (select.step())
        out.push_back ({ select.columnInt (1), select.columnText (2), select.columnText (3), select.columnInt (4),
                         select.columnInt64 (0) });
    // step() ends the loop both at the last row and on an error. The rows gathered before an error
    // are dropped, so a cut-off queue is not taken for the whole one.
    if (select.failed())
    {
        out.clear();
        lastError = "Deck queue read failed: " + database.lastError();
        return false;
    }
    return true;
}

bool MediaLibrary::replaceDeckQueue (const std::vector<DeckQueueRow>& wanted, std::vector<DeckQueueRow>& written)
{
    written.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
        return false;
    auto rows = wanted;
    if (! writeDeckQueueRows (rows))
        return false;
    if (! database.commit())
    {
        lastError = "Deck queue commit failed: " + database.lastError();
        return false;
    }
    // Cleared only after the commit has succeeded; each earlier return leaves the guard with its
    // transaction still active.
    transaction.active = false;
    written = std::move (rows);
    return true;
}

// A compare-and-replace for several instances sharing one database. On a mismatch nothing is
// written and "stored" receives the rows found in the table; "written" is filled only on success.
MediaLibrary::DeckQueueWrite MediaLibrary::replaceDeckQueueIfUnchanged (const std::vector<DeckQueueRow>& expected,
                                                                        const std::vector<DeckQueueRow>& wanted,
                                                                        std::vector<DeckQueueRow>& written,
                                                                        std::vector<DeckQueueRow>& stored)
{
    written.clear();
    stored.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Deck queue commit failed: database is not open.";
        return DeckQueueWrite::failed;
    }
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Deck queue commit failed: " + database.lastError();
        return DeckQueueWrite::failed;
    }
    // Read under the write lock: nobody can change the table between this
    // comparison and the commit.
    std::vector<DeckQueueRow> current;
    if (! readDeckQueue (current))
        return DeckQueueWrite::failed;
    // The cached title and duration are left out, so a difference in those alone does not refuse
    // the write. The four-iterator std::equal compares lengths too: a row added or removed at the
    // end counts as a change.
    const auto same = [] (const DeckQueueRow& a, const DeckQueueRow& b)
    { return a.rowId == b.rowId && a.position == b.position && a.mediaAssetId == b.mediaAssetId; };
    if (! std::equal (current.begin(), current.end(), expected.begin(), expected.end(), same))
    {
        lastError = "Deck queue write refused: the run order was changed by another instance.";
        stored = std::move (current);
        return DeckQueueWrite::changedElsewhere;
    }
    auto rows = wanted;
    if (! writeDeckQueueRows (rows))
        return DeckQueueWrite::failed;
    if (! database.commit())
    {
        lastError = "Deck queue commit failed: " + database.lastError();
        return DeckQueueWrite::failed;
    }
    transaction.active = false;
    written = std::move (rows);
    return DeckQueueWrite::written;
}

// Vector order decides the stored order; incoming positions are ignored. Rows without an asset id
// are dropped. "rows" is replaced only at the very end, so on failure the caller's vector is as it
// was.
bool MediaLibrary::writeDeckQueueRows (std::vector<DeckQueueRow>& rows)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;

    std::int64_t mark = 0;
    {
        auto read = database.prepare ("SELECT value FROM meta WHERE key = ?1;");
        if (! read || ! read.bindText (1, deckQueueHighWaterKey))
        {
            lastError = "Deck queue identity mark read prepare failed: " + database.lastError();
            return false;
        }
        // No row in "meta" is not an error: the mark then stays 0.
        if (read.step())
        {
            // Leading digits only; anything else reads as 0.
            const auto text = read.columnText (0);
            const auto digits = text.initialSectionContainingOnly ("0123456789");
            mark = digits.isEmpty() ? 0 : digits.getLargeIntValue();
        }
        else if (read.failed())
        {
            lastError = "Deck queue identity mark read failed: " + database.lastError();
            return false;
        }
    }

    std::vector<std::int64_t> existing;
    {
        auto scan = database.prepare ("SELECT id FROM deck_queue;");
        if (! scan)
        {
            lastError = "Deck queue identity scan prepare failed: " + database.lastError();
            return false;
        }
        while (scan.step())
            existing.push_back (scan.columnInt64 (0));
        if (scan.failed())
        {
            lastError = "Deck queue identity scan failed: " + database.lastError();
            return false;
        }
    }
    std::sort (existing.begin(), existing.end());
    // Covers a mark that is absent or behind the table: with mark 0 and stored ids 3 and 7 it
    // becomes 7, and the next new row gets 8.
    if (! existing.empty())
        mark = std::max (mark, existing.back());
    const auto exists = [&] (std::int64_t id) { return std::binary_search (existing.begin(), existing.end(), id); };

    // Only ids that will be reused can clash. Rows with id 0 or an unknown id get a fresh one
    // each, so repeats among those are fine. The check comes before the DELETE.
    std::vector<std::int64_t> kept;
    for (const auto& row : rows)
        if (row.mediaAssetId.isNotEmpty() && row.rowId != 0 && exists (row.rowId))
            kept.push_back (row.rowId);
    std::sort (kept.begin(), kept.end());
    if (std::adjacent_find (kept.begin(), kept.end()) != kept.end())
    {
        lastError = "Deck queue write rejected: duplicate row identity in the batch.";
        return false;
    }

    // From here exists() still answers from the ids collected before the table was emptied; that
    // is how a reused id is recognised.
    if (! database.exec ("DELETE FROM deck_queue;"))
    {
        lastError = "Deck queue reset failed: " + database.lastError();
        return false;
    }
    auto insert = database.prepare ("INSERT INTO deck_queue (id, position, media_asset_id, title_cache, "
                                    "duration_ms_cache) VALUES (?1, ?2, ?3, ?4, ?5);");
    if (! insert)
    {
        lastError = "Deck queue insert prepare failed: " + database.lastError();
        return false;
    }
    std::vector<DeckQueueRow> result;
    // With stored ids 3 and 7 and mark 7, wanted ids 7, 0, 50, 3 become 7, 8, 9, 3 at positions 0
    // to 3, and the mark ends at 9.
    for (const auto& row : rows)
    {
        if (row.mediaAssetId.isEmpty())
            continue;
        auto out = row;
        if (out.rowId == 0 || ! exists (out.rowId))
            out.rowId = ++mark;
        // Counted from the rows kept so far, so a skipped row leaves no gap.
        out.position = (int) result.size();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
        if (! insert.bindInt64 (1, out.rowId) || ! insert.bindInt (2, out.position)
            || ! insert.bindText (3, out.mediaAssetId) || ! insert.bindText (4, out.titleCache)
            || ! insert.bindInt (5, out.durationMsCache))
        {
            lastError = "Deck queue item bind failed: " + database.lastError();
            return false;
        }
        insert.step();
        if (insert.failed())
        {
            lastError = "Deck queue item insert failed: " + database.lastError();
            return false;
        }
        result.push_back (std::move (out));
    }

    // The mark outlives the rows: if the row with id 9 is removed, the next new row still gets 10.
    auto store = database.prepare ("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                                   "excluded.value;");
    if (! store || ! store.bindText (1, deckQueueHighWaterKey) || ! store.bindText (2, juce::String (mark)))
    {
        lastError = "Deck queue identity mark write prepare failed: " + database.lastError();
        return false;
    }
    store.step();
    if (store.failed())
    {
        lastError = "Deck queue identity mark write failed: " + database.lastError();
        return false;
    }
    rows = std::move (result);
    return true;
}

} // namespace tarvelo
