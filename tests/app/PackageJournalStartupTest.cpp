// The package journal's start-up step on a scratch application-data root:
// the journal opens on its folders; a valid pending backup restore keeps the
// sweep away from every file (checksums before and after); otherwise the
// sweep settles what is there and its report reaches the owner through the
// message loop, and never an owner that is already gone.
#include "AppTestSupport.h"
#include "app/packages/PackageJournalStartup.h"
#include "app/shell/AppPaths.h"
#include "app/shell/PendingRestore.h"
#include "packages/PackageOperationJournal.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
const juce::String startupExportId ("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");

// Every file under `folder` with its SHA-256, as sha256sum lists them.
std::string startupChecksumsOf (const juce::File& folder)
{
    return runCommand ({ "sh", "-c", "cd \"$0\" && find . -type f -exec sha256sum {} + | sort",
                         folder.getFullPathName().toStdString() },
                       false)
        .output;
}

// A root holding an unfinished export with its staging folder, and when
// asked a valid pending backup restore.
void prepareStartupRoot (const juce::File& root, bool pendingRestore)
{
    const auto staging = root.getChildFile ("staging");
    const auto exportStaging = staging.getChildFile ("set-export-" + startupExportId);
    ASSERT_TRUE (exportStaging.getChildFile ("snapshot.tarvelo").create());

    PackageOperationJournal journal;
    journal.initialise (root.getChildFile ("package-operations"));
    PackageOperationRecord record;
    record.operation_id = startupExportId;
    record.operation_type = PackageOperationType::setExport;
    record.temp_path = exportStaging;
    record.stage = record.status = "writing";
    ASSERT_TRUE (journal.writeRecord (record));

    if (pendingRestore)
    {
        const auto restoreFolder = staging.getChildFile ("backup-import-20260101-120000");
        ASSERT_TRUE (restoreFolder.getChildFile ("backup/backup.json").create());
        const auto text = "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1,\"staging_dir\":"
                          + juce::JSON::toString (restoreFolder.getFullPathName())
                          + ",\"stage_manifest\":[{\"path\":\"backup/backup.json\",\"size_bytes\":0,\"sha256\":\""
                          + juce::String::repeatedString ("ab", 32) + "\"}]}";
        ASSERT_TRUE (app::pendingRestoreRecordFile (root).replaceWithText (text));
        ASSERT_TRUE (app::isBackupRestorePending (root));
    }
}
} // namespace

TEST (PackageJournalStartupTest, APendingRestoreSkipsTheSweepOtherwiseItsReportReachesTheOwner)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool pendingRestore : { true, false })
    {
        SCOPED_TRACE (pendingRestore ? "pending restore" : "no restore");
        TempDir root;
        prepareStartupRoot (root.path(), pendingRestore);
        const auto before = startupChecksumsOf (root.path());

        PackageOperationJournal journal;
        juce::Component owner;
        int shown = 0;
        PackageRecoveryReport received;
        const bool swept = initialisePackageOperationJournalAtStartup (journal, root.path(), owner,
                                                                       [&] (const PackageRecoveryReport& report)
                                                                       {
                                                                           ++shown;
                                                                           received = report;
                                                                       });
        EXPECT_TRUE (journal.isInitialised());
        EXPECT_EQ (journal.getFolder(), root.file ("package-operations"));
        EXPECT_EQ (journal.getSafeCleanupRoot(), root.file ("staging"));
        EXPECT_EQ (swept, ! pendingRestore);
        EXPECT_EQ (shown, 0) << "the report comes through the message loop";

        if (pendingRestore)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_EQ (shown, 0);
            EXPECT_EQ (startupChecksumsOf (root.path()), before);
            continue;
        }
        ASSERT_TRUE (pumpMessagesUntil ([&] { return shown > 0; }));
        EXPECT_EQ (received.statusMessage, "Cleaned up unfinished package operation.");
        EXPECT_FALSE (root.file ("staging/set-export-" + startupExportId).exists());
        EXPECT_FALSE (root.file ("package-operations/" + startupExportId + ".json").exists());
    }
}

TEST (PackageJournalStartupTest, AReportForAnOwnerThatIsGoneIsDropped)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempDir root;
    prepareStartupRoot (root.path(), false);
    PackageOperationJournal journal;
    int shown = 0;
    {
        juce::Component owner;
        EXPECT_TRUE (initialisePackageOperationJournalAtStartup (journal, root.path(), owner,
                                                                 [&] (const PackageRecoveryReport&) { ++shown; }));
    }
    // A marker posted after the report arrives after it.
    bool markerRan = false;
    juce::MessageManager::callAsync ([&] { markerRan = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return markerRan; }));
    EXPECT_EQ (shown, 0);
}
