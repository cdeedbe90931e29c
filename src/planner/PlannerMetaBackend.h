#pragma once

#include "model/SQLiteDatabase.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace tarvelo
{

// What the media library's cue metadata says about one media key.
struct DecodeFacts
{
    juce::String mediaKey;
    juce::String mediaAssetId;
    std::int64_t sourceFrames = 0;
    double sourceRate = 0.0;
    std::int32_t channels = 0;
    double loudness = 0.0;
    std::int64_t autoTrimStart = 0;
    std::int64_t autoTrimEnd = 0;
    bool seekSafe = false;
    std::int32_t metaVersion = 0;
    bool valid = false;           // a row was found
};

// The planner's read-only view of the media library's cue metadata table
// ("cue_meta" in "media.db"): only rows that are ready and of the metadata
// version the planner reads count. Nothing here raises an error: a missing
// or unreadable database, or an absent row, answers "not valid". Owned by the
// planner host manager; lookups are serialised by its own mutex (message
// thread, and hosts built on the spare builder thread).
class PlannerMetaBackend final
{
public:
    static constexpr std::int32_t readyStatus = 1;
    static constexpr std::int32_t plannerMetaVersion = 2;

    // Opens the file read-only when it exists as a file.
    explicit PlannerMetaBackend (const juce::File& mediaDatabase);

    DecodeFacts fetchDecodeFacts (const juce::String& mediaKey);
    bool isOpen() const;

    // Lets go of the database, so that it can be deleted and made anew
    // (Reset Library); lookups answer "not valid" until reopen.
    void close();
    // Opens the same file again, when it exists as a file.
    bool reopen();

private:
    const juce::File databaseFile;
    mutable std::mutex lock;
    SQLiteDatabase database;   // guarded by lock
    bool open = false;         // guarded by lock
};

} // namespace tarvelo
