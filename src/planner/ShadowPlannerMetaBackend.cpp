/*
 * Keeps decode facts per media key in a map guarded by a mutex. prime() fetches the facts from the
 * metadata source, converts them to a record and stores it, after which lookup() and contains()
 * find it.
 */
#include "planner/ShadowPlannerMetaBackend.h"

#include "planner/PlannerMetaBackend.h"

namespace tarvelo
{

bool ShadowPlannerMetaBackend::lookup (const std::string& mediaKey, MediaMetaRecord& record)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = records.find (mediaKey);
    if (found == records.end())
        return false;
    // Copied out under the lock; on a miss the caller's record stays untouched.
    record = found->second;
    return true;
}

bool ShadowPlannerMetaBackend::contains (const std::string& mediaKey) const
{
    const std::lock_guard<std::mutex> hold (lock);
    return records.count (mediaKey) != 0;
}

void ShadowPlannerMetaBackend::store (const std::string& mediaKey, const MediaMetaRecord& record)
{
    const std::lock_guard<std::mutex> hold (lock);
    records[mediaKey] = record;
}

bool ShadowPlannerMetaBackend::prime (const juce::String& mediaKey)
{
    primes.fetch_add (1);
    if (metaSource == nullptr)
        return false;
    // The database is asked without the map's mutex.
    const auto facts = metaSource->fetchDecodeFacts (mediaKey);
    // Invalid facts store nothing and leave an earlier record in place, so a key without one is
    // asked for again next time.
    if (! facts.valid)
        return false;
    MediaMetaRecord record;
    record.src_frames = facts.sourceFrames;
    record.src_rate = facts.sourceRate;
    record.channels = facts.channels;
    record.bytes = 0;
    record.lufs = (float) facts.loudness;
    record.seek_safe = facts.seekSafe;
    store (mediaKey.toStdString(), record);
    return true;
}

} // namespace tarvelo
