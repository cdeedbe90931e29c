/*
 * Settles which profile is active and whether its coordination settings come from the profile's
 * own file or from the older settings keys.
 */
#include "runtime/InstanceSettings.h"

#include "runtime/InstanceProfiles.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

InstanceCoordinationSettings readInstanceCoordinationSettings (const AppSettingsStore& settings,
                                                               const juce::File& profilesFolder)
{
    InstanceCoordinationSettings result;
    result.activeProfileId = safeInstanceProfileId (readActiveProfileId (settings));
    const auto profile = loadInstanceProfile (profilesFolder, result.activeProfileId);

    // Loading gives a record even without a file, so the file is tested for separately. A damaged
    // file still counts: the built-in values standing in for it are used, not the older keys.
    if (instanceProfileFile (profilesFolder, result.activeProfileId).existsAsFile())
    {
        result.action = profile.coordinationAction;
        result.group = profile.coordinationGroup;
        result.protectionLevel = profile.protectionLevel;
        return result;
    }
    result.action = (CoordinationAction) readLegacyCoordinationAction (settings, (int) profile.coordinationAction);
    result.group = readLegacyCoordinationGroup (settings, profile.coordinationGroup);
    result.protectionLevel = (InstanceProtectionLevel) readLegacyProtectionLevel (settings, (int) profile.protectionLevel);
    return result;
}

} // namespace tarvelo
