#pragma once

#include "planner/ContractStates.h"

#include <cstdint>

namespace tarvelo
{

// What a planning pass does to one cue slot, given the tier it ranked the cue
// for and what the slot holds now.
enum class PlanAction : std::uint8_t
{
    Keep,                           // cancel the pending job, change nothing else
    SubmitMeta,
    SubmitHead,
    SubmitFull,                     // the state stays as it is
    SubmitStream,
    PromoteAndSubmitFull,           // the state becomes Promoting, then a Full job
    PromoteAndSubmitStream,         // the state becomes Promoting, then a Stream job
    MarkDemoteToStreamAndSubmitStream, // a demotion to tier 3 is marked (the job is kept), then a Stream job
    DemoteToMeta,                   // cancel the pending job, mark a demotion to tier 1
    DemoteToHead                    // cancel the pending job, mark a demotion to tier 2
};

// What the slot holds when the pass decides.
struct SlotHoldings
{
    PlannerSlotState state = PlannerSlotState::Empty;
    bool residentCurrent = false;   // residentVersion equals version
    bool headCurrent = false;       // a head buffer is held and the residency is current
    bool fullHeld = false;          // a full buffer is held
};

// kind: 1 metadata tier, 2 head tier, 3 full tier; mode (kind 3): 1 full
// load, 2 head plus stream.
PlanAction decidePlanAction (std::uint8_t kind, std::uint8_t mode, const SlotHoldings& slot) noexcept;

} // namespace tarvelo
