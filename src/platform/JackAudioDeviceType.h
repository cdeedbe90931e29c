#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace tarvelo::platform
{

// The program's JACK device type, registered in place of JUCE's own under
// the same type name ("JACK") and with the same device names: a device is a
// JACK client, listed as an output device when it has input ports and as an
// input device when it has output ports; our own clients are left out.
//
// Its devices differ from JUCE's where JUCE's cannot survive the server:
// their JACK client is named after the program (`clientName`, JACK adds a
// suffix when the name is taken), and when the server goes away libjack's
// shutdown callback only records the loss in an atomic flag. libjack's
// threads set flags (the loss, port connections) and wake the message thread
// through an eventfd; it reads them and then stops the device's audio
// callback and closes the dead client. libjack's threads never post or wait
// for anything of ours (the eventfd write is a raw system call: no lock, no
// cancellation point): libjack cancels them when a client closes. Opening, closing, connecting and
// every port query run on the message thread; the JACK process thread only
// fetches its port buffers and runs the audio callback, never waiting for
// the message thread (a callback being swapped is skipped for that cycle
// and the outputs are silent). A device whose server went reports isOpen()
// false and opens a new client at its next open(). Owned by a device
// manager; message thread, except where said.
class JackAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";

    explicit JackAudioDeviceType (const juce::String& clientName);
    ~JackAudioDeviceType() override;

    // The name the next device's client asks JACK for.
    void setClientName (const juce::String& name);
    const juce::String& getClientName() const noexcept { return clientName; }

    // juce::AudioIODeviceType
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    juce::String clientName;
    juce::StringArray inputNames, outputNames;
    bool hasScanned = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDeviceType)
};

// The JACK client name of a program instance: "Tarvelo-2" for instance 2;
// the program's name alone when the number is not known (0 or less).
juce::String jackClientNameFor (const juce::String& programName, int instanceNumber);

} // namespace tarvelo::platform
