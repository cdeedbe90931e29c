// Restoring a deleted Set whose file was replaced since by another Set (Save
// As of another Set onto its name, Replace): real Set files and a real
// registry, checked from outside with the sqlite3 tool.
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetRestore.h"
#include "sets/SetsRegistry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using test::sha256Of;
using test::sqliteCliQuery;

class SetRestoreReplacedFileTest : public testing::Test
{
protected:
    test::TempDir dir;
    juce::File setsFolder = dir.file ("sets");
    juce::File registryFile = dir.file ("sets.db");
    SetsRegistry registry;

    void SetUp() override { ASSERT_TRUE (registry.open (registryFile)) << registry.lastError(); }

    juce::String registryRow (const juce::String& id)
    {
        return sqliteCliQuery (registryFile, "SELECT deleted_at IS NOT NULL, display_name FROM sets "
                                             "WHERE stable_set_id = '" + id + "';");
    }
};

// Each case deletes "Victim" (its file marked, its row tombstoned), then
// maybe puts another Set in its file, and asks to restore Victim's row.
TEST_F (SetRestoreReplacedFileTest, ARestoreOfAFileNowHoldingAnotherSetIsRefusedAndWritesNothing)
{
    struct Row
    {
        const char* name;
        bool replaced;
    };
    const Row rows[] = { { "the file was replaced by another Set", true },
                         { "the file still holds the deleted Set", false } };
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = setsFolder.getChildFile ("Victim" + juce::String (++n) + ".tarvelo");
        const auto victimId = test::writeSetFile (file, "Victim");
        registry.registerOpenedInPlace (file, victimId, "Victim", {});
        juce::String error, readId;
        ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, readId)) << error;
        ASSERT_TRUE (registry.markDeleted (victimId));

        juce::String otherId;
        if (row.replaced)
        {
            // What Save As with Replace leaves: another Set's file, live, under
            // the name, and its live registry row.
            ASSERT_TRUE (file.deleteFile());
            otherId = test::writeSetFile (file, "Other");
            registry.registerOpenedInPlace (file, otherId, "Other", {});
        }
        const auto bytes = sha256Of (file);
        const auto history = sqliteCliQuery (file, "SELECT group_concat(event_type) FROM set_history_logs;");

        const auto result = restoreDeletedSet (registry, victimId, file);

        if (! row.replaced)
        {
            EXPECT_TRUE (result.restored()) << result.status;
            EXPECT_EQ (registryRow (victimId), "0|Victim");
            continue;
        }
        EXPECT_EQ (result.outcome, SetRestoreResult::Outcome::fileFailed);
        EXPECT_FALSE (result.status.startsWith ("Restored")) << result.status;
        EXPECT_TRUE (result.status.contains (file.getFullPathName())) << result.status;
        EXPECT_TRUE (result.status.contains ("now holds another Set")) << result.status;
        // Nothing written: the live Set's file and history, both rows.
        EXPECT_EQ (sha256Of (file), bytes);
        EXPECT_EQ (sqliteCliQuery (file, "SELECT group_concat(event_type) FROM set_history_logs;"), history);
        EXPECT_EQ (registryRow (victimId), "1|Victim");
        EXPECT_EQ (registryRow (otherId), "0|Other");
        const auto deleted = registry.listDeleted();
        EXPECT_TRUE (std::any_of (deleted.begin(), deleted.end(),
                                  [&] (const auto& r) { return r.stableSetId == victimId; }))
            << "the deleted row left Recently Deleted";
    }
}

} // namespace
} // namespace tarvelo
