// Restored Sets keep their names in the Sets folder, whatever their first
// character: a name beginning with "~" is a file name, not a home folder.
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupRestore.h"
#include "platform/PathText.h"

#include "support/BackupBundleFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

// On macOS and Linux JUCE reads a leading "~" as a home folder, and getChildFile takes such a name
// as an absolute path and drops the parent. These names check that childFileNamed joins them to
// the folder instead, even when the name is just "~".
TEST (BackupRestoreNamesTest, AChildFileNamedWithATildeStaysInItsFolder)
{
    TempDir dir;
    for (const juce::String name : { "~Show.tarvelo", "~", "~root", "Copy 2 'x'.tarvelo" })
    {
        const auto child = platform::childFileNamed (dir.path(), name);
        EXPECT_EQ (child.getParentDirectory(), dir.path()) << name;
        EXPECT_EQ (child.getFileName(), name);
    }
    // An empty name adds nothing and gives the folder itself.
    EXPECT_EQ (platform::childFileNamed (dir.path(), ""), dir.path());
}

TEST (BackupRestoreNamesTest, ASetWhoseNameBeginsWithATildeIsRestoredIntoTheSetsFolder)
{
    TempDir dir;
    const auto source = dir.file ("source"), target = dir.file ("target"), stagingRoot = dir.file ("app/staging");
    const auto package = dir.file ("backups/Bkp 1 'q' & co.tarvelopkg");
    ASSERT_TRUE (stagingRoot.createDirectory());
    // The first name holds a character that the restore removes, the second begins with the tilde.
    // The index ties each name to its id, id-0 and id-1.
    const std::vector<juce::String> names { "Copy #2 'x'", "~Show" };
    bb::Snapshot snapshot;
    for (int i = 0; i < (int) names.size(); ++i)
    {
        // The "~" is safe in getChildFile here because "Sets/" comes before it.
        const auto file = source.getChildFile ("Sets/" + names[(size_t) i] + ".tarvelo");
        const auto id = "id-" + juce::String (i);
        writeBackupTestSet (file, id, names[(size_t) i]);
        snapshot.sets.push_back ({ file, id, names[(size_t) i], "fp-" + juce::String (i) });
    }
    writeBackupTestMediaDatabase (source.getChildFile ("media.db"), "from backup");
    writeBackupTestBytes (source.getChildFile ("media/m0.wav"), 3000, 10);
    snapshot.mediaDatabaseFile = source.getChildFile ("media.db");
    snapshot.mediaFilesFolder = source.getChildFile ("media");
    bb::ExportResult exported;
    juce::String error;
    ASSERT_TRUE (bb::exportBundle (package, bb::makeExportTemporaries (package, stagingRoot, "op-e"), snapshot, {},
                                   exported, error, nullptr, {}, {}))
        << error;

    // The target already holds another Set named like the last.
    const auto sets = target.getChildFile ("Sets");
    // The path is joined as text, so the "~" is not at its start. The id differs from the backup's
    // id-1, which makes this another Set that merely has the same file name.
    writeBackupTestSet (juce::File (sets.getFullPathName() + "/~Show.tarvelo"), "id-unrelated", "Unrelated");

    bb::ImportPlan plan;
    ASSERT_TRUE (bb::buildImportPlan (package, bb::backupImportStagingFolderFor (stagingRoot, {}), plan, error, nullptr,
                                      {}, {}))
        << error;
    bb::RestoreTargets targets;
    targets.setsFolder = sets;
    targets.mediaDatabaseFile = target.getChildFile ("media.db");
    targets.mediaFilesFolder = target.getChildFile ("uploads/media");
    targets.optimisationCacheFolder = target.getChildFile ("cache");
    // Accepts any settings and stores nothing; this test looks at the Sets alone.
    targets.applySettings = [] (const bb::SettingsValues&) { return true; };
    bb::ImportResult result;
    ASSERT_TRUE (bb::applyImportPlan (plan, targets, result, error, {})) << error;

    // Names keep the backup's legal-name rule ("#" goes); a leading "~"
    // stays part of the name and never names a home folder.
    ASSERT_EQ (result.restoredSets.size(), names.size());
    EXPECT_EQ (result.restoredSets[0].file.getFullPathName(), sets.getFullPathName() + "/Copy 2 'x'.tarvelo");
    // "~Show.tarvelo" is taken by the unrelated Set, so the restored one moves aside to "~Show
    // (2).tarvelo".
    EXPECT_EQ (result.restoredSets.back().file.getFullPathName(), sets.getFullPathName() + "/~Show (2).tarvelo");
    for (size_t i = 0; i < names.size(); ++i)
    {
        juce::String id, fingerprint, name;
        // Reads the id from the file on disk, which shows that a Set keeps its identity even where
        // its file name changed.
        ASSERT_TRUE (SQLiteSetStore::readSetIdentity (result.restoredSets[i].file, id, fingerprint, name)) << names[i];
        EXPECT_EQ (id, "id-" + juce::String ((int) i));
    }
    juce::String id, fingerprint, name;
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (juce::File (sets.getFullPathName() + "/~Show.tarvelo"), id, fingerprint, name));
    // The Set that was there first must still be in its file, not overwritten by its namesake.
    EXPECT_EQ (id, "id-unrelated");
}
