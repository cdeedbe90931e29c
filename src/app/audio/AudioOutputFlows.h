#pragma once

#include "audio/devices/AudioDeviceWiring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class ActionableRecoveryBanner;
class AppSettingsStore;
class AudioEngine;
class AuxOutputRouting;
class StatusBarComponent;
class ToolbarComponent;

// The audio output as the operator set it up: the device state kept in the
// settings (the device wiring opens the device from it and keeps it open),
// the audio settings dialog, the engine's bus routing with each bus's
// auxiliary device, and the master and phone volumes.
//
// Owned by the main component, which lends it the engine, the settings and
// the views it drives. Message thread only.
class AudioOutputFlows final
{
public:
    struct Services
    {
        AudioEngine& engine;
        AppSettingsStore& settings;
        AuxOutputRouting& auxRouting;
        ToolbarComponent& toolbar;
        StatusBarComponent& statusBar;
        ActionableRecoveryBanner& recoveryBanner;
    };

    struct Callbacks
    {
        // The component the audio settings dialog centres on.
        std::function<juce::Component*()> dialogParent;
        // Gives a tool window the main window's save shortcuts and F12.
        std::function<void (juce::Component&)> attachWindowShortcuts;
        // The recovery banner's "Open Audio Settings": the settings window
        // (on its Audio tab); without it the device selector's own dialog.
        std::function<void()> openSettingsWindow;
    };

    AudioOutputFlows (Services services, Callbacks callbacks);

    AudioOutputFlows (const AudioOutputFlows&) = delete;
    AudioOutputFlows& operator= (const AudioOutputFlows&) = delete;

    // "audioDeviceState" into the device wiring, which opens the device;
    // and the device manager's state back into the settings.
    void loadAudioDeviceState();
    void saveAudioDeviceState();
    // The audio device selector in a dialog of its own ("Open Audio Settings").
    void showAudioSettings();
    // The device selector itself (the settings window's Audio page and the
    // dialog above): the operator's pick there becomes the home device.
    std::unique_ptr<juce::Component> makeAudioDeviceSelector();

    // The engine's bus routing from and into the settings file.
    void loadBusRouting();
    void saveBusRouting();

    // Where the Headphones/Cue bus is heard, for the route cards' Phone
    // side (busRouteName); empty when nowhere.
    juce::String headphonesRouteName();

    // Clamped to 0..1 and heard at once; stored when `persist`.
    void setMasterVolume (float gain, bool persist);
    void setPhoneVolume (float gain, bool persist);
    void applyStoredOutputVolumes();

    // The primary device's coordinator, profiles, watchdog and endpoint watcher.
    AudioDeviceWiring& getDevices() noexcept { return devices; }

private:
    AudioDeviceHost makeAudioDeviceHost();
    void setVolume (bool phone, float gain, bool persist);

    Services services;
    Callbacks callbacks;
    AudioDeviceWiring devices;
};

// The stored auxiliary output device of a bus; empty for Master.
juce::String storedAuxDeviceName (const AppSettingsStore& settings, int bus);

} // namespace tarvelo
