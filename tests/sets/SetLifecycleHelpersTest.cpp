// The Set lifecycle's helpers that stand apart from the main component:
// setting-name parsers, untitled names, new Set files, switch timing lines,
// the background-read decision, the recovery ladder's rung and the start-up
// choice of the Set to reopen. Files are real Set files written by the store.
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetFileCreation.h"
#include "sets/SetNaming.h"
#include "sets/SetSwitchDecisions.h"
#include "sets/SetSwitchTimings.h"
#include "sets/StartupSetChoice.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>

namespace tarvelo
{
namespace
{
using test::TempDir;

// Returns void because ASSERT_TRUE needs that. A failure ends only this helper and marks the test
// as failed; the calling test runs on.
void softDelete (const juce::File& file)
{
    juce::String error, id;
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, id)) << error;
}

// Leaves a file that has the right extension but that SQLite cannot read as a database. The parent
// folder is created first, so the helper also works for a folder that does not exist yet.
void writeGarbage (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("this is not a database, just bytes that happen to end in .tarvelo"));
}

TEST (SetNamingTest, SettingTextsParseExactlyElseTheFallback)
{
    // The fallback differs from the expected value in these three calls, so a parser that merely
    // returned its fallback would not pass.
    EXPECT_EQ (parseCartPlayMode ("toggle", CartPlayMode::restart), CartPlayMode::toggle);
    EXPECT_EQ (parseCartPlayMode ("piano", CartPlayMode::restart), CartPlayMode::piano);
    EXPECT_EQ (parseCartPlayMode ("restart", CartPlayMode::toggle), CartPlayMode::restart);
    // Case and surrounding spaces are not forgiven: these texts give the fallback, and piano is a
    // mode that none of them resembles, so a lenient parse would show.
    for (auto* text : { "Restart", " restart", "", "toggle " })
        EXPECT_EQ (parseCartPlayMode (text, CartPlayMode::piano), CartPlayMode::piano) << text;

    EXPECT_EQ (parseCartBehavior ("looped", CartBehavior::normal), CartBehavior::looped);
    EXPECT_EQ (parseCartBehavior ("Looped", CartBehavior::normal), CartBehavior::normal);
    EXPECT_EQ (parseCartConcurrency ("single", CartConcurrency::multi), CartConcurrency::single);
    EXPECT_EQ (parseCartConcurrency ("multi", CartConcurrency::single), CartConcurrency::multi);
    EXPECT_EQ (parseCartConcurrency ("SINGLE", CartConcurrency::multi), CartConcurrency::multi);
}

TEST (SetNamingTest, UntitledNameIsTheFirstFreeOne)
{
    struct Case
    {
        juce::StringArray existing;
        juce::String expected;
    };
    // The plain name counts as the first, and numbering starts at 2. A gap is filled before the
    // list is extended: with "Untitled" and "Untitled 3" taken, the answer is "Untitled 2". The
    // comparison is case-sensitive, so a lower-case "untitled" leaves "Untitled" free.
    const Case cases[] = {
        { {}, "Untitled" },
        { { "Untitled", "Untitled 2" }, "Untitled 3" },
        { { "untitled" }, "Untitled" },
        { { "Untitled 2" }, "Untitled" },
        { { "Untitled", "Untitled 3" }, "Untitled 2" },
        { { "Show", "Untitled" }, "Untitled 2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nextUntitledSetName (c.existing), c.expected) << c.existing.joinIntoString ("|");
}

TEST (SetFileCreationTest, ANewSetIsCompleteUnderItsFinalNameAndNamedAfterTheSetsBesideIt)
{
    TempDir dir;
    const auto folder = dir.file ("sets");
    test::writeSetFile (folder.getChildFile ("a.tarvelo"), "Untitled");
    test::writeSetFile (folder.getChildFile ("b.tarvelo"), "Untitled 2");
    test::writeSetFile (folder.getChildFile ("deeper/c.tarvelo"), "Untitled 3"); // a sub-folder does not count
    writeGarbage (folder.getChildFile ("Untitled 3.tarvelo"));                     // counts with its file name

    // The folder now takes up "Untitled" and "Untitled 2" by the names stored inside the files,
    // and "Untitled 3" by the file name of the one that cannot be read. The next free name is
    // therefore "Untitled 4".
    juce::String error;
    const auto created = createSetFile (folder, error);
    // An empty juce::File is how createSetFile reports failure, with the reason in error.
    ASSERT_NE (created, juce::File()) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (created.getParentDirectory(), folder);
    // The file name is set_ and 32 lower-case hex digits and does not contain the display name.
    // Renaming a Set therefore need not touch its file name, and the name shown to the user has to
    // be read from the database.
    EXPECT_TRUE (std::regex_match (created.getFileName().toStdString(), std::regex ("set_[0-9a-f]{32}\\.tarvelo")))
        << created.getFileName();

    // Nothing of the build is left beside it, and the file reads back whole
    // from outside the program.
    for (auto* suffix : { ".tmp", "-wal", "-shm", ".tmp-wal", ".tmp-shm" })
        EXPECT_FALSE (created.getSiblingFile (created.getFileName() + suffix).exists()) << suffix;
    EXPECT_EQ (test::sqliteCliQuery (created, "SELECT name FROM sets;"), "Untitled 4");
    // A new Set starts with four banks.
    EXPECT_EQ (test::sqliteCliQuery (created, "SELECT count(*) FROM banks;"), "4");
    EXPECT_EQ (test::sqliteCliQuery (created, "PRAGMA integrity_check;"), "ok");

    SQLiteSetStore store;
    SetModel model;
    // Opening read-only shows that the new file can be loaded as it stands, without a write to
    // complete it first.
    ASSERT_TRUE (store.open (created, SQLiteSetStore::OpenMode::ReadOnly));
    ASSERT_TRUE (store.loadInto (model));
    EXPECT_EQ (model.displayName, "Untitled 4");
    EXPECT_TRUE (model.stableSetId.isNotEmpty());

    // Two Sets made one after the other never share a file.
    EXPECT_NE (createSetFile (folder, error), created);
}

TEST (SetFileCreationTest, AFolderThatCannotBeWrittenLeavesNothingBehind)
{
    TempDir dir;
    // Root ignores permissions: a regular file where the folder should be.
    const auto blocked = dir.file ("sets");
    ASSERT_TRUE (blocked.replaceWithText ("a file, not a folder"));

    juce::String error;
    // The folder cannot be created because its path is taken by a regular file. The call has to
    // answer with an empty file and an error text.
    EXPECT_EQ (createSetFile (blocked, error), juce::File());
    EXPECT_TRUE (error.isNotEmpty());
    // The one child is the blocking file itself, so no half-built Set or temporary file was left
    // next to it. The check after it shows that its content was not replaced either.
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (blocked.loadFileAsString(), "a file, not a folder");
}

TEST (SetSwitchTimingsTest, TotalsAndTheUnattributedRest)
{
    SetSwitchTimings t;
    // Starts generation 1, the number that both formatted lines carry as gen=1.
    t.beginNextSwitch();
    t.prepare = 5;
    t.hop2Ms = 8;
    t.fence = 40; // parts of other phases never count
    t.refreshPads = 30;
    t.gateBind = 20;
    t.dbOpen = 100; // the first hop is not part of the commit turn
    // The total is dbOpen 100 + prepare 5 = 105; refreshPads, gateBind and fence are printed but
    // not added, since they belong to phases that have their own fields. The unattributed rest is
    // hop2Ms 8 - prepare 5 = 3, without dbOpen, which ran in the first hop.
    EXPECT_EQ (t.formatTotalLine(),
               "[set-switch] gen=1 phase=total ms=105.00 dbOpen=100.00 prepare=5.00 modelLoad=0.00 reloadUI=0.00 "
               "refreshPads=30.00 applySession=0.00 plannerFeed=0.00 gateBind=20.00 fence=40.00 profile=0.00 "
               "v9Backfill=0.00 registry=0.00 cueUsage=0.00 schedulePreload=0.00 pads=0 binds=0 hop2Ms=8.00 "
               "unattributedMs=3.00 mtTurnMaxMs=0.00 underrunDelta=0");
    // A parent phase is not computed from its parts: reloadUI prints 0.00 beside
    // refreshPads=30.00, and plannerFeed does the same beside its fence. The field gateBind
    // appears here under the label bind.
    EXPECT_EQ (t.formatSubphaseLine(),
               "[set-switch] gen=1 subphase plannerFeed=0.00 (reapPre=0.00 parkRebuild=0.00 readinessRebuild=0.00 "
               "bind=20.00 start=0.00 feedRegions=0.00 reapPost=0.00 fence=40.00) reloadUI=0.00 (bankTabs=0.00 "
               "panelSetBank=0.00 refreshPads=30.00 sidebar=0.00 missingMedia=0.00)");

    // 2 - 5 would give -3, and the unattributed rest is held at zero. The underrun delta below has
    // no such floor: 4 - 7 prints as -3.
    t.hop2Ms = 2; // shorter than its phases
    t.underrunsBefore = 7;
    t.underrunsAfter = 4;
    EXPECT_TRUE (t.formatTotalLine().contains (" unattributedMs=0.00 "));
    EXPECT_TRUE (t.formatTotalLine().endsWith (" underrunDelta=-3"));

    // Only the generation carries over, from 1 to 2. The phase times and the underrun counts
    // return to zero, so one object can serve switch after switch.
    t.beginNextSwitch();
    EXPECT_EQ (t.generation, 2u);
    EXPECT_EQ (t.totalMs(), 0.0);
    EXPECT_EQ (t.underrunsBefore, 0);

    // The logger has to exist before logSummary() is called, since it is what collects the two
    // lines. They must equal the formatted texts, the total first and the subphases second.
    test::CapturingLogger log;
    t.logSummary();
    ASSERT_EQ (log.lines().size(), 2);
    EXPECT_EQ (log.lines()[0], t.formatTotalLine());
    EXPECT_EQ (log.lines()[1], t.formatSubphaseLine());
}

TEST (SetSwitchDecisionsTest, AFinishedBackgroundReadIsDroppedFallsBackOrIsApplied)
{
    using D = AsyncLoadDecision;
    struct Case
    {
        const char* what;
        AsyncLoadFacts facts;
        D expected;
    };
    // Names the positions for the table below: shutting down, the read's generation, the current
    // generation, the fault, whether the read succeeded, and whether its file is still the pending
    // one.
    const auto facts = [] (bool shutting, std::int32_t gen, std::int32_t current, std::int32_t fault, bool ok,
                           bool pending)
    { return AsyncLoadFacts { shutting, gen, current, fault, ok, pending }; };
    // The first row is the one case that applies. The others show which reason wins: an outdated
    // generation is dropped even when it failed, so a stale failure does not start a synchronous
    // load. Cancelling also drops, while an open or read fault falls back. A read that did not
    // succeed falls back even when it carries no fault.
    const Case cases[] = {
        { "current read of the pending file", facts (false, 5, 5, setloadfault::none, true, true), D::Apply },
        { "shutting down", facts (true, 5, 5, setloadfault::none, true, true), D::Drop },
        { "older generation", facts (false, 4, 5, setloadfault::none, true, true), D::Drop },
        { "older generation that failed", facts (false, 4, 5, setloadfault::readFailed, false, true), D::Drop },
        { "cancelled", facts (false, 5, 5, setloadfault::cancelled, false, true), D::Drop },
        { "open failed", facts (false, 5, 5, setloadfault::openFailed, false, true), D::SyncFallback },
        { "read failed", facts (false, 5, 5, setloadfault::readFailed, false, true), D::SyncFallback },
        { "not read, no fault", facts (false, 5, 5, setloadfault::none, false, true), D::SyncFallback },
        { "another file", facts (false, 5, 5, setloadfault::none, true, false), D::Drop },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decideAsyncSetLoad (c.facts), c.expected) << c.what;

    EXPECT_EQ (formatAsyncDecisionLine (7, D::Apply), "[set-async] gen=7 decision=Apply -> atomic commit (applySnapshot)");
    EXPECT_EQ (formatAsyncDecisionLine (7, D::SyncFallback), "[set-async] gen=7 decision=SyncFallback -> sync re-entry");
    EXPECT_EQ (formatAsyncDecisionLine (7, D::Drop), "[set-async] gen=7 decision=Drop (no load)");
}

TEST (SetSwitchDecisionsTest, OnlyAnUnchangedFingerprintedSnapshotIsCommitted)
{
    EXPECT_TRUE (isPreparedSnapshotCurrent ("id", "fp2:a", "id", "fp2:a"));
    EXPECT_FALSE (isPreparedSnapshotCurrent ("id", "fp2:a", "id", "fp2:b"));   // changed since the read
    EXPECT_FALSE (isPreparedSnapshotCurrent ("id", "fp2:a", "other", "fp2:a")); // another Set now
    // The two sides are equal here, yet the answer is no: an empty fingerprint means that nothing
    // is known about the content, so equality proves nothing.
    EXPECT_FALSE (isPreparedSnapshotCurrent ("id", "", "id", ""));             // never fingerprinted
    EXPECT_FALSE (isPreparedSnapshotCurrent ("id", "fp2:a", "id", ""));
}

TEST (SetSwitchDecisionsTest, TheRecoveryLadderTriesThePriorSetOnceThenAnUntitledOneThenStops)
{
    TempDir dir;
    const auto prior = dir.file ("prior.tarvelo");
    const auto failed = dir.file ("failed.tarvelo");
    const auto deleted = dir.file ("deleted.tarvelo");
    test::writeSetFile (prior, "Prior");
    test::writeSetFile (deleted, "Deleted");
    softDelete (deleted);
    // The failed file exists on disk but holds no database. It is passed to chooseRecoveryStep as
    // the file that could not be loaded.
    writeGarbage (failed);

    using R = SetLoadRecovery;
    struct Case
    {
        const char* what;
        R recovery;
        juce::File prior;
        RecoveryStep expected;
    };
    // The recovery value tells which rung has already been tried, and each failure moves one rung
    // down, from the prior Set to an untitled one to stop, so the ladder cannot loop. Under None
    // the prior is reopened only if it exists, is not soft-deleted and is not the file that just
    // failed. The last two rows pass a usable prior to show that it is not tried again.
    const Case cases[] = {
        { "usable prior", R::None, prior, RecoveryStep::reopenPrior },
        { "nothing open before", R::None, {}, RecoveryStep::untitled },
        { "prior is the failed file", R::None, failed, RecoveryStep::untitled },
        { "prior gone", R::None, dir.file ("gone.tarvelo"), RecoveryStep::untitled },
        { "prior soft-deleted", R::None, deleted, RecoveryStep::untitled },
        { "the prior itself failed", R::ReopenPrior, prior, RecoveryStep::untitled },
        { "the untitled Set failed", R::UntitledFallback, prior, RecoveryStep::stop },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseRecoveryStep (c.recovery, c.prior, failed), c.expected) << c.what;
}

TEST (StartupSetChoiceTest, TheFirstUsablePlaceWins)
{
    TempDir dir;
    const auto documents = dir.file ("Documents");
    const auto profileSet = dir.file ("profile.tarvelo");
    const auto recent1 = dir.file ("recent1.tarvelo");
    const auto recent2 = dir.file ("recent2.tarvelo");
    const auto older = documents.getChildFile ("older.tarvelo");
    const auto newer = documents.getChildFile ("newer.tarvelo");
    const auto newestButDeleted = documents.getChildFile ("deleted.tarvelo");
    // recent1 is left out of this list on purpose of the later check: its path stays without a
    // file.
    for (const auto& f : { profileSet, recent2, older, newer, newestButDeleted })
        test::writeSetFile (f, f.getFileNameWithoutExtension());
    test::writeSetFile (documents.getChildFile ("sub/newest.tarvelo"), "In a sub-folder");
    softDelete (newestButDeleted);
    const auto now = juce::Time::getCurrentTime();
    // The times are set after the files are written and the soft delete is done, since a later
    // write would replace them. The soft-deleted Set is the newest directly in the folder, and the
    // one in "sub" keeps the current time and is newer still. "newer" can win only if both are
    // passed over.
    ASSERT_TRUE (older.setLastModificationTime (now - juce::RelativeTime::hours (3)));
    ASSERT_TRUE (newer.setLastModificationTime (now - juce::RelativeTime::hours (2)));
    ASSERT_TRUE (newestButDeleted.setLastModificationTime (now - juce::RelativeTime::hours (1)));

    // The candidates are filled from the weakest place to the strongest, so each addition has to
    // override the answer before it: the documents folder, then the recent list, then the
    // profile's last Set.
    StartupSetCandidates c;
    c.documentsFolder = documents;
    EXPECT_EQ (chooseStartupSetFile (c), newer);

    c.recentlyOpened = { recent1 /* missing */, recent2 };
    EXPECT_EQ (chooseStartupSetFile (c), recent2);

    c.profileLastSet = profileSet;
    EXPECT_EQ (chooseStartupSetFile (c), profileSet);
    softDelete (profileSet); // skipped for the registry's most recent Set
    EXPECT_EQ (chooseStartupSetFile (c), recent2);

    // With no candidates, or with a folder that does not exist, the answer is an empty file and
    // not an error.
    EXPECT_EQ (chooseStartupSetFile ({}), juce::File());
    EXPECT_EQ (newestRestorableSetFileIn (dir.file ("no such folder")), juce::File());
}

} // namespace
} // namespace tarvelo
