#pragma once

#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// The role one running instance plays in a show, with its coordination
// settings, the Set it last had open and a few start-up preferences. Six
// profiles are built in; a file "<id>.json" in the profiles folder overrides
// the built-in profile of the same id.
struct InstanceProfile
{
    std::int32_t schemaVersion = 1;
    juce::String profileId { "default" };
    juce::String displayName { "Default" };
    juce::String role;
    juce::String coordinationGroup { "Main Show" };
    CoordinationAction coordinationAction = CoordinationAction::independent;
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;
    juce::String windowProfile;
    juce::String lastSetPath;
    bool suppressRegistryAutoRestore = false;
    std::int64_t updatedAtMs = runtimeNowMs();
};

InstanceProfile makeDefaultInstanceProfile();
std::vector<InstanceProfile> builtInInstanceProfiles();

// A profile id becomes a file name and can come from a restored backup:
// an id that is empty, "." or "..", or holds '/', '\' or NUL is not used
// for a file; "default" stands in for it.
bool isSafeInstanceProfileId (const juce::String& profileId);
juce::String safeInstanceProfileId (const juce::String& profileId);

juce::File instanceProfileFile (const juce::File& profilesFolder, const juce::String& profileId);

juce::var instanceProfileToJson (const InstanceProfile&);
InstanceProfile instanceProfileFromJson (const juce::String& profileId, const juce::var& value);

// Never fails: the stored file, else the built-in profile of that id, else
// the default record carrying the id.
InstanceProfile loadInstanceProfile (const juce::File& profilesFolder, const juce::String& profileId);

// Writes the profile with a fresh "updated_at" through a temporary file that
// replaces the target. False without a folder or an id, or when the write
// fails (the old file stays). The folder is not created here.
bool saveInstanceProfile (const juce::File& profilesFolder, const InstanceProfile& profile);

// The built-ins overlaid with the stored files, in plain key order.
std::vector<InstanceProfile> listInstanceProfiles (const juce::File& profilesFolder);

} // namespace tarvelo
