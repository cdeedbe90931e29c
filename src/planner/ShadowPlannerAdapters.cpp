/*
 * Supplies the planner host with a steady millisecond clock, a poster onto JUCE's message thread
 * and a listener that counts notifications. Of the three notifications, only a faulted cue is also
 * logged, together with the listener's epoch.
 */
#include "planner/ShadowPlannerAdapters.h"

#include "planner/PlannerFaultLog.h"

#include <juce_events/juce_events.h>

#include <chrono>

namespace tarvelo
{

std::int64_t ShadowPlannerClock::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ShadowPlannerPoster::post (std::function<void()> callback)
{
    return juce::MessageManager::callAsync (std::move (callback));
}

namespace
{
std::atomic<std::uint64_t> listenerEpochs { 0 };
} // namespace

// fetch_add returns the value before the increment, so listeners created side by side still get
// different epochs.
ShadowPlannerListener::ShadowPlannerListener (PlannerFaultLog& faultLog)
    : faults (faultLog), epoch (listenerEpochs.fetch_add (1))
{
}

void ShadowPlannerListener::onContractReady (std::uint64_t)
{
    ready.fetch_add (1);
}

void ShadowPlannerListener::onContractDegraded (std::uint64_t, std::uint64_t)
{
    degraded.fetch_add (1);
}

void ShadowPlannerListener::onCueFaulted (std::uint64_t cueId)
{
    faulted.fetch_add (1);
    faults.cueFault (epoch, cueId);
}

} // namespace tarvelo
