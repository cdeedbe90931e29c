// The start-up half of a scheduled backup restore on a real application-data
// folder: a record written as the two-phase restore writes it, a real child
// process holding the media library open, the journal of the package
// operations. While the child holds it nothing is touched and the record
// waits; the next start applies it. Records that cannot be applied are
// moved aside and say why.
#include "app/packages/BackupStartupRestore.h"

#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupRestore.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PendingBackupRestore.h"
#include "platform/OpenFileHolders.h"

#include "support/BackupBundleFixtures.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

namespace
{

// A profile whose previous run scheduled the restore of a backup of
// another profile, as the two-phase restore leaves it: the media files are
// in place already, the record names the staging of the rest.
struct ScheduledRestore
{
    // Exports a bundle from a separate source folder, gives the profile a different library of its
    // own, then stages the bundle and writes the record. Without a record it stops once the old
    // library and the journal exist, so start() meets an ordinary profile and staging stays unset.
    explicit ScheduledRestore (bool withRecord = true)
    {
        const auto source = dir.file ("source");
        writeBackupTestSet (source.getChildFile ("show.tarvelo"), "id-show", "Show", 2, 1);
        writeBackupTestMediaDatabase (source.getChildFile ("media.db"), "from backup");
        writeBackupTestBytes (source.getChildFile ("media/a.wav"), 1000, 3);
        bb::Snapshot snapshot;
        snapshot.sets.push_back ({ source.getChildFile ("show.tarvelo"), "id-show", "Show", "fp" });
        snapshot.mediaDatabaseFile = source.getChildFile ("media.db");
        snapshot.mediaFilesFolder = source.getChildFile ("media");
        snapshot.settingsValues.set ("sidebar.state", "restored");
        const auto package = dir.file ("backups/b.tarvelopkg");
        juce::String error;
        bb::ExportResult result;
        EXPECT_TRUE (bb::exportBundle (package, bb::makeExportTemporaries (package, root.getChildFile ("staging"), "op"),
                                       snapshot, {}, result, error, nullptr, {}, {}))
            << error;

        // The text differs from the one in the backup's library, so comparing digests of media.db
        // tells whether the restore replaced it.
        writeBackupTestMediaDatabase (root.getChildFile ("media.db"), "the old library");
        journal.initialise (root.getChildFile ("package-operations"));
        journal.setSafeCleanupRoot (root.getChildFile ("staging"));
        if (! withRecord)
            return;
        bb::ImportPlan plan;
        EXPECT_TRUE (bb::buildImportPlan (package, bb::backupImportStagingFolderFor (bb::backupImportStagingFolder (root), {}),
                                          plan, error, nullptr, {}, {}))
            << error;
        bb::PendingRestoreWriteOptions options;
        // The record may carry only what has to wait for a start. One that still asks for media
        // files is refused, as the bulkWorkLeft case below shows, and this is also why a
        // successful restore reports 0 media files although the snapshot names a media folder.
        options.restoreMediaFiles = options.restoreOptimisationCache = false;
        EXPECT_TRUE (bb::writePendingRestoreJob (record, plan, error, options)) << error;
        // The folder has to outlive the plan, which ends with this constructor: the record refers
        // to it, and a later start reads the Sets and the library from there.
        staging = plan.releaseStaging();
    }

    bb::RestoreTargets targets()
    {
        bb::RestoreTargets t;
        t.setsFolder = dir.file ("Sets");
        t.mediaDatabaseFile = root.getChildFile ("media.db");
        t.mediaFilesFolder = root.getChildFile ("uploads/media");
        t.optimisationCacheFolder = root.getChildFile ("cache");
        // Keeps the values for the test to look at instead of writing a settings file; returning
        // true reports them as applied.
        t.applySettings = [this] (const bb::SettingsValues& values)
        {
            applied = values;
            return true;
        };
        return t;
    }

    // Each call stands for one program start. The targets are built anew, while the folder, the
    // record and the journal carry over, so a second call finds what the first one left.
    StartupBackupRestore start()
    {
        return applyPendingBackupRestoreAtStartup (root, journal, targets(), [] (const std::vector<juce::File>& files)
                                                   { return platform::findProcessHoldingFiles (files, false); });
    }

    // The order matters: root is initialised from dir and record from root, and dir is destroyed
    // last, after everything that points into it.
    TempDir dir;
    juce::File root = dir.file ("appdata");
    juce::File record = root.getChildFile ("backup-restore-pending.json");
    juce::File staging;
    PackageOperationJournal journal;
    bb::SettingsValues applied;
};

// Counts the records that were moved aside; the wildcard covers the part of the name that varies.
// 0 means no restore was given up.
int failedMarkers (const juce::File& root)
{
    return root.getNumberOfChildFiles (juce::File::findFiles, "backup-restore-pending.failed-*.json");
}

} // namespace

TEST (BackupStartupRestoreTest, AnotherProcessHoldingTheLibraryPostponesTheRestoreToTheNextStart)
{
    ScheduledRestore profile;
    const auto oldLibrary = treeDigests (profile.root)["media.db"];

    ChildProcess holder;
    const auto ready = profile.dir.file ("holder-ready");
    // $0 is the library and $1 the ready file. The shell opens the library for reading on
    // descriptor 3, then creates the ready file, then becomes sleep, which inherits the descriptor
    // under the same process id. No SQLite lock is taken: the open descriptor alone has to be
    // enough to postpone the restore.
    ASSERT_TRUE (holder.start ({ "sh", "-c", "exec 3<\"$0\"; : > \"$1\"; exec sleep 600",
                                 profile.root.getChildFile ("media.db").getFullPathName().toStdString(),
                                 ready.getFullPathName().toStdString() }));
    // The ready file appears only after the library is open, so the start below can't run ahead of
    // the holder.
    ASSERT_TRUE (waitUntil ([&] { return ready.existsAsFile(); }, 30000));

    auto outcome = profile.start();
    EXPECT_TRUE (outcome.postponed);
    EXPECT_FALSE (outcome.applied);
    EXPECT_EQ (outcome.statusText, backupRestorePostponedText);
    EXPECT_TRUE (profile.record.existsAsFile());
    EXPECT_TRUE (profile.staging.isDirectory());
    EXPECT_EQ (treeDigests (profile.root)["media.db"], oldLibrary);
    // Not even the Sets are restored ahead of the library: the restore waits as a whole.
    EXPECT_FALSE (profile.dir.file ("Sets").exists());
    EXPECT_EQ (failedMarkers (profile.root), 0);

    // Ending the child closes its descriptor. The record isn't written again, so the second start
    // works from the one the first left in place.
    holder.kill();
    outcome = profile.start();
    EXPECT_TRUE (outcome.applied);
    EXPECT_EQ (outcome.statusText, "Backup restored: 1 sets, 0 media files, 1 settings keys.");
    ASSERT_EQ (outcome.restoredSets.size(), 1u);
    EXPECT_EQ (outcome.setToOpen, profile.dir.file ("Sets/show.tarvelo"));
    EXPECT_EQ (profile.applied.get ("sidebar.state"), "restored");
    EXPECT_NE (treeDigests (profile.root)["media.db"], oldLibrary);
    juce::String error;
    // A changed digest alone would also fit a half-written file, so the new library must pass the
    // validation too.
    EXPECT_TRUE (validateMediaDatabaseFile (profile.root.getChildFile ("media.db"), error)) << error;
    EXPECT_FALSE (profile.record.exists());
    EXPECT_FALSE (profile.staging.exists());
    EXPECT_EQ (countFilesNamedLike (profile.root, ".rollback-"), 0);
    // The journal keeps nothing: the operation ended.
    EXPECT_EQ (profile.root.getChildFile ("package-operations").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (BackupStartupRestoreTest, ARecordThatCannotBeAppliedIsMovedAsideAndSaysWhy)
{
    enum class Damage
    {
        stagedSetRemoved,
        bulkWorkLeft,
        notJson
    };
    struct Case
    {
        Damage damage;
        // Only the beginning is compared, since the status may go on with further detail.
        const char* statusStart;
    };
    const std::vector<Case> cases {
        { Damage::stagedSetRemoved, "Backup import failed on restart: Pending backup restore staging manifest entry is missing: sets/001-show.tarvelo" },
        { Damage::bulkWorkLeft, "Backup import failed on restart: Backup restore marker still contains bulk media/cache work." },
        { Damage::notJson, "Backup import failed on restart: Pending backup restore job is damaged." },
    };
    for (const auto& c : cases)
    {
        ScheduledRestore profile;
        const auto before = treeDigests (profile.root)["media.db"];
        switch (c.damage)
        {
            // The manifest in the record still lists this file, so the status can name the entry
            // that has gone.
            case Damage::stagedSetRemoved: profile.staging.getChildFile ("sets/001-show.tarvelo").deleteFile(); break;
            case Damage::bulkWorkLeft:
            {
                // The parsed objects are shared by reference, so setting the property and adding
                // the row change json itself, which is then written back over the record.
                auto json = juce::JSON::parse (profile.record);
                json.getDynamicObject()->setProperty ("restore_media_files", true);
                auto* row = new juce::DynamicObject();
                row->setProperty ("path", "library/uploads/media/a.wav");
                row->setProperty ("size_bytes", 1000);
                row->setProperty ("sha256", juce::String::repeatedString ("0", 64));
                json["stage_manifest"].getArray()->add (juce::var (row));
                profile.record.replaceWithText (juce::JSON::toString (json, true));
                break;
            }
            // An object that is never closed, as a record cut off while being written would be.
            case Damage::notJson: profile.record.replaceWithText ("{"); break;
        }
        const auto outcome = profile.start();
        EXPECT_FALSE (outcome.applied);
        EXPECT_FALSE (outcome.postponed);
        EXPECT_TRUE (outcome.statusText.startsWith (c.statusStart)) << outcome.statusText;
        // The record has to leave its usual name, or each later start would fail on it again. The
        // profile is new for every case, so exactly one marker is expected.
        EXPECT_FALSE (profile.record.exists());
        EXPECT_EQ (failedMarkers (profile.root), 1);
        EXPECT_EQ (treeDigests (profile.root)["media.db"], before);
    }

    ScheduledRestore nothingScheduled (false);
    const auto outcome = nothingScheduled.start();
    // A failed restore has both flags false as well; only the empty status text tells that there
    // was nothing to do.
    EXPECT_FALSE (outcome.applied || outcome.postponed);
    EXPECT_TRUE (outcome.statusText.isEmpty());
}
