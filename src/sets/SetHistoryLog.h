#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

class SQLiteDatabase;

// The open Set's history: appends events to the table set_history_logs of
// the open Set file and keeps its newest 200 events in memory, newest first,
// for the Set History view. Owned by the main component for the life of the
// program; message thread only.
//
// The connection it writes through belongs to the open Set store and is
// never owned here. The Set lifecycle attaches it when a store opens and
// must detach() before that store leaves the message thread (a Set switch
// closes the outgoing store on a pool thread): from then on nothing here
// touches the old connection.
class SetHistoryLog final : public juce::ChangeBroadcaster
{
public:
    static constexpr int maxEntries = 200;

    struct Entry
    {
        std::int32_t id = 0;
        juce::String eventType;
        juce::String eventMessage;
        juce::String detailsJson;
        juce::String createdAt;
    };

    SetHistoryLog() = default;
    ~SetHistoryLog() override;

    // Points the log at the open Set's connection (null: no Set file open).
    // Call reload() afterwards.
    void attach (SQLiteDatabase* connection) noexcept { db = connection; }
    // Forgets the connection; the loaded entries stay until the next reload.
    void detach() noexcept { db = nullptr; }
    bool isAttached() const noexcept { return db != nullptr; }

    // Records an event in the open Set file (nothing without one) and puts it
    // at the front of the loaded entries, then broadcasts a change.
    void append (const juce::String& eventType, const juce::String& message, const juce::String& detailsJson);

    // Replaces the entries by the newest 200 rows of the open Set file;
    // broadcasts a change when a connection is attached.
    void reload();

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    SQLiteDatabase* db = nullptr;
    std::vector<Entry> entries;
};

} // namespace tarvelo
