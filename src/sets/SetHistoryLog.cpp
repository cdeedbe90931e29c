/*
 * Mirrors the newest rows of the history table in memory while writing through a borrowed
 * connection. Appending inserts a row and puts the same values at the front of the list; reloading
 * rebuilds the list from the table. Both test the connection first, so after a detach neither
 * reaches a database.
 */
#include "sets/SetHistoryLog.h"

#include "model/SQLiteDatabase.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

SetHistoryLog::~SetHistoryLog()
{
    entries.clear();
}

void SetHistoryLog::append (const juce::String& eventType, const juce::String& message,
                            const juce::String& detailsJson)
{
    if (db == nullptr)
        return;

    // Read once, so the stored row and the entry in memory carry the same time.
    const auto createdAt = SetsRegistry::now();
    auto insert = db->prepare ("INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                               "VALUES (?1, ?2, ?3, ?4)");
    if (! insert.isValid())
        return;
    insert.bindText (1, eventType);
    insert.bindText (2, message);
    insert.bindText (3, detailsJson);
    insert.bindText (4, createdAt);
    insert.step();

    // The event shows until the next reload even when the insert failed.
    entries.insert (entries.begin(),
                    Entry { (std::int32_t) db->lastInsertRowId(), eventType, message, detailsJson, createdAt });
    if ((int) entries.size() > maxEntries)
        entries.resize ((size_t) maxEntries);
    sendChangeMessage();
}

void SetHistoryLog::reload()
{
    // Cleared before the connection test, so a reload with nothing attached leaves an empty list.
    entries.clear();
    if (db == nullptr)
        return;

    // Descending ids give the newest-first order that append keeps by inserting at the front.
    auto rows = db->prepare ("SELECT id, event_type, event_message, details_json, created_at FROM set_history_logs "
                             "ORDER BY id DESC LIMIT ?1");
    if (! rows.isValid())
        return;
    rows.bindInt (1, maxEntries);
    while (rows.step())
        entries.push_back (Entry { rows.columnInt (0), rows.columnText (1), rows.columnText (2), rows.columnText (3),
                                   rows.columnText (4) });
    sendChangeMessage();
}

} // namespace tarvelo
