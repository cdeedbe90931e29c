#pragma once

#include <cstdint>

namespace tarvelo
{

// The engine-visible state of one cue, shared by the planner and the engine
// side that reads it.
enum class CueContractState : std::uint8_t
{
    Empty = 0,        // nothing resident
    MetaOnly = 1,     // metadata known
    HeadReady = 2,    // a head buffer is resident (an upgrade may be under way)
    StreamArmed = 3,  // a head and an armed stream are ready
    FullReady = 4,    // the whole cue is decoded in memory
    Faulted = 5,      // decoding or arming failed for this cue
    Unknown = 6       // no planner, or the planner has no slot for the cue
};

// The name the program logs for a contract state ("Unknown" above 6).
const char* cueContractStateName (std::int32_t state) noexcept;

// Whether a cue in this state can start at once from planner audio: HeadReady,
// StreamArmed or FullReady.
bool isWarmContractState (std::int32_t state) noexcept;

// The state byte of a planner cue slot.
enum class PlannerSlotState : std::uint8_t
{
    Empty = 0,
    MetaOnly = 1,
    HeadReady = 2,
    Promoting = 3,    // head resident, upgrade requested
    StreamArmed = 4,
    FullReady = 5,
    Faulted = 6
};

// The contract state the engine side derives from a slot state byte;
// `metaKnown` says whether the host's metadata store knows the cue's media
// (it only matters for an empty slot). Bytes above 6 give Empty.
CueContractState contractStateForSlotState (std::uint8_t slotState, bool metaKnown) noexcept;

// Whether the trigger may start a cue from planner audio and a pad may show
// planner readiness: true exactly when the planner is active, the contract is
// known, and the state is FullReady, or HeadReady or StreamArmed unless full
// audio is needed while streaming is not allowed.
bool plannerStateAllowsPlay (bool plannerActive, bool contractKnown, std::int32_t contractState,
                             bool needsFullAudio, bool streamingAllowed) noexcept;

} // namespace tarvelo
