/*
 * Turns the facts about a Set load into a single choice and leaves acting on it to the caller:
 * what becomes of a finished background read, whether its snapshot still matches the file, and
 * which Set to try after a failure. No state is kept between calls; only the recovery choice looks
 * at the disk.
 */
#include "sets/SetSwitchDecisions.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"

namespace tarvelo
{

AsyncLoadDecision decideAsyncSetLoad (const AsyncLoadFacts& facts)
{
    // Tested before the faults, so an outdated read that also failed starts no synchronous load:
    // result generation 4 against current 5 gives Drop even with openFailed.
    if (facts.shuttingDown || facts.resultGeneration != facts.currentGeneration
        || facts.fault == setloadfault::cancelled)
        return AsyncLoadDecision::Drop;
    if (facts.fault == setloadfault::openFailed || facts.fault == setloadfault::readFailed || ! facts.readSucceeded)
        return AsyncLoadDecision::SyncFallback;
    return facts.isPendingFile ? AsyncLoadDecision::Apply : AsyncLoadDecision::Drop;
}

juce::String formatAsyncDecisionLine (std::int32_t generation, AsyncLoadDecision decision)
{
    const char* what = decision == AsyncLoadDecision::Apply          ? " decision=Apply -> atomic commit (applySnapshot)"
                       : decision == AsyncLoadDecision::SyncFallback ? " decision=SyncFallback -> sync re-entry"
                                                                     : " decision=Drop (no load)";
    return "[set-async] gen=" + juce::String (generation) + what;
}

bool isPreparedSnapshotCurrent (const juce::String& preparedStableId, const juce::String& preparedFingerprint,
                                const juce::String& fileStableId, const juce::String& fileFingerprint)
{
    // Two empty fingerprints would compare equal without proving anything about the content, hence
    // the emptiness tests.
    return preparedFingerprint.isNotEmpty() && fileFingerprint.isNotEmpty() && preparedFingerprint == fileFingerprint
           && preparedStableId == fileStableId;
}

RecoveryStep chooseRecoveryStep (SetLoadRecovery current, const juce::File& priorFile, const juce::File& failedFile)
{
    if (current == SetLoadRecovery::UntitledFallback)
        return RecoveryStep::stop;
    // Only an ordinary load may go back to the prior file, so repeated failures cannot loop
    // between two Sets. The soft-delete test comes last because it reads the file.
    if (current == SetLoadRecovery::None && priorFile != juce::File() && ! sameFile (priorFile, failedFile)
        && priorFile.existsAsFile() && ! SQLiteSetStore::isSoftDeleted (priorFile))
        return RecoveryStep::reopenPrior;
    return RecoveryStep::untitled;
}

} // namespace tarvelo
