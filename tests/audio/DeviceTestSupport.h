#pragma once

// Helpers for the device coordination tests: an engine on fake devices that
// can appear and disappear, and a recorder of audio events.

#include "EngineTestSupport.h"

#include "audio/devices/AudioDeviceCoordinator.h"
#include "audio/devices/AudioDeviceProfiles.h"

#include "support/TestEnvironment.h"

#include <algorithm>

namespace tarvelo::test
{

inline FakeAudioDevice::Traits deviceTraits (const juce::String& name, int outputs, double rate = 48000.0,
                                         int block = 256)
{
    FakeAudioDevice::Traits s;
    s.name = name;
    s.outputs = outputs;
    s.sampleRate = rate;
    s.blockSize = block;
    return s;
}

// A real engine whose device manager knows only the fake type, whose devices the test plugs in and out.
struct FakeDeviceRig
{
    explicit FakeDeviceRig (std::vector<FakeAudioDevice::Traits> devices)
    {
        auto fake = std::make_unique<FakeDeviceType> (std::move (devices));
        type = fake.get();
        engine->deviceManager.addAudioDeviceType (std::move (fake));
    }

    juce::AudioDeviceManager& manager() { return engine->deviceManager; }
    FakeAudioDevice* device() { return dynamic_cast<FakeAudioDevice*> (manager().getCurrentAudioDevice()); }
    juce::String deviceName()
    {
        auto* d = manager().getCurrentAudioDevice();
        return d != nullptr ? d->getName() : juce::String();
    }
    // One block through the open device: the engine's callback count moves.
    void runBlock()
    {
        if (auto* d = device())
            d->process (256);
    }
    void open (const juce::String& name) { engine->initialise (savedDeviceState ("Fake", name).get()); }
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
    FakeDeviceType* type = nullptr;
};

// Keeps the codes (and details) an event sink receives.
struct EventRecorder
{
    std::function<void (const juce::String&, const juce::String&)> sink()
    {
        return [this] (const juce::String& code, const juce::String& detail)
        {
            codes.push_back (code.toStdString());
            details.push_back (detail.toStdString());
        };
    }
    int count (const std::string& code) const { return (int) std::count (codes.begin(), codes.end(), code); }
    void clear()
    {
        codes.clear();
        details.clear();
    }

    std::vector<std::string> codes, details;
};

// A coordinator that watches no real endpoints: `endpoints` is its list.
inline AudioDeviceCoordinator::EndpointPlatform fakeEndpointPlatform (
    std::shared_ptr<std::vector<platform::AudioEndpointInfo>> endpoints)
{
    return { {}, [endpoints] { return *endpoints; } };
}

// A settings file of the test's own, written through a plain batch writer.
struct ProfileFile
{
    ProfileFile()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "profiles";
        o.filenameSuffix = ".settings";
        o.folderName = dir.getFullPathName();
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        file = std::make_unique<juce::PropertiesFile> (o);
    }

    AudioDeviceProfileStore::SettingsBatchWriter writer()
    {
        return [this] (std::function<void (juce::PropertiesFile&)> edit)
        {
            ++writes;
            edit (*file);
            return file->saveIfNeeded();
        };
    }

    TempDir tmp;
    juce::File dir = tmp.path();
    std::unique_ptr<juce::PropertiesFile> file;
    int writes = 0;
};

} // namespace tarvelo::test
