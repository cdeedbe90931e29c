/*
 * Checks how instance profiles are loaded, listed and saved as one JSON file per id, with built-in
 * profiles standing in where no file is stored. The tests use temporary folders and either write
 * raw JSON to control the input or go through saveInstanceProfile, then read the result back with
 * loadInstanceProfile. The id links these steps: it picks the file, is kept on a fallback to
 * default values, and becomes "default" when it can't be a plain file name.
 */
#include "RuntimeTestSupport.h"

#include "runtime/InstanceProfiles.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (InstanceProfilesTest, BuiltInsAndUnknownIdsLoadWithoutFiles)
{
    TempDir dir;
    const auto backup = loadInstanceProfile (dir.path(), "backup-playback");
    EXPECT_EQ (backup.coordinationAction, CoordinationAction::stopOthers);
    EXPECT_EQ (backup.coordinationGroup, "Main Show");
    EXPECT_EQ (backup.role, "Backup");

    // An empty juce::File gives no folder to look in, so the emergency profile has to come from
    // the built-ins alone.
    const auto emergency = loadInstanceProfile (juce::File(), "emergency-carts");
    EXPECT_EQ (emergency.protectionLevel, InstanceProtectionLevel::emergency);

    // An unknown id is no failure: the record has the default's values but keeps the requested id.
    const auto unknown = loadInstanceProfile (dir.path(), "Late Night");
    EXPECT_EQ (unknown.profileId, "Late Night");
    EXPECT_EQ (unknown.displayName, "Default");
    EXPECT_EQ (unknown.coordinationGroup, "Main Show");

    // Looking up "Late Night" above left nothing behind, so the listing holds just the built-ins,
    // in alphabetical order.
    juce::StringArray ids;
    for (auto& p : listInstanceProfiles (dir.path()))
        ids.add (p.profileId);
    EXPECT_EQ (ids, juce::StringArray ({ "backup-playback", "default", "emergency-carts", "main-show", "music-beds",
                                         "sound-effects" }));
}

TEST (InstanceProfilesTest, StoredFilesOverrideBuiltInsAndAreListedByFileName)
{
    TempDir dir;
    dir.file ("main-show.json").replaceWithText ("{\"display_name\":\"Front of House\",\"coordination_action\":\"Stop_Others\"}");
    dir.file ("renamed.json").replaceWithText ("{\"profile_id\":\"inner-id\",\"role\":\"Other\"}");
    dir.file ("broken.json").replaceWithText ("{not json");

    const auto mainShow = loadInstanceProfile (dir.path(), "main-show");
    EXPECT_EQ (mainShow.displayName, "Front of House");
    EXPECT_EQ (mainShow.role, "") << "absent keys keep the default record's values";
    EXPECT_EQ (mainShow.coordinationAction, CoordinationAction::stopOthers) << "names are matched ignoring case";

    // Text that doesn't parse as JSON loads like an unknown id, and the file is still listed below
    // under its name.
    const auto broken = loadInstanceProfile (dir.path(), "broken");
    EXPECT_EQ (broken.profileId, "broken");
    EXPECT_EQ (broken.displayName, "Default");

    juce::StringArray ids;
    // Caught from the listing to show that a stored file replaces the built-in entry's values
    // there too, without a second "main-show" entry.
    juce::String mainShowName;
    for (auto& p : listInstanceProfiles (dir.path()))
    {
        ids.add (p.profileId);
        if (p.profileId == "main-show")
            mainShowName = p.displayName;
    }
    // In key order; "renamed.json" is listed under its file name, the id
    // inside the file being ignored (a save would write "inner-id.json").
    EXPECT_EQ (ids, juce::StringArray ({ "backup-playback", "broken", "default", "emergency-carts", "main-show",
                                         "music-beds", "renamed", "sound-effects" }));
    EXPECT_EQ (mainShowName, "Front of House");
}

TEST (InstanceProfilesTest, SavingWritesAFreshTimeAndTheGivenValues)
{
    TempDir dir;
    auto profile = loadInstanceProfile (dir.path(), "music-beds");
    profile.lastSetPath = "/shows/Beds.tarvelo";
    profile.suppressRegistryAutoRestore = true;
    // Deliberately old: if the save kept the caller's time, 1000 would come back and the last time
    // check would fail.
    profile.updatedAtMs = 1000;
    const auto before = runtimeNowMs();
    ASSERT_TRUE (saveInstanceProfile (dir.path(), profile));

    const auto file = dir.file ("music-beds.json");
    const auto bytes = rawBytes (file);
    // The stored file is a single line of JSON closed by a zero byte, with no newline.
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);
    const auto loaded = loadInstanceProfile (dir.path(), "music-beds");
    EXPECT_EQ (loaded.lastSetPath, "/shows/Beds.tarvelo");
    EXPECT_TRUE (loaded.suppressRegistryAutoRestore);
    EXPECT_EQ (loaded.role, "Music");
    // The second of slack also admits a time cut to whole seconds: with before at 5400, a stored
    // 5000 still passes against 4400.
    EXPECT_GE (loaded.updatedAtMs, before - 1000);

    profile.profileId = "";
    EXPECT_FALSE (saveInstanceProfile (dir.path(), profile));
    // "x" is an acceptable id, so the next two refusals can only come from the folder.
    profile.profileId = "x";
    EXPECT_FALSE (saveInstanceProfile (juce::File(), profile));
    EXPECT_FALSE (saveInstanceProfile (dir.file ("missing"), profile)) << "the folder is not created here";
}

TEST (InstanceProfilesTest, IdsThatAreNotPlainFileNamesFallBackToDefault)
{
    TempDir dir;
    // The profiles sit one level below the temporary folder, so a file written for "../escape"
    // would land in dir and be caught by the count at the end.
    const auto profiles = dir.file ("instance_profiles");
    profiles.createDirectory();
    const juce::String unsafe[] = { "../escape", "a/b", "a\\b", ".", ".." };
    for (auto& id : unsafe)
    {
        EXPECT_FALSE (isSafeInstanceProfileId (id)) << id;
        EXPECT_EQ (instanceProfileFile (profiles, id), profiles.getChildFile ("default.json")) << id;
        EXPECT_EQ (loadInstanceProfile (profiles, id).profileId, "default") << id;

        // Saving under such an id succeeds but goes to default.json, so it overwrites the stored
        // default profile.
        auto p = makeDefaultInstanceProfile();
        p.profileId = id;
        p.role = "from backup";
        ASSERT_TRUE (saveInstanceProfile (profiles, p)) << id;
        EXPECT_EQ (loadInstanceProfile (profiles, "default").role, "from backup");
    }
    // Nothing was written outside the profiles folder.
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // Five saves, one per id, all went to the same default.json.
    EXPECT_EQ (profiles.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_TRUE (isSafeInstanceProfileId ("backup-playback"));
}
