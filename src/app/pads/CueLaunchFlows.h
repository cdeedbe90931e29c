#pragma once

#include "app/pads/CuePlayback.h"
#include "app/pads/CueVoiceEngine.h"
#include "app/audio/PlannerFlows.h"
#include "audio/cache/HotstartPolicy.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class AudioSettingsFlows;
class CueLedgerFlows;
class PreloadFlows;
struct GrantStats;

// The cue pad launch. Every press and release of a cue pad (mouse, hotkey,
// MIDI note) ends in launchCart, which resolves the pad's effective
// settings, decides from its play mode whether to start, stop or do
// nothing, picks the start point and where the audio comes from, posts
// exactly one trigger to the engine and leaves the launch's record in the
// cue ledger. Nothing here waits on another thread, and no whole file of any
// length is decoded here: a file long enough for a hot-start head plays from
// a head decoded now while its full decode runs on the urgent lane; one too
// long to decode at the press without a head waits for that decode, shown as
// not ready. A press while no output device runs is refused on the status
// line, never kept to sound later. Also the stops: panic, all voices, the
// now-playing voice.
//
// Owned by the main component, which hands it the services it uses and a
// few callbacks into the rest. Message thread only.
class CueLaunchFlows final
{
public:
    struct Services
    {
        const SetModel& model;
        SampleCache& cache;
        const HotstartPolicy& policy;
        const AppSettingsStore& settings;
        const AudioSettingsFlows& audioSettings;
        PreloadFlows& preload;
        CueLedgerFlows& ledger;
        // The engine's grant counters, for the trigger latency probe's log.
        const GrantStats& grantStats;
    };

    // Into the rest of the main component; each must be set.
    struct Callbacks
    {
        // Where a launch of the pad starts and ends, and why an activated
        // hot cue could not be used.
        std::function<LaunchRange (const Cart&, LaunchRangeFlags*)> playRange;
        // The pad's media length in seconds, -1 when unknown.
        std::function<double (const Cart&)> durationSeconds;
        // The open Set's file path (empty for an unsaved new Set).
        std::function<juce::String()> openSetPath;
        std::function<void (const juce::String&)> showStatusMessage;
        // A decoded buffer's loudness fault, for the diagnostics journal.
        std::function<void (std::int32_t cartId, const juce::String& path, const SampleBuffer& buffer)> noteLoudnessFault;
        // A pad fired and selected: an open cue pad editor follows it.
        std::function<void (int bankIndex, int slot)> retargetEditorToPad;
        // The preload planner's contract for the pad (no grant when empty).
        std::function<PlannerFlows::LaunchContract (std::int32_t cartId)> plannerContract;
        // Stops the preview player (a panic silences it first).
        std::function<void()> stopPreview;
        // A press the engine took, for linked playback: the sequence of its
        // start (InstanceFlows::linkedLocalPress); optional.
        std::function<std::int64_t()> linkedLocalPress;
    };

    CueLaunchFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);

    CueLaunchFlows (const CueLaunchFlows&) = delete;
    CueLaunchFlows& operator= (const CueLaunchFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }

    // Every press (release false) and release (true) of a cue pad.
    void launchCart (const Cart& cart, bool release);
    void triggerCart (const Cart& cart) { launchCart (cart, false); }
    void releaseCartAt (int bankIndex, int slot);
    void triggerAndSelectCart (int bankIndex, int slot);
    bool isCartLooped (const Cart& cart) const;

    // Stops the preview, then every voice at once without fades.
    bool panicStop();
    void stopAllCueVoices();
    // The preview player stops (the panic's first step, and the toolbar's Stop).
    void stopPreview();
    void stopNowPlayingVoice();

private:
    void showLaunchFallback (const Cart& cart, const LaunchRangeFlags& flags);
    // A press with nothing to play: the status names the pad and its file,
    // missing or unreadable.
    // `stillLoading`: the file is there and readable, but too long to be
    // decoded at the press, and its decode is under way.
    void showSilentPress (const Cart& cart, bool stillLoading);
    // A press whose play region is empty: it sounds nothing, and the status
    // says so.
    void showEmptyRegionPress (const Cart& cart);
    // A press while no output device runs: refused, and the status says so.
    void showNoDevicePress (const Cart& cart);
    // Null when nothing can play now; `stillLoading` then tells a long file
    // whose decode was queued from a file that cannot be read.
    SampleBuffer* resolvePressSample (const Cart& cart, bool looped, const LaunchRange& range, bool& stillLoading);
    // A head the press plays: its bridge into the rest of the file while
    // the full decode runs, else the head itself.
    SampleBuffer* pressHead (const Cart& cart, SampleBuffer* head, const LaunchRange& range);
    double probePressDecodeSeconds (const Cart& cart, const juce::File& file);
    double pressDecodeLimitSeconds() const;

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;
    std::uint64_t nextLaunchId = 1;
};

} // namespace tarvelo
