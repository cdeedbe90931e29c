#pragma once

#include "model/ILoudnessFaultJournal.h"
#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo
{

// A producer's description of one refused loudness figure.
using LoudnessFault = LoudnessFaultRecord;

// One repair of stored figures (cue pads of a Set file, media library rows):
// store, action, count and sample ids.
using PersistedRepair = LoudnessPersistedRepair;

struct LoudnessJournalSummary
{
    std::int32_t records = 0;
    std::int64_t sizeBytes = 0;
    bool truncated = false;
};

// The loudness-fault journal "loudness-faults.jsonl" in the application-data
// folder: one JSON line per loudness figure that was neutralised because it
// was not finite or not plausible, so support can see afterwards which files
// were affected and what was done. Trimmed to its last 1200 lines once it
// passes 256 KiB. Producers on any thread reach it through the process-wide
// slot (the Set store and the media import report through the model's
// ILoudnessFaultJournal slot, which setInstance fills too); an empty slot,
// an empty file name or a failed write drops the record silently. One per process, owned by the main
// component, which registers it early in its constructor and clears the slot
// early in its destructor.
//
// Other instances append to the same file: every append and every trim
// happens under the named lock "Tarvelo-LoudnessFaults" (a file beside the
// journal), so that a trim, which rewrites the file under a temporary name
// and renames it over the journal, never drops a record another process
// appended after the trim read the file. A record that cannot get the lock
// within lockWaitMs (another instance's trim waits on a busy disk) waits in
// memory, at most maxWaitingRecords of them, and is appended before the next
// record that gets the lock, or when the journal is opened anew or destroyed.
class LoudnessFaultJournal final : public ILoudnessFaultJournal
{
public:
    static constexpr std::int64_t sizeLimitBytes = 262144;
    static constexpr int lineLimit = 1200;
    static constexpr std::int64_t summaryWindowBytes = 524288;
    static constexpr int summaryLineLimit = 4096;
    static constexpr int lockWaitMs = 2000;
    static constexpr int maxWaitingRecords = 256;
    static constexpr const char* lockName = "Tarvelo-LoudnessFaults";

    LoudnessFaultJournal();
    // Appends the records still waiting for the lock, if it can be had.
    ~LoudnessFaultJournal() override;

    void open (const juce::File& file);
    juce::File getFile() const;

    // Fills (or, with null, empties) the process-wide slot and the model's
    // slot. Emptying waits until no model report runs through the journal.
    static void setInstance (LoudnessFaultJournal* journal);
    static LoudnessFaultJournal* instance() noexcept;

    void recordFault (const LoudnessFault& fault) override;
    void recordPersistedRepair (const PersistedRepair& repair) override;

    LoudnessJournalSummary readSummary() const;
    // Records formatted but not yet appended: the lock was held elsewhere.
    int waitingRecordCount() const;

private:
    void append (juce::DynamicObject* record); // under lock
    // Appends the waiting records, then `line` when it is not empty; keeps
    // them waiting when the lock cannot be had. Under lock.
    void appendLines (const juce::String& line);

    mutable std::recursive_mutex lock; // serialises every access to the file within this process
    juce::File file;
    std::unique_ptr<platform::NamedLock> crossProcessLock; // with the file; guarded by `lock`
    juce::StringArray waitingLines; // oldest first, each ending with LF; guarded by `lock`
    const juce::String applicationVersion; // "v" of every record: the program's version

    static std::atomic<LoudnessFaultJournal*> registered;
};

// The file name part of a path ("\" taken as "/"), or the whole text.
juce::String loudnessSubjectName (const juce::String& path);

// Records a sample-cache fault (owner "samplecache", geometry "folded") in
// the registered journal: kind 1 "non-finite", 2 "finite-implausible",
// 3 "cache-persisted-implausible" (action "samplecache-neutralized"),
// 4 "true-peak-implausible" (action "loudness-unverified"), any other
// "unknown". Nothing when no journal is registered.
void recordLoudnessFault (int kind, float lufs, std::int32_t channels, const juce::String& subject, float truePeak);

// "Loudness faults recorded (<n>). Use Export Diagnostics... to share with
// support." when there are records, else empty.
juce::String loudnessFaultSummaryText (const LoudnessJournalSummary&);

// Faults found while a cue pad is launched wait here (at most 16, one per
// cue pad) so the launch path does no file I/O and no allocation; the next
// heartbeat tick writes the ones still current. Message thread only.
class PendingLoudnessFaults final
{
public:
    static constexpr int capacity = 16;

    struct Entry
    {
        std::int32_t cartId = 0;
        std::uintptr_t ownerToken = 0;
        juce::String subject;
        int kind = 0;
        float lufs = 0.0f;
        std::int32_t channels = 0;
        float truePeak = 0.0f;
    };

    // Refused when one for the same cue pad waits, or when 16 wait (then
    // counted in dropped).
    bool add (const Entry& entry);

    using ValidityCheck = std::function<bool (std::int32_t cartId, std::uintptr_t ownerToken, const juce::String& subject)>;

    // Records every waiting entry the check still accepts, then empties the list.
    void flush (const ValidityCheck& isCurrent);

    int size() const noexcept { return count; }
    std::int64_t droppedCount() const noexcept { return dropped; }

private:
    std::array<Entry, capacity> entries;
    int count = 0;
    std::int64_t dropped = 0;
};

} // namespace tarvelo
