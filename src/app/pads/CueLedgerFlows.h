#pragma once

#include "app/pads/CuePlayback.h"
#include "app/pads/CueVoiceEngine.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

// The main controller's book of what the engine plays. The launch path
// leaves a record of every accepted trigger here; every heartbeat tick joins
// the engine's voice snapshots with those records, keyed by (voice index,
// instance), into the cue ledger. A trigger completion (or the first sight
// of a launched voice) is the moment a cue pad really started, when its
// usage is counted in the tally of the Set it was fired in. Also the voice
// each playing pad of the open Set shows and the voice the now-playing
// display follows.
//
// Owned by the main component, which hands it the services it reads and a
// few callbacks into the rest. Message thread only.
class CueLedgerFlows final
{
public:
    struct Services
    {
        const SetModel& model;
        const SampleCache& cache;
    };

    // Into the rest of the main component; each must be set.
    struct Callbacks
    {
        // The open Set's file path (empty for an unsaved new Set).
        std::function<juce::String()> openSetPath;
        // Where a launch of the pad starts and ends now.
        std::function<LaunchRange (const Cart&)> playRange;
        // The pad's media length in seconds, -1 when unknown.
        std::function<double (const Cart&)> durationSeconds;
        // The processing preset's generation, and the normalisation gain of
        // the rule under it.
        std::function<std::uint64_t()> processingGeneration;
        std::function<float (float lufsDb, float truePeakDb)> normalisationGainDb;
        // One start of a cue pad, counted in the usage tally of the Set file
        // it was fired in (CueUsageFlows::recordCueUsage).
        std::function<void (const juce::String& setFilePath, int cartId, std::int64_t nowMs)> recordCueUsage;
        // One start of a cue pad, announced to the linked instances with
        // the sequence its press took (InstanceFlows::linkedLocalStart);
        // optional.
        std::function<void (int cartId, std::int64_t pressSequence)> linkedLocalStart;
        // One start of a cue pad, for the deck (DeckFlows::onCartPlaybackStarted); optional.
        std::function<void()> deckPlaybackStarted;
    };

    // The voice a playing cue pad of the open Set shows.
    struct PlayingVoice
    {
        VoiceKey voice;
        CueLedgerEntry entry;
        std::int64_t playheadFrames = -1;
    };

    CueLedgerFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);

    CueLedgerFlows (const CueLedgerFlows&) = delete;
    CueLedgerFlows& operator= (const CueLedgerFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }

    //==============================================================================
    // The ledger, every heartbeat tick

    // Trigger completions first, then every voice not yet in the ledger
    // enters it with its launch record (or, without one, what its pad says
    // now); with `reapplyGain`, a voice launched under an older processing
    // preset gets the gain of the current one. Launches the audio thread
    // took without a voice to show leave the book.
    void updateCueLedger (bool reapplyGain);
    void drainTriggerCompletions();
    void onCartPlaybackStarted (const LaunchedVoice& launch);
    // Voices the engine no longer plays leave the ledger / the audio table.
    void pruneStaleLedgerVoices();
    void pruneStaleVoiceAudio();
    // Fresh voice snapshots, and the voice each cue pad of the open Set
    // follows: the one that started last.
    const std::map<int, PlayingVoice>& updatePlayingVoices();
    // The voice the now-playing display follows: of the last snapshots, the
    // one furthest in.
    void updateNowPlayingVoice();
    // (voice index, instance); index -1 when nothing plays.
    VoiceKey getNowPlayingVoice() const noexcept { return nowPlayingVoice; }
    // The voices as the last refresh saw them.
    const std::vector<VoiceSnapshot>& getVoiceSnapshots() const noexcept { return voiceSnapshots; }
    // The ledger's voices owned by the open Set (by stable id) re-attached
    // to the engine's current Set epoch.
    void reattachVoicesOfOpenSet();

    //==============================================================================
    // Launches and usage

    // An accepted trigger, until its voice is seen; a launch id of 0 records nothing.
    void recordLaunch (std::uint64_t launchId, const juce::String& stableSetId, int cartId, const LaunchAudio& audio,
                       LaunchedVoice record, std::uint64_t processingGeneration, float appliedGainDb);
    // Another Set takes over: no pad shows a voice until the next tick.
    void clearPlayingVoices() { playingVoices.clear(); }

    const CueLedger& getCueLedger() const noexcept { return ledger; }
    const VoiceAudioMap& getVoiceAudio() const noexcept { return voiceAudio; }
    const LaunchedVoices& getLaunchedVoices() const noexcept { return launchedVoices; }

private:
    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;

    LaunchedVoices launchedVoices; // launches not yet seen playing, by launch id
    CueLedger ledger;
    VoiceAudioMap voiceAudio;
    std::vector<VoiceSnapshot> voiceSnapshots; // reused by every refresh
    std::map<int, PlayingVoice> playingVoices; // by cart id
    VoiceKey nowPlayingVoice { -1, 0 };
};

} // namespace tarvelo
