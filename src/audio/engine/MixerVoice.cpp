// MixerVoice: starting on a decoded buffer or a planner grant, stops, gain
// ramps, routing, ducking, the hand-over's attachment and the release of its
// sources. Rendering is in MixerVoiceRender.cpp and MixerVoiceGrantRender.cpp.
#include "audio/engine/MixerVoice.h"

#include "audio/cache/HeadContinuation.h"
#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

// Each pin must be matched by one unpin; the voice holds one for its buffer and one for a
// hand-over buffer.
void MixerVoice::pin (SampleBuffer* b) noexcept
{
    if (b != nullptr)
        b->pinCount.fetch_add (1, std::memory_order_acq_rel);
}

// Takes the pointer by reference and clears it, so a second call does nothing and the count cannot
// drop twice for one pin.
void MixerVoice::unpin (SampleBuffer*& b) noexcept
{
    if (b != nullptr)
    {
        b->pinCount.fetch_sub (1, std::memory_order_acq_rel);
        b = nullptr;
    }
}

bool MixerVoice::hasAudio (const SampleBuffer& b) noexcept
{
    return b.audio.getNumChannels() >= 1 && b.audio.getNumSamples() >= 1;
}

// Exclusive end of play. In a buffer of 48000 frames, -1 and 60000 both give 48000, while 24000
// stays 24000.
std::int64_t MixerVoice::endBound (const SampleBuffer& source, std::int64_t endFrame) noexcept
{
    const std::int64_t frames = source.audio.getNumSamples();
    return endFrame >= 0 && endFrame < frames ? endFrame : frames;
}

// A missing or empty buffer counts as an empty range, and so does a start at or past the end: with
// an end of 24000, a start of 24000 leaves nothing to play.
bool MixerVoice::isTrimRangeEmpty (const SampleBuffer* source, std::int64_t firstFrame, std::int64_t endFrame) noexcept
{
    if (source == nullptr || ! hasAudio (*source))
        return true;
    return std::max<std::int64_t> (firstFrame, 0) >= endBound (*source, endFrame);
}

bool MixerVoice::startFromBuffer (SampleBuffer* source, std::int32_t cart, float startGain, int fadeIn, int fadeOut,
                                  bool loops, std::int32_t exclusiveGroup, std::int64_t firstFrame,
                                  std::int64_t endFrame, int bus, int duckRole, bool cue) noexcept
{
    // Checked before anything is touched, so a refused start leaves the voice's current run and
    // its sources as they were.
    if (isTrimRangeEmpty (source, firstFrame, endFrame))
        return false;

    dropBuffers();
    releaseSource();
    pin (source);
    buffer = source;

    beginRun ({ cart, startGain, fadeIn, fadeOut, loops, exclusiveGroup, bus, duckRole, cue });
    // Any negative end is stored as -1, the mark for playing to the end of the buffer.
    trimEnd = endFrame < 0 ? -1 : endFrame;
    trimStart = std::max<std::int64_t> (0, firstFrame);
    position.store (trimStart, std::memory_order_relaxed);
    // Must follow beginRun, which sets the offset to zero. A head buffer's first frame lies at
    // headStartFrame of the full sample, so the offset keeps the two in step.
    sourceOffset.store (source->isHead ? source->headStartFrame : 0, std::memory_order_relaxed);
    continuationUsable = true;

    // Stored last and with release order, so a thread that reads this state with acquire order
    // also sees the fields written above.
    state.store (playing, std::memory_order_release);
    return true;
}

// Sets what every kind of start has in common; the caller then sets position and source and
// publishes the playing state. The generation goes up first, and the fence keeps the stores below
// from becoming visible ahead of it, so a reader that caught a mix of old and new values can find
// the generation changed.
void MixerVoice::beginRun (const VoicePlayback& play) noexcept
{
    // Readers on the message thread check the generation around their reads.
    generation.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    cartId.store (play.cartId, std::memory_order_relaxed);
    sourceOffset.store (0, std::memory_order_relaxed);
    exclGroup = play.exclGroup;
    loop = play.loop;
    role = play.role;
    cueToHeadphones = play.cueToHeadphones;
    // The new run starts at its own gain without a ramp from the previous run, and below without
    // any ducking left over.
    gain = gainTarget = play.gain;
    gainStep = 0.0f;
    duckGain = duckTarget = 1.0f;
    duckDownStep = duckUpStep = 0.0f;
    outputBus = std::max (0, play.bus);
    fadeInTotal = fadeInRemaining = std::max (0, play.fadeInFrames);
    fadeOutTotal = std::max (0, play.fadeOutFrames);
    // Stays zero until requestStop starts the fade-out.
    fadeOutRemaining = 0;
}

//==============================================================================
// Planner-granted sources

void MixerVoice::takeGrant (const GrantReturn& grant) noexcept
{
    dropBuffers();
    releaseSource();   // returns an older grant
    grantSlot = grant.slot;
    grantOwner = grant.owner;
    releaseFunction = grant.release;
    releaseContext = grant.context;
}

// Expects takeGrant to have run and the source pointers to be set, since it ends by publishing the
// playing state. The rate is stored here because releaseSource zeroed it.
void MixerVoice::beginGrantRun (const VoicePlayback& play, double rate) noexcept
{
    beginRun (play);
    trimStart = 0;     // a grant plays its region whole: the planner bound it with the cart's trims
    trimEnd = -1;
    position.store (0, std::memory_order_relaxed);
    sourceRate = rate;
    holdsGrant.store (true, std::memory_order_relaxed);
    state.store (playing, std::memory_order_release);
}

// The whole region is in memory, so no stream is set and holdsUnreadStream stays false for this
// kind of run.
void MixerVoice::startFromResidentGrant (const float* data, std::int32_t channels, std::int64_t frames, double rate,
                                         const GrantReturn& grant, const VoicePlayback& play) noexcept
{
    takeGrant (grant);
    residentData = data;
    residentChannels = channels;
    residentFrames = frames;
    beginGrantRun (play, rate);
}

void MixerVoice::startStreamed (const float* head, std::int64_t frames, std::int32_t channels, double rate,
                                void* sourceStream, PlannerStreamFunctions functions, const GrantReturn& grant,
                                const VoicePlayback& play, std::atomic<std::uint64_t>* underruns) noexcept
{
    takeGrant (grant);
    headData = head;
    headFrames = frames;
    headChannels = channels;
    stream = sourceStream;
    streamFunctions = functions;
    underrunCounter = underruns;
    joinPending = true;        // the first stream frames join from the last pre-roll frame

    auto once = play;
    once.loop = false;         // a stream plays once
    beginGrantRun (once, rate);
}

// Plays from the head while the touch and query functions are kept for finding out how the cue
// continues. Unlike a streamed start, it keeps the loop flag. If the given rate is not positive,
// the timing rate stays at the device rate that releaseSource put back.
void MixerVoice::startFromHeadGrant (const float* head, std::int64_t frames, std::int32_t channels, double rate,
                                     const GrantReturn& grant, CueTouchFn touch, HandoverQueryFn query,
                                     void* context, const VoicePlayback& play,
                                     std::atomic<std::uint64_t>* underruns) noexcept
{
    takeGrant (grant);
    headData = head;
    headFrames = frames;
    headChannels = channels;
    underrunCounter = underruns;
    headGrant = true;
    touchFunction = touch;
    queryFunction = query;
    handoverContext = context;
    if (rate > 0.0)
        timingRate = rate;     // the wait budget and underrun ramps run at the granted audio's rate
    beginGrantRun (play, rate);
}

// True only for a streamed start whose stream has not been taken up yet. Resident grants have no
// stream, head grants are ruled out by their flag, and a grant already given up has no slot.
bool MixerVoice::holdsUnreadStream() const noexcept
{
    return state.load (std::memory_order_relaxed) != idle && holdsGrant.load (std::memory_order_relaxed) && ! headGrant
        && stream != nullptr && ! streaming && grantSlot != nullptr && releaseFunction != nullptr;
}

// Hands the duty to release the grant to the caller. The result is empty when there is no such
// stream.
MixerVoice::UnreadStream MixerVoice::giveUpUnreadStream() noexcept
{
    UnreadStream taken;
    if (! holdsUnreadStream())
        return taken;
    taken = { headData, headFrames, headChannels, sourceRate, stream, streamFunctions,
              { grantSlot, grantOwner, releaseFunction, releaseContext } };
    // Without a slot and release function, a later releaseSource skips the release, so the grant
    // is not returned twice. The state and the head and stream pointers stay until the voice is
    // freed or started again.
    grantSlot = grantOwner = nullptr;
    releaseFunction = nullptr;
    releaseContext = nullptr;
    holdsGrant.store (false, std::memory_order_relaxed);
    return taken;
}

// Source frames per device frame: 44100 on 48000 gives 0.91875. Rates within 1 Hz of each other,
// or an unset rate, give the default result. The zero left by releaseSource takes that path too,
// as for a voice started from a buffer.
MixerVoice::Resampling MixerVoice::resampleRatio() const noexcept
{
    if (std::isfinite (sourceRate) && std::isfinite (deviceRate) && sourceRate > 0.0 && deviceRate > 0.0
        && std::abs (sourceRate - deviceRate) > 1.0)
        return { std::clamp (sourceRate / deviceRate, 1.0 / 64.0, 64.0), true };
    return {};
}

// Only a playing voice reacts. A second stop during the fade-out fails the exchange, so it cannot
// restart the fade, and an idle voice is left alone.
void MixerVoice::requestStop() noexcept
{
    std::int32_t expected = playing;
    if (! state.compare_exchange_strong (expected, stopping, std::memory_order_acq_rel))
        return;
    if (fadeOutTotal > 0)
        fadeOutRemaining = fadeOutTotal;
    else
        freeVoice();
}

// Cuts the voice off in any state, with no fade-out.
void MixerVoice::reset() noexcept { freeVoice(); }

int MixerVoice::rampGainTo (float target, double deviceSampleRate) noexcept
{
    gainTarget = std::max (0.0f, target);
    const int frames = std::max (1, (int) (deviceSampleRate * 0.01));
    gainStep = (gainTarget - gain) / (float) frames;
    return frames;
}

// Ignored unless the voice is playing with no hand-over under way, so the first one attached wins
// until it is detached. The current buffer stays pinned beside the full one.
void MixerVoice::attachHandoff (SampleBuffer* full, std::int64_t atPosition, int crossfadeFrames) noexcept
{
    if (full == nullptr || state.load (std::memory_order_relaxed) != playing || handoffState != noHandoff)
        return;
    pin (full);
    handoffBuffer = full;
    crossfadeTotal = crossfadeRemaining = crossfadeFrames > 0 ? crossfadeFrames : 480;
    const std::int64_t frames = full->audio.getNumSamples();
    const std::int64_t last = frames >= 2 ? frames - 1 : 0;
    // Kept inside the full buffer: for 1000 frames, a position of 5000 becomes 999 and a negative
    // one becomes 0.
    handoffPosition = std::min (std::max<std::int64_t> (atPosition, 0), last);
    handoffState = handoffAttached;
}

// Drops the hand-over buffer only; the voice's own buffer and state are untouched.
void MixerVoice::detachHandoff() noexcept
{
    unpin (handoffBuffer);
    clearHandoffFields();
}

void MixerVoice::setRouting (int bus, bool cue) noexcept
{
    outputBus = std::max (0, bus);
    cueToHeadphones = cue;
}

// Forgets the source and returns the grant, if one is held. It does nothing harmful when called
// again, since the slot is already null.
void MixerVoice::releaseSource() noexcept
{
    // Copied first, because the fields are cleared before the release call. By the time the grant
    // goes back, the voice no longer points into its memory.
    void* const slot = grantSlot;
    void* const owner = grantOwner;
    const GrantReleaseFn release = releaseFunction;
    void* const context = releaseContext;

    residentData = nullptr;
    residentChannels = 0;
    residentFrames = 0;
    grantSlot = grantOwner = nullptr;
    releaseFunction = nullptr;
    releaseContext = nullptr;
    headData = nullptr;
    headFrames = 0;
    headChannels = 0;
    stream = nullptr;
    streamFunctions = {};
    streaming = false;
    lastLeft = lastRight = 0.0f;
    underrunGain = 1.0f;
    underrunCounter = nullptr;
    inUnderrun = false;
    joinPending = false;
    joinRemaining = 0;
    joinFromLeft = joinFromRight = 0.0f;
    interpolationFraction = 0.0;
    interpolationPrimed = false;
    frameALeft = frameARight = frameBLeft = frameBRight = 0.0f;
    headGrant = false;
    handoverResolved = false;
    touchFunction = nullptr;
    queryFunction = nullptr;
    handoverContext = nullptr;
    regionData = nullptr;
    regionFrames = 0;
    regionChannels = 0;
    waitBudget = -1;
    // Back to the device rate; a head grant may replace it afterwards.
    timingRate = deviceRate;
    sourceRate = 0.0;
    residentFraction = 0.0f;

    if (slot != nullptr && release != nullptr)
        release (context, slot, owner);
    holdsGrant.store (false, std::memory_order_relaxed);
}

// Both steps are sizes without a sign, so negative ones become 0, and the target is held between 0
// and 1.
void MixerVoice::setDuck (float target, float downStep, float upStep) noexcept
{
    duckTarget = juce::jlimit (0.0f, 1.0f, target);
    duckDownStep = std::max (0.0f, downStep);
    duckUpStep = std::max (0.0f, upStep);
}

// Does not unpin anything: the hand-over buffer must be dealt with first, as detachHandoff does,
// or its pin would stay behind.
void MixerVoice::clearHandoffFields() noexcept
{
    handoffState = noHandoff;
    crossfadeTotal = crossfadeRemaining = 0;
    handoffPosition = 0;
    handoffOffset = 0;
}

void MixerVoice::dropBuffers() noexcept
{
    unpin (buffer);
    detachHandoff();
}

void MixerVoice::freeVoice() noexcept
{
    dropBuffers();
    releaseSource();
    sourceOffset.store (0, std::memory_order_relaxed);
    // Idle is stored last with release order, so a thread that sees it with acquire order also
    // sees the sources let go.
    state.store (idle, std::memory_order_release);
}

} // namespace tarvelo
