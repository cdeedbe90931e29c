#pragma once

#include "model/EffectiveCartAudio.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <utility>

namespace tarvelo
{

class SetModel;

// The effective audio of one launch, with the cue pad's loudness figures,
// kept so that a later processing preset can re-gain the voice.
struct LaunchAudio
{
    float gainDb = 0.0f;
    int fadeInMs = 0;
    int fadeOutMs = 250;
    bool gainOverridden = false;
    bool fadeInOverridden = false;
    bool fadeOutOverridden = false;
    bool normalisationEnabled = true;
    bool analysisValid = false;
    float lufsDb = -200.0f;
    float truePeakDb = 0.0f;
};

LaunchAudio makeLaunchAudio (const EffectiveCartAudio& audio, const Cart& cart) noexcept;

// One accepted launch, from the press until the cue ledger has seen its
// voice (or the audio thread took the trigger without a voice to show).
// The owning Set is named both ways: its stable id and its file path; each
// reader compares the one it is about.
struct LaunchedVoice
{
    juce::String stableSetId;
    juce::String setFilePath;
    int cartId = -1;
    LaunchAudio audio;
    juce::String displayName;
    double durationSeconds = 0.0;
    double sampleRate = 48000.0;
    bool looped = false;
    int startMs = 0;
    std::uint64_t processingGeneration = 0;
    float appliedGainDb = 0.0f;
    // The linked-playback sequence the press took (0: none).
    std::int64_t linkedSequence = 0;
    bool startHandled = false;
};

using LaunchedVoices = std::map<std::uint64_t, LaunchedVoice>;

// Inserts or overwrites the record of `launchId` with startHandled false;
// a launch id of 0 changes nothing.
void recordLaunchedVoice (LaunchedVoices& voices, std::uint64_t launchId, const juce::String& stableSetId,
                          int cartId, const LaunchAudio& audio, LaunchedVoice record,
                          std::uint64_t processingGeneration, float appliedGainDb);

// The launch id to hand out after `current`: never 0.
std::uint64_t followingLaunchId (std::uint64_t current) noexcept;

// What a press or release does to a cue pad, by its play mode: restart
// launches on every press; piano launches on the press and stops on the
// release; toggle stops a playing pad on the press, else launches. Releases
// do nothing outside piano mode.
enum class CartLaunchAction { nothing, launch, stop };

CartLaunchAction decideCartLaunch (CartPlayMode mode, bool release, bool playing) noexcept;

// The pad plays looped, by its own behaviour or its Bank's.
bool playsLooped (const Cart& cart, const SetModel& model);

// One engine voice as the controller knows it.
struct CueLedgerEntry
{
    int cartId = -1;
    juce::String owningSetId;   // stable id; empty for an unsaved new Set
    juce::String owningSetPath; // file path; empty for an unsaved new Set
    std::uint64_t startSequence = 0;
    juce::String displayName;
    double durationSeconds = 0.0;
    double sampleRate = 48000.0;
    bool looped = false;
    bool streamed = false;
    int startMs = 0;
};

// (voice index, voice instance), ordered by index then instance.
using VoiceKey = std::pair<int, std::int32_t>;
using CueLedger = std::map<VoiceKey, CueLedgerEntry>;
using VoiceAudioMap = std::map<VoiceKey, LaunchAudio>;

// The name a pad shows for its cue: its own name, else the file name of its
// path without the extension.
juce::String cueDisplayName (const Cart& cart);

// Where a launch starts and ends in the media (ms; an end of -1 runs to the
// end), and why an activated hot cue could not be used.
struct LaunchRange
{
    int startMs = 0;
    int endMs = -1;
};

struct LaunchRangeFlags
{
    bool cueBeyondMedia = false;
    bool cueMissing = false;
    bool markerReadFailed = false;

    bool any() const noexcept { return cueBeyondMedia || cueMissing || markerReadFailed; }
};

// The launch hot cue as read from the media library for the pad's asset.
struct HotCueLookup
{
    bool readFailed = false;
    bool found = false;
    double positionSeconds = 0.0;
};

// A launch starts at the pad's activated hot cue when it has one that is
// usable (found, readable, before the end of media of known length), else at
// max(0, trim start); it ends at the trim end, or at the end of the media
// when a hot cue start lies at or after that trim end.
LaunchRange resolveLaunchRange (const Cart& cart, double mediaSeconds, const HotCueLookup& cue,
                                LaunchRangeFlags* flags) noexcept;

} // namespace tarvelo
