/*
 * Checks which source decides an instance's coordination action, group and protection level: the
 * active profile's stored file or the older settings keys. Each table row is written to disk as a
 * settings file and, where given, a profile file, then read back through
 * readInstanceCoordinationSettings.
 */
#include "RuntimeTestSupport.h"

#include "runtime/InstanceProfiles.h"
#include "runtime/InstanceSettings.h"
#include "settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (InstanceSettingsTest, CoordinationComesFromTheProfileFileElseFromOlderKeys)
{
    TempDir dir;
    const auto profiles = dir.file ("instance_profiles");
    profiles.createDirectory();
    const struct
    {
        SettingsPairs settings;
        const char* profileFile; // stored profile of the active id, or none
        // Used twice: as the id the stored file is written under, and as the active id expected
        // back. In the last row the path-like id comes back as "default".
        const char* id;
        // An action name that isn't recognised falls back to the built-in profile's action, not to
        // independent: "no-such-action" under "backup-playback" gives stopOthers.
        CoordinationAction action;
        // An older group key outranks the built-in's group, so "music-beds" reads "Beds"; without
        // the key, "sound-effects" keeps "SFX".
        const char* group;
        InstanceProtectionLevel level;
    } cases[] = {
        { {}, nullptr, "default", CoordinationAction::independent, "Main Show", InstanceProtectionLevel::normal },
        // Without its own file a built-in profile gives its group; the action
        // and protection come from the older keys, whose defaults are
        // "independent" and "normal".
        { { { "activeProfileId", "sound-effects" } }, nullptr, "sound-effects", CoordinationAction::independent,
          "SFX", InstanceProtectionLevel::normal },
        { { { "activeProfileId", "backup-playback" }, { "coordinationAction", "no-such-action" } }, nullptr,
          "backup-playback", CoordinationAction::stopOthers, "Main Show", InstanceProtectionLevel::normal },
        { { { "activeProfileId", "music-beds" }, { "coordinationAction", "duck_others" }, { "coordinationGroup", "Beds" },
            { "protectionLevel", "emergency" } },
          nullptr, "music-beds", CoordinationAction::duckOthers, "Beds", InstanceProtectionLevel::emergency },
        { { { "activeProfileId", "main-show" }, { "coordinationAction", "duck_others" } },
          "{\"coordination_action\":\"pause_others\",\"coordination_group\":\"FOH\"}", "main-show",
          CoordinationAction::pauseOthers, "FOH", InstanceProtectionLevel::normal },
        { { { "activeProfileId", "../../etc/escape" } }, nullptr, "default", CoordinationAction::independent,
          "Main Show", InstanceProtectionLevel::normal },
    };
    int n = 0;
    for (auto& c : cases)
    {
        // Each row gets its own settings folder. As n is raised here, the failure messages count
        // rows from 1.
        const auto folder = dir.file ("settings" + juce::String (n++));
        writeSettingsFile (folder, c.settings);
        // Emptied for every row, because a profile file left by an earlier one would outrank the
        // older keys.
        profiles.deleteRecursively();
        profiles.createDirectory();
        if (c.profileFile != nullptr)
            instanceProfileFile (profiles, c.id).replaceWithText (c.profileFile);

        SettingsInstance instance (folder);
        const auto read = readInstanceCoordinationSettings (instance.store, profiles);
        EXPECT_EQ (read.activeProfileId, c.id) << n;
        EXPECT_EQ (read.action, c.action) << n;
        EXPECT_EQ (read.group, c.group) << n;
        EXPECT_EQ (read.protectionLevel, c.level) << n;
    }
}
