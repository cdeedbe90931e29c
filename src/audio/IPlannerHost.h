#pragma once

#include "audio/VoiceGrant.h"

#include <cstdint>

namespace tarvelo
{

// What the cart mixer asks of the preload planner on the audio thread. The
// planner (a higher layer) implements it; every call is lock-free and never
// blocks. The main component hands the mixer a pointer to it.
class IPlannerHost
{
public:
    virtual ~IPlannerHost() = default;

    virtual VoiceGrant acquireFullGrant (std::int32_t cueIndex, std::uint64_t cueKey) noexcept = 0;
    virtual VoiceGrant acquireHeadGrant (std::int32_t cueIndex, std::uint64_t cueKey) noexcept = 0;
    virtual VoiceGrant acquireStreamGrant (std::int32_t cueIndex, std::uint64_t cueKey) noexcept = 0;
    virtual bool postCueTouch (void* owner, std::int32_t cueIndex) noexcept = 0;
    virtual HandoverDescriptor queryCueBuffer (void* owner, std::int32_t cueIndex, std::uint64_t cueKey,
                                               std::int32_t slotValue) noexcept = 0;
    virtual void releaseGrant (VoiceGrant& grant) noexcept = 0;
};

} // namespace tarvelo
