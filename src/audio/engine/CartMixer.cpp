// CartMixer: its set-up, the processing settings it takes, and the routing of
// the voices and buses to the device channels. The commands, the rendering and
// the status reads are in CartMixerCommands.cpp, CartMixerRender.cpp and
// CartMixerStatus.cpp.
#include "audio/engine/CartMixer.h"

#include "audio/engine/Decibels.h"

namespace tarvelo
{

// The mix buffer gets its full size here from maxBlockFrames; prepare ignores the block size it is
// given and does not resize it.
CartMixer::CartMixer() : mixBuffer (mixChannelCount, maxBlockFrames)
{
    mixBuffer.clear();
    for (int v = 0; v < voiceCount; ++v)
        voices[(size_t) v].index = v;
}

void CartMixer::prepare (double sampleRate, int) noexcept
{
    // Must run before the new rate is stored, since it compares against the old one. A restart at
    // the same rate leaves the voices alone; a changed rate resets those without a grant, while a
    // voice holding one keeps its state and only takes the new rates below.
    if (sampleRate != deviceRate.load (std::memory_order_relaxed))
        for (auto& voice : voices)
            if (! voice.holdsGrant.load (std::memory_order_relaxed))
                voice.reset();
    deviceRate.store (sampleRate, std::memory_order_relaxed);
    for (auto& voice : voices)
    {
        voice.deviceRate = sampleRate;
        voice.timingRate = sampleRate;
    }

    compressor.prepare (sampleRate);
    leveler.prepare (sampleRate);
    limiter.prepare (sampleRate);
    outputAtRest = false;
}

void CartMixer::applyProcessingConfig (const ProcessingConfig& config) noexcept
{
    // Each setting is a separate relaxed store, so a reader running meanwhile may see some new
    // values beside old ones.
    constexpr auto relaxed = std::memory_order_relaxed;
    outputGainTarget.store (decibelsToGainOrSilence (config.outputGainDb, -100.0f), relaxed);

    compressor.enabled.store (config.compressorEnabled, relaxed);
    compressor.thresholdDb.store (config.compressorThresholdDb, relaxed);
    compressor.ratio.store (config.compressorRatio, relaxed);
    compressor.kneeDb.store (config.compressorKneeDb, relaxed);
    compressor.attackMs.store (config.compressorAttackMs, relaxed);
    compressor.releaseMs.store (config.compressorReleaseMs, relaxed);
    compressor.makeupDb.store (config.compressorMakeupDb, relaxed);

    leveler.enabled.store (config.levelerEnabled, relaxed);
    leveler.targetDb.store (config.levelerTargetDb, relaxed);
    leveler.maxGainDb.store (config.levelerMaxGainDb, relaxed);
    leveler.minGainDb.store (config.levelerMinGainDb, relaxed);
    leveler.attackMs.store (config.levelerAttackMs, relaxed);
    leveler.releaseMs.store (config.levelerReleaseMs, relaxed);
    leveler.hysteresisDb.store (config.levelerHysteresisDb, relaxed);
    leveler.gateDb.store (config.levelerGateDb, relaxed);
}

//==============================================================================
// Routing

bool CartMixer::isDualMono (int deviceChannels) const noexcept
{
    // Dual mono needs a second device channel for the headphones, so a one-channel device is
    // routed as normal stereo.
    return outputChannelMode.load (std::memory_order_relaxed) == (std::int32_t) OutputChannelMode::DualMono
        && deviceChannels > 1;
}

// Gives channels of the internal mix, not of the device: bus b owns 2b and 2b + 1, so stereo bus 3
// gives { 6, 7 } and mono bus 3 gives { 6, 6 }. Muted and aux bits are not consulted here.
ChannelPair CartMixer::busPairFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept
{
    if (isDualMono (deviceChannels))
    {
        // In dual mono these two buses skip the enabled and count checks; other buses fall through
        // to their usual pairs.
        if (bus == masterBus)
            return { 0, 0 };
        if (bus == headphonesBus)
            return { 2, 2 };
    }
    if (bus < 0 || bus >= outputBusCount || ! routing.isEnabled (bus))
        return {};
    const int count = routing.count (bus);
    if (count < 1)
        return {};
    return { 2 * bus, count > 1 ? 2 * bus + 1 : 2 * bus };
}

// The device side of busPairFor: where a bus leaves on the primary device, or none if it is muted,
// disabled, out of range or on an auxiliary device.
ChannelPair CartMixer::deviceChannelsFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept
{
    if (isDualMono (deviceChannels))
    {
        if (bus == masterBus)
            return { 0, 0 };
        if (bus == headphonesBus && (routing.aux() & (1u << headphonesBus)) == 0)
            return { 1, 1 };
        // Both device channels are taken in dual mono, so no other bus reaches the device.
        return {};
    }
    if (bus < 0 || bus >= outputBusCount)
        return {};
    const auto bit = 1u << bus;
    const int start = routing.start (bus);
    const int count = routing.count (bus);
    if ((routing.muted() & bit) != 0 || (routing.aux() & bit) != 0 || ! routing.isEnabled (bus)
        || start < 0 || start >= deviceChannels || count < 1)
        return {};
    // A stereo bus whose right channel would fall past the device collapses to mono: start 2 on a
    // 3-channel device gives { 2, 2 }.
    return { start, count > 1 && start + 1 < deviceChannels ? start + 1 : start };
}

int CartMixer::previewBusFor (const BusRouting& routing, int deviceChannels, const AuxTapArray* taps) const noexcept
{
    // The aux bit alone is not enough: until a tap is stored, the headphones count as unreachable
    // and the preview falls back to master.
    const bool phonesTapped = (routing.aux() & (1u << headphonesBus)) != 0 && taps != nullptr
                              && (*taps)[(size_t) headphonesBus].load (std::memory_order_acquire) != nullptr;
    if (! busPairFor (headphonesBus, routing, deviceChannels).isNone()
        && (phonesTapped || ! deviceChannelsFor (headphonesBus, routing, deviceChannels).isNone()))
        return headphonesBus;
    // Only master's mix pair is checked, not whether it reaches the device; -1 means no bus can
    // take the preview.
    return busPairFor (masterBus, routing, deviceChannels).isNone() ? -1 : masterBus;
}

VoiceTargets CartMixer::targetsFor (const MixerVoice& voice, const BusRouting& routing, int deviceChannels) const noexcept
{
    VoiceTargets t;
    const auto main = busPairFor (voice.outputBus, routing, deviceChannels);
    t.mainLeft = main.left;
    t.mainRight = main.right;
    if (voice.cueToHeadphones)
    {
        if (isDualMono (deviceChannels))
        {
            // The same mix channel busPairFor gives the headphones in dual mono.
            t.cueLeft = t.cueRight = 2;
        }
        else if (routing.isEnabled (headphonesBus) && routing.count (headphonesBus) >= 1)
        {
            // Fixed mix channels that have to agree with the headphones pair from busPairFor; a
            // mono bus takes both sides on 2.
            t.cueLeft = 2;
            t.cueRight = routing.count (headphonesBus) > 1 ? 3 : 2;
        }
    }
    return t;
}

} // namespace tarvelo
