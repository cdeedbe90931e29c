// The package journal's start-up sweep in the real program under Xvfb on a
// JACK dummy server of the test's own. The home holds what crashes left: a
// Set import caught while replacing (its destination gone, the backup and
// the staging file with its "-wal" still there), a half-written record, an
// export's unfinished package beside its destination and a record saved
// under another name. After the start the destination holds the backup's
// bytes (sha256sum), the unfinished package is gone, only the misnamed
// record remains, the debug log has the sweep's summary and the operator
// sees "Interrupted Set import recovered" (picture). With a child process
// holding the operations' locks, as a live instance would, or with a valid
// backup restore pending, nothing is touched.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/shell/PendingRestore.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageOperationLock.h"
#include "packages/SetImportFiles.h"
#include "settings/SettingsKeys.h"

#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/LockHolderProcess.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The ids and tokens are fixed because other names are built from them: the id goes into the
// half-written record's file name and the lock names, the token into the staging, backup and
// partial package names.
const juce::String importId ("6c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
const juce::String importToken ("0f1e2d3c-4b5a-4697-8877-665544332211");
const juce::String exportId ("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
const juce::String exportToken ("d4c3b2a1-6f5e-4b7a-9d8c-5d4c3b2a1f0e");

// sha256sum prints the hash, a space and then the file name. Cutting at the first space leaves
// just the hash, so files at different paths can be compared.
juce::String recoveredSha256Of (const juce::File& file)
{
    return juce::String (runCommand ({ "sha256sum", file.getFullPathName().toStdString() }, false).output)
        .upToFirstOccurrenceOf (" ", false, false);
}

class PackageRecoveryProcessTest : public ::testing::Test
{
protected:
    // Builds the whole crash scene before any test starts the program, because the sweep runs once
    // during start-up and would miss whatever is added later.
    void SetUp() override
    {
        // A missing tool skips the test instead of failing it. TearDown still runs then, so it may
        // find nothing to delete.
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sha256sum" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });

        // This folder lies under the application's data root and not in a temporary folder of the
        // fixture, so leftovers of an earlier test would change the counts in the sweep's summary.
        journalFolder.deleteRecursively();
        PackageOperationJournal journal;
        journal.initialise (journalFolder);

        // The Set import, caught between moving the operator's Set aside and
        // moving the imported one in.
        write (backup, "the operator's Set before the import");
        write (staging, "the imported Set");
        // SQLite appends "-wal" to the full name of its database file, so the path is made by
        // adding to the string. The sweep must remove this companion along with the staging file.
        write (juce::File (staging.getFullPathName() + "-wal"), "its write-ahead log");
        PackageOperationRecord import;
        import.operation_id = importId;
        import.operation_type = PackageOperationType::setImport;
        import.recovery_protocol = 1;
        import.operation_token = importToken;
        import.destination_path = destination;
        import.staging_path = staging;
        import.backup_path = backup;
        import.publication_phase = "replacing";
        import.stage = import.status = "publishing";
        // Written by the real journal class, so the program meets a record in its own format and
        // under the name it expects.
        ASSERT_TRUE (journal.writeRecord (import));

        // An export writing its package beside the destination.
        write (partialPackage, "half a package");
        // The package destination itself never exists; temp_path points to the only file this
        // export left behind.
        PackageOperationRecord exporting;
        exporting.operation_id = exportId;
        exporting.operation_type = PackageOperationType::setExport;
        exporting.operation_token = exportToken;
        exporting.destination_path = packageDestination;
        exporting.temp_path = partialPackage;
        exporting.stage = exporting.status = "writing";
        ASSERT_TRUE (journal.writeRecord (exporting));

        // Cut off in mid-object, as by a crash during the write. It is gone after the sweep, yet
        // not counted in unusableRecordsKept, which is 1 for the misnamed record alone.
        write (journalFolder.getChildFile (exportId + ".writing.json"), "{\"operation_id\":");
        // The content is the valid import record, so only the file name is wrong. If the sweep
        // acted on it, the summary would not say unfinished=2.
        write (misnamedRecord, import.toJson());
    }

    void TearDown() override
    {
        // Only one test writes this record, but it is removed after each: left behind, it would
        // make the program skip the sweep in the tests that need it.
        app::pendingRestoreRecordFile (app::appDataRoot()).deleteFile();
        journalFolder.deleteRecursively();
        app::appDataRoot().getChildFile ("staging").deleteRecursively();
    }

    // Returns void because the fatal assertion needs it; a failure is recorded but leaves only
    // this helper, not SetUp. The last arguments write the text without a byte order mark and with
    // its line ends unchanged.
    static void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    // How many different colours the screen shows inside `area`.
    std::size_t colourCountIn (juce::Rectangle<int> area) const
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> argb;
        // An unreadable screen counts as zero colours, so a caller that polls simply tries again.
        if (! screenPixels (program.displayName(), width, height, argb))
            return 0;
        std::set<std::uint32_t> colours;
        // A window may reach past the screen's edge. Clipping keeps the index y * width + x inside
        // the pixel array, which is stored row by row: with a width of 800, the pixel at x 10, y 2
        // is number 1610.
        area = area.getIntersection ({ 0, 0, width, height });
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert (argb[(std::size_t) (y * width + x)]);
        return colours.size();
    }

    juce::StringArray journalFiles() const
    {
        juce::StringArray names;
        for (const auto& file : journalFolder.findChildFiles (juce::File::findFiles, false))
            names.add (file.getFileName());
        // Directory order is not fixed, so the names are sorted to make two listings comparable.
        names.sort (false);
        return names;
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir operatorFolders;
    juce::File journalFolder { app::appDataRoot().getChildFile ("package-operations") };
    // The order of these members matters, since each initialiser uses earlier ones: destination
    // needs operatorFolders, staging and backup need destination, and partialPackage needs
    // packageDestination.
    juce::File destination { operatorFolders.file ("Sets/Morning Show.tarvelo") };
    // Staging and backup names come from the program's own functions, so they match what it works
    // out from the same destination and token.
    juce::File staging { setImportTempFile (destination, importToken) };
    juce::File backup { setImportBackupFile (destination, importToken) };
    juce::File packageDestination { operatorFolders.file ("Exports/Morning Show.tarvelopkg") };
    juce::File partialPackage { packageDestination.getSiblingFile ("Morning Show.tarvelopkg.tmp-" + exportToken
                                                                   + ".partial") };
    juce::File misnamedRecord { journalFolder.getChildFile ("copy of a record.json") };
};

} // namespace

TEST_F (PackageRecoveryProcessTest, TheSweepRestoresTheSetRemovesTheUnfinishedPackageAndTellsTheOperator)
{
    // Taken before the start, because the sweep moves the backup away and leaves nothing to
    // compare with afterwards.
    const auto backupSum = recoveredSha256Of (backup);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitForMainWindow().has_value()) << program.log();

    // The literals join into one log line. The import and the export make unfinished=2; the export
    // is the one cleaned, the import the one recovered, and both of their records go, hence
    // journalsRemoved=2. The misnamed record is the one kept as unusable.
    const juce::String summary ("PackageOperationJournal sweep: unfinished=2 cleaned=1 skipped=0"
                                " interruptedSetImportsReported=0 unusableRecordsKept=1 setImportsRecovered=1"
                                " setImportsNeedingRetry=0 setImportsRefusedUnsafe=0 setImportsOwnedByLivePeer=0"
                                " journalsRemoved=2");
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (summary); })) << program.log();
    const auto dialog = program.waitForWindow ([] (const TopLevelWindow& w)
                                               { return w.name == "Interrupted Set import recovered"; });
    ASSERT_TRUE (dialog.has_value()) << program.log();
    // Mapped before it is painted: the picture waits for its text.
    ASSERT_TRUE (pollProgramUntil ([&] { return colourCountIn (ProgramUnderTest::boundsOf (*dialog)) > 2; }));
    program.screenshot ("package-recovery-dialog.png");
    EXPECT_TRUE (program.log().contains ("[message-box] Interrupted Set import recovered: Tarvelo was interrupted"));

    EXPECT_EQ (recoveredSha256Of (destination), backupSum);
    EXPECT_FALSE (backup.exists());
    EXPECT_FALSE (staging.exists());
    EXPECT_FALSE (juce::File (staging.getFullPathName() + "-wal").exists());
    EXPECT_FALSE (partialPackage.exists());
    // Compares the whole listing, so it also proves that both valid records and the half-written
    // one are gone.
    EXPECT_EQ (journalFiles(), juce::StringArray (misnamedRecord.getFileName()));
}

TEST_F (PackageRecoveryProcessTest, OperationsWhoseLocksALiveProcessHoldsAreLeftAlone)
{
    // Both holders live until the end of the test, so the locks stay taken during the program's
    // whole start-up.
    ChildProcess importHolder, exportHolder;
    // The two kinds of operation use different lock names, so each needs its own holder, and both
    // locks are found through the same data root as the program's.
    ASSERT_TRUE (startLockHolder (importHolder, app::appDataRoot(), setImportOperationLockName (importId)));
    ASSERT_TRUE (startLockHolder (exportHolder, app::appDataRoot(), packageOperationLockName (exportId)));
    const auto journalBefore = journalFiles();
    // Lists the journal anew on each call, so a record that was added, removed or changed makes
    // the two results differ, as does a change to any of the four operation files.
    const auto sums = [&]
    {
        juce::StringArray all;
        for (const auto& file : { backup, staging, juce::File (staging.getFullPathName() + "-wal"), partialPackage })
            all.add (recoveredSha256Of (file));
        for (const auto& name : journalFiles())
            all.add (name + " " + recoveredSha256Of (journalFolder.getChildFile (name)));
        return all;
    };
    const auto before = sums();

    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitForMainWindow().has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("PackageOperationJournal sweep: unfinished=2"); }))
        << program.log();
    // The import is counted here and the export in the second summary line, one owned operation in
    // each, and no record is removed.
    EXPECT_TRUE (program.log().contains ("setImportsOwnedByLivePeer=1 journalsRemoved=0")) << program.log();
    EXPECT_TRUE (program.log().contains ("PackageOperationJournal sweep: operationsOwnedByLivePeer=1 safetyCopiesKept=0"));

    EXPECT_EQ (journalFiles(), journalBefore);
    EXPECT_EQ (sums(), before);
    EXPECT_FALSE (destination.exists());
    // Looked for only after the summary was logged, when the sweep had already decided to leave
    // the import alone.
    EXPECT_FALSE (program.findWindow ([] (const TopLevelWindow& w)
                                      { return w.name == "Interrupted Set import recovered"; })
                      .has_value());
}

TEST_F (PackageRecoveryProcessTest, APendingBackupRestoreKeepsTheSweepAway)
{
    const auto restoreFolder = app::appDataRoot().getChildFile ("staging/backup-import-20260101-120000");
    // create() makes an empty file, which agrees with the size_bytes of 0 in the manifest below.
    ASSERT_TRUE (restoreFolder.getChildFile ("backup/backup.json").create());
    // The path goes through JSON::toString to be quoted and escaped. The checksum only has the
    // right form: "ab" repeated 32 times gives the 64 hex digits of a SHA-256.
    const auto record = "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1,\"staging_dir\":"
                        + juce::JSON::toString (restoreFolder.getFullPathName())
                        + ",\"stage_manifest\":[{\"path\":\"backup/backup.json\",\"size_bytes\":0,\"sha256\":\""
                        + juce::String::repeatedString ("ab", 32) + "\"}]}";
    ASSERT_TRUE (app::pendingRestoreRecordFile (app::appDataRoot()).replaceWithText (record));
    // Checks the test's own premise: if the record did not count as pending, the sweep would run
    // and the failure would show up far from its cause.
    ASSERT_TRUE (app::isBackupRestorePending (app::appDataRoot()));
    // The folder is passed as $0, so spaces in its path need no quoting inside the script. After
    // the cd the names are relative, and sort removes the influence of find's order. New files
    // show up as well as changed ones.
    const auto listing = [&]
    {
        return juce::String (runCommand ({ "sh", "-c", "cd \"$0\" && find . -type f -exec sha256sum {} + | sort",
                                           operatorFolders.path().getFullPathName().toStdString() }, false).output)
               + juce::String (runCommand ({ "sh", "-c", "cd \"$0\" && find . -type f -exec sha256sum {} + | sort",
                                             journalFolder.getFullPathName().toStdString() }, false).output);
    };
    const auto before = listing();

    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitForMainWindow().has_value()) << program.log();
    // Waiting for the skip message proves that start-up has reached the decision; only then does
    // the missing summary mean anything. The message has no "sweep:" right after the class name,
    // so it cannot trip the check that follows.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (
                     "PackageOperationJournal: a backup restore is pending; the startup recovery sweep is skipped"); }))
        << program.log();
    EXPECT_FALSE (program.log().contains ("PackageOperationJournal sweep:"));
    EXPECT_EQ (listing(), before);
    EXPECT_FALSE (destination.exists());
}
