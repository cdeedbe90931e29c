#pragma once

#include <cstdint>

namespace tarvelo
{

class SampleBuffer;

// The kinds of request the message thread sends to the audio thread. Numbers
// are fixed; the audio thread ignores any other number.
enum EngineCommandType : std::int32_t
{
    engineCommandNone = 0,
    triggerCartCommand = 1,
    stopCartCommand = 2,
    stopAllCommand = 3,
    panicCommand = 4,
    setMasterGainCommand = 5,
    setPhoneGainCommand = 6,
    setVoiceGainCommand = 7,
    setVoiceGainIdentityCommand = 8,
    setCartLoopingCommand = 9,
    setCartRoutingCommand = 10,
    postHandoffCommand = 11,
    cancelHandoffCommand = 12,
    stopAllCartsCommand = 13,
    stopCartVoiceCommand = 14,
    releaseGrantVoicesCommand = 15,
    plannerHostFenceCommand = 16,
    bumpSetEpochCommand = 17,
    reattachVoiceEpochCommand = 18,
};

// The context name a builder passes with its command ("trigger_cart", ...);
// only the overflow log line shows it. Null for an unknown type.
const char* engineCommandName (std::int32_t type) noexcept;

// One request for the audio thread: a plain value record, copied whole into a
// queue slot and whole out again. Every builder starts from this neutral
// record and sets only the fields its type reads. Times are already frames:
// fades in device frames, trims in frames of the source buffer.
struct EngineCommand
{
    std::int32_t type = engineCommandNone;
    std::int32_t cartId = -1;
    std::int32_t exclGroup = 0;                 // 0 or less: no exclusive group
    SampleBuffer* buffer = nullptr;             // trigger: sample to play; handoff: the full sample
    float gain = 1.0f;                          // linear
    std::int32_t fadeInFrames = 0;
    std::int32_t fadeOutFrames = 0;
    std::uint8_t loop = 0;
    std::int32_t trimStartFrame = 0;
    std::int32_t trimEndFrame = -1;             // exclusive; -1 = to the end of the buffer
    std::int32_t outputBus = 0;                 // 0 Master, 1 Headphones, 2..5 Matrix 1..4
    std::uint8_t cueToHeadphones = 0;
    std::int32_t role = 0;                      // ducking: 0 none, 1 ducks others, 2 is ducked
    float masterGain = 1.0f;
    float phoneGain = 1.0f;
    std::int32_t voiceIndex = -1;
    std::int32_t crossfadeFrames = 0;
    std::int32_t voiceGeneration = 0;
    std::int32_t plannerCueIndex = -1;          // -1: the cart has no planner cue
    std::uint64_t plannerCueKey = 0;
    std::uint64_t requestId = 0;                // 0: no completion wanted
    std::uint8_t stopOthers = 0;                // One at a Time
    std::uint8_t allowStreamedLoop = 0;
};

static_assert (sizeof (void*) != 8 || sizeof (EngineCommand) == 112,
               "EngineCommand is a fixed 112-byte record");

} // namespace tarvelo
