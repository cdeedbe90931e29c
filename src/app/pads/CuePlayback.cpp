/*
 * Free functions that turn a pad's stored settings into one launch: what a press does, whether it
 * loops, where in the media it starts and ends, and which audio figures are kept with it. They
 * hold no state of their own; the map of launched voices and the counter behind the launch ids
 * belong to the caller and come in as arguments.
 */
#include "app/pads/CuePlayback.h"

#include "model/SetModel.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

LaunchAudio makeLaunchAudio (const EffectiveCartAudio& audio, const Cart& cart) noexcept
{
    LaunchAudio launch;
    launch.gainDb = audio.gainDb;
    launch.fadeInMs = audio.fadeInMs;
    launch.fadeOutMs = audio.fadeOutMs;
    launch.gainOverridden = audio.gainOverridden;
    launch.fadeInOverridden = audio.fadeInOverridden;
    launch.fadeOutOverridden = audio.fadeOutOverridden;
    launch.normalisationEnabled = cart.normalisationEnabled;
    launch.analysisValid = cart.analysisValid;
    launch.lufsDb = cart.lufsDb;
    launch.truePeakDb = cart.truePeakDb;
    return launch;
}

void recordLaunchedVoice (LaunchedVoices& voices, std::uint64_t launchId, const juce::String& stableSetId,
                          int cartId, const LaunchAudio& audio, LaunchedVoice record,
                          std::uint64_t processingGeneration, float appliedGainDb)
{
    if (launchId == 0)
        return;
    // These six fields are overwritten whatever the caller put in them; the rest of the record,
    // such as the display name, duration and linked sequence, is stored as handed in.
    record.stableSetId = stableSetId;
    record.cartId = cartId;
    record.audio = audio;
    record.processingGeneration = processingGeneration;
    record.appliedGainDb = appliedGainDb;
    record.startHandled = false;
    voices[launchId] = std::move (record);
}

std::uint64_t followingLaunchId (std::uint64_t current) noexcept
{
    // Unsigned arithmetic wraps, so the largest 64-bit value plus 1 gives 0, which becomes 1;
    // recordLaunchedVoice ignores an id of 0.
    const auto next = current + 1;
    return next == 0 ? 1 : next;
}

CartLaunchAction decideCartLaunch (CartPlayMode mode, bool release, bool playing) noexcept
{
    switch (mode)
    {
        case CartPlayMode::restart: return release ? CartLaunchAction::nothing : CartLaunchAction::launch;
        case CartPlayMode::piano:   return release ? CartLaunchAction::stop : CartLaunchAction::launch;
        case CartPlayMode::toggle:
            if (release)
                return CartLaunchAction::nothing;
            return playing ? CartLaunchAction::stop : CartLaunchAction::launch;
    }
    // Reached only for a mode value outside the three enumerators.
    return CartLaunchAction::nothing;
}

bool playsLooped (const Cart& cart, const SetModel& model)
{
    const auto* bank = findBankById (model.banks, cart.bankId);
    return resolveEffectiveCartPlayback (cart, bank, model.cartDefaults).behavior == CartBehavior::looped;
}

juce::String cueDisplayName (const Cart& cart)
{
    if (cart.name.isNotEmpty())
        return cart.name;
    return juce::File::createFileWithoutCheckingPath (cart.filePath).getFileNameWithoutExtension();
}

LaunchRange resolveLaunchRange (const Cart& cart, double mediaSeconds, const HotCueLookup& cue,
                                LaunchRangeFlags* flags) noexcept
{
    LaunchRangeFlags found;
    int cueMs = -1;
    if (cart.activeHotCueUid.isNotEmpty())
    {
        if (cart.mediaAssetId.isEmpty())
            found.cueMissing = true;
        else if (cue.readFailed)
            found.markerReadFailed = true;
        else if (! cue.found)
            found.cueMissing = true;
        else
        {
            // Rounded to the nearest millisecond, with negative positions raised to 0: 1.2346 s
            // gives 1235.
            const auto ms = std::max<long long> (0, std::llround (cue.positionSeconds * 1000.0));
            // A cue exactly at the end counts as beyond it: 10000 ms in 10 s of media is flagged.
            // An unknown length (0 or less) skips the test.
            if (mediaSeconds > 0.0 && (double) ms >= mediaSeconds * 1000.0)
                found.cueBeyondMedia = true;
            else
                cueMs = (int) std::min<long long> (ms, std::numeric_limits<int>::max());
        }
    }

    LaunchRange range;
    // A cue at 0 ms is a real start, so -1 marks "no usable cue" and the test is >= 0.
    range.startMs = cueMs >= 0 ? cueMs : std::max (cart.trimStartMs, 0);
    range.endMs = cart.trimEndMs;
    // With a cue at 5000 ms and a trim end of 4000 ms the range would be empty, so the end becomes
    // -1 and the launch plays on.
    if (cueMs >= 0 && range.endMs >= 0 && range.startMs >= range.endMs)
        range.endMs = -1;

    if (flags != nullptr)
        *flags = found;
    return range;
}

} // namespace tarvelo
