// The start-up sweep of the package operation journal on real folders: each
// row of the Set-import decision table and each validation rule, the tree's
// files and their SHA-256 compared before and after (a refusal changes not a
// byte); temporaries of other operations cleaned only when proven theirs;
// safety copies kept and reported; whatever a live process (a child holding
// the lock) owns left alone; the operator's report from the result.
#include "packages/PackageRecoverySweep.h"

#include "packages/PackageOperationJournal.h"
#include "packages/PackageOperationLock.h"
#include "packages/PackageRecoveryReport.h"
#include "packages/SetImportFiles.h"

#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarvelo;
using tarvelo::test::CapturingLogger;
using tarvelo::test::ChildProcess;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// This id names the journal record file, the operation's locks and the staging folders it may own.
// It is lower case with dashes on purpose: rule 3 of the validation cases refuses the same id in
// upper case.
const juce::String operationId ("3f2a9c1e-7b4d-4e8f-a1c2-5d6e7f8a9b0c");
const juce::String operationToken ("9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b");
// Well formed like operationToken but belonging to no operation here. A path built with it fails
// because it is bound to another token, not because the token is malformed.
const juce::String otherToken ("11111111-2222-4333-8444-555555555555");

// Relative path -> "sha256" of every file under a folder (directories as
// "dir"), from the outside tools.
using TreeListing = std::map<std::string, std::string>;

// Folders are listed along with files, so a removed empty folder or a newly created one shows up
// in a comparison, not just changed content. An empty folder gives an empty map, which is what the
// StagedWithNothingOnDisk row expects.
TreeListing listTree (const juce::File& folder)
{
    // The folder is passed as $0 of the inline script and quoted there, so spaces in the path need
    // no escaping. Since find runs after the cd, the keys are relative and start with "./", for
    // example "./Sets/Show.tarvelo".
    TreeListing listing;
    const auto files = runCommand ({ "sh", "-c", "cd \"$0\" && find . -mindepth 1 -type f -exec sha256sum {} + | sort",
                                     folder.getFullPathName().toStdString() },
                                   false);
    // sha256sum prints 64 hex digits, two separator characters and then the path, so the digest is
    // characters 0 to 63 and the path starts at 66. Shorter lines, such as an empty one, carry no
    // path and are dropped.
    juce::StringArray lines;
    lines.addLines (juce::String (files.output));
    for (const auto& line : lines)
        if (line.length() > 66)
            listing[line.substring (66).toStdString()] = line.substring (0, 64).toStdString();
    const auto dirs = runCommand ({ "sh", "-c", "cd \"$0\" && find . -mindepth 1 -type d | sort",
                                    folder.getFullPathName().toStdString() },
                                  false);
    lines.clear();
    lines.addLines (juce::String (dirs.output));
    for (const auto& line : lines)
        if (line.isNotEmpty())
            listing[line.toStdString()] = "dir";
    return listing;
}

// Hashes expected content with the same tool that listTree uses, so the two strings can be
// compared directly. The text is written as SweepRig::write does it, with no byte order mark and
// line endings left alone; otherwise equal text could give different digests.
std::string sha256Of (const juce::String& text)
{
    TempDir dir;
    const auto file = dir.file ("x");
    file.replaceWithText (text, false, false, nullptr);
    return runCommand ({ "sha256sum", file.getFullPathName().toStdString() }, false).output.substr (0, 64);
}

// A journal in a scratch application-data folder, with its staging root,
// its lock folder and an operator's Sets folder.
struct SweepRig
{
    // Must stay the first member: members are initialised in declaration order, and the
    // initialisers of sets, locks, destination, staging and backup build on it directly or through
    // one another.
    TempDir root;
    PackageOperationJournal journal;
    juce::File sets = root.file ("Sets");
    juce::File locks = root.file ("locks");
    juce::File destination = sets.getChildFile ("Show.tarvelo");
    // Both names derive from the destination and operationToken, which is what binds them to this
    // operation. They are paths and nothing more; no file exists until a test writes one.
    juce::File staging = setImportTempFile (destination, operationToken);
    juce::File backup = setImportBackupFile (destination, operationToken);

    SweepRig()
    {
        // The journal gets its folder and its cleanup root before a test writes a record or
        // sweeps. The temporaries test relies on "staging" being that root, since the sweep
        // removes operation folders beneath it but leaves the root itself.
        journal.initialise (root.file ("package-operations"));
        journal.setSafeCleanupRoot (root.file ("staging"));
        // The Sets folder has to exist even in cases that put no file in it, because validation
        // rule 7 refuses a record whose destination has no parent directory.
        sets.createDirectory();
        locks.createDirectory();
    }

    // Builds a record that passes validation for the given phase, so a test can break one thing
    // and know what caused the refusal. The paths are filled in whether or not the files exist;
    // what is on disk is up to the test.
    PackageOperationRecord setImportRecord (const juce::String& phase) const
    {
        PackageOperationRecord r;
        r.operation_id = operationId;
        r.operation_type = PackageOperationType::setImport;
        r.recovery_protocol = 1;
        r.operation_token = operationToken;
        r.destination_path = destination;
        r.publication_phase = phase;
        r.stage = r.status = "publishing";
        r.started_at = r.updated_at = 1700000000000;
        // With an empty phase the record must name no artifact, as rule 9 refuses artifacts
        // without a phase. So "" gives neither path, "staged" gives the staging path, and
        // "replacing" or "published" gives both.
        if (phase.isNotEmpty())
            r.staging_path = staging;
        // Rule 18 refuses a replacing record that names no backup. A staged record leaves the
        // field empty, and the decision table adds it by hand for its contradictory row.
        if (phase == "replacing" || phase == "published")
            r.backup_path = backup;
        // Set here because some tests validate the record in memory without reading it back from
        // disk, and rule 4 compares this file's name with the operation id.
        r.recordFile = journal.recordFileFor (operationId);
        return r;
    }

    // The temp_path is left empty for the caller to fill. Swept as it is, the record is retired
    // with a note that there was nothing to clean.
    PackageOperationRecord exportRecord (const juce::File& destinationPackage) const
    {
        PackageOperationRecord r;
        r.operation_id = operationId;
        r.operation_type = PackageOperationType::setExport;
        r.operation_token = operationToken;
        r.destination_path = destinationPackage;
        r.stage = r.status = "writing";
        r.started_at = r.updated_at = 1700000000000;
        return r;
    }

    // Returns void because ASSERT_TRUE needs that. A failed write ends this helper and marks the
    // test failed, but the calling test still runs on.
    void write (const juce::File& file, const juce::String& text) const
    {
        // Lets tests write into folders such as "Exports" or "staging/..." that the constructor
        // did not create.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    juce::File recordFile() const { return journal.recordFileFor (operationId); }
    // The sweep takes its locks in the rig's own folder, the same one the lock-holding child
    // processes are given, so the two really compete and real locks on the machine play no part.
    PackageRecoverySweepResult sweep() { return journal.runStartupRecoverySweep (locks); }
    // Gives access to the decision step alone, without locks, clean-up or removal of the record.
    PackageRecoverySweep sweeper() { return PackageRecoverySweep (journal, locks); }
};

// One row of the decision table: what is on disk, what the sweep does.
struct DecisionCase
{
    const char* name;
    const char* phase;
    int destination; // 0 missing, 1 a file, 2 a folder
    // When true the backup file is written and the record is made to name it, even in the staged
    // phase. When false a replacing or published record still names a backup path, but no file is
    // there.
    bool backup;
    bool stagingFiles; // the staging file with its -wal and -shm
    // Read by the test as follows: 0 means the import counts as recovered and its record is
    // removed, any other value means the record stays. The rows that use 2 are the ones marked
    // unchanged.
    int action;
    // Compared with the tail of the sweep's log line, so a change of wording in the sweep has to
    // be made here too.
    const char* reason;
    // What the Sets folder holds afterwards: name -> content ("" = a folder);
    // null: exactly what it held before.
    std::map<std::string, std::string> after;
    // Selects the check: true compares the whole root, journal record included, and ignores the
    // after map; false compares the Sets folder with it.
    bool unchanged;
};

class DecisionTableTest : public ::testing::TestWithParam<DecisionCase>
{
};

// Three different texts, so a digest tells which file ended up at the destination. After a
// restore, Show.tarvelo must carry the digest of backupBytes; the digest of stagedBytes would mean
// the import had been published instead.
const juce::String destinationBytes ("the operator's Set as it is now");
const juce::String backupBytes ("the operator's Set before the import");
const juce::String stagedBytes ("the imported Set");

} // namespace

// Puts a row's files on disk, journals the matching record, runs the whole sweep and compares the
// log, the counters and the folder tree with the row.
TEST_P (DecisionTableTest, SettlesOrRefusesAsTheTableSays)
{
    const auto& c = GetParam();
    SweepRig rig;
    if (c.destination == 1)
        rig.write (rig.destination, destinationBytes);
    else if (c.destination == 2)
    {
        // A folder in the Set's place: the path exists, yet it is not a Set file, so the sweep
        // must not take the replacement for settled.
        ASSERT_TRUE (rig.destination.createDirectory());
    }
    if (c.backup)
        rig.write (rig.backup, backupBytes);
    if (c.stagingFiles)
    {
        rig.write (rig.staging, stagedBytes);
        rig.write (juce::File (rig.staging.getFullPathName() + "-wal"), "wal");
        rig.write (juce::File (rig.staging.getFullPathName() + "-shm"), "shm");
    }
    auto record = rig.setImportRecord (c.phase);
    // Changes something just for the staged phase, where setImportRecord leaves the backup out.
    // That makes the contradictory record of the StagedWithABackup row.
    if (c.backup)
        record.backup_path = rig.backup;
    ASSERT_TRUE (rig.journal.writeRecord (record));

    // The record is read back from disk and must pass validation first. Otherwise a refusal below
    // could come from a validation rule and the row would say nothing about the decision table.
    const auto validation = PackageRecoverySweep::validateSetImportRecord (rig.journal.readRecord (rig.recordFile()));
    ASSERT_TRUE (validation.ok) << validation.reason;

    // Taken after the record is written, so the record's own digest is part of the comparison. It
    // also covers the locks folder: a refusal that left a lock file behind would fail too.
    const auto treeBefore = listTree (rig.root.path());
    CapturingLogger log;
    const auto result = rig.sweep();

    EXPECT_TRUE (log.contains ("PackageOperationJournal: recovery of op " + operationId + " -- " + c.reason))
        << log.lines().joinIntoString ("\n");
    // The record counts as unfinished whether it is then recovered or refused.
    EXPECT_EQ (result.unfinished, 1);
    if (c.unchanged)
    {
        EXPECT_EQ (listTree (rig.root.path()), treeBefore) << "a refusal touches nothing, the record included";
        EXPECT_EQ (result.setImportsRefusedUnsafe, 1);
        EXPECT_EQ (result.journalsRemoved, 0);
        return;
    }

    // The expected keys get the "./" that find puts before each path. For
    // ReplacingWithDestinationGone the map holds one entry, "./Show.tarvelo" with the digest of
    // backupBytes.
    TreeListing expected;
    for (const auto& [name, content] : c.after)
        expected["./" + name] = content.empty() ? "dir" : sha256Of (juce::String (content));
    // Compares the complete Sets folder, so leftovers fail as well. PublishedWithBackup starts
    // with five files (the Set, its backup, the staging file, -wal and -shm) and must end with the
    // Set alone.
    EXPECT_EQ (listTree (rig.sets), expected);
    EXPECT_EQ (result.setImportsRecovered, c.action == 0 ? 1 : 0);
    EXPECT_EQ (rig.recordFile().existsAsFile(), c.action != 0);
}

// The last argument turns the row's name into the test name, so names must be unique and made of
// letters and digits. In the replacing rows the outcome hangs on what is at the destination and
// whether the backup exists: both present is refused, backup alone is restored, destination file
// alone is settled, neither is refused.
INSTANTIATE_TEST_SUITE_P (
    PackageRecoverySweep, DecisionTableTest,
    ::testing::Values (
        DecisionCase { "ReplacingWithDestinationAndBackup", "replacing", 1, true, true, 2,
                       "replacing record with something already at the destination and a backup still present; which is the operator's Set cannot be proven, so nothing was touched",
                       {}, true },
        DecisionCase { "ReplacingSettledWithoutBackup", "replacing", 1, false, true, 0,
                       "the destination is already settled and no backup remains; only this operation's staging artifacts were cleaned",
                       { { "Show.tarvelo", destinationBytes.toStdString() } }, false },
        DecisionCase { "ReplacingOverAFolder", "replacing", 2, false, true, 2,
                       "replacing record whose destination is occupied by something that is not a Set file; no recovery history produces that, so nothing was touched",
                       {}, true },
        DecisionCase { "ReplacingWithDestinationGone", "replacing", 0, true, true, 0,
                       "restored the operator's Set from its backup",
                       { { "Show.tarvelo", backupBytes.toStdString() } }, false },
        DecisionCase { "ReplacingWithNothingLeft", "replacing", 0, false, true, 2,
                       "replacing record with neither destination nor backup present", {}, true },
        DecisionCase { "PublishedWithBackup", "published", 1, true, true, 0, "nothing of this operation remains on disk",
                       { { "Show.tarvelo", destinationBytes.toStdString() } }, false },
        DecisionCase { "PublishedWithoutBackup", "published", 1, false, true, 0,
                       "nothing of this operation remains on disk",
                       { { "Show.tarvelo", destinationBytes.toStdString() } }, false },
        DecisionCase { "PublishedWithoutDestination", "published", 0, true, false, 2,
                       "published record whose destination is not a Set file; the retained backup may be the last copy of the Set, so nothing was touched",
                       {}, true },
        DecisionCase { "StagedWithABackup", "staged", 1, true, true, 2,
                       "a staged record names a backup that exists; the state is contradictory", {}, true },
        DecisionCase { "StagedCleaned", "staged", 1, false, true, 0, "nothing of this operation remains on disk",
                       { { "Show.tarvelo", destinationBytes.toStdString() } }, false },
        DecisionCase { "StagedWithNothingOnDisk", "staged", 0, false, false, 0,
                       "nothing of this operation remains on disk", {}, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PackageRecoverySweepTest, StagedWithNothingOnDiskRetiresTheRecordWithoutADialog)
{
    SweepRig rig;
    ASSERT_TRUE (rig.journal.writeRecord (rig.setImportRecord ("staged")));
    const auto result = rig.sweep();
    EXPECT_EQ (result.setImportsRecovered, 1);
    // No file was restored or removed, so there is nothing to list. The report then gives its
    // status sentence without opening a dialog, although the import counts as recovered.
    EXPECT_TRUE (result.recoveryNotes.isEmpty());
    EXPECT_FALSE (rig.recordFile().exists());
    const auto report = composePackageRecoveryReport (result);
    EXPECT_EQ (report.statusMessage, "Finished recovering 1 interrupted Set import.");
    EXPECT_FALSE (report.showDialog);
}

// Looks at the same record twice: first the decision by itself, then the full sweep, which logs
// its own sentence for this case instead of the decision's reason.
TEST (PackageRecoverySweepTest, AnEmptyPhaseIsRecoveredAndARecordNamingNothingIsRetired)
{
    SweepRig rig;
    auto record = rig.setImportRecord ("");
    auto valid = PackageRecoverySweep::validateSetImportRecord (record);
    ASSERT_TRUE (valid.ok) << valid.reason;
    // Asked directly, with nothing written to the journal yet; the decision needs just the
    // validated record and what is on disk.
    const auto decision = rig.sweeper().decideSetImportRecovery (valid);
    EXPECT_EQ (decision.action, SetImportRecoveryDecision::recovered);
    EXPECT_EQ (decision.reason, "the operation had not created anything before it was interrupted");

    ASSERT_TRUE (rig.journal.writeRecord (record));
    CapturingLogger log;
    const auto result = rig.sweep();
    EXPECT_TRUE (log.contains ("PackageOperationJournal: op " + operationId
                               + " was interrupted before it created anything; retiring it."));
    EXPECT_EQ (result.journalsRemoved, 1);
    EXPECT_FALSE (rig.recordFile().exists());
}

TEST (PackageRecoverySweepTest, TheRestoredDestinationLeadsTheDialogsList)
{
    SweepRig rig;
    // No file is written at the destination, so this is the state where the backup has to be moved
    // back.
    rig.write (rig.backup, backupBytes);
    rig.write (rig.staging, stagedBytes);
    rig.write (juce::File (rig.staging.getFullPathName() + "-wal"), "wal");
    ASSERT_TRUE (rig.journal.writeRecord (rig.setImportRecord ("replacing")));
    const auto result = rig.sweep();
    // The notes hold the restored destination first, then the staging files that were removed.
    // There was no -shm on disk, so none is listed, and the backup is not listed as a removed file
    // since its content is now the destination.
    ASSERT_EQ (result.recoveryNotes,
               juce::StringArray (rig.destination.getFullPathName(), rig.staging.getFullPathName(),
                                    rig.staging.getFullPathName() + "-wal" ));
    const auto report = composePackageRecoveryReport (result);
    EXPECT_TRUE (report.showDialog);
    EXPECT_EQ (report.dialogTitle, "Interrupted Set import recovered");
    EXPECT_EQ (report.dialogBody,
               "Tarvelo was interrupted while importing a Set package and has finished cleaning up safely.\n\n"
               "These files were restored or removed:\n\n"
                   + result.recoveryNotes.joinIntoString ("\n") + "\n\nNo other file was changed.");
}

namespace
{
// One validation rule broken on an otherwise valid "staged" record.
struct RuleCase
{
    // Besides labelling the trace, the number steers the test: 4 stops after the direct
    // validation, and 5 or more must also be refused by the sweep with the whole tree unchanged.
    int rule;
    const char* reason;
    // Receives a valid staged record and the rig it came from. The rig is const, so a case can
    // alter the record but not the set-up.
    std::function<void (PackageOperationRecord&, const SweepRig&)> breakIt;
};

// A path in the right folder with a name the operation could not have derived, which shows that
// lying beside the destination is not enough proof of ownership.
juce::File sibling (const SweepRig& rig, const juce::String& name) { return rig.sets.getChildFile (name); }

// Each case is built so that its own rule gives the reported reason. Rules 10, 12 and 14 use
// correctly formed names under otherToken, so the token alone is wrong. Rule 8 changes just the
// case of "staged", and rule 9 clears the phase while the staging path stays recorded.
const RuleCase ruleCases[] = {
    { 1, "not a Set import", [] (auto& r, auto&) { r.operation_type = PackageOperationType::bankImport; } },
    { 2, "not a new-protocol record", [] (auto& r, auto&) { r.recovery_protocol = -1; } },
    { 3, "operation id is not a canonical dashed UUID",
      [] (auto& r, auto&) { r.operation_id = operationId.toUpperCase(); } },
    { 4, "record filename does not agree with the stored operation id",
      [] (auto& r, auto& rig) { r.recordFile = rig.journal.getFolder().getChildFile ("copy of record.json"); } },
    { 5, "operation token is not a canonical dashed UUID", [] (auto& r, auto&) { r.operation_token = "not-a-token"; } },
    { 6, "no destination recorded",
      [] (auto& r, auto&) { r.destination_path = juce::File(); } },
    { 7, "the destination's parent directory does not exist",
      [] (auto& r, auto& rig) { r.destination_path = rig.root.file ("Gone/Show.tarvelo"); } },
    { 8, "unrecognised publication phase", [] (auto& r, auto&) { r.publication_phase = "Staged"; } },
    { 9, "artifacts are recorded but no publication phase is", [] (auto& r, auto&) { r.publication_phase = ""; } },
    { 10, "the staging path is not bound to this operation",
      [] (auto& r, auto& rig) { r.staging_path = setImportTempFile (rig.destination, otherToken); } },
    { 11, "the backup path is not bound to this operation",
      [] (auto& r, auto& rig) { r.backup_path = sibling (rig, "Show.tarvelo.bak"); } },
    { 12, "the retained staging primary is not bound to this operation",
      [] (auto& r, auto& rig) { r.retained_staging_primary = setImportTempFile (rig.destination, otherToken); } },
    { 14, "the retained backup is not bound to this operation",
      [] (auto& r, auto& rig) { r.retained_backup = setImportBackupFile (rig.destination, otherToken); } },
    { 16, "the retained -wal is not the derivative of this operation's staging file",
      [] (auto& r, auto& rig) { r.retained_staging_wal = sibling (rig, "Show.tarvelo-wal"); } },
    { 17, "the retained -shm is not the derivative of this operation's staging file",
      [] (auto& r, auto&)
      {
          r.staging_path = juce::File(); // no staging file for the derivative to come from
          // This is the destination's own -shm name, so accepting it would let the clean-up reach
          // a file beside the operator's Set.
          r.retained_staging_shm = juce::File (r.destination_path.getFullPathName() + "-shm");
      } },
    { 18, "a replacing record does not name the backup its window created",
      [] (auto& r, auto&) { r.publication_phase = "replacing"; } },
};
} // namespace

TEST (PackageRecoverySweepTest, EachValidationRuleRefusesWithItsReasonAndNothingChanges)
{
    for (const auto& c : ruleCases)
    {
        // Adds the rule number to failure messages; without it a failure inside the loop would not
        // show which case it belongs to.
        SCOPED_TRACE ("rule " + std::to_string (c.rule));
        SweepRig rig;
        rig.write (rig.destination, destinationBytes);
        rig.write (rig.staging, stagedBytes);
        rig.write (juce::File (rig.staging.getFullPathName() + "-wal"), "wal");
        // Makes the foreign path of rules 10 and 12 a real file. A sweep that trusted the record
        // would delete it and change the Sets listing.
        rig.write (setImportTempFile (rig.destination, otherToken), "another import's staging");
        auto record = rig.setImportRecord ("staged");
        c.breakIt (record, rig);

        // Validated in memory, with the recordFile that the case may have changed. This is the one
        // check for rule 4, as the sweep finds records by their real file names.
        const auto validation = PackageRecoverySweep::validateSetImportRecord (record);
        EXPECT_FALSE (validation.ok);
        EXPECT_EQ (validation.reason, c.reason);

        // Through the sweep: a record it reaches the validation with is
        // refused and kept as it was; the others (another kind, a legacy
        // record, an id that does not name its file) never get that far, and
        // none of them touches the operator's folder.
        if (c.rule == 4)
            continue; // the record file is named by the journal
        // Written directly under the original id, so the file name stays the same even when rule 3
        // has changed the id inside the record.
        ASSERT_TRUE (rig.journal.getFolder().getChildFile (operationId + ".json").replaceWithText (record.toJson()));
        const auto treeBefore = listTree (rig.root.path());
        const auto setsBefore = listTree (rig.sets);
        CapturingLogger log;
        const auto result = rig.sweep();
        EXPECT_EQ (listTree (rig.sets), setsBefore);
        // Rules 1 to 3 are broken in ways that keep the record from reaching this validation in
        // the sweep, so the refusal counter and its log line are expected from rule 5 on.
        if (c.rule >= 5)
        {
            EXPECT_EQ (listTree (rig.root.path()), treeBefore);
            EXPECT_EQ (result.setImportsRefusedUnsafe, 1);
            EXPECT_TRUE (log.contains ("PackageOperationJournal: refusing automatic recovery of op " + operationId
                                       + " -- " + c.reason + "; NOTHING was done to any file and the record is kept."));
        }
    }
}

TEST (PackageRecoverySweepTest, LiveProcessesKeepTheSweepAwayFromWhatTheyOwn)
{
    struct LockCase
    {
        const char* what;
        std::function<juce::String (const SweepRig&)> lockNameOf;
        // False when the held lock stops the whole sweep; true when the sweep runs and leaves just
        // this one record alone. It decides which of the two result fields must be set.
        bool sweepExamined;
    };
    // Three locks protect the same interrupted import: the sweep's own, the operation's and the
    // destination's. The last covers a live process working on the same Set, whatever operation id
    // it uses.
    const LockCase cases[] = {
        { "sweep", [] (auto&) { return juce::String (PackageRecoverySweep::sweepLockName); }, false },
        { "Set import", [] (auto&) { return setImportOperationLockName (operationId); }, true },
        { "destination", [] (auto& rig) { return setImportDestinationLockName (rig.destination); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepRig rig;
        const auto lockName = c.lockNameOf (rig);
        rig.write (rig.backup, backupBytes);
        rig.write (rig.staging, stagedBytes);
        ASSERT_TRUE (rig.journal.writeRecord (rig.setImportRecord ("replacing")));
        // An unfinished journal file under a different id, whose operation no process holds. It
        // shows whether the sweep went on to other entries after meeting the held lock.
        rig.write (rig.journal.getFolder().getChildFile ("0a0a0a0a-0b0b-4c0c-8d0d-0e0e0e0e0e0e.writing.json"), "{");
        ChildProcess holder;
        ASSERT_TRUE (tarvelo::test::startLockHolder (holder, rig.locks, lockName));
        auto before = listTree (rig.root.path());
        // The holder's lock file is taken out of both listings, as it is the child's business.
        // Lock files the sweep makes for itself are not excused: one left behind would make the
        // listings differ.
        before.erase ("./locks/" + lockName.toStdString() + ".lock");

        const auto result = rig.sweep();
        auto after = listTree (rig.root.path());
        after.erase ("./locks/" + lockName.toStdString() + ".lock");
        EXPECT_EQ (result.anotherInstanceOwnsSweep, ! c.sweepExamined);
        EXPECT_EQ (result.setImportsOwnedByLivePeer, c.sweepExamined ? 1 : 0);
        EXPECT_FALSE (composePackageRecoveryReport (result).showDialog);
        // A sweep that ran may clear the stray .writing.json, so its entry is put back before
        // comparing. With the sweep lock held there is no such allowance and the file must still
        // be there.
        if (c.sweepExamined)
            after["./package-operations/0a0a0a0a-0b0b-4c0c-8d0d-0e0e0e0e0e0e.writing.json"]
                = before["./package-operations/0a0a0a0a-0b0b-4c0c-8d0d-0e0e0e0e0e0e.writing.json"];
        EXPECT_EQ (after, before);
    }
}

TEST (PackageRecoverySweepTest, RecordFilesByNameStatusAndIdentity)
{
    SweepRig rig;
    const auto folder = rig.journal.getFolder();
    const juce::String finishedId ("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // The empty destination does not matter, since a record with status "completed" is removed
    // without being examined as unfinished.
    auto finished = rig.exportRecord ({});
    finished.operation_id = finishedId;
    finished.status = "completed";
    ASSERT_TRUE (rig.journal.writeRecord (finished));
    // A journal write cut off halfway. No process holds this operation's lock, so the sweep
    // removes the file.
    rig.write (folder.getChildFile (operationId + ".writing.json"), "{\"operation_id\":");
    auto misnamed = rig.setImportRecord ("staged");
    // The content is a valid staged record, but the file name does not match the id inside. The
    // sweep must not act on it, as a copied record could describe an operation that has moved on
    // since.
    rig.write (folder.getChildFile ("saved copy.json"), misnamed.toJson());
    rig.write (folder.getChildFile ("garbage.json"), "not json");

    {
        CapturingLogger log;
        const auto result = rig.sweep();
        // Counts the finished record alone; the removed .writing.json file is not included. The
        // two kept files are counted as unusable and not as unfinished.
        EXPECT_EQ (result.journalsRemoved, 1);
        EXPECT_EQ (result.unusableRecordsKept, 2);
        EXPECT_EQ (result.unfinished, 0);
        EXPECT_TRUE (log.contains ("PackageOperationJournal: Skipped a journal record with an unusable identity: "
                                   + folder.getChildFile ("saved copy.json").getFullPathName()));
        EXPECT_FALSE (rig.journal.recordFileFor (finishedId).exists());
        EXPECT_FALSE (folder.getChildFile (operationId + ".writing.json").exists());
        EXPECT_TRUE (folder.getChildFile ("saved copy.json").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("garbage.json").existsAsFile());
        EXPECT_EQ (composePackageRecoveryReport (result).statusMessage,
                   "A record of an unfinished Set import could not be validated and was left for inspection.");
    }

    // Removing a finished record alone logs no summary.
    folder.getChildFile ("saved copy.json").deleteFile();
    // With both unusable files gone, the finished record is the one thing left to handle, so the
    // log and the report can be checked for silence.
    folder.getChildFile ("garbage.json").deleteFile();
    ASSERT_TRUE (rig.journal.writeRecord (finished));
    CapturingLogger log;
    const auto result = rig.sweep();
    EXPECT_EQ (result.journalsRemoved, 1);
    for (const auto& line : log.lines())
        EXPECT_FALSE (line.startsWith ("PackageOperationJournal sweep:")) << line;
    EXPECT_FALSE (composePackageRecoveryReport (result).hasStatus);
}

TEST (PackageRecoverySweepTest, TemporariesOfOtherOperationsGoOnlyWhenProvenTheirs)
{
    struct TempCase
    {
        const char* what;
        // A function rather than a path, because the target depends on the rig's temporary root
        // and each case gets a new rig.
        std::function<juce::File (const SweepRig&)> path;
        bool folder;
        bool cleaned;
    };
    const auto packageDestination = [] (const SweepRig& rig) { return rig.root.file ("Exports/Show.tarvelopkg"); };
    // Two forms count as proof: the file beside the destination named with this operation's token,
    // and a folder under the staging root named with its id. The other cases each miss part of
    // that: a different token, no id, a file instead of a folder, the root itself, or the right
    // name outside the root.
    const TempCase cases[] = {
        { "the package beside its destination",
          [=] (auto& rig) { return packageDestination (rig).getSiblingFile ("Show.tarvelopkg.tmp-" + operationToken + ".partial"); },
          false, true },
        { "a package beside it under another token",
          [=] (auto& rig) { return packageDestination (rig).getSiblingFile ("Show.tarvelopkg.tmp-" + otherToken + ".partial"); },
          false, false },
        { "a staging folder named after the operation",
          [] (auto& rig) { return rig.root.file ("staging/set-export-" + operationId); }, true, true },
        { "a staging folder with no id", [] (auto& rig) { return rig.root.file ("staging/set-export"); }, true, false },
        { "a package under the staging root",
          [] (auto& rig) { return rig.root.file ("staging/" + operationId + ".tarvelopkg"); }, false, false },
        { "the staging root itself", [] (auto& rig) { return rig.root.file ("staging"); }, true, false },
        { "a folder outside the root", [] (auto& rig) { return rig.root.file ("elsewhere/" + operationId); }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepRig rig;
        const auto target = c.path (rig);
        // A file is put inside, so the folder exists and is not empty; cleaning it then has to
        // remove the content too.
        if (c.folder)
            rig.write (target.getChildFile ("snapshot.tarvelo"), "snapshot");
        else
            rig.write (target, "partial package");
        auto record = rig.exportRecord (packageDestination (rig));
        record.temp_path = target;
        ASSERT_TRUE (rig.journal.writeRecord (record));
        auto before = listTree (rig.root.path());

        CapturingLogger log;
        const auto result = rig.sweep();
        EXPECT_EQ (result.cleaned, c.cleaned ? 1 : 0);
        EXPECT_EQ (result.skipped, c.cleaned ? 0 : 1);
        // The record counts as unfinished and is removed in both outcomes. A skipped target
        // therefore stays on disk with no journal record, and the log line with its path is what
        // still points to it.
        EXPECT_EQ (result.unfinished, 1);
        EXPECT_FALSE (rig.recordFile().exists());
        EXPECT_EQ (target.exists(), ! c.cleaned);
        const auto line = (c.cleaned ? "PackageOperationJournal: Cleaned temp path " : "PackageOperationJournal: Skipped unsafe cleanup target: ")
                          + target.getFullPathName() + " (op " + operationId + ")";
        EXPECT_TRUE (log.contains (line)) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (composePackageRecoveryReport (result).statusMessage,
                   c.cleaned ? "Cleaned up unfinished package operation."
                             : "Found unfinished package operation; skipped unsafe cleanup.");

        // Nothing else changed: the record went, the target only when proven.
        auto after = listTree (rig.root.path());
        // The loop header has no increment because erase already returns the next entry; stepping
        // again after an erase would skip one.
        for (auto it = before.begin(); it != before.end();)
        {
            const auto relative = juce::String (it->first).fromFirstOccurrenceOf ("./", false, false);
            // Matches the target and what lies inside it, so a cleaned folder takes two entries
            // out of the expectation: "staging/set-export-<id>" and its "snapshot.tarvelo".
            const bool isTarget = rig.root.path().getChildFile (relative) == target
                                  || rig.root.path().getChildFile (relative).isAChildOf (target);
            // The trailing slash matters: the record inside the journal folder may go, but the
            // entry "./package-operations" stays expected, so the folder itself has to survive.
            // The same holds for "./staging" after its child was cleaned.
            if (relative.startsWith ("package-operations/") || (c.cleaned && isTarget))
                it = before.erase (it);
            else
                ++it;
        }
        EXPECT_EQ (after, before);
    }
}

// An import stopped while it extracted a media file: the partial file its
// record names (in the media cache, carrying the operation's id) goes, and
// the report's dialog names it by its full path. One that does not carry the
// id, or lies outside the cache, stays. A Set import's partial file joins
// the files its recovery removed.
TEST (PackageRecoverySweepTest, AnImportsPartialMediaFileGoesAndIsNamed)
{
    struct PartialCase
    {
        const char* what;
        bool setImport;
        const char* relative; // under the root; "<id>" stands for the operation id
        bool removed;
    };
    const PartialCase cases[] = {
        { "a Bank import's partial in the cache", false, "imported-media/by-key/0a1b2c3d/kick.wav.tmp-<id>.partial", true },
        { "another operation's partial", false, "imported-media/by-key/0a1b2c3d/kick.wav.tmp-" "0f0f0f0f-0000-4000-8000-000000000000.partial", false },
        { "a partial outside the cache", false, "elsewhere/kick.wav.tmp-<id>.partial", false },
        { "a Set import's partial", true, "imported-media/by-key/0a1b2c3d/kick.wav.tmp-<id>.partial", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepRig rig;
        // Tells the journal where extracted media may lie. The case in "elsewhere" carries the
        // right id and still stays, because it is outside this folder.
        rig.journal.setMediaCacheRoot (rig.root.file ("imported-media/by-key"));
        const auto partial = rig.root.file (juce::String (c.relative).replace ("<id>", operationId));
        rig.write (partial, "half a file");
        PackageOperationRecord record;
        // A Set import also gets a staging file, so its recovery has a file of its own to remove
        // and the dialog can be checked for both paths. A Bank import records nothing but the
        // partial file.
        if (c.setImport)
        {
            record = rig.setImportRecord ("staged");
            rig.write (rig.staging, "staged set");
        }
        else
        {
            record.operation_id = operationId;
            record.operation_type = PackageOperationType::bankImport;
            record.stage = record.status = "extracting";
        }
        record.temp_path = partial;
        ASSERT_TRUE (rig.journal.writeRecord (record));

        const auto report = composePackageRecoveryReport (rig.sweep());
        EXPECT_EQ (partial.exists(), ! c.removed);
        // The record goes even when the partial file was not proven to be this operation's and
        // stays on disk.
        EXPECT_FALSE (rig.recordFile().exists());
        // The dialog must name the file exactly when it was removed; a file left in place must not
        // appear among those cleaned up.
        EXPECT_EQ (report.dialogBody.contains (partial.getFullPathName()), c.removed) << report.dialogBody;
        if (c.removed && ! c.setImport)
            EXPECT_EQ (report.dialogTitle, "Unfinished package operation cleaned up");
        // For a Set import the recovery's title and closing sentence are used, and the partial
        // file joins that list instead of getting a dialog of its own.
        if (c.setImport)
        {
            EXPECT_EQ (report.dialogTitle, "Interrupted Set import recovered");
            EXPECT_TRUE (report.dialogBody.contains (rig.staging.getFullPathName())) << report.dialogBody;
            EXPECT_TRUE (report.dialogBody.endsWith ("No other file was changed.")) << report.dialogBody;
        }
    }
}

TEST (PackageRecoverySweepTest, AnExportThatRecordedNoTemporaryIsRetiredWithANote)
{
    SweepRig rig;
    ASSERT_TRUE (rig.journal.writeRecord (rig.exportRecord (rig.root.file ("Exports/Show.tarvelopkg"))));
    const auto result = rig.sweep();
    EXPECT_EQ (result.unfinished, 1);
    EXPECT_EQ (result.journalsRemoved, 1);
    // The note contains a dash outside ASCII, so the expected text is built from explicit UTF-8
    // bytes; a plain char literal given to juce::String is meant for ASCII.
    EXPECT_TRUE (result.notes.contains ("op " + operationId
                                        + juce::String (juce::CharPointer_UTF8 (": no temp_path recorded \xe2\x80\x94 nothing to clean"))));
    EXPECT_EQ (composePackageRecoveryReport (result).statusMessage,
               "Found an unfinished package operation; there was nothing left to clean up.");
}

TEST (PackageRecoverySweepTest, SafetyCopiesAreKeptAndReportedUntilTheyAreGone)
{
    SweepRig rig;
    const auto destination = rig.root.file ("Exports/Show.tarvelopkg");
    // Named with this operation's token like a temporary, but ending in ".backup". It holds the
    // operator's previous package, so being proven ours must lead to a report and not to deletion.
    const auto safetyCopy = destination.getSiblingFile ("Show.tarvelopkg.tmp-" + operationToken + ".backup");
    const auto listed = rig.root.file ("Restored/Show.tarvelo.before-restore");
    const auto temporary = rig.root.file ("staging/backup-import-" + operationId);
    rig.write (destination, "the new package");
    rig.write (safetyCopy, "the previous package");
    rig.write (listed, "the Set before the restore");
    rig.write (temporary.getChildFile ("backup.json"), "{}");
    // The side file lists further safety copies, one full path per line. The second path does not
    // exist on disk and must be left out of the report.
    rig.write (rig.journal.getFolder().getChildFile (operationId + ".safety-copies"),
               listed.getFullPathName() + "\n" + rig.root.file ("Restored/never-made").getFullPathName() + "\n");
    auto record = rig.exportRecord (destination);
    record.operation_type = PackageOperationType::backupImport;
    record.temp_path = temporary;
    record.backup_path = safetyCopy;
    ASSERT_TRUE (rig.journal.writeRecord (record));

    auto result = rig.sweep();
    EXPECT_EQ (result.cleaned, 1);
    EXPECT_FALSE (temporary.exists());
    // The copy named by the record comes first, then those from the side file.
    EXPECT_EQ (result.keptSafetyCopies,
               juce::StringArray (safetyCopy.getFullPathName(), listed.getFullPathName()));
    EXPECT_TRUE (safetyCopy.existsAsFile());
    EXPECT_TRUE (listed.existsAsFile());
    // The record has to outlive the clean-up, because it and its side file are what lets the next
    // start find the copies again.
    ASSERT_TRUE (rig.recordFile().existsAsFile());
    // The cleaned temporary is cleared from the stored record, so later sweeps do not try to clean
    // it a second time; the zero in the next sweep's cleaned count depends on this.
    EXPECT_EQ (rig.journal.readRecord (rig.recordFile()).temp_path, juce::File());
    auto report = composePackageRecoveryReport (result);
    EXPECT_EQ (report.statusMessage,
               "An unfinished package operation left safety copies of your files; they were kept. Cleaned up unfinished package operation.");
    EXPECT_EQ (report.dialogTitle, "Safety copies kept");
    EXPECT_TRUE (report.dialogBody.contains (safetyCopy.getFullPathName() + "\n" + listed.getFullPathName()));

    // The next start names them again, cleaning nothing more.
    result = rig.sweep();
    EXPECT_EQ (result.cleaned, 0);
    // Both copies are found again from the kept record and its list, so the reminder repeats at
    // each start while they exist.
    EXPECT_EQ (result.safetyCopiesKept, 2);

    // Gone once the operator removed them: the record and its list go too.
    safetyCopy.deleteFile();
    // Both have to go before the record is retired. The test deletes them itself, as the sweep
    // leaves them alone.
    listed.deleteFile();
    result = rig.sweep();
    EXPECT_EQ (result.safetyCopiesKept, 0);
    EXPECT_FALSE (rig.recordFile().exists());
    EXPECT_FALSE (rig.journal.getFolder().getChildFile (operationId + ".safety-copies").exists());
}

TEST (PackageRecoverySweepTest, AnOperationHeldByALiveInstanceIsLeftAlone)
{
    SweepRig rig;
    const auto temporary = rig.root.file ("staging/set-export-" + operationId);
    rig.write (temporary.getChildFile ("snapshot.tarvelo"), "snapshot");
    auto record = rig.exportRecord (rig.root.file ("Exports/Show.tarvelopkg"));
    record.temp_path = temporary;
    ASSERT_TRUE (rig.journal.writeRecord (record));
    // The half-written file has the same id as the record, so it falls under the same operation
    // lock and must wait as well.
    rig.write (rig.journal.getFolder().getChildFile (operationId + ".writing.json"), "{\"half");
    ChildProcess holder;
    ASSERT_TRUE (tarvelo::test::startLockHolder (holder, rig.locks, packageOperationLockName (operationId)));
    // Listed once the child holds the lock, so its lock file is in both listings and the
    // comparison needs no exception.
    const auto before = listTree (rig.root.path());

    const auto result = rig.sweep();
    EXPECT_EQ (listTree (rig.root.path()), before);
    EXPECT_EQ (result.operationsOwnedByLivePeer, 1);
    EXPECT_EQ (composePackageRecoveryReport (result).statusMessage,
               "A package operation owned by another running copy of Tarvelo was left alone.");

    // Killing the child frees the lock, as the system drops a dead process's locks. The second
    // sweep then cleans what the first one left, which shows that the lock alone had held it back.
    holder.kill();
    const auto settled = rig.sweep();
    EXPECT_EQ (settled.cleaned, 1);
    EXPECT_FALSE (temporary.exists());
    EXPECT_FALSE (rig.journal.getFolder().getChildFile (operationId + ".writing.json").exists());
}

// A record of the old protocol is reported and kept, without a restore or a removal. With
// recovery_protocol 1 the same backup and missing destination would have led to a restore.
TEST (PackageRecoverySweepTest, ALegacySetImportReportsItsFilesAndNamesForeignOnesWithoutTouchingAny)
{
    SweepRig rig;
    rig.write (rig.staging, stagedBytes);
    rig.write (juce::File (rig.staging.getFullPathName() + "-wal"), "wal");
    rig.write (rig.backup, backupBytes);
    // It lies beside the destination and looks like a backup, but its name does not come from the
    // operation's token.
    const auto foreign = rig.sets.getChildFile ("Show.tarvelo.old");
    rig.write (foreign, "not ours");
    auto record = rig.setImportRecord ("replacing");
    record.recovery_protocol = 0;
    record.retained_backup = foreign;
    ASSERT_TRUE (rig.journal.writeRecord (record));
    const auto before = listTree (rig.root.path());

    CapturingLogger log;
    const auto result = rig.sweep();
    EXPECT_EQ (listTree (rig.root.path()), before);
    EXPECT_EQ (result.interruptedSetImportsReported, 1);
    EXPECT_EQ (result.unusableRecordsKept, 1);
    // Files that exist and whose names fit the operation: staging, its -wal and the backup. The
    // missing -shm and the foreign file are left out, which gives the "3 files" in the status
    // message.
    EXPECT_EQ (result.reportedFiles, juce::StringArray (rig.staging.getFullPathName(),
                                                          rig.staging.getFullPathName() + "-wal",
                                                          rig.backup.getFullPathName()));
    EXPECT_TRUE (log.contains ("PackageOperationJournal: record " + operationId
                               + " names a backup file this code could not have generated; it is NOT reported as import debris and NOTHING was done to it: "
                               + foreign.getFullPathName()));
    const auto report = composePackageRecoveryReport (result);
    EXPECT_EQ (report.dialogTitle, "Unfinished Set import");
    EXPECT_TRUE (report.statusMessage.startsWith ("An earlier Set import did not finish. 3 files were left in place"));
    EXPECT_TRUE (report.dialogBody.endsWith (
        "\n\nA record of an unfinished Set import could not be validated and was left for inspection."));
}

// Fills a result by hand, without disk or journal, so several outcomes that rarely meet in one
// sweep can be checked for order and wording together.
TEST (PackageRecoverySweepTest, ReportSentencesFollowTheirOrder)
{
    PackageRecoverySweepResult r;
    // Two, so that the plural "imports" is used; a count of one gives the singular, as the staged
    // test above shows.
    r.setImportsRecovered = 2;
    r.setImportsNeedingRetry = 1;
    r.retryFiles.add ("/s/Show.tarvelo.tmp-x.backup");
    r.setImportsOwnedByLivePeer = 1;
    r.setImportsRefusedUnsafe = 1;
    // With both cleaned and skipped set, the report uses one combined sentence instead of the two
    // separate ones that appear when just one of them is set.
    r.cleaned = 1;
    r.skipped = 1;
    const auto report = composePackageRecoveryReport (r);
    EXPECT_EQ (report.statusMessage,
               "Finished recovering 2 interrupted Set imports. "
               "An interrupted Set import could not be fully cleaned up; Tarvelo will try again at the next start. "
               "A Set import owned by another running copy of Tarvelo was left alone. "
               "A record of an unfinished Set import could not be verified. Nothing was changed and it was kept for inspection. "
               "Cleaned up unfinished package operation; some unsafe paths skipped.");
    EXPECT_TRUE (report.showDialog);
    EXPECT_EQ (report.dialogTitle, "Unfinished Set import"); // no recovery notes: the retry paragraph opens it
    EXPECT_TRUE (report.dialogBody.contains ("-- check before you remove anything."));

    // This flag overrides the counters, which are still set: an instance that did not sweep has
    // nothing of its own to report.
    r.anotherInstanceOwnsSweep = true;
    EXPECT_FALSE (composePackageRecoveryReport (r).hasStatus);
}

TEST (PackageRecoverySweepTest, ALinkOnTheWayOutOfTheStagingRootIsNotFollowed)
{
    SweepRig rig;
    const auto outside = rig.root.file ("Music");
    // The folder name carries the operation's id as a proven staging folder would, so the name
    // gives no reason to refuse; the link is what must stop the clean-up.
    const auto victim = outside.getChildFile ("set-export-" + operationId);
    rig.write (victim.getChildFile ("song.wav"), "the operator's song");
    ASSERT_TRUE (outside.createSymbolicLink (rig.root.file ("staging/linked"), true));
    auto record = rig.exportRecord (rig.root.file ("Exports/Show.tarvelopkg"));
    // As text the path lies under the staging root, but through the link it leads to the
    // operator's Music folder. A check that compares path strings alone would accept it and delete
    // the song.
    record.temp_path = rig.root.file ("staging/linked/set-export-" + operationId);
    ASSERT_TRUE (rig.journal.writeRecord (record));

    const auto result = rig.sweep();
    // The refused path is counted as skipped, like the unproven targets in the temporaries test.
    EXPECT_EQ (result.skipped, 1);
    EXPECT_EQ (result.cleaned, 0);
    EXPECT_TRUE (victim.getChildFile ("song.wav").existsAsFile());
}
