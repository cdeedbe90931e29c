// Publishing and discarding a staged Set on a real folder: into a fresh
// destination and over an existing one, refused while a child process holds
// the destination lock, a failed replacement put back, a second publish
// refused, and the clean-up of the staging file's sidecars, with what could
// not be removed handed back as retained files.
#include "packages/PackageOperationLock.h"
#include "packages/SetFileRemoval.h"
#include "packages/SetImportFiles.h"
#include "packages/StagedSetImport.h"
#include "platform/AppDataPaths.h"

#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::CapturingLogger;
using tarvelo::test::TempDir;

namespace
{
// A fixed token makes the names of the staging and backup files predictable, so tests can work out
// the same paths as the code they check.
const juce::String token = "0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40";

// Each path is built from the members above it, so their order has to stay. The -wal and -shm
// names are set even when those files aren't created.
struct StagedFiles
{
    TempDir dir;
    juce::File destination = dir.file ("Show.tarvelo");
    juce::File staging = setImportTempFile (destination, token);
    juce::File wal { staging.getFullPathName() + "-wal" };
    juce::File shm { staging.getFullPathName() + "-shm" };

    StagedFiles (bool withDestination, bool withSidecars)
    {
        // The files hold short texts instead of databases: these tests are about moving and
        // removing files, and the text shows which file ended up at the destination.
        staging.replaceWithText ("imported");
        if (withDestination)
            destination.replaceWithText ("operator's own");
        if (withSidecars)
        {
            wal.replaceWithText ("w");
            shm.replaceWithText ("s");
        }
    }

    // Lists the top level only and sorts it, since a folder listing comes in no fixed order.
    // Comparing the whole list also catches any file that nobody expected.
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& file : dir.path().findChildFiles (juce::File::findFilesAndDirectories, false))
            list.add (file.getFileName());
        list.sort (false);
        return list;
    }
};
} // namespace

TEST (StagedSetImportTest, PublishesIntoAFreshOrAnExistingDestinationOnce)
{
    for (const bool existing : { false, true })
    {
        SCOPED_TRACE (existing ? "existing" : "fresh");
        StagedFiles files (existing, true);
        StagedSetImport staged (files.staging, files.destination);
        ASSERT_TRUE (staged.isPending());
        int recorded = 0;
        // The callback receives the backup file before the old Set is moved there. Counting its
        // calls shows whether the slower route through a backup was taken.
        const auto outcome = staged.publish ({}, "Set package import canceled",
                                             [&] (const juce::File&) { ++recorded; return true; },
                                             setImportBackupFile (files.destination, token));
        EXPECT_TRUE (outcome.ok) << outcome.text;
        // The values seen in these tests are 1 for a destination that was free, 2 for a
        // replacement in one step, 3 for the route through a backup, and 0 when publishing stopped
        // before any replacement.
        EXPECT_EQ (outcome.replaceMethod, existing ? 2 : 1);
        EXPECT_EQ (recorded, 0); // a one-step replace needs no backup
        EXPECT_FALSE (outcome.retained.any());
        EXPECT_FALSE (staged.isPending());
        EXPECT_EQ (files.destination.loadFileAsString(), "imported");
        EXPECT_EQ (files.names(), juce::StringArray ("Show.tarvelo"));
        // The destination lock is released and its file gone.
        EXPECT_FALSE (platform::appDataRoot().getChildFile (platform::NamedLock::lockFileNameFor (
                          setImportDestinationLockName (files.destination))).exists());

        // The second call is refused because the import is used up, not because of its empty
        // arguments; publishing ends the pending state for good.
        const auto again = staged.publish ({}, "c", {}, {});
        EXPECT_FALSE (again.ok);
        EXPECT_EQ (again.text, "Internal error: this Set import was already published or discarded");
    }
}

TEST (StagedSetImportTest, AChildHoldingTheDestinationLockLeavesTheDestinationUntouched)
{
    StagedFiles files (true, true);
    tarvelo::test::ChildProcess child;
    // The child must hold the lock before publish is called. The lock name comes from the
    // destination path, so both sides have to use the same file and the same data folder.
    ASSERT_TRUE (tarvelo::test::startLockHolder (child, platform::appDataRoot(),
                                                 setImportDestinationLockName (files.destination)));
    StagedSetImport staged (files.staging, files.destination);
    const auto outcome = staged.publish ({}, "c", [] (const juce::File&) { return true; }, {});
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "Another Tarvelo operation is currently changing this destination, so it was left untouched");
    EXPECT_EQ (outcome.replaceMethod, 0);
    // Being refused over the lock discards the staged Set and its sidecars as well, so a caller
    // can't simply publish again later.
    EXPECT_FALSE (staged.isPending());
    EXPECT_EQ (files.destination.loadFileAsString(), "operator's own");
    EXPECT_EQ (files.names(), juce::StringArray ("Show.tarvelo"));
}

TEST (StagedSetImportTest, AFailedReplacementPutsTheOldSetBackAndDiscardsTheStagedOne)
{
    StagedFiles files (true, false);
    auto mover = FileMover::system();
    mover.replaceInOneStep = [] (const juce::File&, const juce::File&) { return false; };
    int moves = 0;
    // Keeps a copy of the real function before it is replaced below; otherwise the replacement
    // would end up calling itself.
    const auto realMove = mover.moveWithoutReplacing;
    // With the one-step replacement switched off there are three moves: the old Set to the backup,
    // the staged Set to the destination, and the backup back again. Only the second fails, and it
    // fails without touching a file, so the third can restore the old Set.
    mover.moveWithoutReplacing = [&] (const juce::File& from, const juce::File& to)
    { return ++moves != 2 && realMove (from, to); }; // moving the staged Set in fails
    juce::File announced;
    StagedSetImport staged (files.staging, files.destination);
    const auto backup = setImportBackupFile (files.destination, token);
    const auto outcome = staged.publish ({}, "c", [&] (const juce::File& f) { announced = f; return true; }, backup, mover);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.replaceMethod, 3);
    EXPECT_EQ (outcome.text, "Could not move temp package file to destination");
    // The backup's path was announced through the callback, unlike in a one-step replacement.
    // Since the old Set was moved back, no backup remains and nothing is retained.
    EXPECT_EQ (announced, backup);
    EXPECT_FALSE (outcome.retained.any());
    EXPECT_EQ (files.destination.loadFileAsString(), "operator's own");
    EXPECT_EQ (files.names(), juce::StringArray ("Show.tarvelo"));
}

TEST (StagedSetImportTest, DiscardingHandsBackWhatCouldNotBeRemoved)
{
    CapturingLogger log;
    {
        // A staging "file" that cannot be deleted (a folder with content)
        // keeps its sidecars and is retained.
        StagedFiles files (false, true);
        ASSERT_TRUE (files.staging.deleteFile());
        // Creating "x" makes the staging path a folder with content, which a plain delete can't
        // remove.
        ASSERT_TRUE (files.staging.getChildFile ("x").create());
        StagedSetImport staged (files.staging, files.destination);
        const auto outcome = staged.discard();
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.retained.stagingPrimary, files.staging);
        EXPECT_EQ (outcome.text, "the rejected Set file could not be removed, so its -wal/-shm were kept with it rather than severed: "
                                     + files.staging.getFullPathName());
        // A -wal file can hold committed changes that aren't in the main file yet, so it must not
        // be removed while the main file stays.
        EXPECT_TRUE (files.wal.existsAsFile() && files.shm.existsAsFile());
        // The first call handed the leftover files to the caller through retained, so this one
        // succeeds even though they still exist.
        EXPECT_TRUE (staged.discard().ok); // a second discard does nothing
    }
    {
        // Sidecars that cannot go are named; destroying a pending import
        // discards it and logs because something was left.
        StagedFiles files (false, true);
        ASSERT_TRUE (files.wal.deleteFile());
        // The same trick on the -wal file alone: the Set and its -shm can go, and just this one
        // stays.
        ASSERT_TRUE (files.wal.getChildFile ("x").create());
        {
            // The import is destroyed at once by leaving the scope. A destructor can't return an
            // outcome, so the log is the only place where the leftover is named.
            StagedSetImport staged (files.staging, files.destination);
        }
        EXPECT_FALSE (files.staging.exists());
        EXPECT_FALSE (files.shm.exists());
        EXPECT_TRUE (log.contains ("Staged Set import discarded on teardown: (cleanup: the rejected Set file was removed but left "
                                   + files.wal.getFileName() + " behind (they describe nothing now))"));
    }
    {
        // A clean teardown logs nothing; a moved-from import is empty.
        StagedFiles files (false, true);
        // The log is shared with the blocks above and already has a line in it, so the check
        // compares counts instead of expecting an empty log.
        const auto linesBefore = log.lines().size();
        {
            StagedSetImport staged (files.staging, files.destination);
            // Both objects are destroyed at the end of this scope. Only the one that took over the
            // files may discard them; the emptied one must do nothing.
            StagedSetImport moved (std::move (staged));
            EXPECT_FALSE (staged.isPending());
            EXPECT_TRUE (moved.isPending());
        }
        EXPECT_EQ (files.names(), juce::StringArray());
        EXPECT_EQ (log.lines().size(), linesBefore);
    }
}

TEST (StagedSetImportTest, RemovingASetFileTakesItsSidecars)
{
    TempDir dir;
    const auto set = dir.file ("a.tarvelo");
    // A Set file that doesn't exist counts as removed, so a caller need not check for it first.
    const auto removal = removeSetFileWithCompanions (set); // nothing there
    EXPECT_TRUE (removal.clean && removal.primaryRemoved && ! removal.primaryKept);
    ASSERT_TRUE (set.replaceWithText ("x"));
    ASSERT_TRUE (dir.file ("a.tarvelo-wal").replaceWithText ("w"));
    ASSERT_TRUE (dir.file ("a.tarvelo-shm").replaceWithText ("s"));
    EXPECT_TRUE (removeSetFileWithCompanions (set).clean);
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
