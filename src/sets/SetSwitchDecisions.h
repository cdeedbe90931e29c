#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The decisions of a Set switch that depend only on their inputs, apart
// from the main component that acts on them. Message thread.

// What a failed load does next; the last argument of every load.
enum class SetLoadRecovery : std::int32_t
{
    None = 0,            // an ordinary load: a failure reopens the prior Set, then an untitled one
    ReopenPrior = 1,     // the reopening of the prior Set: a failure goes to an untitled Set
    UntitledFallback = 2 // the untitled Set made as the last resort: a failure stops
};

// What becomes of a finished background read of a Set.
enum class AsyncLoadDecision : std::int32_t
{
    Apply = 0,       // commit the prepared snapshot
    Drop = 1,        // outdated, cancelled, for another file, or shutting down
    SyncFallback = 2 // the read failed: load the pending file synchronously
};

// The loader's fault codes as a finished read reports them.
namespace setloadfault
{
inline constexpr std::int32_t none = 0, openFailed = 1, readFailed = 2, cancelled = 3;
}

struct AsyncLoadFacts
{
    bool shuttingDown = false;
    std::int32_t resultGeneration = 0;
    std::int32_t currentGeneration = 0; // the loader's, or the result's own without a loader
    std::int32_t fault = setloadfault::none;
    bool readSucceeded = false;
    bool isPendingFile = false; // the result's file is the pending request's file
};

AsyncLoadDecision decideAsyncSetLoad (const AsyncLoadFacts& facts);

// "[set-async] gen=<g> decision=..."
juce::String formatAsyncDecisionLine (std::int32_t generation, AsyncLoadDecision decision);

// A snapshot read in the background may be committed only while the file
// still carries the same stable id and a non-empty, equal content
// fingerprint; anything else is read again.
bool isPreparedSnapshotCurrent (const juce::String& preparedStableId, const juce::String& preparedFingerprint,
                                const juce::String& fileStableId, const juce::String& fileFingerprint);

// The rung of the recovery ladder after a failed load.
enum class RecoveryStep
{
    stop,        // the untitled Set failed too: no further load
    reopenPrior, // the Set open before is usable
    untitled     // a new untitled Set
};

// The prior Set is usable when it is not empty, is not the failed file,
// exists and is not marked deleted inside (reads the closed file).
RecoveryStep chooseRecoveryStep (SetLoadRecovery current, const juce::File& priorFile, const juce::File& failedFile);

} // namespace tarvelo
