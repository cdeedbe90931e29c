#pragma once

#include <cstdint>

namespace tarvelo
{

// Copies up to `frames` interleaved frames of a planner stream into
// `destination` (the stream's channel count per frame, at most 8); returns
// the frames copied: 0 when none is ready, and 0 for a null stream or
// destination or a count of 0 or less.
using PlannerStreamReadFn = std::int64_t (*) (void* stream, float* destination, std::int32_t frames);
// True once the stream has delivered its last frame, and true for a null stream.
using PlannerStreamFinishedFn = bool (*) (void* stream);

// The two functions a voice reads a planner stream through.
struct PlannerStreamFunctions
{
    PlannerStreamReadFn read = nullptr;
    PlannerStreamFinishedFn finished = nullptr;
};

// The audio thread's claim on audio the preload planner holds: a full
// (resident) buffer, a head buffer followed by an armed stream, or a head
// buffer alone. While a voice holds it, the grant pins the planner's cue slot
// and counts on the planner host's token; it is returned exactly once. An
// empty grant has every field zero or null (cueSlot null = no grant).
struct VoiceGrant
{
    void* cueSlot = nullptr;                 // the planner's pinned slot
    const float* fullSamples = nullptr;      // full grants: interleaved frames of the whole region
    std::int32_t channels = 0;               // of the full buffer, or of the head buffer
    std::int64_t fullFrames = 0;
    double sampleRate = 0.0;                 // of the full buffer, or of the head buffer
    bool isFull = false;
    const float* headSamples = nullptr;      // stream and head grants: interleaved head frames
    std::int64_t headFrames = 0;
    void* stream = nullptr;                  // stream grants: the armed stream
    bool isStream = false;
    bool isHead = false;
    void* hostToken = nullptr;               // the planner host token whose outstanding count this holds
    std::uint32_t residentVersion = 0;       // the slot's residency when the grant was taken
};

// The planner's answer when a head voice asks how its cue continues.
struct CueBufferView
{
    enum Kind : std::uint8_t { none = 0, fullBuffer = 1, armedStream = 2 };

    std::uint8_t kind = none;
    const float* samples = nullptr;          // fullBuffer: interleaved frames from the region's start
    std::int64_t frames = 0;
    void* stream = nullptr;                  // armedStream
    std::int32_t channels = 0;
    double sampleRate = 0.0;
};

// What a head voice takes from that answer: a resident region or a stream
// with the functions that read it.
struct HandoverDescriptor
{
    enum Kind : std::int32_t { nothingYet = 0, residentRegion = 1, streamArmed = 2 };

    std::int32_t kind = nothingYet;
    const float* regionData = nullptr;
    std::int64_t regionFrames = 0;
    std::int32_t regionChannels = 0;
    void* stream = nullptr;
    PlannerStreamFunctions streamFunctions;
};

// Called once, on the audio thread (or the message thread once no callback
// runs), when a voice gives its grant back: the cue slot and host token it kept.
using GrantReleaseFn = void (*) (void* context, void* cueSlot, void* hostToken);
// A head voice's cue touch; false when the touch could not be posted.
using CueTouchFn = bool (*) (void* handoverContext);
// A head voice's question for its continuation.
using HandoverQueryFn = HandoverDescriptor (*) (void* handoverContext);

} // namespace tarvelo
