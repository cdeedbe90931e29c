#pragma once

#include "settings/AppSettingsStore.h"

#include <map>
#include <utility>
#include <vector>

namespace tarvelo::test
{

// One running instance's view of the settings in `folder`: its own
// application-properties object and store, as the main component has them.
struct SettingsInstance
{
    explicit SettingsInstance (const juce::File& folder)
    {
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder));
    }

    juce::ApplicationProperties properties;
    AppSettingsStore store { properties };
};

using SettingsPairs = std::vector<std::pair<juce::String, juce::String>>;

inline juce::File settingsFileIn (const juce::File& folder) { return folder.getChildFile ("Tarvelo.settings"); }

// Writes the settings file by hand, as an operator editing it would.
inline void writeSettingsFile (const juce::File& folder, const SettingsPairs& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (auto& [key, value] : values)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    folder.createDirectory();
    doc.writeTo (settingsFileIn (folder));
}

// What the settings file on disk holds (empty when there is no readable file).
inline std::map<juce::String, juce::String> readSettingsFile (const juce::File& folder)
{
    std::map<juce::String, juce::String> values;
    if (auto doc = juce::parseXMLIfTagMatches (settingsFileIn (folder), "PROPERTIES"))
        for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
            values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
    return values;
}

} // namespace tarvelo::test
