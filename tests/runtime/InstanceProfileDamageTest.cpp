// Stored instance profiles that cannot be used as they are: damaged files
// are kept whole beside themselves before anything writes over them,
// folders, files that cannot be opened and files too large to be a profile
// are never replaced, and the operator is told once which file, why, and
// where the copy is. Value names match ignoring case; an unknown protection
// level runs as the most protective one and stays as the operator wrote it;
// a "profile_id" that disagrees with the file's name is ignored.
#include "RuntimeTestSupport.h"

#include "runtime/InstanceProfiles.h"
#include "runtime/InstanceSettings.h"
#include "settings/SettingsTestSupport.h"

#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A profiles folder of the test's own and the notices the operator gets.
class InstanceProfileDamageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        setInstanceProfileNoticeHandler ([this] (const juce::String& text) { notices.add (text); });
    }

    void TearDown() override { setInstanceProfileNoticeHandler ({}); }

    juce::File profileFile (const juce::String& id = "default") const { return instanceProfileFile (folder, id); }

    juce::Array<juce::File> copiesOf (const juce::String& id = "default") const
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false,
                                      id + ".json" + damagedProfileCopyInfix + "*");
    }

    // A profile as the program writes it, changed by `edit`.
    static std::string storedBytes (const std::function<void (InstanceProfile&)>& edit = {})
    {
        auto profile = makeDefaultInstanceProfile();
        profile.displayName = "Front of House";
        profile.coordinationGroup = "Stage Left";
        profile.protectionLevel = InstanceProtectionLevel::protected_;
        profile.lastSetPath = "/shows/Evening.tarvelo";
        if (edit)
            edit (profile);
        return runtimeFileBytes (instanceProfileToJson (profile));
    }

    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    // What the program does with the profile once a Set is open: load it,
    // change a value, save it.
    bool recordLastSet (const juce::String& path, const juce::String& id = "default") const
    {
        auto profile = loadInstanceProfile (folder, id);
        profile.lastSetPath = path;
        return saveInstanceProfile (folder, profile);
    }

    // The same as a Set open records it: with the coordination the program
    // runs with (SetSwitchFlows::recordLastSetInProfile).
    bool recordLastSet (const juce::String& path, const InstanceCoordinationSettings& running) const
    {
        auto profile = loadInstanceProfile (folder, running.activeProfileId);
        profile.coordinationAction = running.action;
        profile.coordinationGroup = running.group;
        profile.protectionLevel = running.protectionLevel;
        profile.lastSetPath = path;
        return saveInstanceProfile (folder, profile);
    }

    // The value under `key` in the stored file, as it is written there.
    juce::var storedValue (const juce::String& id, const char* key) const
    {
        juce::var parsed;
        EXPECT_EQ (readRuntimeJsonFile (profileFile (id), parsed), RuntimeFileRead::ok);
        return parsed.getProperty (key, juce::var());
    }

    TempDir dir;
    juce::File folder { dir.file ("instance_profiles") };
    juce::StringArray notices;
};

juce::String bigProfileText()
{
    return "{\"display_name\":\"" + juce::String::repeatedString ("x", 70000) + "\"}";
}

bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}
} // namespace

TEST_F (InstanceProfileDamageTest, ADamagedProfileIsKeptWholeAndToldOnceBeforeItIsWrittenOver)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* reason;
    } rows[] = {
        { "cut short after 60 bytes", storedBytes().substr (0, 60), "it is cut short or is not JSON" },
        { "not JSON", "Front of House, Stage Left, protected\n", "it is cut short or is not JSON" },
        { "JSON without an object", std::string ("[\"default\", 7]") + '\0', "it holds no JSON object" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        notices.clear();
        writeBytes (profileFile(), row.bytes);

        // Read: the built-in profile stands in, the file is copied aside
        // and the operator is told which file, why and where the copy is.
        const auto loaded = loadInstanceProfile (folder, "default");
        EXPECT_EQ (loaded.displayName, "Default");
        const auto copies = copiesOf();
        ASSERT_EQ (copies.size(), 1);
        EXPECT_TRUE (rawBytes (copies[0]) == row.bytes) << "the copy is the damaged file, byte for byte";
        ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
        EXPECT_EQ (notices[0], "The instance profile " + profileFile().getFullPathName() + " could not be read ("
                                   + row.reason + "): it was kept beside it as " + copies[0].getFileName()
                                   + " and the built-in profile is used in its place.");

        // The next write replaces the damaged file; nothing is copied or
        // told again, neither before it nor after.
        loadInstanceProfile (folder, "default");
        ASSERT_TRUE (recordLastSet ("/shows/Late.tarvelo"));
        EXPECT_EQ (loadInstanceProfile (folder, "default").lastSetPath, "/shows/Late.tarvelo");
        EXPECT_EQ (copiesOf().size(), 1);
        EXPECT_TRUE (rawBytes (copiesOf()[0]) == row.bytes);
        EXPECT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
    }
}

TEST_F (InstanceProfileDamageTest, AProfileThatIsNoFileCannotBeOpenedOrIsTooLargeIsToldAndNeverReplaced)
{
    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        std::function<bool (const juce::File&)> unchanged;
        const char* reason;
    } rows[] = {
        { "a folder",
          [] (const juce::File& f) { return f.createDirectory().wasOk() && f.getChildFile ("inside").create().wasOk(); },
          [] (const juce::File& f) { return f.isDirectory() && f.getChildFile ("inside").existsAsFile(); },
          "it is a folder" },
        { "a named pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; },
          [] (const juce::File& f) { return isFifo (f); }, "it is not a regular file" },
        { "a link to itself", [] (const juce::File& f) { return f.createSymbolicLink (f, true); },
          [] (const juce::File& f) { return f.getLinkedTarget() == f; }, "Too many levels of symbolic links" },
        // Too large to be a profile: a copy would take as long and as much
        // room as the file, on the thread that switches Sets.
        { "larger than 64 KiB", [] (const juce::File& f) { return f.replaceWithText (bigProfileText()); },
          [] (const juce::File& f) { return f.loadFileAsString() == bigProfileText(); }, "it is larger than 64 KiB" },
        { "a sparse file of 8 GiB",
          [] (const juce::File& f)
          {
              const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
              const bool made = fd >= 0 && ::ftruncate (fd, (off_t) (std::int64_t (8) << 30)) == 0;
              ::close (fd);
              return made;
          },
          [] (const juce::File& f) { return f.existsAsFile() && f.getSize() == (std::int64_t (8) << 30); },
          "it is larger than 64 KiB" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        notices.clear();
        ASSERT_TRUE (row.make (profileFile()));

        // Nothing here may write a large file (a copy of the sparse one
        // would write all of it).
        underFileSizeLimit (1 << 20, [&]
        {
            EXPECT_EQ (loadInstanceProfile (folder, "default").displayName, "Default");
            EXPECT_FALSE (recordLastSet ("/shows/Late.tarvelo")) << "nothing is written in its place";
            EXPECT_FALSE (recordLastSet ("/shows/Later.tarvelo"));
        });
        EXPECT_TRUE (row.unchanged (profileFile()));
        EXPECT_TRUE (copiesOf().isEmpty());
        ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
        EXPECT_EQ (notices[0], "The instance profile " + profileFile().getFullPathName() + " could not be read ("
                                   + row.reason + "): it is left as it is, the built-in profile is used and "
                                   "changes to the profile are not saved.");
    }
}

TEST_F (InstanceProfileDamageTest, ADamagedProfileThatCannotBeCopiedIsNotWrittenOver)
{
    // No file may grow past 4 KiB: the copy of a 60 KB file fails, a new
    // profile would fit.
    const auto damaged = std::string (60000, '{');
    writeBytes (profileFile(), damaged);

    const bool saved = underFileSizeLimit (4096, [&] { return recordLastSet ("/shows/Late.tarvelo"); });
    EXPECT_FALSE (saved);
    EXPECT_TRUE (rawBytes (profileFile()) == damaged) << "the damaged file is left as it was";
    EXPECT_TRUE (copiesOf().isEmpty());
    ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
    EXPECT_TRUE (notices[0].endsWith ("could not be copied aside: it is left as it is, the built-in profile is used "
                                      "and changes to the profile are not saved."))
        << notices[0];

    // Once a copy can be made, it is, and the file is written over.
    ASSERT_TRUE (recordLastSet ("/shows/Late.tarvelo"));
    ASSERT_EQ (copiesOf().size(), 1);
    EXPECT_TRUE (rawBytes (copiesOf()[0]) == damaged);
    EXPECT_EQ (loadInstanceProfile (folder, "default").lastSetPath, "/shows/Late.tarvelo");
    EXPECT_EQ (notices.size(), 2);
}

TEST_F (InstanceProfileDamageTest, NoticesFromBeforeTheHandlerAreHandedToItWhenItIsSet)
{
    setInstanceProfileNoticeHandler ({});
    writeBytes (profileFile ("music-beds"), "{\"display_name\":");
    EXPECT_EQ (loadInstanceProfile (folder, "music-beds").displayName, "Music Beds");
    EXPECT_TRUE (notices.isEmpty());

    setInstanceProfileNoticeHandler ([this] (const juce::String& text) { notices.add (text); });
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith ("The instance profile " + profileFile ("music-beds").getFullPathName()));
}

TEST_F (InstanceProfileDamageTest, ProtectionAndActionNamesMatchIgnoringCaseAndUnknownOnesNeverLowerProtection)
{
    const struct
    {
        const char* id;
        const char* protection;
        InstanceProtectionLevel expectedProtection;
        const char* action;
        CoordinationAction expectedAction;
        bool logged;
    } rows[] = {
        { "default", "protected", InstanceProtectionLevel::protected_, "stop_others", CoordinationAction::stopOthers, false },
        { "default", "Protected", InstanceProtectionLevel::protected_, "Stop_Others", CoordinationAction::stopOthers, false },
        { "default", "PROTECTED", InstanceProtectionLevel::protected_, "DUCK_OTHERS", CoordinationAction::duckOthers, false },
        { "default", "Emergency", InstanceProtectionLevel::emergency, "Pause_Others", CoordinationAction::pauseOthers, false },
        { "main-show", "Normal", InstanceProtectionLevel::normal, "Independent", CoordinationAction::independent, false },
        // Unknown: a level runs as the most protective one in any profile, an
        // action as the built-in profile's (the default's for others).
        { "default", "Protectd", InstanceProtectionLevel::emergency, "stop others", CoordinationAction::independent, true },
        { "emergency-carts", "high", InstanceProtectionLevel::emergency, "", CoordinationAction::independent, true },
        { "backup-playback", "", InstanceProtectionLevel::emergency, "stop-others", CoordinationAction::stopOthers, true },
        { "late-night", "7", InstanceProtectionLevel::emergency, "[1]", CoordinationAction::independent, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " " + row.protection + " " + row.action);
        CapturingLogger log;
        auto* o = new juce::DynamicObject();
        o->setProperty ("protection_level", row.protection);
        o->setProperty ("coordination_action", row.action);
        o->setProperty ("display_name", juce::String ("Row ") + row.protection + row.action);
        writeBytes (profileFile (row.id), runtimeFileBytes (juce::var (o)));

        const auto loaded = loadInstanceProfile (folder, row.id);
        EXPECT_EQ (loaded.protectionLevel, row.expectedProtection);
        EXPECT_EQ (loaded.coordinationAction, row.expectedAction);
        const auto path = profileFile (row.id).getFullPathName();
        const auto unknownLines = linesContaining (log, "[runtime.file] unknown value");
        if (row.logged)
        {
            ASSERT_FALSE (unknownLines.isEmpty());
            const auto line = unknownLines[0];
            EXPECT_TRUE (line.contains ("path=" + path)) << line;
            EXPECT_TRUE (line.contains ("key=protection_level value=\"" + juce::String (row.protection) + "\"")
                         || line.contains ("key=coordination_action value=\"" + juce::String (row.action) + "\""))
                << line;
        }
        else
        {
            EXPECT_TRUE (unknownLines.isEmpty()) << unknownLines[0];
        }
        EXPECT_TRUE (notices.isEmpty()) << "a readable profile is no damaged one";
    }
}

TEST_F (InstanceProfileDamageTest, AProfileIdInsideTheFileThatDisagreesWithItsNameIsIgnored)
{
    CapturingLogger log;
    auto* o = new juce::DynamicObject();
    o->setProperty ("profile_id", 7);
    o->setProperty ("display_name", "Front of House");
    writeBytes (profileFile(), runtimeFileBytes (juce::var (o)));

    const auto loaded = loadInstanceProfile (folder, "default");
    EXPECT_EQ (loaded.profileId, "default");
    EXPECT_EQ (loaded.displayName, "Front of House");
    const auto lines = linesContaining (log, "key=profile_id");
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[0].contains ("value=\"7\"")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("path=" + profileFile().getFullPathName())) << lines[0];

    // The program's next save goes back to the same file; no new profile.
    ASSERT_TRUE (recordLastSet ("/shows/Late.tarvelo"));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    const auto again = loadInstanceProfile (folder, "default");
    EXPECT_EQ (again.displayName, "Front of House");
    EXPECT_EQ (again.lastSetPath, "/shows/Late.tarvelo");
    EXPECT_EQ (listInstanceProfiles (folder).size(), builtInInstanceProfiles().size());
}

TEST_F (InstanceProfileDamageTest, AnUnknownLevelRunsAsEmergencyAndTheProgramsSavesKeepTheOperatorsText)
{
    const struct
    {
        const char* id;
        juce::var level;
    } rows[] = {
        { "default", "Protectd" },
        { "main-show", "nromal" },
        { "late-night", 7 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* o = new juce::DynamicObject();
        o->setProperty ("protection_level", row.level);
        o->setProperty ("coordination_group", "Stage Left");
        writeBytes (profileFile (row.id), runtimeFileBytes (juce::var (o)));

        // The level the program runs with, read as at start-up.
        const auto settingsFolder = dir.file (juce::String ("settings-") + row.id);
        writeSettingsFile (settingsFolder, { { "activeProfileId", row.id } });
        SettingsInstance settings (settingsFolder);
        const auto running = readInstanceCoordinationSettings (settings.store, folder);
        EXPECT_EQ (running.protectionLevel, InstanceProtectionLevel::emergency);

        // A Set open records the last Set: the operator's text stays.
        ASSERT_TRUE (recordLastSet ("/shows/Late.tarvelo", running));
        EXPECT_EQ (storedValue (row.id, "last_set_path"), juce::var ("/shows/Late.tarvelo"));
        EXPECT_TRUE (storedValue (row.id, "protection_level").equalsWithSameType (row.level))
            << storedValue (row.id, "protection_level").toString();
        EXPECT_EQ (loadInstanceProfile (folder, row.id).protectionLevel, InstanceProtectionLevel::emergency);

        // A level the operator sets is written.
        auto chosen = running;
        chosen.protectionLevel = InstanceProtectionLevel::protected_;
        ASSERT_TRUE (recordLastSet ("/shows/Later.tarvelo", chosen));
        EXPECT_EQ (storedValue (row.id, "protection_level"), juce::var ("protected"));
        EXPECT_EQ (loadInstanceProfile (folder, row.id).protectionLevel, InstanceProtectionLevel::protected_);
    }
}
