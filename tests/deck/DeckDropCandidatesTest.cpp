// What a drop on the deck offers for import: groups in drop order, a dropped
// folder's audio files exactly as `find -P` lists them (hidden files in,
// linked folders not followed, sorted ignoring case), the skipped count,
// the limits and the cancel check.
#include "deck/DeckDropCandidates.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace deck_drop_candidates_test
{
// These tests build small file trees in a temporary folder, hand their paths to collectCandidates
// and check the groups, the skipped count and the limit and cancel flags that come back. One test
// takes its expected list from the system's own find and sort commands, so the walk is measured
// against an independent tool. The others spell out what they expect. The files hold a single
// character and no audio, so a candidate is recognised by its name and not by its content.
class DeckDropCandidatesTest : public ::testing::Test
{
protected:
    // Makes missing parent folders too, so a test can name a nested path directly. It uses EXPECT
    // because GoogleTest's ASSERT macros don't work in a function that returns a value.
    juce::File make (const juce::String& relative)
    {
        const auto f = dir.file (relative);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (f.replaceWithText ("x"));
        return f;
    }

    // Keeps the order of the files, so comparing the result also checks their sorting.
    static juce::StringArray namesOf (const juce::Array<juce::File>& files, const juce::File& base)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getRelativePathFrom (base));
        return names;
    }

    TempDir dir;
};

// A name filter for find, spliced into a shell command. The escaped parentheses hold the -o
// alternatives together; without them the type tests in front would apply to the first pattern
// alone. The nine extensions must match those the deck accepts.
const char* const audioNames = "\\( -iname '*.wav' -o -iname '*.aiff' -o -iname '*.aif' -o -iname '*.flac' -o -iname "
                               "'*.mp3' -o -iname '*.ogg' -o -iname '*.m4a' -o -iname '*.aac' -o -iname '*.m4b' \\)";
} // namespace deck_drop_candidates_test
using namespace deck_drop_candidates_test;

TEST_F (DeckDropCandidatesTest, AFoldersFilesAreWhatFindListsSortedIgnoringCase)
{
    const auto folder = dir.file ("Show Folder");
    // Ten of these thirteen names are audio. They mix upper and lower case, hidden files and
    // folders, and names that differ just by a space or a hyphen, where sort orders easily
    // disagree.
    for (const auto* name : { "b.mp3", "A.wav", ".hidden.flac", "notes.txt", "noext", "Sub/c.OGG", "Sub/d.m4b",
                              "Sub/.cache/e.aiff", "Sub/deeper/f.aac", "Sub/deeper/cover.jpg", "a-b.wav", "a b.wav",
                              "Z/last.aif" })
        make ("Show Folder/" + juce::String (name));
    const auto outside = dir.file ("Outside");
    make ("Outside/never.wav");
    // A link to a folder: -P keeps find from descending into it, and "! -xtype d", which looks at
    // the link's target, keeps the link itself off the list.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("linked dir").getFullPathName().toRawUTF8()), 0);
    // A link to a file does count, and is listed under the link's own path.
    ASSERT_EQ (::symlink (outside.getChildFile ("never.wav").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("Sub/linked.wav").getFullPathName().toRawUTF8()),
               0);

    // Quoted for the shell because the folder's name contains a space.
    const auto quoted = "'" + folder.getFullPathName().toStdString() + "'";
    // LC_ALL=C makes sort compare bytes whatever the machine's locale, and -f folds case.
    const auto found = runCommand ({ "sh", "-c", "find -P " + quoted + " ! -type d ! -xtype d " + audioNames
                                                     + " | LC_ALL=C sort -f" },
                                   false);
    const auto all = runCommand ({ "sh", "-c", "find -P " + quoted + " ! -type d ! -xtype d | wc -l" }, false);
    ASSERT_EQ (found.exitCode, 0);
    ASSERT_EQ (all.exitCode, 0);
    // The final newline is trimmed so that it can't add an empty last entry.
    const auto expected = juce::StringArray::fromLines (juce::String (found.output).trimEnd());
    // Ten audio names and the linked file. This also catches a find command that quietly matched
    // too little.
    ASSERT_EQ (expected.size(), 11) << found.output;

    const auto result = deckdrop::collectCandidates ({ folder.getFullPathName() }, 50000, 50000, {});
    ASSERT_EQ (result.groups.size(), 1u);
    EXPECT_EQ (result.groups[0].folderPath, folder.getFullPathName());
    juce::StringArray got;
    for (const auto& f : result.groups[0].files)
        got.add (f.getFullPathName());
    EXPECT_EQ (got, expected);
    // Whatever isn't a folder and isn't audio counts as skipped: 14 entries less 11 candidates
    // leaves 3. The link to a folder is in neither number.
    EXPECT_EQ (result.skippedCount, juce::String (all.output).trim().getIntValue() - expected.size());
    EXPECT_EQ (result.skippedCount, 3) << "notes.txt, noext, cover.jpg";
    EXPECT_FALSE (result.limitReached);
    EXPECT_FALSE (result.cancelled);
}

TEST_F (DeckDropCandidatesTest, GroupsFollowTheDropOrder)
{
    const auto a = make ("a.mp3"), b = make ("b.WAV"), text = make ("a.txt");
    const auto folder = dir.file ("Folder");
    make ("Folder/x.flac");
    make ("Folder/y.txt");
    const auto missing = dir.file ("not there.m4a");

    struct Case
    {
        const char* what;
        juce::StringArray paths;
        const char* groups; // "folder name:[files] ..." with "-" for loose files
        int skipped;
    };
    // A dropped folder ends the current group of loose files, so the file after it opens a new
    // one; a skipped file in between does not. In the first case the one skip is y.txt, found
    // inside the folder.
    const Case cases[] = {
        { "a file, a folder, a file", { a.getFullPathName(), folder.getFullPathName(), b.getFullPathName() },
          "-:[a.mp3] Folder:[Folder/x.flac] -:[b.WAV]", 1 },
        { "text and audio", { text.getFullPathName(), a.getFullPathName() }, "-:[a.mp3]", 1 },
        { "consecutive files share a group", { a.getFullPathName(), text.getFullPathName(), b.getFullPathName() },
          "-:[a.mp3,b.WAV]", 1 },
        { "a missing audio file is still a candidate", { missing.getFullPathName() }, "-:[not there.m4a]", 0 },
        { "a relative path names nothing", { "a.mp3" }, "", 1 },
        { "nothing dropped", {}, "", 0 },
    };
    for (const auto& c : cases)
    {
        const auto result = deckdrop::collectCandidates (c.paths, 50000, 50000, {});
        juce::StringArray groups;
        // An empty folderPath marks a group of loose files, written as "-".
        for (const auto& g : result.groups)
            groups.add ((g.folderPath.isEmpty() ? juce::String ("-") : juce::File (g.folderPath).getFileName()) + ":["
                        + namesOf (g.files, dir.path()).joinIntoString (",") + "]");
        EXPECT_EQ (groups.joinIntoString (" "), juce::String (c.groups)) << c.what;
        EXPECT_EQ (result.skippedCount, c.skipped) << c.what;
        EXPECT_FALSE (result.cancelled) << c.what;
        EXPECT_FALSE (result.limitReached) << c.what;
    }
}

TEST_F (DeckDropCandidatesTest, CancelAndLimitsStopTheWalk)
{
    const auto loose = make ("loose.mp3");
    const auto big = dir.file ("Big");
    for (int i = 0; i < 3; ++i)
        make ("Big/top" + juce::String (i) + ".wav");
    for (int i = 0; i < 3; ++i)
        make ("Big/Sub" + juce::String (i) + "/inner.wav");

    // Already cancelled: nothing is looked at.
    auto result = deckdrop::collectCandidates ({ loose.getFullPathName(), big.getFullPathName() }, 50000, 50000, [] { return true; });
    EXPECT_TRUE (result.groups.empty());
    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (result.skippedCount, 0);

    // Cancelled once the first folder of the scan was read: the folder's
    // group keeps what was found, and the walk stops there.
    int asked = 0;
    // The callback answers false the first time and true from then on, so the walk gets through
    // the top of Big and stops before its subfolders and the loose file.
    result = deckdrop::collectCandidates ({ big.getFullPathName(), loose.getFullPathName() }, 50000, 50000,
                                         [&asked] { return ++asked > 1; });
    EXPECT_TRUE (result.cancelled);
    ASSERT_EQ (result.groups.size(), 1u);
    EXPECT_EQ (result.groups[0].files.size(), 3) << "the three files at its top";

    // A file limit of 2 stops the scan; what it found stays, later paths go on.
    result = deckdrop::collectCandidates ({ big.getFullPathName(), loose.getFullPathName() }, 2, 50000, {});
    EXPECT_TRUE (result.limitReached);
    EXPECT_FALSE (result.cancelled);
    ASSERT_EQ (result.groups.size(), 2u);
    // Two of Big's six files are kept. The loose file still gets its own group although two files
    // were already found, so reaching the limit ends the folder's scan and not the whole drop.
    EXPECT_EQ (result.groups[0].files.size(), 2);
    EXPECT_EQ (result.groups[1].files.size(), 1);

    // Six files are far below the file limit of 50000, so the flag can come from the second limit
    // alone.
    result = deckdrop::collectCandidates ({ big.getFullPathName() }, 50000, 2, {});
    EXPECT_TRUE (result.limitReached);
}
