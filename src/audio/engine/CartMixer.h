#pragma once

#include "audio/engine/BusRouting.h"
#include "audio/engine/EngineCommand.h"
#include "audio/devices/IAuxOutputTap.h"
#include "audio/engine/IPlannerHost.h"
#include "audio/engine/MixerVoice.h"
#include "audio/engine/OutputProcessing.h"
#include "audio/engine/ProcessingConfig.h"
#include "audio/SpscQueue.h"
#include "audio/engine/VoiceStatus.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvelo
{

class DeckPlayer;
class EngineCommandQueue;
class PreviewMixer;

// Counters of voices fed by the preload planner; read by the grants report.
struct GrantStats
{
    std::atomic<std::uint64_t> full { 0 };
    std::atomic<std::uint64_t> fellBack { 0 };
    std::atomic<std::uint64_t> noSample { 0 };
    std::atomic<std::uint64_t> stream { 0 };
    std::atomic<std::uint64_t> underruns { 0 };
    std::atomic<std::uint64_t> head { 0 };
    std::atomic<std::uint64_t> cueTouches { 0 };
};

// The output test tone, written by the main component's output test.
struct TestTone
{
    static constexpr std::int32_t deviceChannel0 = 100;  // straight to device channel 0
    static constexpr std::int32_t deviceChannel1 = 101;  // straight to device channel 1

    std::atomic<bool> enabled { false };
    std::atomic<std::int32_t> target { -1 };             // bus 0..5, 100 or 101
    std::atomic<float> level { 0.0f };                   // 0..1, clamped by the writer
    std::atomic<float> frequency { 1000.0f };
};

// The part of the audio engine that plays cue pads: 64 voices (from decoded
// buffers or from the preload planner's grants), the commands that drive
// them, the six-bus mix buffer, the output processing and the copy to the
// device.
// render() runs on the audio thread only and never locks, waits, logs or
// allocates. The message thread posts commands through the engine's queue,
// writes the routing and output members (atomics) and reads voice status.
// Owned by AudioEngine.
class CartMixer final
{
public:
    static constexpr int voiceCount = 64;
    static constexpr int maxBlockFrames = 8192;
    static constexpr int mixChannelCount = 12;
    static constexpr float duckLevel = 0.25f;
    static constexpr float duckAttackMs = 100.0f;
    static constexpr float duckReleaseMs = 300.0f;

    CartMixer();
    CartMixer (const CartMixer&) = delete;
    CartMixer& operator= (const CartMixer&) = delete;

    // Device start (no block running): voices playing decoded buffers are
    // reset when the rate changes, since their audio was made for the old one.
    void prepare (double sampleRate, int blockSize) noexcept;

    // Device start (no block running): the `waiting` commands now queued were
    // posted while no device ran, or just before it stopped. The next block
    // carries them out, all but their cue pad triggers: a press the operator
    // heard nothing of never sounds later. Each dropped trigger counts as
    // taken (lastTriggerRequestId), so the launch it stood for is settled.
    void dropTriggersWaitingAtStart (int waiting) noexcept;

    // Audio thread: one device block. Executes every waiting command, then
    // renders in sub-blocks of at most 8192 frames: voices, decks, gains,
    // copy to the device channels and the auxiliary taps.
    void render (float* const* deviceOutput, int deviceChannels, int frames, EngineCommandQueue& commands,
                 const BusRouting& routing, const AuxTapArray* taps = nullptr) noexcept;
    // Audio thread: whether the last render() put only silence on the device
    // (no source sounded and the output processing was at rest).
    bool renderedSilence() const noexcept { return silentRender; }

    void dispatchCommand (const EngineCommand& command) noexcept;
    void triggerCart (const EngineCommand& command) noexcept;
    // First idle voice; else the first stopping one; else the non-looping
    // voice that played furthest; else the looping one that played furthest.
    int chooseVoice() const noexcept;
    // One at a Time, exclusive group and re-trigger rules, then a clean slot.
    void prepareVoiceStart (int voiceIndex, std::int32_t cart, std::int32_t exclusiveGroup, bool stopOthers,
                            std::uint64_t requestId) noexcept;

    // Message thread: the processing parameters of a preset (plain atomic
    // stores; they act from the next block).
    void applyProcessingConfig (const ProcessingConfig& config) noexcept;

    // What a head voice needs to touch its cue and ask for its continuation.
    struct HandoverContext
    {
        CartMixer* mixer = nullptr;
        std::int32_t cueIndex = -1;
        std::uint64_t cueKey = 0;
        void* hostToken = nullptr;
        std::uint32_t residentVersion = 0;
    };
    // Audio thread (the release also on the message thread once no callback
    // runs): how voices reach the planner through the mixer's plannerHost.
    static void releaseGrantCallback (void* mixer, void* cueSlot, void* hostToken) noexcept;
    static bool touchCueCallback (void* handoverContext) noexcept;
    static HandoverDescriptor queryHandoverCallback (void* handoverContext) noexcept;

    // Mix-buffer pair for material on a bus; device channels a bus is copied to.
    ChannelPair busPairFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept;
    ChannelPair deviceChannelsFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept;
    VoiceTargets targetsFor (const MixerVoice& voice, const BusRouting& routing, int deviceChannels) const noexcept;
    // The bus the preview plays on: Headphones/Cue whenever that bus is
    // heard (it has a mix pair and reaches device channels or its auxiliary
    // tap), else Master when Master has a pair, else none (-1).
    int previewBusFor (const BusRouting& routing, int deviceChannels, const AuxTapArray* taps) const noexcept;

    // Message-thread status reads (lock-free; see readVoiceSnapshot).
    bool isCartPlaying (std::int32_t cart) const noexcept;
    bool isCartActive (std::int32_t cart) const noexcept;
    std::int64_t getCartPlayPosition (std::int32_t cart) const noexcept;
    std::int32_t getFirstPlayingCartId() const noexcept;
    bool isVoiceInstanceCurrent (int voiceIndex, std::int32_t voiceGeneration) const noexcept;
    // A playing voice read consistently, or false when it changed meanwhile.
    bool readVoiceSnapshot (int voiceIndex, VoiceSnapshot& out) const noexcept;
    void collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const;
    VoiceSnapshot getLatestStartedVoice() const noexcept;
    int countPendingVoices() const noexcept;
    // Only once the audio callback is detached: every voice stops at once and
    // lets go of its buffer pins and planner grant.
    void releaseAllVoiceSources() noexcept;

    double getDeviceRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }

    // Set by the main component when it creates the planner. Until a planner
    // is given (null here), triggers start from their decoded buffer.
    std::atomic<IPlannerHost*> plannerHost { nullptr };
    std::atomic<bool> plannerEnabled { false };

    std::array<MixerVoice, voiceCount> voices;
    std::atomic<std::int32_t> epoch { 0 };                  // the current Set epoch
    std::atomic<std::uint64_t> startSequence { 1 };
    std::array<std::atomic<std::uint64_t>, voiceCount> voiceStartSequence {};
    std::array<std::atomic<std::uint64_t>, voiceCount> voiceRequestId {};
    std::atomic<std::uint64_t> lastTriggerRequestId { 0 };
    std::atomic<std::uint64_t> releaseAckCount { 0 };
    std::atomic<std::uint64_t> fenceAckCount { 0 };
    GrantStats grantStats;
    std::array<HandoverContext, voiceCount> handoverContexts {};
    // Audio thread: the planner cue each voice's grant was given for.
    struct GrantCue
    {
        std::int32_t index = -1;
        std::uint64_t key = 0;
    };
    std::array<GrantCue, voiceCount> grantCues {};

    // Audio thread → message thread.
    SpscQueue<VoiceStartNotice, 256> voiceStartNotices;
    SpscQueue<TriggerOutcome, 256> triggerOutcomes;
    SpscQueue<TriggerCompletion, 2048> triggerCompletions;
    std::atomic<std::uint64_t> droppedOutcomes { 0 };
    // Triggers left in the queue across a device stop and dropped at the next start.
    std::atomic<std::uint64_t> staleTriggersDropped { 0 };

    // 12 channels (six bus pairs) × 8192 frames, allocated once.
    juce::AudioBuffer<float> mixBuffer;
    std::atomic<float> masterGain { 1.0f };
    std::atomic<float> phoneGain { 1.0f };
    std::atomic<std::int32_t> outputChannelMode { (std::int32_t) OutputChannelMode::NormalStereo };
    std::atomic<std::int32_t> deckBus { masterBus };        // 0 Master or 1 Headphones
    TestTone testTone;
    // The engine's preview mixer and two decks, set once before any device starts.
    PreviewMixer* previewMixer = nullptr;
    // Audio thread → message thread: the bus the preview was mixed into in
    // the last block (previewBusFor; -1 none, or no block yet).
    std::atomic<std::int32_t> previewBus { -1 };
    std::array<DeckPlayer*, 2> deckPlayers {};

    // Output processing. The output gain (linear; written by the message
    // thread) slews toward its target on Master's cue pads only; the leveler
    // and compressor work on Master, the limiter and soft clipper on all 12
    // mix channels.
    std::atomic<float> outputGainTarget { 1.0f };
    float outputGain = 1.0f;           // audio thread: the value applied last
    Leveler leveler;
    Compressor compressor;
    LookaheadLimiter limiter;

private:
    // The trigger carries a whole (not head) decoded buffer the buffer path
    // can start: playable at the device rate, with frames in its trim range.
    bool carriesWholeBuffer (const EngineCommand& c) const noexcept;
    // Planner path of a trigger: full, then stream (when the cart may
    // stream), then head grant, unless the trigger carries a whole buffer.
    // True when voice v started; grants that fail their checks go straight back.
    bool startFromPlanner (int v, const EngineCommand& c, std::int32_t& outcome) noexcept;
    // The unread armed stream of a current voice of the trigger's cart and
    // planner cue, given up by that voice (empty when there is none).
    MixerVoice::UnreadStream takeUnreadStream (const EngineCommand& c) noexcept;
    VoicePlayback playbackOf (const EngineCommand& c) const noexcept;
    void applyOutputGain (const BusRouting& routing, int deviceChannels, int frames) noexcept;
    void processOutput (const BusRouting& routing, int deviceChannels, int frames) noexcept;
    void renderSubBlock (float* const* deviceOutput, int deviceChannels, int offset, int frames,
                         const BusRouting& routing, const AuxTapArray* taps) noexcept;
    void updateDucking() noexcept;
    void writeTaps (const AuxTapArray* taps, int frames) noexcept;
    static bool masterIsProcessed (const BusRouting& routing) noexcept;
    void addTestToneToBus (const BusRouting& routing, int deviceChannels, int frames) noexcept;
    void addTestToneToDevice (float* const* deviceOutput, int deviceChannels, int offset, int frames) noexcept;
    void copyBusesToDevice (float* const* deviceOutput, int deviceChannels, int offset, int frames,
                            const BusRouting& routing) noexcept;
    bool isDualMono (int deviceChannels) const noexcept;
    bool isCurrentCartVoice (const MixerVoice& voice, std::int32_t cart, std::int32_t currentEpoch) const noexcept;
    MixerVoice* addressedVoice (const EngineCommand& command) noexcept;

    std::atomic<double> deviceRate { 48000.0 };
    // Commands at the head of the queue that were there at the device start.
    std::atomic<int> commandsWaitingAtStart { 0 };
    double testTonePhase = 0.0;        // audio thread only
    // Audio thread: the last sub-block mixed nothing and left the limiter
    // at rest, so silence needs no output processing until a source sounds
    // (see renderSubBlock); false after prepare().
    bool outputAtRest = false;
    bool silentRender = false;
};

} // namespace tarvelo
