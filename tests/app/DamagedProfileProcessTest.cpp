// The real program under Xvfb on a JACK dummy server of the test's own,
// started on an instance profile ("instance_profiles/default.json") that
// cannot be read: cut short after 60 bytes, or a folder. It tells the
// operator once on the status line which file, why and where its copy is;
// a cut-short file is kept whole beside itself before the program writes
// the profile again, a folder is left as it is.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "runtime/InstanceProfiles.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

TEST (DamagedProfileProcessTest, AProfileThatCannotBeReadIsToldOnceAndKeptAsItWas)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, {}); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    const auto folder = app::appDataRoot().getChildFile ("instance_profiles");
    const auto profile = folder.getChildFile ("default.json");

    const struct
    {
        const char* name;
        bool cutShort; // else a folder
        const char* reason;
    } rows[] = {
        { "cut short after 60 bytes", true, "it is cut short or is not JSON" },
        { "a folder", false, "it is a folder" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProgramUnderTest program;
        JackServer server;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        ASSERT_TRUE (folder.createDirectory());

        std::string damaged;
        if (row.cutShort)
        {
            // The operator's profile, cut as `head -c 60` cuts it.
            auto stored = makeDefaultInstanceProfile();
            stored.displayName = "Front of House";
            stored.coordinationGroup = "Stage Left";
            stored.protectionLevel = InstanceProtectionLevel::protected_;
            damaged = runtimeFileBytes (instanceProfileToJson (stored)).substr (0, 60);
            ASSERT_TRUE (profile.replaceWithData (damaged.data(), damaged.size()));
        }
        else
        {
            ASSERT_TRUE (profile.createDirectory());
            ASSERT_TRUE (profile.getChildFile ("notes.txt").replaceWithText ("kept"));
        }

        ASSERT_TRUE (program.startOnSet (juce::File()).has_value()) << program.log();
        const auto copies = [&]
        {
            return folder.findChildFiles (juce::File::findFilesAndDirectories, false,
                                          juce::String ("default.json") + damagedProfileCopyInfix + "*");
        };
        const auto opening = "[status] The instance profile " + profile.getFullPathName() + " could not be read ("
                             + row.reason + "): ";
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (opening); })) << program.log();

        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
        const auto log = program.log();
        EXPECT_EQ (occurrences (log, opening), 1) << log;

        if (row.cutShort)
        {
            // Kept whole beside it, named on the status line; the profile
            // written since is a readable one.
            const auto kept = copies();
            ASSERT_EQ (kept.size(), 1) << log;
            EXPECT_TRUE (bytesOf (kept[0]) == damaged) << "the copy is the operator's file, byte for byte";
            EXPECT_TRUE (log.contains (opening + "it was kept beside it as " + kept[0].getFileName()
                                       + " and the built-in profile is used in its place."))
                << log;
            juce::var parsed;
            EXPECT_EQ (readRuntimeJsonFile (profile, parsed), RuntimeFileRead::ok);
        }
        else
        {
            EXPECT_TRUE (copies().isEmpty());
            EXPECT_TRUE (profile.isDirectory());
            EXPECT_EQ (profile.getChildFile ("notes.txt").loadFileAsString(), "kept");
            EXPECT_TRUE (log.contains (opening + "it is left as it is, the built-in profile is used and changes to "
                                                 "the profile are not saved."))
                << log;
        }
    }
}
