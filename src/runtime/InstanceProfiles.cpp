#include "runtime/InstanceProfiles.h"

#include "platform/AtomicRename.h"
#include "platform/WholeFileCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo
{

namespace
{
// What lies where a profile's file should be.
enum class StoredProfile
{
    absent,
    usable,
    damaged,   // a file, but not a profile: copied aside before it is replaced
    unreadable // a folder, something other than a file, a file that cannot be opened or one too large
               // to be a profile (a copy could stall the caller and fill the disk): never replaced
};

struct StoredProfileState
{
    StoredProfile kind = StoredProfile::absent;
    juce::String reason; // why it cannot be used, in the operator's words
    std::string contentKey; // path, size, modification time and inode: one per content
};

StoredProfileState inspectStoredProfile (const juce::File& file, juce::var& parsed)
{
    parsed = juce::var();
    StoredProfileState state;
    const auto path = file.getFullPathName();
    struct stat entry {};
    if (::lstat (path.toRawUTF8(), &entry) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return state;
        state.kind = StoredProfile::unreadable;
        state.reason = juce::String (std::strerror (errno));
        state.contentKey = path.toStdString();
        return state;
    }
    struct stat info {};
    const bool followed = ::stat (path.toRawUTF8(), &info) == 0;
    const auto followError = errno;
    state.contentKey = path.toStdString() + '\n' + std::to_string ((long long) (followed ? info.st_size : -1)) + '\n'
                       + std::to_string ((long long) info.st_mtim.tv_sec) + '.'
                       + std::to_string ((long long) info.st_mtim.tv_nsec) + '\n'
                       + std::to_string ((unsigned long long) entry.st_ino);
    state.kind = StoredProfile::unreadable;
    if (! followed)
        state.reason = juce::String (std::strerror (followError));
    else if (S_ISDIR (info.st_mode))
        state.reason = "it is a folder";
    else if (! S_ISREG (info.st_mode))
        state.reason = "it is not a regular file";
    else
    {
        switch (readRuntimeJsonFile (file, parsed))
        {
            case RuntimeFileRead::ok:
                if (isJsonObject (parsed))
                {
                    state.kind = StoredProfile::usable;
                    return state;
                }
                state.kind = StoredProfile::damaged;
                state.reason = "it holds no JSON object";
                break;
            case RuntimeFileRead::malformed:
                state.kind = StoredProfile::damaged;
                state.reason = "it is cut short or is not JSON";
                break;
            case RuntimeFileRead::tooLarge:
                state.reason = "it is larger than " + juce::String (maxRuntimeFileBytes / 1024) + " KiB";
                break;
            case RuntimeFileRead::missing:
                state.reason = "it could not be opened";
                break;
        }
        parsed = juce::var();
    }
    return state;
}

// The notices for the operator and their handler, for any thread.
struct ProfileNotices
{
    std::mutex lock;
    InstanceProfileNoticeHandler handler;
    juce::StringArray waiting;
};

ProfileNotices& profileNotices()
{
    static ProfileNotices notices;
    return notices;
}

void addProfileNotice (const juce::String& text)
{
    InstanceProfileNoticeHandler handler;
    {
        auto& notices = profileNotices();
        const std::lock_guard<std::mutex> hold (notices.lock);
        if (! notices.handler)
        {
            if (notices.waiting.size() < 32)
                notices.waiting.add (text);
            return;
        }
        handler = notices.handler;
    }
    handler (text);
}

// What was done about each bad file content this process met: the copy
// kept of a damaged profile (none while it could not be made), so that each
// content is copied once and told once (and once more when a copy that
// failed is made later).
struct KeptProfiles
{
    std::mutex lock;
    std::map<std::string, juce::File> copies;
};

KeptProfiles& keptProfiles()
{
    static KeptProfiles kept;
    return kept;
}

// For a damaged or unreadable stored profile: a damaged one is copied aside
// once per content, and the operator is told. True when the file may be
// written over (a damaged one whose copy exists).
bool keepBadStoredProfile (const juce::File& file, const StoredProfileState& state)
{
    const auto path = file.getFullPathName();
    const auto opening = "The instance profile " + path + " could not be read (" + state.reason + ")";
    juce::String notice;
    bool mayReplace = false;
    {
        auto& kept = keptProfiles();
        const std::lock_guard<std::mutex> hold (kept.lock);
        const auto found = kept.copies.find (state.contentKey);
        const bool seen = found != kept.copies.end();
        if (seen && (found->second != juce::File() || state.kind != StoredProfile::damaged))
            return found->second != juce::File();
        if (! seen && kept.copies.size() > 1024)
            kept.copies.clear();

        juce::File copy;
        if (state.kind == StoredProfile::damaged)
        {
            copy = platform::copyFileWholeBeside (file, damagedProfileCopyInfix);
            if (seen && copy == juce::File())
                return false; // told already; tried again at the next save
            juce::Logger::writeToLog ("[runtime.file] instance profile damaged reason=\"" + state.reason + "\" path="
                                      + path + " copy=" + (copy != juce::File() ? copy.getFullPathName()
                                                                                  : juce::String ("failed")));
            notice = copy != juce::File()
                         ? opening + ": it was kept beside it as " + copy.getFileName()
                               + " and the built-in profile is used in its place."
                         : opening + " and could not be copied aside: it is left as it is, the built-in profile "
                                     "is used and changes to the profile are not saved.";
        }
        else
        {
            juce::Logger::writeToLog ("[runtime.file] instance profile unreadable reason=\"" + state.reason
                                      + "\" path=" + path);
            notice = opening + ": it is left as it is, the built-in profile is used and changes to the profile "
                               "are not saved.";
        }
        kept.copies[state.contentKey] = copy;
        mayReplace = copy != juce::File();
    }
    addProfileNotice (notice);
    return mayReplace;
}

// The level a protection level name not known runs as: the most protective
// there is, so that a typing slip never lowers a profile's protection.
constexpr auto unknownProtectionLevel = InstanceProtectionLevel::emergency;

bool isKnownProtectionLevelName (const juce::String& name)
{
    return protectionLevelName (protectionLevelFromName (name)).equalsIgnoreCase (name);
}

InstanceProfile builtInOrDefaultProfile (const juce::String& id)
{
    for (auto& builtIn : builtInInstanceProfiles())
        if (builtIn.profileId == id)
            return builtIn;
    auto p = makeDefaultInstanceProfile();
    p.profileId = id;
    return p;
}
} // namespace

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

InstanceProfile instanceProfileFromJson (const juce::String& profileId, const juce::var& v, const juce::File& source)
{
    auto p = makeDefaultInstanceProfile();
    p.profileId = profileId;
    auto* o = v.getDynamicObject();
    if (o == nullptr)
        return p;
    p.schemaVersion = jsonInt32 (v, "schema_version", p.schemaVersion);
    // The file's name says which profile it is: another id inside would
    // make the next save write a profile of that name.
    if (const auto storedId = jsonString (v, "profile_id", profileId); storedId != profileId)
        juce::Logger::writeToLog ("[runtime.file] ignored key=profile_id value=\"" + storedId + "\" used=\""
                                  + profileId + "\" path=" + source.getFullPathName());
    p.displayName = jsonString (v, "display_name", p.displayName);
    p.role = jsonString (v, "role", p.role);
    p.coordinationGroup = jsonString (v, "coordination_group", p.coordinationGroup);
    // An action not known keeps the built-in profile's; a protection level
    // not known runs as the most protective one, in any profile.
    const auto builtIn = builtInOrDefaultProfile (profileId);
    if (o->hasProperty ("coordination_action"))
        p.coordinationAction = coordinationActionFromName (jsonString (v, "coordination_action"),
                                                           builtIn.coordinationAction, source, "coordination_action");
    if (o->hasProperty ("protection_level"))
        p.protectionLevel = protectionLevelFromName (jsonString (v, "protection_level"), unknownProtectionLevel,
                                                     source, "protection_level");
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
        juce::var parsed;
        const auto stored = inspectStoredProfile (file, parsed);
        if (stored.kind == StoredProfile::usable)
            return instanceProfileFromJson (id, parsed, file);
        if (stored.kind != StoredProfile::absent)
            keepBadStoredProfile (file, stored);
    }
    return builtInOrDefaultProfile (id);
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
    const auto file = instanceProfileFile (folder, copy.profileId);
    juce::var parsed;
    const auto stored = inspectStoredProfile (file, parsed);
    if (stored.kind != StoredProfile::absent && stored.kind != StoredProfile::usable
        && ! keepBadStoredProfile (file, stored))
    {
        juce::Logger::writeToLog ("[runtime.file] instance profile not saved path=" + file.getFullPathName());
        return false;
    }
    auto json = instanceProfileToJson (copy);
    // The operator's own text for a level not known stays while the profile
    // still runs as that level gives: the program's saves (the last Set, a
    // coordination change) must not turn a typing slip into a level of its
    // own choosing. A level the operator sets replaces it.
    if (auto* was = parsed.getDynamicObject(); was != nullptr && was->hasProperty ("protection_level")
        && ! isKnownProtectionLevelName (was->getProperty ("protection_level").toString())
        && copy.protectionLevel == unknownProtectionLevel)
        json.getDynamicObject()->setProperty ("protection_level", was->getProperty ("protection_level"));
    return writeJsonFileAtomically (file, json);
}

void setInstanceProfileNoticeHandler (InstanceProfileNoticeHandler handler)
{
    juce::StringArray waiting;
    {
        auto& notices = profileNotices();
        const std::lock_guard<std::mutex> hold (notices.lock);
        notices.handler = handler;
        if (handler)
            waiting.swapWith (notices.waiting);
    }
    for (const auto& text : waiting)
        handler (text);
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
            if (const auto stored = inspectStoredProfile (file, parsed); stored.kind == StoredProfile::usable)
                byKey[key] = instanceProfileFromJson (key, parsed, file);
            else if (stored.kind != StoredProfile::absent)
                byKey[key] = builtInOrDefaultProfile (key); // kept aside and told when it is loaded
        }
    }
    std::vector<InstanceProfile> list;
    for (auto& [key, profile] : byKey)
        list.push_back (profile);
    return list;
}

} // namespace tarvelo
