/*
 * Runs draft creation and the orphan report against real files in a temporary folder.
 * createDraftFile is judged by what it returns and what it leaves on disk, sweepOrphanDrafts by
 * its counts and the exact log lines it hands to a callback. The report takes the current time as
 * an argument and the test sets modification times itself, so the seven-day limit can be checked
 * without waiting.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/SetLockService.h"
#include "sets/SetDrafts.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// The drafts path names nothing on disk at first, which lets a test put a plain file there. dir is
// declared first because drafts is initialised from it.
class SetDraftsTest : public testing::Test
{
protected:
    test::TempDir dir;
    juce::File drafts = dir.file ("drafts");

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // creation therefore returns an empty File before the null store is touched.
    juce::File newDraft (const juce::String& expectedName)
    {
        juce::String error;
        auto created = createDraftFile (drafts, error);
        EXPECT_NE (created.store, nullptr) << error;
        if (created.store == nullptr)
            return {};
        EXPECT_EQ (created.displayName, expectedName);
        EXPECT_TRUE (created.store->isOpen());
        EXPECT_FALSE (created.stableSetId.isEmpty());
        const auto base = created.file.getFileNameWithoutExtension();
        // Text that is no UUID, or one without dashes or in upper case, prints back changed, so
        // only the dashed lower-case form survives this round trip.
        EXPECT_EQ (juce::Uuid (base).toDashedString(), base) << "named by a dashed UUID";
        created.store->close();
        return created.file;
    }
};

TEST_F (SetDraftsTest, DraftsAreNamedByTheFreeUntitledNameAmongReadableDrafts)
{
    const auto first = newDraft ("Untitled");
    newDraft ("Untitled 2");
    ASSERT_TRUE (first.deleteFile());
    // An unreadable file in the folder does not take a name.
    ASSERT_TRUE (drafts.getChildFile ("Untitled.tarvelo").replaceWithText ("not a Set"));
    // "Untitled 2" is still taken, but deleting the first draft freed the plain name, so the gap
    // is filled rather than counting on to 3.
    newDraft ("Untitled");
    EXPECT_EQ (drafts.getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

TEST_F (SetDraftsTest, ADraftFolderThatCannotBeMadeIsReported)
{
    ASSERT_TRUE (drafts.replaceWithText ("a file where the folder belongs"));
    juce::String error;
    const auto created = createDraftFile (drafts, error);
    EXPECT_EQ (created.store, nullptr);
    EXPECT_EQ (error, "Could not create the drafts folder");
}

TEST_F (SetDraftsTest, TheOrphanReportSkipsWhatIsInUseOrRecentAndDeletesNothing)
{
    const auto appData = dir.file ("appdata");
    auto identity = makeInstanceIdentity();
    identity.assign (appData.getChildFile ("instances"), nullptr);
    SetLockService locks;
    locks.initialise (appData.getChildFile ("instances/locks"), identity);

    const auto now = juce::Time::getCurrentTime();
    const auto aged = [&] (const juce::String& name, double days)
    {
        const auto file = drafts.getChildFile (name + ".tarvelo");
        test::writeSetFile (file, name);
        EXPECT_TRUE (file.setLastModificationTime (now - juce::RelativeTime::days (days)));
        return file;
    };
    // The limit is inclusive: 7.0 days makes a candidate, 6.9 does not.
    const auto exactlySeven = aged ("exactly-seven", 7.0);
    aged ("almost-seven", 6.9);
    const auto active = aged ("active", 30.0);
    const auto locked = aged ("locked", 30.0);
    ASSERT_EQ (locks.acquire (locked.getFullPathName(), "id", LockMode::readWrite).status,
               SetLockService::LockStatus::acquired);
    const auto unreadable = drafts.getChildFile ("unreadable.tarvelo");
    ASSERT_TRUE (unreadable.replaceWithText ("junk"));
    // Old enough that its age cannot be the reason it is skipped.
    ASSERT_TRUE (unreadable.setLastModificationTime (now - juce::RelativeTime::days (30)));
    ASSERT_TRUE (exactlySeven.getSiblingFile ("exactly-seven.tarvelo-wal").replaceWithText ("log"));
    ASSERT_TRUE (dir.file ("elsewhere.tarvelo").replaceWithText ("x"));
    // The target is new and is no Set, yet the line expected below gives the link as the reason,
    // so that check must win.
    ASSERT_TRUE (dir.file ("elsewhere.tarvelo").createSymbolicLink (drafts.getChildFile ("link.tarvelo"), true));

    juce::StringArray lines;
    const auto report = sweepOrphanDrafts (drafts, active, locks, now, [&] (const juce::String& l) { lines.add (l); });

    // The -wal file is not counted as a draft of its own; it only adds "+wal" to its Set's line.
    EXPECT_EQ (report.scanned, 6);
    EXPECT_EQ (report.candidates, 1);
    EXPECT_EQ (report.skipped, 5);
    // Skip lines may end with the path, while the candidate line has two spaces and a note after
    // it. No match gives an empty string, which fails the startsWith checks.
    const auto lineFor = [&] (const juce::String& name)
    {
        for (const auto& l : lines)
            if (l.endsWith (name + ".tarvelo") || l.contains (name + ".tarvelo  "))
                return l;
        return juce::String();
    };
    EXPECT_TRUE (lineFor ("exactly-seven").startsWith ("[drafts.orphan] would-cleanup (age 7.0d, name=\"exactly-seven\" +wal): "))
        << lineFor ("exactly-seven");
    EXPECT_TRUE (lineFor ("exactly-seven").endsWith (juce::String::fromUTF8 ("  [DRY RUN \xe2\x80\x94 not deleted]")));
    EXPECT_TRUE (lineFor ("almost-seven").startsWith ("[drafts.orphan] skip (too recent, 6.9d < 7d): "));
    EXPECT_TRUE (lineFor ("active").startsWith ("[drafts.orphan] skip (active Set): "));
    EXPECT_TRUE (lineFor ("locked").startsWith ("[drafts.orphan] skip (locked by live instance " + identity.instanceName + "): "))
        << lineFor ("locked");
    EXPECT_TRUE (lineFor ("unreadable").startsWith ("[drafts.orphan] Skipped unreadable draft candidate"));
    EXPECT_TRUE (lineFor ("link").startsWith ("[drafts.orphan] skip (symlink/reparse point): "));
    EXPECT_EQ (lines[lines.size() - 1],
               juce::String::fromUTF8 ("[drafts.orphan] dry-run complete: scanned=6 candidates=1 skipped=5 (deleted 0 \xe2\x80\x94 dry run)"));
    EXPECT_EQ (drafts.getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo"), 6);

    lines.clear();
    sweepOrphanDrafts (dir.file ("none"), {}, locks, now, [&] (const juce::String& l) { lines.add (l); });
    EXPECT_EQ (lines, juce::StringArray ("[drafts.orphan] dry-run: no drafts folder; nothing to scan"));
}

} // namespace
} // namespace tarvelo
