#pragma once

#include <cstdint>

namespace tarvelo
{

// Reads up to `frames` interleaved frames (at most 8 channels) from a planner
// stream; returns the frames delivered (0 when none is ready).
using PlannerStreamReadFn = int (*) (void* stream, float* frame, int frames);
// True once the stream has delivered its last frame (and for a null stream).
using PlannerStreamFinishedFn = bool (*) (void* stream);

// Audio the preload planner lends a voice. The cue slot stays pinned in the
// planner until the voice gives the grant back; a null cueSlot means no grant.
struct VoiceGrant
{
    void* cueSlot = nullptr;
    const float* residentData = nullptr;     // interleaved frames of the resident region
    std::int32_t channels = 0;               // shared by the resident and head data
    std::int64_t residentFrames = 0;
    double sampleRate = 0.0;
    const float* headData = nullptr;         // interleaved pre-roll or head frames
    std::int64_t headFrames = 0;
    void* stream = nullptr;
    PlannerStreamReadFn streamRead = nullptr;
    PlannerStreamFinishedFn streamFinished = nullptr;
    void* owner = nullptr;                   // the planner object whose grant count this holds
    std::int32_t slotValue = 0;
};

// The planner's answer when a head voice asks how its cue continues.
struct HandoverDescriptor
{
    enum Kind : std::int32_t { nothingYet = 0, residentRegion = 1, streamArmed = 2 };

    std::int32_t kind = nothingYet;
    const float* regionData = nullptr;
    std::int64_t regionFrames = 0;
    std::int32_t regionChannels = 0;
    void* stream = nullptr;
    PlannerStreamReadFn streamRead = nullptr;
    PlannerStreamFinishedFn streamFinished = nullptr;
};

// Called once, on the audio thread, when a voice gives its grant back.
using GrantReleaseFn = void (*) (void* context, void* cueSlot, void* owner);
// A head voice's cue touch; false when the touch could not be posted.
using CueTouchFn = bool (*) (void* handoverContext);
// A head voice's question for its continuation.
using HandoverQueryFn = HandoverDescriptor (*) (void* handoverContext);

} // namespace tarvelo
