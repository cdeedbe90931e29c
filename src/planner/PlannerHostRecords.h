#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvelo
{

class ShadowPlannerHost;

// One planner host's count of voice grants, from the moment the host becomes
// current until it is destroyed. Grants hold a pointer to the token, so a
// grant taken on a host keeps reaching that host after it was rotated out.
// Owned by the planner host manager, travelling with its host into parking
// and the graveyard. The audio thread raises and lowers `outstanding`.
struct HostToken
{
    std::int32_t generation = 0;
    std::atomic<std::int32_t> outstanding { 0 };
    ShadowPlannerHost* host = nullptr;
};

// A host outside the current slot: the spare, a parked host or one queued
// for the graveyard. The token goes before the host when the record is
// destroyed (see destroyParkedHost).
struct ParkedHost
{
    std::unique_ptr<ShadowPlannerHost> host;
    std::unique_ptr<HostToken> token;
    double builtRate = 48000.0;
};

// Destroys the record's token, then its host (stopping and joining the
// host's threads), then the record.
void destroyParkedHost (std::unique_ptr<ParkedHost> record) noexcept;

// The planner side of one cart: which cue of the current host plays it.
struct CartBinding
{
    std::int32_t slotIndex = -1;   // -1 when the planner's cue table was full
    std::uint64_t cueId = 0;
    std::int64_t startFrame = 0;   // source-rate frames
    std::int64_t lengthFrames = 0; // source-rate frames
    double sourceRate = 0.0;
    std::int64_t cueKeyHash = 0;
    bool looped = false;
};

// How the planner's contract compares with the sample cache's readiness,
// counted by logFaultStats; never reset while the manager lives.
struct PlannerAbCounters
{
    std::int32_t samples = 0;
    std::int32_t agree = 0;
    std::int32_t ahead = 0;
    std::int32_t behind = 0;
    std::int32_t unbound = 0;
    std::int32_t faulted = 0;
    std::int32_t incomparable = 0;
};

// The manager's figures for the planner report.
struct PlannerManagerStats
{
    std::uint64_t memoryBudgetBytes = 0;
    PlannerAbCounters ab;
    std::uint64_t residentBytes = 0;   // over the planner's four memory categories; 0 without a running host
};

} // namespace tarvelo
