/*
 * Answers metadata lookups from one read-only database connection. The open flag and the
 * connection change together under the mutex that lookups also hold, so close and reopen wait for
 * a running query to end.
 */
#include "planner/PlannerMetaBackend.h"

namespace tarvelo
{

PlannerMetaBackend::PlannerMetaBackend (const juce::File& mediaDatabase) : databaseFile (mediaDatabase)
{
    if (mediaDatabase.existsAsFile())
        open = database.openReadOnly (mediaDatabase);
}

void PlannerMetaBackend::close()
{
    const std::lock_guard<std::mutex> hold (lock);
    database.close();
    open = false;
}

bool PlannerMetaBackend::reopen()
{
    const std::lock_guard<std::mutex> hold (lock);
    database.close();
    // With the file gone the second test is skipped and open becomes false, so lookups answer "not
    // valid" instead of using the closed connection.
    open = databaseFile.existsAsFile() && database.openReadOnly (databaseFile);
    return open;
}

bool PlannerMetaBackend::isOpen() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return open;
}

DecodeFacts PlannerMetaBackend::fetchDecodeFacts (const juce::String& mediaKey)
{
    DecodeFacts facts;
    facts.mediaKey = mediaKey;
    const std::lock_guard<std::mutex> hold (lock);
    if (! open || mediaKey.isEmpty())
        return facts;
    // Declared after the lock, so the statement is destroyed while the mutex is still held.
    auto select = database.prepare ("SELECT media_asset_id, src_frames, src_rate, channels, lufs,        "
                                    "auto_trim_start, auto_trim_end, seek_safe, meta_version FROM cue_meta WHERE "
                                    "media_key = ?1 AND status = ?2 AND meta_version = ?3");
    if (! select || ! select.bindText (1, mediaKey) || ! select.bindInt (2, readyStatus)
        || ! select.bindInt (3, plannerMetaVersion))
        return facts;
    if (! select.step())
        return facts;
    // Columns count from 0 in SELECT order, bound parameters from 1; a column added in the middle
    // shifts the indices after it.
    facts.mediaAssetId = select.columnText (0);
    facts.sourceFrames = select.columnInt64 (1);
    facts.sourceRate = select.columnDouble (2);
    facts.channels = select.columnInt (3);
    facts.loudness = select.columnDouble (4);
    facts.autoTrimStart = select.columnInt64 (5);
    facts.autoTrimEnd = select.columnInt64 (6);
    facts.seekSafe = select.columnInt64 (7) != 0;
    facts.metaVersion = select.columnInt (8);
    facts.valid = true;
    return facts;
}

} // namespace tarvelo
