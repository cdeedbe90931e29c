// CartMixer: what the message thread reads of the voices (playing carts,
// positions, snapshots) and the release of every voice's source.
#include "audio/engine/CartMixer.h"

#include "audio/engine/PreviewMixer.h"

namespace tarvelo
{

bool CartMixer::isCartPlaying (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return true;
    return false;
}

bool CartMixer::isCartActive (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if ((! voice.isIdle() || voice.holdsGrant.load (std::memory_order_relaxed))
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return true;
    return false;
}

std::int64_t CartMixer::getCartPlayPosition (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return voice.playPosition();
    return -1;
}

std::int32_t CartMixer::getFirstPlayingCartId() const noexcept
{
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing)
            return voice.cartId.load (std::memory_order_relaxed);
    return -1;
}

bool CartMixer::isVoiceInstanceCurrent (int voiceIndex, std::int32_t voiceGeneration) const noexcept
{
    if (voiceIndex < 0 || voiceIndex >= voiceCount)
        return false;
    const auto& voice = voices[(size_t) voiceIndex];
    return voice.state.load (std::memory_order_acquire) == MixerVoice::playing
        && voice.generation.load (std::memory_order_acquire) == voiceGeneration;
}

bool CartMixer::readVoiceSnapshot (int voiceIndex, VoiceSnapshot& out) const noexcept
{
    if (voiceIndex < 0 || voiceIndex >= voiceCount)
        return false;
    const auto& voice = voices[(size_t) voiceIndex];

    const auto g1 = voice.generation.load (std::memory_order_acquire);
    if (voice.state.load (std::memory_order_acquire) != MixerVoice::playing)
        return false;

    VoiceSnapshot s;
    s.cartId = voice.cartId.load (std::memory_order_relaxed);
    const auto voiceEpoch = voice.epoch.load (std::memory_order_relaxed);
    s.voiceIndex = voice.index;
    s.voiceGeneration = g1;
    s.startSequence = voiceStartSequence[(size_t) voiceIndex].load (std::memory_order_relaxed);
    s.requestId = voiceRequestId[(size_t) voiceIndex].load (std::memory_order_relaxed);
    // In the file's frames: a voice on a head counts from the head's start.
    s.position = voice.playPosition() + voice.sourceOffset.load (std::memory_order_relaxed);
    s.holdsGrant = voice.holdsGrant.load (std::memory_order_relaxed);

    // A restart or stop while we read shows as a new generation, a state
    // other than playing, or a moved epoch: skip the voice then.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (voice.state.load (std::memory_order_acquire) != MixerVoice::playing
        || voice.generation.load (std::memory_order_relaxed) != g1
        || voice.epoch.load (std::memory_order_relaxed) != voiceEpoch)
        return false;
    out = s;
    return true;
}

void CartMixer::collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const
{
    VoiceSnapshot s;
    for (int v = 0; v < voiceCount; ++v)
        if (readVoiceSnapshot (v, s))
            out.push_back (s);
}

VoiceSnapshot CartMixer::getLatestStartedVoice() const noexcept
{
    VoiceSnapshot latest;
    VoiceSnapshot s;
    for (int v = 0; v < voiceCount; ++v)
        if (readVoiceSnapshot (v, s) && (latest.voiceIndex < 0 || s.startSequence > latest.startSequence))
            latest = s;
    return latest;
}

int CartMixer::countPendingVoices() const noexcept
{
    int count = 0;
    for (const auto& voice : voices)
        if (voice.holdsGrant.load (std::memory_order_relaxed))
            ++count;
    return count;
}

void CartMixer::releaseAllVoiceSources() noexcept
{
    // Every voice, whatever it plays: a voice on a decoded buffer holds pins
    // (its buffer and a hand-over buffer) that must go back before the
    // sample cache frees those buffers, as a grant must before its planner goes.
    for (auto& voice : voices)
        voice.reset();
    // The preview's voice too: its buffers belong to the preview player's
    // cache, which goes before the engine.
    if (previewMixer != nullptr)
    {
        previewMixer->voice.reset();
        previewMixer->loadRequested.store (false, std::memory_order_release);
        previewMixer->pendingBuffer.store (nullptr, std::memory_order_release);
        previewMixer->currentBuffer.store (nullptr, std::memory_order_release);
        previewMixer->bufferFrames.store (0, std::memory_order_relaxed);
        previewMixer->isPlaying.store (false, std::memory_order_relaxed);
    }
}

} // namespace tarvelo
