// Usage: tarvelo_settings_writer_helper <settings-folder> <key-prefix> <count> <go-file>
// Waits (up to 60 s) for <go-file> to exist, then writes the keys
// "<key-prefix>.0" .. "<key-prefix>.<count-1>", each with the value
// "<key-prefix>-<i>", one locked write per key. A write that times out is
// tried again (a loaded machine may keep the other writer in the lock for a
// while); exit code 0 when every key was saved, 1 otherwise, 2 on bad usage.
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
    tarvelo::AppSettingsStore store (properties);

    for (int i = 0; i < count; ++i)
    {
        const auto key = prefix + "." + juce::String (i);
        bool saved = false;
        for (int attempt = 0; attempt < 30 && ! saved; ++attempt)
            saved = store.setString (key, prefix + "-" + juce::String (i));
        if (! saved)
        {
            std::cerr << "could not save " << key << "\n";
            return 1;
        }
    }
    return 0;
}
