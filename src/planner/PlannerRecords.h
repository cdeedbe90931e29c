#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvelo
{

class IArmClaimSink;

// One cue as it crosses the topology and registration interfaces.
struct CueSpec
{
    std::uint64_t cueId = 0;        // the planner's key of the cue
    std::uint64_t mediaId = 0;      // the audio file's key, handed unchanged to decoder and armer
    std::int64_t startFrame = 0;    // first frame of the cue's region at the planner's rate
    std::int64_t lengthFrames = 0;  // frames of the region; 0 while not yet known
    std::uint8_t loop = 0;          // 1 when the cue loops
};

// The five topology lists, each in the provider's order (which breaks ties
// of equal heat): 0 full tier, 1 and 2 head tier (1 also feeds stream
// prefetch), 3 head tier, 4 metadata tier.
struct TopologySnapshot
{
    static constexpr int listCount = 5;
    std::array<std::vector<CueSpec>, listCount> lists;

    void clear() noexcept
    {
        for (auto& list : lists)
            list.clear();
    }
};

// Handed to the stream armer with every arm, so it can report the moment it
// takes one of its stream slots for the request.
struct ClaimTicket
{
    IArmClaimSink* sink = nullptr;
    std::int32_t slotIndex = -1;
    std::uint32_t generation = 0;   // the slot's generation when the job was queued
};

// The region of a looping cue, for IStreamArmer::armRegion.
struct LoopRegion
{
    std::int64_t startFrame = 0;
    std::int64_t lengthFrames = 0;
    std::int64_t headEndFrame = 0;  // startFrame + min(lengthFrames, headFrames)
    std::uint8_t looping = 1;       // always 1
};

// The loop region of a cue whose head covers `headFrames` frames.
LoopRegion makeLoopRegion (std::int64_t startFrame, std::int64_t lengthFrames, std::int64_t headFrames) noexcept;
// Whether the planner may arm with the region: a positive length, a start at
// or after 0 and the head's end inside the region.
bool isUsableLoopRegion (const LoopRegion& region) noexcept;

// Memory categories, each an atomic byte total in the planner. Category 0
// exists and stays 0.
namespace memory_category
{
    constexpr std::uint8_t none = 0;
    constexpr std::uint8_t metadata = 1;
    constexpr std::uint8_t heads = 2;
    constexpr std::uint8_t fullBuffers = 3;
    constexpr int count = 4;
} // namespace memory_category

// A message to the planner's main loop.
struct PlannerCommand
{
    // 0 and 1: the host replaced the topology (a new epoch); 4: re-plan.
    static constexpr std::uint8_t topologyReplaced = 0;
    static constexpr std::uint8_t topologyReplacedAlt = 1;
    static constexpr std::uint8_t replan = 4;

    std::uint8_t kind = topologyReplaced;
    std::uint64_t value = 0;        // left 0
    double parameter = 0.0;         // left 0
};

// A snapshot of the planner's event counters, in this order.
struct PlannerCounters
{
    std::uint64_t upsertRejected = 0;         // registrations refused: the table was full
    std::uint64_t metaFailures = 0;           // metadata jobs that failed
    std::uint64_t touchesDropped = 0;         // touches lost to a full touch ring
    std::uint64_t staleCompletions = 0;       // completions discarded as stale or cancelled
    std::uint64_t outOfMemoryCompletions = 0; // jobs whose buffer allocation failed
    std::uint64_t streamSteals = 0;           // idle armed streams taken for a playing cue
    std::uint64_t streamStarved = 0;          // arm requests with no stream free or to take
    std::uint64_t deadlineDegraded = 0;       // epochs reported degraded by their deadline
    std::uint64_t faults = 0;                 // cues put into Faulted
    std::uint64_t contractsSettled = 0;       // epochs settled, ready or degraded
    double lastSettleMs = 0.0;                // epoch start to the last settle
    double maxSettleMs = 0.0;                 // largest such time
};

} // namespace tarvelo
