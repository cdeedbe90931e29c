/*
 * Puts the processing preset and the output channel mode into force, and stages a restore of the
 * audio defaults that can be kept or undone. Both setters change their member first, because later
 * steps read it back. A preset change passes through the pads' stored gains to the engine's
 * processing record and then to the voices playing. A restore uses the same setters, so its
 * changes are heard and stored at once; the snapshot taken beforehand is what makes undoing it
 * possible.
 */
#include "app/audio/AudioSettingsFlows.h"

#include "app/support/NormalisationGain.h"
#include "model/EffectiveCartAudio.h"
#include "platform/StandardOutputDevice.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{
namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

int clampOutputChannelMode (int mode) noexcept
{
    return juce::jlimit (0, 1, mode);
}

// A preset outside 0..5 is refused, not clamped as the channel mode is: a stored 6 becomes 1 at
// start-up, while a pick of 6 leaves the current preset in force.
bool isNamedPreset (int preset) noexcept
{
    return preset >= 0 && preset <= 5;
}
} // namespace

AudioSettingsFlows::AudioSettingsFlows (Services s, Callbacks c)
    : services (std::move (s)), callbacks (std::move (c))
{
}

void AudioSettingsFlows::showStatus (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

//==============================================================================
void AudioSettingsFlows::applyStoredSettings (int mode, int preset)
{
    // Neither value goes through its setter: a setter would write to the settings, and would
    // return early when the stored value equals the member's default, leaving the engine without
    // it.
    outputChannelMode = clampOutputChannelMode (mode);
    services.engine.cartMixer.outputChannelMode.store (outputChannelMode, std::memory_order_relaxed);
    updateOutputModeLabels();

    processingPreset = isNamedPreset (preset) ? preset : 1;
    applyProcessingConfig (services.engine, makeProcessingPresetConfig (processingPreset));
}

void AudioSettingsFlows::applyPresetToLoadedSet()
{
    recomputeCartNormalisationGains();
    applyProcessingConfig (services.engine, makeProcessingPresetConfig (processingPreset));
}

void AudioSettingsFlows::applyProcessingPreset (int preset)
{
    if (preset == processingPreset)
        return;
    if (! isNamedPreset (preset))
    {
        log ("[audio.processing] preset ignored preset=" + juce::String (preset) + " (not one of 0..5)");
        return;
    }

    processingPreset = preset;
    // Unsigned wrap would land on 0, which the generation must never be, so it moves on to 1.
    if (++processingGeneration == 0)
        processingGeneration = 1;
    // The preset member must already hold the new value, because the recompute reads it; the
    // voices come later, as they may use the pads' recomputed gains.
    recomputeCartNormalisationGains();
    if (callbacks.reapplyDeckNormalisationGain)
        callbacks.reapplyDeckNormalisationGain();
    // The Processing page shows the chosen preset's description itself.
    applyProcessingConfig (services.engine, makeProcessingPresetConfig (processingPreset));
    reapplyPlayingVoiceGains();
    if (! services.settings.setInt (settings_key::processingPreset, preset))
        log ("[audio.processing] preset " + juce::String (preset) + " applied but not saved");
}

void AudioSettingsFlows::setOutputChannelMode (int mode)
{
    mode = clampOutputChannelMode (mode);
    if (mode == outputChannelMode)
        return;
    outputChannelMode = mode;
    services.engine.cartMixer.outputChannelMode.store (mode, std::memory_order_relaxed);
    services.settings.setInt (settings_key::outputChannelMode, mode);
    updateOutputModeLabels();
    log (juce::String ("OutputChannelMode set to ") + (mode == 1 ? "DualMono" : "NormalStereo"));
}

void AudioSettingsFlows::updateOutputModeLabels()
{
    const juce::String text = outputChannelMode == 1 ? dualMonoText : "";
    if (text == outputModeText)
        return;
    outputModeText = text;
    if (callbacks.showOutputModeText)
        callbacks.showOutputModeText (outputModeText);
}

//==============================================================================
float AudioSettingsFlows::normalisationGainDb (float lufsDb, float truePeakDb) const
{
    return computeNormalisationGainDb (lufsDb, truePeakDb, makeProcessingPresetConfig (processingPreset));
}

bool AudioSettingsFlows::isNormalisationStageOn() const
{
    return makeProcessingPresetConfig (processingPreset).gainStageEnabled;
}

BankAudioDefaults AudioSettingsFlows::bankAudioDefaultsOf (int bankId) const
{
    if (const auto* bank = findBankById (services.setModel.banks, bankId))
        return bank->audioDefaults;
    return {};
}

void AudioSettingsFlows::recomputeCartNormalisationGains()
{
    // Pads with normalisation off keep their old suggested gain; the code that re-gains voices
    // checks the flag before adding it. The broadcast goes out even when no gain moved.
    const auto config = makeProcessingPresetConfig (processingPreset);
    for (auto& cart : services.setModel.carts)
        if (cart->normalisationEnabled)
            cart->suggestedGainDb = computeNormalisationGainDb (cart->lufsDb, cart->truePeakDb, config);
    services.setModel.sendChangeMessage();
}

void AudioSettingsFlows::reapplyPlayingVoiceGains()
{
    // The ledger is refreshed before the loop, since pruning it during the walk could remove the
    // entry in hand.
    if (callbacks.updateCueLedger)
        callbacks.updateCueLedger();
    auto& voices = services.cueVoices();
    const auto config = makeProcessingPresetConfig (processingPreset);
    const auto openSetPath = callbacks.openSetPath ? callbacks.openSetPath() : juce::String();

    for (const auto& [key, entry] : services.cueLedger)
    {
        if (! voices.isVoiceInstanceCurrent (key.first, key.second))
            continue;
        // Audio kept for the voice itself is used whichever Set is open. With gainDb -3 and a
        // normalisation gain of 2 the voice gets -1, or -3 when the preset's gain stage is off.
        if (const auto kept = services.voiceAudio.find (key); kept != services.voiceAudio.end())
        {
            const auto& audio = kept->second;
            float gain = audio.gainDb;
            if (config.gainStageEnabled && audio.normalisationEnabled && audio.analysisValid)
                gain += computeNormalisationGainDb (audio.lufsDb, audio.truePeakDb, config);
            voices.setVoiceGainForInstance (key.first, key.second, gain);
            continue;
        }
        // Without kept audio the pad is looked up by id in the open Set, so an entry of another
        // Set is skipped: the same id could name a different pad here.
        if (entry.owningSetPath != openSetPath)
            continue;
        const auto* cart = services.setModel.findCartById (entry.cartId);
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        float gain = resolveEffectiveCartAudio (bankAudioDefaultsOf (cart->bankId), cart->audio).gainDb;
        if (config.gainStageEnabled && cart->analysisValid && cart->normalisationEnabled)
            gain += cart->suggestedGainDb;
        voices.setVoiceGainForInstance (key.first, key.second, gain);
    }
}

//==============================================================================
AudioSettingsSnapshot AudioSettingsFlows::takeSnapshot() const
{
    auto& manager = services.engine.deviceManager;
    const auto& routing = services.engine.busRouting;
    AudioSettingsSnapshot s;
    s.deviceType = manager.getCurrentAudioDeviceType();
    s.setup = manager.getAudioDeviceSetup();
    s.outputChannelMode = outputChannelMode;
    s.processingPreset = processingPreset;
    for (int b = 0; b < outputBusCount; ++b)
        s.buses[(size_t) b] = { routing.start (b), routing.count (b), routing.isEnabled (b) };
    return s;
}

SettingsRestoreResult AudioSettingsFlows::restoreAudioDefaults()
{
    // A second restore before Save or Close keeps the first snapshot.
    if (! snapshot.has_value())
        snapshot = takeSnapshot();

    setOutputChannelMode (0);
    // Bus b takes the pair starting at 2 * b: bus 0 gets channels 0 and 1, bus 2 gets 4 and 5. The
    // headphones bus gets its pair too but is switched off.
    for (int b = 0; b < outputBusCount; ++b)
        services.engine.busRouting.setBus (b, 2 * b, 2, b != headphonesBus);
    if (callbacks.saveBusRouting)
        callbacks.saveBusRouting();
    applyProcessingPreset (1);

    auto& manager = services.engine.deviceManager;
    const auto standard = platform::standardOutputDevice (manager);
    // Announced before the type switch, because the switch can open a device by itself.
    if (callbacks.noteOperatorSetup)
        callbacks.noteOperatorSetup();
    if (manager.getCurrentAudioDeviceType() != standard.typeName)
        manager.setCurrentAudioDeviceType (standard.typeName, true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = standard.deviceName;
    setup.inputDeviceName = {};
    setup.sampleRate = standard.sampleRate;
    setup.bufferSize = standard.bufferSize;
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    // With the default-channel flags off, the manager uses the masks set above: no inputs and the
    // first two outputs.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    const auto error = manager.setAudioDeviceSetup (setup, true);

    // A device failure still returns true, since the rest is in force. The device state is not
    // saved, and the snapshot stays, so Save or Close can still finish the restore.
    if (error.isNotEmpty())
    {
        log ("settings.restore.audio_device_failed " + error);
        showStatus ("Audio defaults restored except device setup: " + error);
        return { true, "Audio defaults restored except device setup; Save keeps the rest, Close reverts." };
    }
    if (callbacks.saveAudioDeviceState)
        callbacks.saveAudioDeviceState();
    const juce::String done = "Audio defaults restored. Save keeps them; Close reverts.";
    showStatus (done);
    return { true, done };
}

void AudioSettingsFlows::finishAudioDefaultsRestore (bool keep)
{
    if (! snapshot.has_value())
        return;
    // The snapshot is taken out before anything else runs, so the restore no longer counts as
    // pending while the callbacks are called, and a second call does nothing.
    const auto taken = std::move (*snapshot);
    snapshot.reset();
    if (keep)
    {
        // Changes to the channel mode and preset went to the settings through their setters during
        // the restore, so just the device and the buses are written here.
        if (callbacks.saveAudioDeviceState)
            callbacks.saveAudioDeviceState();
        if (callbacks.saveBusRouting)
            callbacks.saveBusRouting();
        showStatus ("Audio defaults saved.");
        return;
    }
    revertAudioSettingsSnapshot (taken);
    showStatus ("Audio defaults reset was cancelled.");
}

void AudioSettingsFlows::revertAudioSettingsSnapshot (const AudioSettingsSnapshot& s)
{
    for (int b = 0; b < outputBusCount; ++b)
    {
        const auto& bus = s.buses[(size_t) b];
        services.engine.busRouting.setBus (b, bus.startChannel, bus.channelCount, bus.enabled);
    }
    if (callbacks.saveBusRouting)
        callbacks.saveBusRouting();
    setOutputChannelMode (s.outputChannelMode);
    applyProcessingPreset (s.processingPreset);

    auto& manager = services.engine.deviceManager;
    if (callbacks.noteOperatorSetup)
        callbacks.noteOperatorSetup();
    // The type goes first, since the device names in the setup belong to that type.
    if (s.deviceType.isNotEmpty() && s.deviceType != manager.getCurrentAudioDeviceType())
        manager.setCurrentAudioDeviceType (s.deviceType, true);
    auto setup = s.setup;
    const auto error = manager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
    {
        log ("settings.restore.audio_snapshot_failed " + error);
        showStatus ("Audio settings restored except device setup: " + error);
        return;
    }
    if (callbacks.saveAudioDeviceState)
        callbacks.saveAudioDeviceState();
}

} // namespace tarvelo
