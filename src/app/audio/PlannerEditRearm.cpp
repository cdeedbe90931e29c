/*
 * Logs how a pad's cue stands after an edit and follows it until one outcome ends the wait. The
 * begin step records the cue id, epoch and Set path, and each poll compares them with the present
 * ones before looking at the cue's state. The wait ends at the first outcome, so at most one
 * closing line is logged for it.
 */
#include "app/audio/PlannerEditRearm.h"

#include "planner/ContractStates.h"
#include "planner/PlannerHostManager.h"

namespace tarvelo
{

namespace
{
void rearmLogLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

void PlannerEditRearm::begin (const PlannerHostManager& manager, std::int32_t editedCartId, std::int32_t stateBefore,
                              bool trimChanged, bool loopChanged, const juce::String& openSetPath, std::uint32_t nowMs)
{
    std::int32_t slot = -1;
    std::uint64_t boundCueId = 0;
    const bool bound = manager.contractStateOf (editedCartId, slot, boundCueId);
    const auto after = (std::int32_t) manager.cueStateOf (editedCartId);

    juce::StringArray changed;
    if (trimChanged)
        changed.add ("trim");
    if (loopChanged)
        changed.add ("loop");
    const auto id = juce::String (editedCartId);
    rearmLogLine ("[L8a edit-rearm] cart=" + id + " changed="
             + (changed.isEmpty() ? juce::String ("none") : changed.joinIntoString (","))
             + " residBefore=" + cueContractStateName (stateBefore) + " feedAssign=" + juce::String (trimChanged ? 1 : 0)
             + " loopResync=" + juce::String (loopChanged ? 1 : 0) + " residAfter=" + cueContractStateName (after)
             + " newCue=" + juce::String ((juce::int64) boundCueId) + " bound=" + juce::String (bound ? 1 : 0)
             + " urgentRequested=0");

    // Only a bound cue that is still cold is waited for. One already warm is logged below as
    // immediate, and an unbound pad leaves nothing to poll; either way an earlier wait is
    // replaced.
    pending = bound && ! isWarmContractState (after);
    cartId = editedCartId;
    cueId = boundCueId;
    epoch = manager.currentEpoch();
    setPath = openSetPath;
    startedMs = (double) nowMs;
    if (bound && isWarmContractState (after))
        rearmLogLine ("[L8a edit-rearm] cart=" + id + " warmedTo=" + cueContractStateName (after) + " tMs=0.0 (immediate)");
}

void PlannerEditRearm::poll (const PlannerHostManager& manager, const juce::String& openSetPath, std::uint32_t nowMs)
{
    if (! pending)
        return;
    const auto id = juce::String (cartId);
    std::int32_t slot = -1;
    std::uint64_t boundCueId = 0;
    const bool current = manager.contractStateOf (cartId, slot, boundCueId) && boundCueId == cueId
                      && manager.currentEpoch() == epoch && openSetPath == setPath;
    // Checked before warmth, so that a different cue now on the pad is not reported as the awaited
    // one.
    if (! current)
    {
        pending = false;
        rearmLogLine ("[L8a edit-rearm] cart=" + id + " staleDropped (rebound/unbound/set-switch/host-rebuild)");
        return;
    }
    const auto state = (std::int32_t) manager.cueStateOf (cartId);
    // Unsigned 32-bit subtraction survives the counter's wrap: a start at 4294967290 and a poll at
    // 10 give 16 ms. At exactly 30000 ms the wait goes on, as the timeout needs more.
    const auto elapsed = (double) (std::uint32_t) (nowMs - (std::uint32_t) startedMs);
    if (isWarmContractState (state))
    {
        pending = false;
        rearmLogLine ("[L8a edit-rearm] cart=" + id + " warmedTo=" + cueContractStateName (state) + " tMs="
                 + juce::String (elapsed, 1));
    }
    else if (elapsed > timeoutMs)
    {
        pending = false;
        rearmLogLine ("[L8a edit-rearm] cart=" + id + " warmTimeout residAfter=" + cueContractStateName (state) + " tMs="
                 + juce::String (elapsed, 1));
    }
}

} // namespace tarvelo
