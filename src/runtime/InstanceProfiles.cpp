#include "runtime/InstanceProfiles.h"

#include <map>

namespace tarvelo
{

InstanceProfile makeDefaultInstanceProfile()
{
    return {};
}

std::vector<InstanceProfile> builtInInstanceProfiles()
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* role;
        const char* group;
        CoordinationAction action;
        InstanceProtectionLevel protection;
    };
    const Row rows[] = {
        { "default", "Default", "", "Main Show", CoordinationAction::independent, InstanceProtectionLevel::normal },
        { "main-show", "Main Show", "Main", "Main Show", CoordinationAction::independent, InstanceProtectionLevel::normal },
        { "backup-playback", "Backup Playback", "Backup", "Main Show", CoordinationAction::stopOthers, InstanceProtectionLevel::normal },
        { "emergency-carts", "Emergency Carts", "Emergency", "Emergency", CoordinationAction::independent, InstanceProtectionLevel::emergency },
        { "music-beds", "Music Beds", "Music", "Music Beds", CoordinationAction::independent, InstanceProtectionLevel::normal },
        { "sound-effects", "Sound Effects", "SFX", "SFX", CoordinationAction::independent, InstanceProtectionLevel::normal },
    };
    std::vector<InstanceProfile> profiles;
    for (auto& row : rows)
    {
        auto p = makeDefaultInstanceProfile();
        p.profileId = row.id;
        p.displayName = row.name;
        p.role = row.role;
        p.coordinationGroup = row.group;
        p.coordinationAction = row.action;
        p.protectionLevel = row.protection;
        profiles.push_back (p);
    }
    return profiles;
}

bool isSafeInstanceProfileId (const juce::String& id)
{
    return id.isNotEmpty() && id != "." && id != ".." && ! id.containsAnyOf ("/\\")
        && ! id.containsChar (0);
}

juce::String safeInstanceProfileId (const juce::String& id)
{
    return isSafeInstanceProfileId (id) ? id : juce::String ("default");
}

juce::File instanceProfileFile (const juce::File& folder, const juce::String& profileId)
{
    return folder.getChildFile (safeInstanceProfileId (profileId) + ".json");
}

juce::var instanceProfileToJson (const InstanceProfile& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schema_version", p.schemaVersion);
    o->setProperty ("profile_id", p.profileId);
    o->setProperty ("display_name", p.displayName);
    o->setProperty ("role", p.role);
    o->setProperty ("coordination_group", p.coordinationGroup);
    o->setProperty ("coordination_action", coordinationActionName (p.coordinationAction));
    o->setProperty ("protection_level", protectionLevelName (p.protectionLevel));
    o->setProperty ("window_profile", p.windowProfile);
    o->setProperty ("last_set_path", p.lastSetPath);
    o->setProperty ("suppress_registry_auto_restore", p.suppressRegistryAutoRestore);
    o->setProperty ("updated_at", formatRuntimeTime (p.updatedAtMs));
    return juce::var (o);
}

InstanceProfile instanceProfileFromJson (const juce::String& profileId, const juce::var& v)
{
    auto p = makeDefaultInstanceProfile();
    p.profileId = profileId;
    auto* o = v.getDynamicObject();
    if (o == nullptr)
        return p;
    p.schemaVersion = jsonInt32 (v, "schema_version", p.schemaVersion);
    p.profileId = jsonString (v, "profile_id", p.profileId);
    p.displayName = jsonString (v, "display_name", p.displayName);
    p.role = jsonString (v, "role", p.role);
    p.coordinationGroup = jsonString (v, "coordination_group", p.coordinationGroup);
    if (o->hasProperty ("coordination_action"))
        p.coordinationAction = coordinationActionFromName (jsonString (v, "coordination_action"));
    if (o->hasProperty ("protection_level"))
        p.protectionLevel = protectionLevelFromName (jsonString (v, "protection_level"));
    p.windowProfile = jsonString (v, "window_profile", p.windowProfile);
    p.lastSetPath = jsonString (v, "last_set_path", p.lastSetPath);
    if (o->hasProperty ("suppress_registry_auto_restore"))
        p.suppressRegistryAutoRestore = (bool) o->getProperty ("suppress_registry_auto_restore");
    if (o->hasProperty ("updated_at"))
        p.updatedAtMs = jsonTime (v, "updated_at");
    return p;
}

InstanceProfile loadInstanceProfile (const juce::File& folder, const juce::String& requestedId)
{
    const auto id = requestedId.isEmpty() ? requestedId : safeInstanceProfileId (requestedId);
    if (folder != juce::File() && id.isNotEmpty())
    {
        const auto file = instanceProfileFile (folder, id);
        if (file.existsAsFile())
        {
            juce::var parsed;
            readRuntimeJsonFile (file, parsed);
            return instanceProfileFromJson (id, parsed);
        }
    }
    for (auto& builtIn : builtInInstanceProfiles())
        if (builtIn.profileId == id)
            return builtIn;
    auto p = makeDefaultInstanceProfile();
    p.profileId = id;
    return p;
}

bool saveInstanceProfile (const juce::File& folder, const InstanceProfile& profile)
{
    if (folder == juce::File() || profile.profileId.isEmpty())
        return false;
    auto copy = profile;
    copy.profileId = safeInstanceProfileId (profile.profileId);
    copy.updatedAtMs = runtimeNowMs();
    if (! folder.isDirectory())
        return false;
    return writeJsonFileAtomically (instanceProfileFile (folder, copy.profileId), instanceProfileToJson (copy));
}

std::vector<InstanceProfile> listInstanceProfiles (const juce::File& folder)
{
    std::map<juce::String, InstanceProfile> byKey;
    for (auto& builtIn : builtInInstanceProfiles())
        byKey[builtIn.profileId] = builtIn;
    if (folder != juce::File() && folder.isDirectory())
    {
        for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            const auto key = file.getFileNameWithoutExtension();
            if (! isSafeInstanceProfileId (key))
                continue;
            juce::var parsed;
            readRuntimeJsonFile (file, parsed);
            byKey[key] = instanceProfileFromJson (key, parsed);
        }
    }
    std::vector<InstanceProfile> list;
    for (auto& [key, profile] : byKey)
        list.push_back (profile);
    return list;
}

} // namespace tarvelo
