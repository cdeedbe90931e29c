#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <atomic>
#include <cstdint>

namespace tarvelo
{

class PlannerFaultLog;

// The planner host's clock: milliseconds of the monotonic steady clock, which
// (unlike JUCE's 32-bit millisecond counter) never wraps. Any thread.
class ShadowPlannerClock final : public host::IClock
{
public:
    std::int64_t nowMs() override;
};

// Posts callbacks to the message thread through juce::MessageManager::callAsync.
// Any thread.
class ShadowPlannerPoster final : public host::IMessagePoster
{
public:
    bool post (std::function<void()> callback) override;
};

// The planner host bundle's listener, on the message thread: counts the
// contract notifications and logs faulted cues. Each listener draws its epoch
// number from a process-wide counter that starts at 0; the host manager shows
// it as the host's epoch.
class ShadowPlannerListener final : public IPlannerListener
{
public:
    explicit ShadowPlannerListener (PlannerFaultLog& faultLog);

    void onContractReady (std::uint64_t epoch) override;
    void onContractDegraded (std::uint64_t epoch, std::uint64_t count) override;
    // Writes the "[planner.fault] branch=v10-cue-fault" line.
    void onCueFaulted (std::uint64_t cueId) override;

    std::uint64_t epochNumber() const noexcept { return epoch; }
    std::uint64_t readyCount() const noexcept { return ready.load(); }
    std::uint64_t degradedCount() const noexcept { return degraded.load(); }
    std::uint64_t faultedCount() const noexcept { return faulted.load(); }

private:
    PlannerFaultLog& faults;
    const std::uint64_t epoch;
    std::atomic<std::uint64_t> ready { 0 }, degraded { 0 }, faulted { 0 };
};

} // namespace tarvelo
