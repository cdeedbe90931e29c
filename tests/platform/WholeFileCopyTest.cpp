// A damaged file kept beside itself: the copy is whole, and a copy another
// process keeps under the same timed name in the same moment is never
// written over.
#include "platform/WholeFileCopy.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using tarvelo::test::TempDir;

namespace
{
// Hidden entries are listed too, so a leftover temporary with a dot name would be noticed. Sorting
// makes the result comparable, as the search promises no order.
juce::StringArray folderNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (WholeFileCopyTest, ANameTakenBetweenTheCheckAndTheRenameKeepsBothCopies)
{
    const struct
    {
        const char* name;
        int namesTaken; // names another process takes just before the rename
    } rows[] = {
        { "no other copy", 0 },
        { "one other copy in the same moment", 1 },
        { "three others, one after another", 3 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh folder for each row, so the names counted at the end come from this row alone.
        TempDir dir;
        const auto damaged = dir.file ("Tarvelo.settings");
        ASSERT_TRUE (damaged.replaceWithText ("{\"cut short"));

        juce::Array<juce::File> others;
        // The callback plays the other process: it creates the very target it is handed, so a name
        // that was free at the check is taken by the time of the rename. With namesTaken at 3 it
        // takes the first three targets and leaves the next one alone.
        const auto copy = tarvelo::platform::copyFileWholeBeside (damaged, ".damaged-", [&] (const juce::File& target)
        {
            if (others.size() < row.namesTaken)
            {
                // Each retry has to bring a new name; a repeated one would already exist here.
                EXPECT_FALSE (target.exists()) << "a name already taken was tried: " << target.getFileName();
                // Numbered by the size before the add, so the text matches the file's index in
                // `others`: the first one reads "copy 0". The loop below relies on this to see
                // that none was overwritten.
                EXPECT_TRUE (target.replaceWithText ("another process's copy " + juce::String (others.size())));
                others.add (target);
            }
        });

        ASSERT_NE (copy, juce::File());
        EXPECT_TRUE (copy.getFileName().startsWith ("Tarvelo.settings.damaged-")) << copy.getFileName();
        EXPECT_EQ (copy.loadFileAsString(), "{\"cut short");
        EXPECT_FALSE (others.contains (copy));
        for (int i = 0; i < others.size(); ++i)
            EXPECT_EQ (others[i].loadFileAsString(), "another process's copy " + juce::String (i));
        EXPECT_EQ (damaged.loadFileAsString(), "{\"cut short");
        // The damaged file, the other copies and ours: no temporary left.
        EXPECT_EQ (folderNames (dir.path()).size(), row.namesTaken + 2)
            << folderNames (dir.path()).joinIntoString (" ");
    }
}

TEST (WholeFileCopyTest, ACopyOntoANameThatIsTakenIsRefusedAndLeavesTheFileThere)
{
    TempDir dir;
    const auto source = dir.file ("profile.json");
    const auto target = dir.file ("profile.json.damaged-20261229-105212");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (target.replaceWithText ("kept earlier"));

    // Starts as false, so the true expected below must come from the call.
    bool existed = false;
    EXPECT_FALSE (tarvelo::platform::copyFileWhole (source, target, &existed));
    EXPECT_TRUE (existed);
    EXPECT_EQ (target.loadFileAsString(), "kept earlier");
    // Comparing the whole listing also shows that the refused copy left no extra file.
    EXPECT_EQ (folderNames (dir.path()),
               juce::StringArray ({ "profile.json", "profile.json.damaged-20261229-105212" }));

    const auto free = dir.file ("profile.json.damaged-20261229-105213");
    // `existed` is still true from the refused copy, so this call has to reset it.
    EXPECT_TRUE (tarvelo::platform::copyFileWhole (source, free, &existed));
    EXPECT_FALSE (existed);
    EXPECT_EQ (free.loadFileAsString(), "new");
}
