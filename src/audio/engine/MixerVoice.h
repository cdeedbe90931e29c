#pragma once

#include "audio/engine/VoiceGrant.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace tarvelo
{

class HeadContinuation;
class SampleBuffer;

// Where one voice lands in the mix buffer: channel indices, -1 for none. A
// pair whose two indices are equal receives the voice's mono mix.
struct VoiceTargets
{
    int mainLeft = -1;
    int mainRight = -1;
    int cueLeft = -1;
    int cueRight = -1;
};

// How a voice plays, whatever its source: the trigger's settings with times
// already in device frames and the gain linear.
struct VoicePlayback
{
    std::int32_t cartId = -1;
    float gain = 1.0f;
    int fadeInFrames = 0;
    int fadeOutFrames = 0;
    bool loop = false;
    std::int32_t exclGroup = 0;
    int bus = 0;
    int role = 0;
    bool cueToHeadphones = false;
};

// Where a voice returns its planner grant: release (context, slot, owner) is
// called exactly once when the voice lets go of its source.
struct GrantReturn
{
    void* slot = nullptr;
    void* owner = nullptr;
    GrantReleaseFn release = nullptr;
    void* context = nullptr;
};

// One playback voice of the cart mixer (and of the preview mixer). Runs on
// the audio thread; the message thread only reads the atomic fields (state,
// generation, cartId, epoch, position, holdsGrant) for status.
//
// A voice in state 1 (playing) or 2 (stopping) has exactly one source: a
// pinned decoded buffer (plus at most one pinned full buffer waiting to take
// over from a head buffer) or one planner grant. Every stored buffer pointer
// holds one pin; `state` is written last on a start and set to 0 last when
// the voice is freed.
class MixerVoice final
{
public:
    enum State : std::int32_t { idle = 0, playing = 1, stopping = 2 };
    enum HandoffState : std::int32_t { noHandoff = 0, handoffAttached = 1, handoffCrossfading = 2 };

    MixerVoice() = default;
    ~MixerVoice() { reset(); }
    MixerVoice (const MixerVoice&) = delete;
    MixerVoice& operator= (const MixerVoice&) = delete;

    // Starts on a decoded buffer. Refused (nothing changes, false) when the
    // buffer is null, has no channel or frame, or the trim range is empty.
    // Trims are frames of the buffer; trimEnd < 0 plays to its end.
    bool startFromBuffer (SampleBuffer* source, std::int32_t cart, float startGain, int fadeIn, int fadeOut,
                          bool loops, std::int32_t exclusiveGroup, std::int64_t firstFrame, std::int64_t endFrame,
                          int bus, int duckRole, bool cue) noexcept;

    // Starts on audio the preload planner granted (the mixer has checked the
    // grant). Resident voices play the whole region, whatever the trims;
    // streamed voices never loop; head voices ask for their continuation
    // while they play. Grants more than 1 Hz off the device rate are
    // resampled.
    void startFromResidentGrant (const float* data, std::int32_t channels, std::int64_t frames, double rate,
                                 const GrantReturn& grant, const VoicePlayback& play) noexcept;
    void startStreamed (const float* head, std::int64_t frames, std::int32_t channels, double rate, void* sourceStream,
                        PlannerStreamFunctions functions, const GrantReturn& grant, const VoicePlayback& play,
                        std::atomic<std::uint64_t>* underruns) noexcept;
    void startFromHeadGrant (const float* head, std::int64_t frames, std::int32_t channels, double rate,
                             const GrantReturn& grant, CueTouchFn touch, HandoverQueryFn query, void* context,
                             const VoicePlayback& play, std::atomic<std::uint64_t>* underruns) noexcept;

    // A stream grant's source as a voice holds it before it has read a
    // frame of the stream: the pre-roll, the stream and the grant's return.
    struct UnreadStream
    {
        const float* head = nullptr;
        std::int64_t headFrames = 0;
        std::int32_t channels = 0;
        double rate = 0.0;
        void* stream = nullptr;
        PlannerStreamFunctions functions;
        GrantReturn grant;
    };
    // The voice plays a stream grant's pre-roll and has not read from the
    // stream yet: another voice could still play the stream from its start.
    bool holdsUnreadStream() const noexcept;
    // Gives that source up to be handed to another voice: the voice no
    // longer returns the grant, and must be reset before it renders again.
    UnreadStream giveUpUnreadStream() noexcept;

    // Source frames per output frame, and whether the voice resamples at all
    // (only when the granted rate is more than 1 Hz off the device rate).
    struct Resampling
    {
        double ratio = 1.0;
        bool active = false;
    };
    Resampling resampleRatio() const noexcept;

    // Playing voice: starts its fade-out, or frees it at once without one.
    void requestStop() noexcept;
    // Frees the voice at once: unpins every buffer, returns any grant, state 0.
    void reset() noexcept;
    // 10 ms linear ramp to the target; returns the ramp length in frames.
    int rampGainTo (float target, double deviceSampleRate) noexcept;
    // Attaches the full sample that takes over from a head buffer.
    void attachHandoff (SampleBuffer* full, std::int64_t atPosition, int crossfadeFrames) noexcept;
    void detachHandoff() noexcept;
    void setRouting (int bus, bool cue) noexcept;
    // Gives back the planner grant, if any, and clears every planner field.
    void releaseSource() noexcept;
    void setDuck (float target, float downStep, float upStep) noexcept;

    // Adds the voice's next `frames` frames to the targets, starting at
    // `firstFrame` of the mix buffer, and frees the voice when it ends.
    void render (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets) noexcept;

    // End bound of a buffer for a trim end: the trim end when it lies inside
    // the buffer, else the buffer's frame count.
    static std::int64_t endBound (const SampleBuffer& source, std::int64_t endFrame) noexcept;
    // True when a start on this buffer with these trims would play nothing.
    static bool isTrimRangeEmpty (const SampleBuffer* source, std::int64_t firstFrame, std::int64_t endFrame) noexcept;

    bool isIdle() const noexcept { return state.load (std::memory_order_acquire) == idle; }
    std::int64_t playPosition() const noexcept { return position.load (std::memory_order_relaxed); }

    // --- decoded-buffer source ---
    std::atomic<std::int32_t> state { idle };
    std::int32_t index = -1;                          // slot number, set once by the mixer
    std::atomic<std::int32_t> generation { 0 };       // +1 at every start; names one run
    SampleBuffer* buffer = nullptr;
    SampleBuffer* handoffBuffer = nullptr;
    std::int32_t handoffState = noHandoff;
    std::int32_t crossfadeTotal = 0;
    std::int32_t crossfadeRemaining = 0;
    std::int64_t handoffPosition = 0;
    std::int64_t handoffOffset = 0;                   // head position + offset = full-buffer position
    std::atomic<std::int32_t> cartId { -1 };
    std::atomic<std::int32_t> epoch { 0 };
    std::int32_t exclGroup = 0;
    bool loop = false;
    std::atomic<std::int64_t> position { 0 };         // next frame to read
    // Added to the position to count in the file's frames: the first frame
    // of the head buffer the voice plays, 0 on any other source.
    std::atomic<std::int64_t> sourceOffset { 0 };
    bool continuationUsable = true;                   // a head bridge may still read its continuation
    float gain = 1.0f;
    float gainTarget = 1.0f;
    float gainStep = 0.0f;
    std::int32_t fadeInTotal = 0;
    std::int32_t fadeInRemaining = 0;
    std::int32_t fadeOutTotal = 0;
    std::int32_t fadeOutRemaining = 0;
    std::int64_t trimStart = 0;                       // first frame, also the loop start
    std::int64_t trimEnd = -1;                        // exclusive; -1 = end of the source
    std::int32_t outputBus = 0;
    bool cueToHeadphones = false;
    std::int32_t role = 0;                            // 0 none, 1 ducks role-2 voices, 2 is ducked
    float duckGain = 1.0f;
    float duckTarget = 1.0f;
    float duckDownStep = 0.0f;
    float duckUpStep = 0.0f;

    // --- planner-granted sources (a full, stream or head grant) ---
    const float* residentData = nullptr;              // full grant: interleaved region
    std::int32_t residentChannels = 0;
    std::int64_t residentFrames = 0;
    void* grantSlot = nullptr;                        // the grant held, returned once by releaseFunction
    void* grantOwner = nullptr;                       // its planner host token
    GrantReleaseFn releaseFunction = nullptr;
    void* releaseContext = nullptr;
    std::atomic<bool> holdsGrant { false };
    const float* headData = nullptr;                  // stream pre-roll or head, interleaved, 1..8 channels
    std::int64_t headFrames = 0;
    std::int32_t headChannels = 0;
    void* stream = nullptr;
    PlannerStreamFunctions streamFunctions;
    bool streaming = false;                           // the pre-roll is used up
    float lastLeft = 0.0f;                            // the last frame taken (held in underruns)
    float lastRight = 0.0f;
    float underrunGain = 1.0f;                        // falls in 10 ms during an underrun, back in 5 ms
    std::atomic<std::uint64_t>* underrunCounter = nullptr;
    bool inUnderrun = false;                          // this episode is counted
    bool joinPending = false;                         // 64-frame join into the stream due
    std::int32_t joinRemaining = 0;
    float joinFromLeft = 0.0f;
    float joinFromRight = 0.0f;
    double interpolationFraction = 0.0;               // resampling between frames A and B
    bool interpolationPrimed = false;
    float frameALeft = 0.0f;
    float frameARight = 0.0f;
    float frameBLeft = 0.0f;
    float frameBRight = 0.0f;
    bool headGrant = false;
    bool handoverResolved = false;                    // the planner named the continuation
    CueTouchFn touchFunction = nullptr;
    HandoverQueryFn queryFunction = nullptr;
    void* handoverContext = nullptr;
    const float* regionData = nullptr;                // a head voice's resident continuation
    std::int64_t regionFrames = 0;
    std::int32_t regionChannels = 0;
    std::int32_t waitBudget = -1;                     // frames a head voice may still wait; -1 not started
    double timingRate = 48000.0;                      // rate of the wait and underrun times
    double deviceRate = 48000.0;
    double sourceRate = 0.0;                          // the granted audio's rate
    float residentFraction = 0.0f;                    // fractional position of a resampled full grant
    // Per-frame steps of the underrun gain, from timingRate (audio thread).
    float underrunFallStep = 1.0f;
    float underrunRecoveryStep = 1.0f;

private:
    // Common part of every start, up to (not including) the state change.
    void beginRun (const VoicePlayback& play) noexcept;
    // Planner starts: drop the old source and keep the new grant's return,
    // then (after the source fields) begin the run in state 1.
    void takeGrant (const GrantReturn& grant) noexcept;
    void beginGrantRun (const VoicePlayback& play, double rate) noexcept;
    // Ramp, fade-in, fade-out and ducking for the next frame; false when the
    // fade-out has ended the voice. Inline (below): both render sources call
    // it for every frame.
    bool nextFrameGain (std::int32_t s, float& g) noexcept;
    // Every stored buffer pointer holds one pin; a buffer without a channel
    // or a frame cannot play.
    static void pin (SampleBuffer* b) noexcept;
    static void unpin (SampleBuffer*& b) noexcept;
    static bool hasAudio (const SampleBuffer& b) noexcept;

    void renderBuffer (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets,
                       std::int32_t s) noexcept;
    void renderResidentSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                               const VoiceTargets& targets, std::int32_t s) noexcept;
    void renderStreamedSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                               const VoiceTargets& targets, std::int32_t s) noexcept;
    void renderPlannerSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                              const VoiceTargets& targets, std::int32_t s) noexcept;
    // Streamed and head voices: frames come one at a time from `fetch`
    // (1 a frame, 0 hold the last one, -1 the end), resampled when needed.
    template <typename Fetch>
    void renderFetched (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets,
                        std::int32_t s, Fetch&& fetch) noexcept;
    int nextStreamedFrame (float& l, float& r) noexcept;
    int nextPlannerFrame (float& l, float& r, std::int32_t s) noexcept;
    int nextStreamFrame (float& l, float& r) noexcept;   // one frame of the stream itself
    void takeFrame (const float* data, std::int32_t channels, std::int64_t frame, float& l, float& r) noexcept;
    void stepsForTimingRate() noexcept;

    void clearHandoffFields() noexcept;
    void dropBuffers() noexcept;   // unpins buffer and handoffBuffer, clears the hand-over
    void freeVoice() noexcept;     // dropBuffers, releaseSource, state 0 (last)
};

inline bool MixerVoice::nextFrameGain (std::int32_t s, float& g) noexcept
{
    // Gain ramp, landing exactly on its target.
    if (gainStep != 0.0f)
    {
        gain += gainStep;
        if ((gainStep > 0.0f && gain >= gainTarget) || (gainStep < 0.0f && gain <= gainTarget)
            || std::abs (gainTarget - gain) <= std::abs (gainStep) * 0.5f)
        {
            gain = gainTarget;
            gainStep = 0.0f;
        }
    }

    g = gain;
    if (fadeInRemaining > 0)
    {
        g *= 1.0f - (float) fadeInRemaining / (float) fadeInTotal;
        --fadeInRemaining;
    }
    if (s == stopping)
    {
        if (fadeOutTotal <= 0 || fadeOutRemaining <= 0)
            return false;
        g *= (float) fadeOutRemaining / (float) fadeOutTotal;
        --fadeOutRemaining;
    }
    if (duckGain > duckTarget)
        duckGain = std::max (duckTarget, duckGain - duckDownStep);
    else if (duckGain < duckTarget)
        duckGain = std::min (duckTarget, duckGain + duckUpStep);
    g *= duckGain;
    return true;
}

} // namespace tarvelo
