#pragma once

#include <cstdint>

namespace tarvelo
{

// How a trigger ended, reported to the message thread for every trigger that
// reached the voice choice.
enum TriggerOutcomeCode : std::int32_t
{
    startedFromFullGrant = 0,
    startedFromStreamGrant = 1,
    startedFromHeadGrant = 2,
    startedFromBufferPlannerClosed = 3,   // the cart has a planner cue, the planner path was closed
    startedFromBufferAfterPlanner = 4,    // the planner gave nothing usable
    notStarted = 5,
    startedFromBufferNoPlannerCue = 6,
};

// A voice started from a hot-start head buffer (its full sample should
// follow with a hand-over).
struct VoiceStartNotice
{
    std::int32_t cartId = -1;
    std::int32_t voiceIndex = -1;
    std::int32_t generation = 0;
};

struct TriggerOutcome
{
    std::int32_t cartId = -1;
    std::int32_t outcome = notStarted;
};

// Which voice run a trigger with a request id started.
struct TriggerCompletion
{
    std::uint64_t requestId = 0;
    std::int32_t voiceIndex = -1;
    std::int32_t generation = 0;
};

// A consistent read of one playing voice, taken on the message thread.
struct VoiceSnapshot
{
    std::int32_t cartId = -1;
    std::int32_t voiceIndex = -1;
    std::int32_t voiceGeneration = 0;
    std::uint64_t startSequence = 0;
    std::uint64_t requestId = 0;
    std::int64_t position = -1; // in frames of the file (a head voice counts from the head's start)
    bool holdsGrant = false;
};

} // namespace tarvelo
