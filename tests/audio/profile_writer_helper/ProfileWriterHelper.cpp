// Usage: tarvelo_profile_writer_helper <settings-folder> <device-prefix> <count> <go-file>
// Waits (up to 60 s) for <go-file> to exist, then saves the device profiles
// "<device-prefix> 0" .. "<device-prefix> <count-1>", one locked write each,
// trying a write that timed out again. Exit code 0 when every profile was
// saved, 1 otherwise, 2 on bad usage.
#include "audio/devices/AudioDeviceProfiles.h"
#include "settings/AppSettingsStore.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const juce::File folder (argv[1]);
    const juce::String prefix (argv[2]);
    const int count = juce::String (argv[3]).getIntValue();
    const juce::File go (argv[4]);

    for (int waited = 0; ! go.existsAsFile(); waited += 2)
    {
        if (waited > 60000)
            return 1;
        juce::Thread::sleep (2);
    }

    juce::ApplicationProperties properties;
    properties.setStorageParameters (tarvelo::AppSettingsStore::makeStorageOptions (folder));
    tarvelo::AppSettingsStore settings (properties);
    tarvelo::AudioDeviceProfileStore profiles (settings.getUserSettings(),
                                               [&settings] (auto edit) { return settings.applyBatch (std::move (edit)); });
    profiles.load();
    for (int i = 0; i < count; ++i)
    {
        const auto name = prefix + " " + juce::String (i);
        for (int attempt = 0; attempt < 30; ++attempt)
        {
            profiles.upsertProfile ("JACK", name, name, 48000.0, 256, 8);
            if (profiles.wasLastChangeSaved())
                break;
        }
        if (! profiles.wasLastChangeSaved())
        {
            std::cerr << "could not save " << name << "\n";
            return 1;
        }
    }
    return 0;
}
