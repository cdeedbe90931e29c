// Finding the audio of a ".stg" file's buttons on this machine, over real
// temporary trees: beside the ".stg" file (exactly, then ignoring case), by
// name in the operator's folders, and a scan that ends on link loops, hears
// a cancel at every entry and stops at its file limit.
#include "packages/StingerMediaResolution.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;

namespace stinger_media_resolution_test
{

class StingerMediaResolutionTest : public ::testing::Test
{
protected:
    // A file below the temporary folder, with its folders.
    juce::File put (const juce::String& relative)
    {
        const auto file = dir.file (relative);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText ("audio"));
        return file;
    }

    void link (const juce::String& target, const juce::String& at)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), dir.file (at).getFullPathName().toRawUTF8()), 0) << at;
    }

    juce::File stingerFile() const { return dir.file ("banks/show.stg"); }

    BsiStingerBankFile bankOf (const juce::StringArray& files) const
    {
        BsiStingerBankFile bank;
        bank.ok = true;
        bank.bankName = "show";
        for (int i = 0; i < files.size(); ++i)
        {
            BsiStingerButton button;
            button.number = i;
            button.file = files[i];
            if (isBsiStingerAbsolutePath (files[i]))
                button.absoluteFile = files[i];
            bank.buttons.push_back (button);
        }
        return bank;
    }

    BsiStingerMediaResolution resolve (const juce::StringArray& files, const juce::Array<juce::File>& folders = {})
    {
        return resolveBsiStingerMedia (bankOf (files), stingerFile(), folders, true, {});
    }

    void SetUp() override { ASSERT_TRUE (dir.file ("banks").createDirectory()); }

    test::TempDir dir;
};

TEST_F (StingerMediaResolutionTest, EachButtonLandsInOneListByTheRules)
{
    const auto besideHorn = put ("banks/Audio/Horn.wav");
    const auto besideMp3 = put ("banks/Horn.MP3");
    const auto searchedHorn = put ("search/deep/er/horn.WAV");
    const auto twinA = put ("search/a/twin.wav");
    const auto twinB = put ("search/b/Twin.wav");
    put ("banks/Horn.wma");
    put ("banks/.hidden/x.wav"); // beside, not searched
    const auto inHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Horn.MP3");
    ASSERT_TRUE (inHome.replaceWithText ("audio"));

    const auto resolution = resolve ({ "Audio\\Horn.wav",   // beside, exactly
                                       "Horn.MP3",          // beside; the type test ignores case
                                       "C:\\Show\\Horn.wav", // Windows path: only by name in the folders
                                       "C:\\Show\\twin.wav", // two of that name
                                       "C:\\Show\\Horn.wma", // unsupported, though a horn.wma lies beside
                                       "C:\\Show\\Horn",     // no extension
                                       " Audio\\gone.wav",   // missing, reported as written
                                       "~\\Horn.MP3" },      // "~" is a folder name, not the home folder
                                     { dir.file ("search"), dir.file ("vanished") });
    EXPECT_EQ (resolution.bankName, "show");
    ASSERT_EQ (resolution.resolved.size(), 3u);
    EXPECT_EQ (resolution.resolved[0].button.number, 0);
    EXPECT_EQ (resolution.resolved[0].file, besideHorn);
    EXPECT_EQ (resolution.resolved[1].file, besideMp3);
    EXPECT_EQ (resolution.resolved[2].file, searchedHorn);

    ASSERT_EQ (resolution.ambiguous.size(), 1u);
    EXPECT_EQ (resolution.ambiguous[0].button.number, 3);
    juce::StringArray twins = resolution.ambiguous[0].candidates;
    twins.sort (false);
    EXPECT_EQ (twins, juce::StringArray (twinA.getFullPathName(), twinB.getFullPathName()));

    ASSERT_EQ (resolution.unsupported.size(), 2u);
    EXPECT_EQ (resolution.unsupported[0].reason, "Unsupported file type: .wma");
    EXPECT_EQ (resolution.unsupported[1].reason, "Unsupported file type: ");

    ASSERT_EQ (resolution.missing.size(), 2u);
    EXPECT_EQ (resolution.missing[0].reason, "File not found:  Audio\\gone.wav");
    EXPECT_EQ (resolution.missing[1].button.number, 7);
    EXPECT_FALSE (resolution.searchIncomplete);
    EXPECT_TRUE (inHome.deleteFile());
}

TEST_F (StingerMediaResolutionTest, WithoutSearchFoldersOnlyTheStingerFolderIsTried)
{
    put ("search/horn.wav");
    const auto resolution = resolve ({ "C:\\Show\\horn.wav", "horn.wav" });
    EXPECT_TRUE (resolution.resolved.empty());
    ASSERT_EQ (resolution.missing.size(), 2u);
    EXPECT_EQ (resolution.missing[0].reason, "File not found: C:\\Show\\horn.wav");
}

TEST_F (StingerMediaResolutionTest, AnAbsolutePathOfThisMachineIsTakenWhereItIsElseSearchedByName)
{
    // Outside the ".stg" folder and outside the search folder, which holds
    // another file of each name.
    const auto there = put ("studio/Horn.wav");
    put ("search/horn.wav");
    const auto searchedBed = put ("search/deep/bed.wav");
    const auto gone = dir.file ("studio/gone.wav").getFullPathName();
    const auto resolution = resolve ({ there.getFullPathName(), dir.file ("studio/bed.wav").getFullPathName(), gone },
                                     { dir.file ("search") });
    ASSERT_EQ (resolution.resolved.size(), 2u);
    EXPECT_EQ (resolution.resolved[0].file, there);
    EXPECT_EQ (resolution.resolved[1].file, searchedBed);
    ASSERT_EQ (resolution.missing.size(), 1u);
    EXPECT_EQ (resolution.missing[0].button.number, 2);
    EXPECT_EQ (resolution.missing[0].reason, "File not found: " + gone);

    // Without search folders a missing one is reported all the same.
    const auto alone = resolve ({ there.getFullPathName(), gone });
    ASSERT_EQ (alone.resolved.size(), 1u);
    ASSERT_EQ (alone.missing.size(), 1u);
    EXPECT_EQ (alone.missing[0].reason, "File not found: " + gone);
}

TEST_F (StingerMediaResolutionTest, ACaseDifferingFolderBesideTheStingerFileIsFoundUnlessTwoMatch)
{
    const auto horn = put ("banks/audio/horn.wav");
    put ("banks/jingles/Sting.wav");
    put ("banks/JINGLES/sting.WAV");
    const auto up = put ("Shared/Bed.wav");

    const auto resolution = resolve ({ "Audio\\Horn.wav", "AUDIO\\HORN.WAV", "Jingles\\STING.wav", "..\\shared\\bed.wav" });
    ASSERT_EQ (resolution.resolved.size(), 3u);
    EXPECT_EQ (resolution.resolved[0].file, horn);
    EXPECT_EQ (resolution.resolved[1].file, horn);
    EXPECT_EQ (resolution.resolved[2].file, up);
    ASSERT_EQ (resolution.ambiguous.size(), 1u);
    EXPECT_EQ (resolution.ambiguous[0].candidates.size(), 2);
    EXPECT_EQ (resolution.ambiguous[0].button.number, 2);
}

TEST_F (StingerMediaResolutionTest, AScanEndsOnLinkLoopsAndIndexesHiddenFiles)
{
    put ("search/a/one.wav");
    put ("search/a/b/.two.wav");
    link ("..", "search/a/b/up");        // back to a folder already walked
    link (dir.file ("search").getFullPathName(), "search/a/root");
    ASSERT_TRUE (dir.file ("search/c").createDirectory());
    link ("../a/b", "search/c/ab");      // two links that lead into each other
    link ("../../c", "search/a/b/c");

    const auto index = indexStingerSearchFolders ({ dir.file ("search") }, true, {});
    EXPECT_FALSE (index.canceled);
    EXPECT_FALSE (index.reachedFileLimit);
    ASSERT_EQ (index.filesByName.count ("one.wav"), 1u);
    ASSERT_EQ (index.filesByName.count (".two.wav"), 1u);
    EXPECT_GE (index.fileCount, 2);
    EXPECT_LT (index.fileCount, 200);

    const auto flat = indexStingerSearchFolders ({ dir.file ("search/a") }, false, {});
    EXPECT_EQ (flat.fileCount, 1);
}

TEST_F (StingerMediaResolutionTest, CancelIsHeardAtEveryEntryOfADeepScan)
{
    // 400 nested folders, one file at the bottom: a check per file alone would
    // never come before the end.
    juce::String path = "deep";
    for (int i = 0; i < 400; ++i)
        path << "/d";
    put (path + "/bottom.wav");

    int checks = 0;
    const auto index = indexStingerSearchFolders ({ dir.file ("deep") }, true, [&checks] { return ++checks >= 25; });
    EXPECT_TRUE (index.canceled);
    EXPECT_EQ (checks, 25);
    EXPECT_EQ (index.fileCount, 0);

    // A cancelled scan still sorts every button, with what was indexed.
    const auto resolution = resolveBsiStingerMedia (bankOf ({ "C:\\x\\bottom.wav" }), stingerFile(), { dir.file ("deep") },
                                                    true, [] { return true; });
    EXPECT_EQ (resolution.missing.size(), 1u);
}

TEST_F (StingerMediaResolutionTest, TheIndexStopsGrowingAtItsFileLimit)
{
    for (int i = 0; i < 10; ++i)
        put ("many/f" + juce::String (i) + ".wav");
    const auto index = indexStingerSearchFolders ({ dir.file ("many") }, true, {}, 6);
    EXPECT_TRUE (index.reachedFileLimit);
    EXPECT_EQ (index.fileCount, 6);

    const auto resolution = resolveBsiStingerMedia (bankOf ({ "C:\\x\\f1.wav" }), stingerFile(), { dir.file ("many") },
                                                    true, {}, 6);
    EXPECT_TRUE (resolution.searchIncomplete);
    EXPECT_EQ (stingerLookupKey ("C:\\Show\\Sub/HORN.Wav"), "horn.wav");
    EXPECT_EQ (stingerLookupKey ("plain.WAV"), "plain.wav");
}

} // namespace stinger_media_resolution_test
