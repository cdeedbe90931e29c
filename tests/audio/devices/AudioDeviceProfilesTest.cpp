// Device profiles: their stored JSON, insert-or-refresh, the preferred mark,
// and changes that keep what other instances saved meanwhile.
#include "audio/devices/AudioDeviceProfiles.h"
#include "settings/AppSettingsStore.h"

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

#include <set>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Application properties on a settings folder, ready before anything reads them.
struct SettingsFolder
{
    // The folder is set in the constructor body, after properties exists but before any member of
    // a derived class is built, so Instance's settings member starts out on the right folder.
    explicit SettingsFolder (const juce::File& folder)
    {
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder));
    }
    juce::ApplicationProperties properties;
};

// One running instance's settings: its properties, settings store and profiles.
struct Instance : SettingsFolder
{
    // load() runs once settings and profiles are both built. What an instance holds is therefore
    // the list stored at that moment, which goes stale as soon as another instance writes.
    explicit Instance (const juce::File& folder) : SettingsFolder (folder) { profiles.load(); }

    // Member order matters: settings uses the base's properties, and profiles below is built from
    // settings.
    AppSettingsStore settings { properties };
    // The writer lambda captures this, so an Instance must stay at its address for as long as
    // profiles can write.
    AudioDeviceProfileStore profiles { settings.getUserSettings(),
                                       [this] (auto edit) { return settings.applyBatch (std::move (edit)); } };
};

std::vector<AudioDeviceProfile> storedProfiles (const juce::File& folder)
{
    // A fresh Instance reads the folder again, so tests see what was really written and not what
    // the store under test holds in memory.
    Instance reader (folder);
    return reader.profiles.getProfiles();
}

TEST (AudioDeviceProfilesTest, JsonKeepsTheSeventeenKeysInOrderAndReadsBack)
{
    AudioDeviceProfile p;
    p.profileId = "0b7e6f0e-1b5c-4a61-9d1f-3c2a3e8f9a10";
    p.userLabel = "Booth";
    p.backendName = "JACK";
    p.deviceName = "system";
    p.deviceIdentifier = "system";
    p.stableHardwareId = "hw-1";
    p.containerId = "c-1";
    p.endpointId = "jack:system";
    p.lastSuccessfulSampleRate = 44100.0;
    p.lastSuccessfulBlockSize = 128;
    p.lastKnownOutputChannels = 8;
    // The odd 123 ms matter: the comparison of back[0] with p fails if the stored time text is cut
    // to whole seconds.
    p.lastSuccessfulOpenTime = 1700000000123;
    p.wasLastOpenSuccessful = true;
    p.preferredForStartup = true;
    p.endpointReconcileConfidence = "high";
    p.endpointReconcileReason = "exact friendly-name match (current)";
    AudioDeviceProfile never;   // time 0 is written too, as the epoch

    // lastFailureReason stays unset in p, yet its key is looked for below, so empty fields are
    // written as well.
    const auto text = profilesToJson ({ p, never });
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto keys = juce::StringArray { "profileId", "userLabel", "backendName", "deviceName", "deviceIdentifier",
                                          "stableHardwareId", "containerId", "endpointId", "lastSuccessfulSampleRate",
                                          "lastSuccessfulBlockSize", "lastKnownOutputChannels", "lastSuccessfulOpenTime",
                                          "lastFailureReason", "wasLastOpenSuccessful", "preferredForStartup",
                                          "endpointReconcileConfidence", "endpointReconcileReason" };
    // Each search starts where the previous key was found. The first key that is missing gives -1,
    // which is below at and fails the check.
    int at = 0;
    for (const auto& key : keys)
    {
        const int found = text.indexOf (at, "\"" + key + "\": ");
        EXPECT_GT (found, at - 1) << key;
        at = found;
    }
    // Numbers and flags are stored as bare JSON values, while the time is a quoted string.
    EXPECT_TRUE (text.contains ("\"lastSuccessfulBlockSize\": 128,"));
    EXPECT_TRUE (text.contains ("\"preferredForStartup\": true,"));
    // The expected text is built at run time because toISO8601 writes local time with its UTC
    // offset, so a fixed string would hold in one time zone only.
    EXPECT_TRUE (text.contains ("\"lastSuccessfulOpenTime\": \"" + juce::Time (0).toISO8601 (true) + "\""));

    const auto back = profilesFromJson (text);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0], p);
    EXPECT_EQ (back[1], never);
}

TEST (AudioDeviceProfilesTest, ForeignStoredShapesLoadAsTheyCan)
{
    // The 7 is no object, but it still takes a slot and loads as a default profile, so the list
    // has two entries. The quoted "6" is converted to the number 6, and the absent open time
    // becomes 0.
    const auto loaded = profilesFromJson (R"([7, {"deviceName": "Desk", "lastKnownOutputChannels": "6"}])");
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_EQ (loaded[0], AudioDeviceProfile {});
    EXPECT_EQ (loaded[1].deviceName, "Desk");
    EXPECT_EQ (loaded[1].lastKnownOutputChannels, 6);
    EXPECT_EQ (loaded[1].lastSuccessfulOpenTime, 0);
    // Valid JSON with an object at the top level gives an empty list, just like text that does not
    // parse.
    EXPECT_TRUE (profilesFromJson ("{\"deviceName\":\"x\"}").empty());
    EXPECT_TRUE (profilesFromJson ("not json").empty());
}

TEST (AudioDeviceProfilesTest, UpsertMakesOneProfilePerDeviceAndRefreshesIt)
{
    TempDir dir;
    Instance a (dir.path());
    std::vector<std::string> events;
    a.profiles.eventSink = [&] (const juce::String& code, const juce::String& detail)
    {
        events.push_back ((code + " " + detail).toStdString());
    };

    const auto id = a.profiles.upsertProfile ("JACK", "system", "system", 48000.0, 256, 8);
    // Parsing the id and printing it again must give the same text, which pins the lower-case
    // dashed form: 32 hex digits and 4 dashes make 36 characters.
    EXPECT_TRUE (juce::Uuid (id).toDashedString() == id && id.length() == 36) << id;
    ASSERT_EQ (a.profiles.getProfiles().size(), 1u);
    const auto firstTime = a.profiles.getProfiles()[0].lastSuccessfulOpenTime;
    EXPECT_GT (firstTime, 0);
    // Open times are in milliseconds. Without the pause both upserts could get the same stamp and
    // the strict comparison with firstTime would fail.
    juce::Thread::sleep (5);

    // The same backend, name and identifier return the old id, while 48000/256/8 is replaced by
    // 44100/128/2.
    EXPECT_EQ (a.profiles.upsertProfile ("JACK", "system", "system", 44100.0, 128, 2), id);
    // A profile without an identifier is found by backend and name.
    const auto byName = a.profiles.upsertProfile ("ALSA", "Desk", "", 48000.0, 256, 2);
    // Only the block size differs from the call before, so the match does not depend on the stream
    // settings.
    EXPECT_EQ (a.profiles.upsertProfile ("ALSA", "Desk", "", 48000.0, 512, 2), byName);

    const auto stored = storedProfiles (dir.path());
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored[0].profileId, id);
    EXPECT_EQ (stored[0].lastSuccessfulSampleRate, 44100.0);
    EXPECT_EQ (stored[0].lastKnownOutputChannels, 2);
    EXPECT_GT (stored[0].lastSuccessfulOpenTime, firstTime);
    EXPECT_TRUE (stored[0].wasLastOpenSuccessful);
    EXPECT_EQ (stored[1].lastSuccessfulBlockSize, 512);
    EXPECT_EQ (events.front(), ("audio.profile.saved id=" + id + " device=system").toStdString());
    // Four upserts give four events though only two profiles exist, so a refresh is reported as
    // well as an insert.
    EXPECT_EQ (events.size(), 4u);
}

TEST (AudioDeviceProfilesTest, PreferredMarkIsExclusiveAndUnchangedMarksWriteNothing)
{
    TempDir dir;
    Instance a (dir.path());
    const auto one = a.profiles.upsertProfile ("JACK", "one", "one", 48000.0, 256, 8);
    const auto two = a.profiles.upsertProfile ("JACK", "two", "two", 48000.0, 256, 8);

    EXPECT_FALSE (a.profiles.setPreferredProfile ({}));   // nothing was marked
    // The result tells whether any mark changed: the first call for two returns true, the repeat
    // returns false.
    EXPECT_TRUE (a.profiles.setPreferredProfile (one));
    EXPECT_TRUE (a.profiles.setPreferredProfile (two));
    EXPECT_FALSE (a.profiles.setPreferredProfile (two));
    const auto stored = storedProfiles (dir.path());
    ASSERT_EQ (stored.size(), 2u);
    // Marking two took the mark off one, and both sides of the change reached the settings folder.
    EXPECT_FALSE (stored[0].preferredForStartup);
    EXPECT_TRUE (stored[1].preferredForStartup);
    // The pointer can be used without a check here because two has just been marked; with no mark
    // it is null, as the end of the test shows.
    EXPECT_EQ (a.profiles.findPreferred()->profileId, two);

    EXPECT_TRUE (a.profiles.setPreferredProfile ({}));
    EXPECT_EQ (a.profiles.findPreferred(), nullptr);
}

TEST (AudioDeviceProfilesTest, AChangeKeepsProfilesAnotherInstanceSavedMeanwhile)
{
    TempDir dir;
    Instance a (dir.path());
    Instance b (dir.path());   // loaded before a saves anything
    const auto one = a.profiles.upsertProfile ("JACK", "one", "one", 48000.0, 256, 8);
    // b still holds the empty list it loaded, so writing that list plus two would erase one. The
    // upsert has to start from what is stored now, which gives one, then two.
    const auto two = b.profiles.upsertProfile ("JACK", "two", "two", 48000.0, 256, 8);
    // a has not seen two yet, and b has not seen this mark when it edits the endpoint below. Both
    // changes must survive, each applied to the stored list.
    a.profiles.setPreferredProfile (one);
    b.profiles.updateProfile (two, [] (AudioDeviceProfile& p) { p.endpointId = "jack:two"; });

    const auto stored = storedProfiles (dir.path());
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored[0].profileId, one);
    EXPECT_TRUE (stored[0].preferredForStartup);
    EXPECT_EQ (stored[1].profileId, two);
    EXPECT_EQ (stored[1].endpointId, "jack:two");
    // Each instance adopted the merged list at its last write.
    EXPECT_EQ (a.profiles.getProfiles().size(), 2u);
    EXPECT_EQ (b.profiles.getProfiles().size(), 2u);
    EXPECT_TRUE (b.profiles.getProfiles()[0].preferredForStartup);
}

TEST (AudioDeviceProfilesTest, WithoutASettingsFileChangesStayInMemory)
{
    // With no settings and an empty writer, a change still takes effect in memory and returns its
    // id. The caller learns that nothing was stored from wasLastChangeSaved() or from the result
    // of save().
    AudioDeviceProfileStore store (nullptr, {});
    store.load();
    const auto id = store.upsertProfile ("JACK", "system", "system", 48000.0, 256, 8);
    EXPECT_FALSE (store.wasLastChangeSaved());
    ASSERT_EQ (store.getProfiles().size(), 1u);
    EXPECT_EQ (store.getProfiles()[0].profileId, id);
    EXPECT_FALSE (store.save());
}

TEST (AudioDeviceProfilesTest, TwoProcessesSavingProfilesBothKeepTheirs)
{
    TempDir dir;
    const auto helper = builtExecutable ("tarvelo_profile_writer_helper");
    ASSERT_TRUE (helper.existsAsFile());
    // This is only a path until go.create() runs, which happens after both processes have been
    // started. Each of them gets it as its last argument.
    const auto go = dir.file ("go");
    constexpr int each = 25;

    ChildProcess first, second;
    const auto args = [&] (const char* prefix)
    {
        return std::vector<std::string> { helper.getFullPathName().toStdString(), dir.path().getFullPathName().toStdString(),
                                          prefix, std::to_string (each), go.getFullPathName().toStdString() };
    };
    ASSERT_TRUE (first.start (args ("Left")));
    ASSERT_TRUE (second.start (args ("Right")));
    ASSERT_TRUE (go.create());
    // Both exit codes are checked before the folder is read, so the list below is the final one.
    EXPECT_EQ (first.wait (240000), 0);
    EXPECT_EQ (second.wait (240000), 0);

    // Sets drop duplicates, so a size of 2 * 25 = 50 proves 50 different names and ids. A profile
    // lost to the other process's write, or an id used twice, leaves a set smaller.
    std::set<juce::String> names, ids;
    for (const auto& p : storedProfiles (dir.path()))
    {
        names.insert (p.deviceName);
        ids.insert (p.profileId);
    }
    EXPECT_EQ (names.size(), (size_t) 2 * each);
    EXPECT_EQ (ids.size(), (size_t) 2 * each);
    for (int i = 0; i < each; ++i)
    {
        // The loop checks the names from "Left 0" to "Left 24" and the same for Right, so a
        // failure shows which save went missing.
        EXPECT_EQ (names.count ("Left " + juce::String (i)), 1u) << i;
        EXPECT_EQ (names.count ("Right " + juce::String (i)), 1u) << i;
    }
}

} // namespace
} // namespace tarvelo
