#pragma once

#include "app/pads/CuePlayback.h"
#include "app/pads/CueVoiceEngine.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/ProcessingConfig.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsRestoreResult.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvelo
{

// What the audio settings' Restore Defaults puts back when it is cancelled:
// the device type and setup, the output channel mode, the processing preset
// and the six buses' channels and switches.
struct AudioSettingsSnapshot
{
    juce::String deviceType;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    int outputChannelMode = 0;
    int processingPreset = 1;
    struct Bus
    {
        int startChannel = 0;
        int channelCount = 2;
        bool enabled = true;
    };
    std::array<Bus, outputBusCount> buses {};
};

// The main controller's flows for what the operator hears of the output
// settings: the processing preset (the engine's processing chain, every cue
// pad's loudness-normalisation gain and the gains of the voices playing),
// the output channel mode (normal stereo or dual mono), and the staged
// Restore Defaults of the audio settings with its snapshot. The main
// component owns one, hands it the services below, and forwards the
// operations that others call on the main controller. Message thread only.
class AudioSettingsFlows final
{
public:
    struct Services
    {
        AudioEngine& engine;
        SetModel& setModel;
        AppSettingsStore& settings;
        const CueLedger& cueLedger;
        const VoiceAudioMap& voiceAudio;
        std::function<ICueVoiceEngine&()> cueVoices;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void()> saveBusRouting;
        std::function<void()> saveAudioDeviceState;
        // Brings the cue ledger up to date with what plays and prunes it.
        std::function<void()> updateCueLedger;
        // The open Set's file path (empty for an unsaved new Set).
        std::function<juce::String()> openSetPath;
        // A device setup the operator asked for is about to be applied: the
        // device it opens becomes the home device the recovery keeps.
        std::function<void()> noteOperatorSetup;
        // The status bar's output-mode text changed (shown and repainted).
        std::function<void (const juce::String&)> showOutputModeText;
        // The preset changed: the deck's loaded track takes its new gain.
        std::function<void()> reapplyDeckNormalisationGain;
    };

    static constexpr const char* dualMonoText = "Dual Mono: Master L / Phones R";

    AudioSettingsFlows (Services services, Callbacks callbacks);

    // Start-up: the stored output channel mode and processing preset (read
    // with their clamps) go into the engine; nothing is written.
    void applyStoredSettings (int outputChannelMode, int processingPreset);
    // A Set was loaded: every cue pad's normalisation gain under the preset,
    // and the preset's record into the engine again.
    void applyPresetToLoadedSet();

    // The operator picked a processing preset: ignored when it is the one in
    // force; else stored, the generation raised, the normalisation gains
    // recomputed, the record written into the engine, the voices playing
    // re-gained and "audio.processingPreset" written.
    void applyProcessingPreset (int preset);
    // 0 normal stereo, 1 dual mono (below 0 is 0, 2 and above is 1); nothing
    // when unchanged. Into the engine, "audio.outputChannelMode", the label.
    void setOutputChannelMode (int mode);
    // The output-mode text: dualMonoText in dual mono, else empty.
    void updateOutputModeLabels();

    // Restore Defaults of the audio settings (staged: a snapshot of what was
    // in force is taken once, until finishAudioDefaultsRestore).
    SettingsRestoreResult restoreAudioDefaults();
    // Save (keep) or Close (revert) of a pending restore; nothing without one.
    void finishAudioDefaultsRestore (bool keep);
    void revertAudioSettingsSnapshot (const AudioSettingsSnapshot& snapshot);
    bool isRestorePending() const noexcept { return snapshot.has_value(); }

    // Every cue pad with normalisation on gets the gain of the rule under
    // the preset as its stored normalisation gain; the model broadcasts.
    void recomputeCartNormalisationGains();
    float normalisationGainDb (float lufsDb, float truePeakDb) const;
    // The cue-pad gain stage of the preset in force is on.
    bool isNormalisationStageOn() const;
    // The audio defaults of the Bank with this id; 0 dB, 0 ms and 250 ms
    // when there is none.
    BankAudioDefaults bankAudioDefaultsOf (int bankId) const;

    int getProcessingPreset() const noexcept { return processingPreset; }
    int getOutputChannelMode() const noexcept { return outputChannelMode; }
    // Raised at every preset change; never 0.
    std::uint64_t getProcessingGeneration() const noexcept { return processingGeneration; }
    const juce::String& getOutputModeText() const noexcept { return outputModeText; }

private:
    AudioSettingsSnapshot takeSnapshot() const;
    void reapplyPlayingVoiceGains();
    void showStatus (const juce::String& text);

    Services services;
    Callbacks callbacks;
    int outputChannelMode = 0;
    int processingPreset = 1;
    std::uint64_t processingGeneration = 1;
    juce::String outputModeText;
    std::optional<AudioSettingsSnapshot> snapshot;   // held while a restore is pending
};

} // namespace tarvelo
