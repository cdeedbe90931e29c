#pragma once

#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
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
// The record of the profile stored as `profileId` (its file's name). Names
// of values match ignoring case; an unknown coordination action gives the
// built-in profile's (else the default's), an unknown protection level the
// most protective one ("emergency"), each logged with `source`. A "profile_id" in the file other than `profileId`
// is ignored and logged: the file's name says which profile it is.
InstanceProfile instanceProfileFromJson (const juce::String& profileId, const juce::var& value,
                                         const juce::File& source = {});

// Never fails: the stored file, else the built-in profile of that id, else
// the default record carrying the id. A stored file that cannot be used is
// told to the operator once per content (see setInstanceProfileNoticeHandler)
// and the built-in profile stands in for it: a damaged one (cut short, not
// JSON, not a JSON object) is first copied whole beside itself as
// "<id>.json.damaged-YYYYMMDD-HHMMSS"; one that is a folder, cannot be
// opened or is too large to be a profile is left alone.
InstanceProfile loadInstanceProfile (const juce::File& profilesFolder, const juce::String& profileId);

// Writes the profile with a fresh "updated_at" through a temporary file that
// replaces the target. False without a folder or an id, or when the write
// fails (the old file stays). The folder is not created here. A damaged
// file in its place is written over only once its copy is kept (see
// loadInstanceProfile); without a copy, or when the place holds a folder, a
// file that cannot be opened or one too large to be a profile, nothing is
// written and the result is false. A stored protection level not known is
// written back as it was while the profile's level is still the one it runs
// as (see instanceProfileFromJson).
bool saveInstanceProfile (const juce::File& profilesFolder, const InstanceProfile& profile);

// Receives each notice for the operator about a stored profile that could
// not be read: the file, why, and where its copy is (or that it is left as
// it is). Called on the thread that read the profile; notices that arose
// before a handler was set are handed to it when it is set. An empty
// handler stops the delivery (later notices wait again).
using InstanceProfileNoticeHandler = std::function<void (const juce::String& text)>;
void setInstanceProfileNoticeHandler (InstanceProfileNoticeHandler handler);

// What a damaged profile's copy is named after: "<id>.json" + this + the
// local time as "%Y%m%d-%H%M%S".
inline constexpr const char* damagedProfileCopyInfix = ".damaged-";

// The built-ins overlaid with the stored files, in plain key order.
std::vector<InstanceProfile> listInstanceProfiles (const juce::File& profilesFolder);

} // namespace tarvelo
