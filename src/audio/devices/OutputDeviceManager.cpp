#include "audio/devices/OutputDeviceManager.h"

#include "platform/JackAudioDeviceType.h"

namespace tarvelo
{

juce::String OutputDeviceManager::defaultJackClientName()
{
    return "Tarvelo";
}

OutputDeviceManager::OutputDeviceManager() = default;

OutputDeviceManager::~OutputDeviceManager()
{
    // The base closes the device and deletes the types; nothing of ours
    // may be used after this.
    jackType = nullptr;
}

void OutputDeviceManager::setJackClientName (const juce::String& name)
{
    jackClientName = name;
    if (jackType != nullptr)
        jackType->setClientName (name);
}

void OutputDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
    auto jack = std::make_unique<platform::JackAudioDeviceType> (jackClientName);
    jackType = jack.get();
    types.add (jack.release());
}

} // namespace tarvelo
