#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// Implausible loudness figures found in stored data and cleared there, as
// the loudness-fault journal records them.
struct LoudnessPersistedRepair
{
    juce::String store;      // e.g. "carts"
    juce::String action;     // e.g. "persisted-cleared"
    std::int32_t count = 0;  // how many records were cleared
    juce::StringArray sampleIds; // the first few of them, for a reader
};

// One loudness figure that was refused while audio was measured (a decoded
// cue buffer, a file the media library imports), as the journal records it.
struct LoudnessFaultRecord
{
    juce::String owner;    // "samplecache", "ingest"
    juce::String reason;   // why the figure was refused
    juce::String action;   // what was done with it
    juce::String geometry; // "folded", "summed"
    std::int32_t channels = 0;
    float lufs = 0.0f;
    float truePeak = 0.0f;
    juce::String subject;  // the audio file's path or name
};

// The slot through which the lower layers report loudness repairs and
// refused figures to the
// diagnostics journal that lives in a higher layer. That layer registers its
// journal at start-up and unregisters it before the journal goes; while the
// slot is empty, a report does nothing.
class ILoudnessFaultJournal
{
public:
    virtual ~ILoudnessFaultJournal() = default;

    // Appends one record; a failed write is the journal's own business.
    virtual void recordPersistedRepair (const LoudnessPersistedRepair&) = 0;
    virtual void recordFault (const LoudnessFaultRecord&) = 0;

    // Installs the process-wide journal (nullptr empties the slot). Returns
    // once no report is still running through the previous one, so its owner
    // may destroy it right after unregistering.
    static void registerInstance (ILoudnessFaultJournal* journal);

    // Hands the record to the registered journal, if any, from any thread.
    // Returns whether a journal received it.
    static bool report (const LoudnessPersistedRepair&);
    static bool report (const LoudnessFaultRecord&);
};

} // namespace tarvelo
