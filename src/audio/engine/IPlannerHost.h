#pragma once

#include "audio/engine/VoiceGrant.h"

#include <cstdint>

namespace tarvelo
{

// What the cart mixer asks of the preload planner's host manager on the audio
// thread. The planner (a higher layer) implements it; no call locks,
// allocates, logs or waits. The main component hands the mixer a pointer to
// it and keeps that object alive while any voice may hold a grant.
class IPlannerHost
{
public:
    virtual ~IPlannerHost() = default;

    // The current host's grants for (cue slot index, cue id); an empty grant
    // when there is none to give.
    virtual VoiceGrant acquireFullGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept = 0;
    virtual VoiceGrant acquireStreamGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept = 0;
    virtual VoiceGrant acquireHeadGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept = 0;

    // Queues a touch of the cue on the host of the token; false when it was
    // dropped (no running host, or a full touch ring).
    virtual bool postCueTouch (void* hostToken, std::int32_t cueSlotIndex) noexcept = 0;
    // How a head voice's cue continues, asked of the host of its token.
    virtual CueBufferView queryCueBuffer (void* hostToken, std::int32_t cueSlotIndex, std::uint64_t cueId,
                                          std::uint32_t residentVersion) noexcept = 0;
    // Unpins the slot and the token's count, and clears the grant. Nothing
    // happens for an empty grant.
    virtual void releaseGrant (VoiceGrant& grant) noexcept = 0;

    // The functions that read the host's streams (plain functions, so a voice
    // calls them without going through this object).
    virtual PlannerStreamFunctions streamFunctions() const noexcept = 0;
};

} // namespace tarvelo
