#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tarvelo
{

namespace platform
{
class JackAudioDeviceType;
}

// JUCE's device manager with the program's own list of device types: JUCE's
// ALSA type, then the program's JACK type (platform/JackAudioDeviceType.h)
// in place of JUCE's, which is never registered. The types are made at the
// first scan, so a test that adds a device type of its own before then gets
// that type alone. The engine and every auxiliary output use one each.
// Message thread.
class OutputDeviceManager final : public juce::AudioDeviceManager
{
public:
    // The JACK client name when no other is given: the program's name.
    static juce::String defaultJackClientName();

    OutputDeviceManager();
    ~OutputDeviceManager() override;

    // The name the JACK client of the next device opened asks for.
    void setJackClientName (const juce::String& name);
    const juce::String& getJackClientName() const noexcept { return jackClientName; }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    juce::String jackClientName = defaultJackClientName();
    platform::JackAudioDeviceType* jackType = nullptr; // owned by the base, once made
};

} // namespace tarvelo
