/*
 * Checks how Set files in a folder become sidebar rows: scanSetsFolderForSidebar finds the files,
 * registerDiscoveredSets enters them in the registry and buildSidebarSetEntries reads the rows
 * back. The first two tests call these steps directly. The others go through
 * SidebarSetRowsProvider, which scans on a worker pool and hands results over on the message loop,
 * so those tests must run the loop before they look for rows. The fixture gives each test its own
 * folder and registry.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetTemporaryCopy.h"
#include "sets/SetsRegistry.h"
#include "sets/SidebarSetRows.h"
#include "platform/WorkerPool.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

class SidebarSetRowsTest : public testing::Test
{
protected:
    // Declared first because setsFolder is built from it; it is also destroyed last, after the
    // registry whose database lies inside it.
    test::TempDir dir;
    juce::File setsFolder = dir.file ("sets");
    SetsRegistry registry;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test waits on a message
        // loop that is not there.
        ASSERT_TRUE (test::ensureGuiSession()) << "no message loop without a display";
        setsFolder.createDirectory();
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
    }
};

// Puts four kinds of file in one folder: a live Set, a deleted one, one that is no database, and
// one whose id the registry already knows under another path.
TEST_F (SidebarSetRowsTest, FolderDiscoveryRegistersLiveFilesAndKeepsKnownPaths)
{
    const auto morningId = test::writeSetFile (setsFolder.getChildFile ("morning.tarvelo"), "Morning");
    test::writeSetFile (setsFolder.getChildFile ("binned.tarvelo"), "Binned");
    juce::String error, binnedId;
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (setsFolder.getChildFile ("binned.tarvelo"), error, binnedId)) << error;
    setsFolder.getChildFile ("broken.tarvelo").replaceWithText ("not a database");

    // A Set already registered elsewhere keeps its registered path.
    const auto copyId = test::writeSetFile (setsFolder.getChildFile ("copy.tarvelo"), "Copy");
    // This path is never created on disk, which is why the row for it must come back as missing,
    // although a file with the same id lies in the Sets folder.
    registry.registerOpenedInPlace (dir.file ("elsewhere/copy.tarvelo"), copyId, "Copy", "");

    const auto found = scanSetsFolderForSidebar (setsFolder);
    // The four are morning, binned, broken and copy: the scan also returns the deleted and the
    // unreadable file. They drop out later, as the two rows below show.
    EXPECT_EQ (found.size(), 4u);
    registerDiscoveredSets (registry, found);
    const auto rows = buildSidebarSetEntries (registry);

    ASSERT_EQ (rows.size(), 2u);
    for (const auto& row : rows)
    {
        if (row.stableSetId == morningId)
        {
            EXPECT_EQ (row.displayName, "Morning");
            EXPECT_FALSE (row.isMissing);
        }
        else
        {
            EXPECT_EQ (row.stableSetId, copyId);
            EXPECT_EQ (row.file, dir.file ("elsewhere/copy.tarvelo"));
            EXPECT_TRUE (row.isMissing);
        }
        EXPECT_FALSE (row.isDraft);
    }
    // The deleted Set is absent from the registry itself, not just from the rows.
    EXPECT_FALSE (registry.findById (binnedId).found);
}

// A temporary copy beside its original in the Sets folder: unlisted until
// its first save gives it an identity of its own, then listed under a name
// of its own, never as a second row that reads like the original's.
TEST_F (SidebarSetRowsTest, ATemporaryCopyIsListedApartFromItsOriginal)
{
    // The copy's name follows the display name, not the file name: the second file is called
    // set_0123... but its copy is "Evening (copy)". With an empty display name the row reads
    // "Unnamed", like the file without its extension, and the copy's name has no brackets.
    const struct
    {
        const char* fileName;
        const char* displayName;
        const char* originalRow;
        const char* copyRow;
    } cases[] = {
        { "Morning Show.tarvelo", "Morning Show", "Morning Show", "Morning Show (copy)" },
        { "set_0123456789abcdef0123456789abcdef.tarvelo", "Evening", "Evening", "Evening (copy)" },
        { "Unnamed.tarvelo", "", "Unnamed", "Unnamed copy" },
    };
    int caseNumber = 0;
    for (const auto& c : cases)
    {
        // Each case in a Sets folder and a registry of its own.
        const auto folder = dir.file ("case " + juce::String (++caseNumber));
        ASSERT_TRUE (folder.createDirectory());
        SetsRegistry caseRegistry;
        ASSERT_TRUE (caseRegistry.open (folder.getChildFile ("sets.db")));
        const auto caseSets = folder.getChildFile ("sets");
        ASSERT_TRUE (caseSets.createDirectory());

        const auto original = caseSets.getChildFile (c.fileName);
        const auto originalId = test::writeSetFile (original, c.displayName);
        const auto copy = createTemporarySetCopy (original);
        ASSERT_EQ (copy.fault, TemporaryCopyResult::Fault::none) << copy.detail;

        // The copy already lies in the folder during this scan, so the single row shows that the
        // scan passes over it.
        registerDiscoveredSets (caseRegistry, scanSetsFolderForSidebar (caseSets));
        auto rows = buildSidebarSetEntries (caseRegistry);
        ASSERT_EQ (rows.size(), 1u) << c.fileName << ": the copy has no identity before its first save";
        EXPECT_EQ (rows[0].displayName, c.originalRow);

        // The copy's first save, as the open copy's save does it: the file
        // gains its own stable id and the registry a row for it.
        {
            SQLiteSetStore store;
            SetModel model;
            ASSERT_TRUE (store.open (copy.file, SQLiteSetStore::OpenMode::ReadWrite));
            // Nothing is changed between loading and saving: the save alone must be enough to give
            // the copy its identity.
            ASSERT_TRUE (store.loadInto (model));
            ASSERT_TRUE (store.save (model));
            ASSERT_TRUE (store.close());
            ASSERT_TRUE (caseRegistry.touch (model, copy.file, true));
        }
        // The copy is now known from touch and is found again by the scan; this must neither add a
        // third row nor change its name.
        registerDiscoveredSets (caseRegistry, scanSetsFolderForSidebar (caseSets));
        rows = buildSidebarSetEntries (caseRegistry);
        ASSERT_EQ (rows.size(), 2u) << c.fileName;
        juce::StringArray names;
        for (const auto& row : rows)
        {
            names.add (row.displayName);
            // Name and file are both chosen by the row's id, so two rows with swapped names or
            // paths would fail.
            EXPECT_EQ (row.displayName, row.stableSetId == originalId ? c.originalRow : c.copyRow) << c.fileName;
            EXPECT_EQ (row.file, row.stableSetId == originalId ? original : copy.file) << c.fileName;
        }
        // Two rows that were both the copy would pass the checks in the loop; differing names rule
        // that out.
        EXPECT_NE (names[0], names[1]) << c.fileName;
    }
}

// Two scans are requested before the message loop runs, and only one result may be applied.
TEST_F (SidebarSetRowsTest, ProviderAnswersAtOnceAndAppliesOnlyTheNewestScan)
{
    platform::WorkerPool pool ({ "sidebar rows test discovery", 1, false });
    SidebarSetRowsProvider provider (registry, pool, [this] { return setsFolder; });
    int prepared = 0;
    provider.onRowsPrepared = [&prepared] { ++prepared; };

    test::writeSetFile (setsFolder.getChildFile ("new.tarvelo"), "New by hand");

    // Nothing prepared yet: the registry's rows (none) come back at once and
    // a scan starts; a second request makes the first one stale.
    EXPECT_TRUE (provider.takeRows().empty());
    provider.refreshAsync();
    // takeRows started generation 1 and refreshAsync generation 2.
    EXPECT_EQ (provider.currentGeneration(), 2);

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return prepared > 0; }, 60000));
    // Gives a late result of the first scan time to arrive; if it were applied, the count would
    // rise to 2.
    test::runMessageLoopFor (200);
    EXPECT_EQ (prepared, 1);
    ASSERT_TRUE (provider.hasPreparedRows());

    const auto rows = provider.takeRows();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].displayName, "New by hand");
    // Taking the rows uses up the prepared result.
    EXPECT_FALSE (provider.hasPreparedRows());
    // Waits for scans still in the pool while the provider and the folder they use exist.
    pool.removeAllJobsAndWait();
}

// Drafts are never registered, yet listed after the registry's rows, tagged
// Draft; a deleted one is not.
TEST_F (SidebarSetRowsTest, DraftsOfTheDraftsFolderFollowTheRegistrysRows)
{
    const auto drafts = dir.file ("drafts");
    ASSERT_TRUE (drafts.createDirectory());
    test::writeSetFile (setsFolder.getChildFile ("show.tarvelo"), "Show");
    // Written before a.tarvelo but expected after it, so the order of the rows cannot come from
    // the order of writing.
    test::writeSetFile (drafts.getChildFile ("b.tarvelo"), "Untitled Set 2");
    test::writeSetFile (drafts.getChildFile ("a.tarvelo"), "Untitled Set");
    test::writeSetFile (drafts.getChildFile ("gone.tarvelo"), "Gone");
    juce::String error, goneId;
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (drafts.getChildFile ("gone.tarvelo"), error, goneId)) << error;

    platform::WorkerPool pool ({ "sidebar rows test discovery", 1, false });
    // The last argument names the drafts folder, which the provider lists apart from the Sets
    // folder.
    SidebarSetRowsProvider provider (registry, pool, [this] { return setsFolder; }, drafts);
    bool prepared = false;
    provider.onRowsPrepared = [&prepared] { prepared = true; };
    provider.refreshAsync();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return prepared; }, 60000));

    const auto rows = provider.takeRows();
    // One registered Set and two drafts; the deleted third draft is left out.
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].displayName, "Show");
    EXPECT_FALSE (rows[0].isDraft);
    EXPECT_EQ (rows[1].displayName, "Untitled Set");
    EXPECT_EQ (rows[1].file, drafts.getChildFile ("a.tarvelo"));
    EXPECT_EQ (rows[2].displayName, "Untitled Set 2");
    for (const auto i : { 1, 2 })
        EXPECT_TRUE (rows[(size_t) i].isDraft) << i;
    EXPECT_EQ (registry.listAll().size(), 1u) << "drafts are not registered";

    // Asked again before the next scan is back: the drafts are still there.
    EXPECT_EQ (provider.takeRows().size(), 3u);
    pool.removeAllJobsAndWait();
}

// The provider is destroyed between the end of the work in the pool and the next run of the
// message loop, where a result would be delivered.
TEST_F (SidebarSetRowsTest, ResultsArrivingAfterTheProviderIsGoneAreDropped)
{
    platform::WorkerPool pool ({ "sidebar rows test discovery", 1, false });
    test::writeSetFile (setsFolder.getChildFile ("a.tarvelo"), "A");
    {
        SidebarSetRowsProvider provider (registry, pool, [this] { return setsFolder; });
        provider.refreshAsync();
        // The pool is emptied while the message loop stands still, so a finished scan's result can
        // only be waiting in the queue when the provider goes.
        pool.removeAllJobsAndWait();
    }
    test::runMessageLoopFor (200); // the posted result finds the provider gone
    // Dropping the result also means that a.tarvelo was not registered.
    EXPECT_TRUE (registry.listAll().empty());
}

} // namespace
} // namespace tarvelo
