#pragma once

#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class AppSettingsStore;

// The active profile and the coordination settings this instance starts with.
struct InstanceCoordinationSettings
{
    juce::String activeProfileId { "default" };
    CoordinationAction action = CoordinationAction::independent;
    juce::String group { "Main Show" };
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;
};

// Reads "activeProfileId" and loads that profile. When the profile has its
// own file, the coordination settings come from it; otherwise from the older
// settings keys, each falling back to the profile's value. An id that cannot
// name a file (e.g. from a restored backup) becomes "default".
InstanceCoordinationSettings readInstanceCoordinationSettings (const AppSettingsStore& settings,
                                                               const juce::File& profilesFolder);

} // namespace tarvelo
