// The backup workflows without a screen, over the real package worker,
// journal, badge, settings store, Sets registry and media library, with
// recorded questions: a backup of profile A, its preview, and the restore at
// once into profile B (files on the worker, settings in the completion),
// which is cancelled when the question about the open Set's edits is
// answered "Cancel" and, when the open Set's own file would be replaced, takes the
// restart path and writes the record instead. Edits are never dropped: a
// Set whose model moved from its saved fingerprint is saved before a backup,
// and an edit made while a restore ran is asked about before the switch.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/library/ImportGate.h"
#include "app/packages/BackupFlows.h"
#include "app/packages/PackageOperationFrame.h"
#include "app/settings/BackupExportFlows.h"
#include "app/shell/AppPaths.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageWorker.h"
#include "packages/PendingBackupRestore.h"
#include "settings/AppSettingsStore.h"
#include "sets/SetsRegistry.h"

#include "support/BackupBundleFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

// Both profiles live under the one root and share the registry, library and settings. Moving to
// profile B only means pointing setsFolder at another folder. The flows report through statuses,
// loaded and the counters, which the tests then check.
class BackupFlowsTest : public ::testing::Test
{
protected:
    // The order matters: the root is emptied before any store opens a file in it, and the frame
    // exists before the flows that are built on it.
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        root = app::appDataRoot();
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory());
        boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
        // With the held answer a question stays open until a test answers it, so previewAndAnswer
        // can wait for the question, look at its title and only then choose.
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        messageBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (root));
        settings = std::make_unique<AppSettingsStore> (properties);
        journal.initialise (root.getChildFile ("package-operations"));
        journal.setSafeCleanupRoot (app::stagingRoot (root));
        ASSERT_TRUE (registry.open (root.getChildFile ("sets.db")));
        ASSERT_TRUE (library.open (root)) << library.getLastError();
        cache.setCacheDirectory (root.getChildFile ("cache"));
        // Only the status callback is filled in. Its texts collect in statuses, which is what the
        // tests wait on to learn that an operation has ended.
        frame = std::make_unique<PackageOperationFrame> (
            PackageOperationFrame::Services { worker, importGate, badge, journal },
            PackageOperationFrame::Callbacks { [this] (const juce::String& text) { statuses.add (text); }, {}, {}, {}, {} });

        BackupFlows::Callbacks host;
        // The host callbacks read the fixture's members when they are called, so a test can change
        // setsFolder, openSetFile or the edit flags between two steps without building the flows
        // again.
        host.backupFolder = [this] { return root.getChildFile ("backups"); };
        host.setsFolder = [this] { return setsFolder; };
        host.openSet = [this]() -> std::optional<BackupBundlePackage::SnapshotSet>
        {
            // A default-constructed File stands for "no Set open". That is the state while
            // createBackupOfProfileA runs, because the tests that call it set openSetFile
            // afterwards.
            if (openSetFile == juce::File())
                return std::nullopt;
            return BackupBundlePackage::SnapshotSet { openSetFile, "id-open", "Open", "fp" };
        };
        host.openSetSaveState = [this] { return saveState; };
        // Counts the request and reports at once that the save failed, so a backup that must save
        // first stops there instead of going on with unsaved edits.
        host.saveSetThen = [this] (std::function<void (bool)> then)
        {
            ++saves;
            then (false);
        };
        // As the main window's question: asked only while the open Set has edits.
        host.confirmDiscardCurrent = [this] (std::function<void()> continuation)
        {
            // Without edits the continuation runs at once and discardQuestions stays as it is, so
            // the counter shows the questions really put to the operator, not the calls made here.
            if (! openSetDirty)
            {
                continuation();
                return;
            }
            // Counted before the answer, so a refusal counts too. On a refusal the continuation is
            // simply not called; nothing else tells the caller.
            ++discardQuestions;
            if (letEditsGo)
                continuation();
        };
        host.loadSetFile = [this] (const juce::File& file) { loaded.add (file); };
        // Returns false, as when the restart did not happen. The test process stays alive, and the
        // restart test waits for the reopenText status that follows.
        host.restartProgram = [this] (std::function<void()>)
        {
            ++restarts;
            return false;
        };
        // The flows work on the fixture's own objects, so those must outlive them. fileChoosers is
        // never set and stays null; the tests hand over package files directly instead of choosing
        // them.
        flows = std::make_unique<BackupFlows> (BackupFlows::Services { *frame, worker, journal, registry, library, cache,
                                                                       *settings, fileChoosers, messageBoxes, root },
                                               std::move (host));
    }

    // The worker is joined first so that no job is still running when the flows and the frame go,
    // and the flows go before the frame they use. GoogleTest also runs this after a fatal failure
    // in SetUp, when both pointers may still be null; reset() accepts that.
    void TearDown() override
    {
        worker.cancelAndJoin (-1);
        flows.reset();
        frame.reset();
        root.deleteRecursively();
    }

    // Matches a whole status text, not a part of it. Statuses with a changing tail, such as
    // "Backup created: ", are searched with startsWith instead.
    bool sawStatus (const juce::String& text) const { return statuses.contains (text); }

    // Profile A: two Sets of the registry, one media file, a setting
    // outside the allowlist and one inside.
    juce::File createBackupOfProfileA()
    {
        const auto sets = root.getChildFile ("A Sets");
        test::writeBackupTestSet (sets.getChildFile ("show.tarvelo"), "id-show", "Show", 2, 1);
        test::writeBackupTestSet (sets.getChildFile ("news.tarvelo"), "id-news", "News", 1, 1);
        EXPECT_TRUE (registry.registerRestoredFromBackup (sets.getChildFile ("show.tarvelo"), "id-show", "Show", "fp1"));
        EXPECT_TRUE (registry.registerRestoredFromBackup (sets.getChildFile ("news.tarvelo"), "id-news", "News", "fp2"));
        test::writeBackupTestBytes (library.getUploadsDirectory().getChildFile ("2026/12/a.wav"), 4000, 5);
        settings->setString ("sidebar.state", "from A");
        settings->setString ("window.secret", "stays");
        // A path that belongs to profile A only. After the restore the first test expects profile
        // B's own Sets folder under this key, not this value.
        settings->setString ("sets.defaultFolder", "/elsewhere/Sets");

        int started = 0;
        // Without the media library database: the restore into B can run at once.
        BackupBundlePackage::ExportOptions options;
        options.includeMediaDatabase = false;
        flows->createBackup (options, "Nightly", {}, [&] { ++started; });
        // Checked before any message is pumped: the started callback has to run inside
        // createBackup, while the export itself ends later.
        EXPECT_EQ (started, 1);
        // Being idle is not enough to end the wait; a second status must have arrived too, so a
        // single early status cannot pass for the result.
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! frame->isBusy() && statuses.size() > 1; }));
        // The package's file name is taken from the status: everything after the first ": " is
        // kept, so "Backup created: x.tarvelopkg" gives "x.tarvelopkg" in the backups folder.
        for (const auto& status : statuses)
            if (status.startsWith ("Backup created: "))
                return root.getChildFile ("backups").getChildFile (status.fromFirstOccurrenceOf (": ", false, false));
        // This function returns a value, so it cannot use ASSERT macros. It records the failure
        // and returns an empty File, and the callers' existsAsFile check then ends the test.
        ADD_FAILURE() << statuses.joinIntoString (" | ");
        return {};
    }

    // Returns once the question is answered, not once the import is done, so callers pump messages
    // for the final status themselves. Answer 0 goes ahead with the import. A failed ASSERT in
    // here leaves only this helper; the calling test runs on.
    void previewAndAnswer (const juce::File& package, int answer)
    {
        int started = 0;
        flows->previewBackupPackage (package, [&] { ++started; });
        EXPECT_EQ (started, 1);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return boxes->held != nullptr; })) << statuses.joinIntoString (" | ");
        EXPECT_TRUE (boxes->hasTitle ("Import Backup Package"));
        boxes->answerHeld (answer);
    }

    juce::File root, setsFolder, openSetFile;
    juce::StringArray statuses;
    juce::Array<juce::File> loaded;
    int discardQuestions = 0, restarts = 0, saves = 0;
    // By default the open Set has edits and the operator lets them go, so an import asks its
    // question and continues unless a test changes one of these.
    bool letEditsGo = true, openSetDirty = true;
    OpenSetSaveState saveState;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes;
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    juce::ApplicationProperties properties;
    std::unique_ptr<AppSettingsStore> settings;
    PackageOperationJournal journal;
    SetsRegistry registry;
    MediaLibrary library;
    SampleCache cache;
    PackageWorker worker;
    ImportGate importGate;
    ImportProgressBadge badge;
    std::unique_ptr<PackageOperationFrame> frame;
    // Declared after everything it uses, so it is also destroyed first if TearDown has not already
    // reset it.
    std::unique_ptr<BackupFlows> flows;
};

} // namespace

TEST_F (BackupFlowsTest, ABackupOfOneProfileRestoresIntoAnotherAtOnceWithoutTouchingAnUnrelatedSet)
{
    const auto package = createBackupOfProfileA();
    ASSERT_TRUE (package.existsAsFile());
    // A finished export leaves no entry in the journal's folder. The same is checked after the
    // restore.
    EXPECT_EQ (journal.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);

    // Profile B: an unrelated Set named like the backup's.
    setsFolder = root.getChildFile ("B Sets");
    // Same file name as the backup's "show" but another stable id. The restore must therefore
    // treat it as a different Set and leave it alone, where a matching id would mean replacing it.
    const auto unrelated = setsFolder.getChildFile ("show.tarvelo");
    test::writeBackupTestSet (unrelated, "id-other", "Other show");
    openSetFile = unrelated;
    // The digest is taken before the import, so the comparison at the end shows that the content
    // of the file is unchanged, not just that the file still exists.
    const auto unrelatedBefore = test::treeDigests (setsFolder)["show.tarvelo"];
    statuses.clear();

    // "Cancel" at the question about the open Set's edits cancels the import.
    letEditsGo = false;
    previewAndAnswer (package, 0);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return sawStatus ("Backup import canceled"); }));
    EXPECT_EQ (discardQuestions, 1);
    // The cancelled import must clear away what it unpacked, since no later step would pick it up.
    EXPECT_EQ (test::countFilesNamedLike (root.getChildFile ("staging"), ""), 0);

    letEditsGo = true;
    statuses.clear();
    previewAndAnswer (package, 0);
    // The wait also ends on a failure status, so a failed import shows up at once with its own
    // text in the next check instead of as a timeout.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] {
        for (const auto& s : statuses)
            if (s.startsWith ("Backup imported: ") || s.startsWith ("Backup import failed"))
                return true;
        return false;
    })) << statuses.joinIntoString (" | ");
    EXPECT_TRUE (statuses.joinIntoString ("|").contains ("Backup imported: 2 sets, 1 media files, ")) << statuses.joinIntoString (" | ");
    EXPECT_EQ (test::treeDigests (setsFolder)["show.tarvelo"], unrelatedBefore);
    // "show.tarvelo" is taken by the Set with id-other, so the restored one gets the next free
    // name, "show (2).tarvelo". "news.tarvelo" is free and keeps its name.
    EXPECT_TRUE (setsFolder.getChildFile ("show (2).tarvelo").existsAsFile());
    EXPECT_TRUE (setsFolder.getChildFile ("news.tarvelo").existsAsFile());
    // The first Set of the backup (the registry's order of two Sets never
    // opened) opens.
    ASSERT_EQ (loaded.size(), 1);
    EXPECT_TRUE (loaded[0] == setsFolder.getChildFile ("show (2).tarvelo") || loaded[0] == setsFolder.getChildFile ("news.tarvelo"))
        << loaded[0].getFullPathName();
    EXPECT_EQ (settings->getString ("sidebar.state", {}), "from A");
    EXPECT_EQ (settings->getString ("sets.defaultFolder", {}), setsFolder.getFullPathName());
    // Copies kept for undoing the restore must be gone once it has succeeded, wherever they were
    // made under the root.
    EXPECT_EQ (test::countFilesNamedLike (root, ".rollback-"), 0);
    EXPECT_EQ (test::countFilesNamedLike (root.getChildFile ("staging"), ""), 0);
    EXPECT_EQ (journal.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (frame->isBusy());
}

TEST_F (BackupFlowsTest, TheOpenSetsOwnFileIsReplacedOnlyAfterARestart)
{
    const auto package = createBackupOfProfileA();
    ASSERT_TRUE (package.existsAsFile());
    setsFolder = root.getChildFile ("B Sets");
    // The open Set is the backup's own "show" (same stable id): restore now
    // would replace it under its live connection.
    openSetFile = setsFolder.getChildFile ("show.tarvelo");
    // Same id as in the backup but another Set name, so replacing the file too early would change
    // its digest.
    test::writeBackupTestSet (openSetFile, "id-show", "Show edited here");
    const auto openBefore = test::treeDigests (setsFolder)["show.tarvelo"];
    statuses.clear();

    previewAndAnswer (package, 0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return sawStatus (BackupFlows::reopenText); }))
        << statuses.joinIntoString (" | ");
    EXPECT_TRUE (sawStatus ("Backup restore scheduled. Tarvelo will restart to apply the restore."));
    EXPECT_EQ (restarts, 1);
    // Nothing of the Sets changed yet; the record names the staging.
    EXPECT_EQ (test::treeDigests (setsFolder)["show.tarvelo"], openBefore);
    const auto record = app::pendingRestoreRecordFile (root);
    BackupBundlePackage::PendingRestoreJob job;
    juce::String error;
    ASSERT_TRUE (BackupBundlePackage::readPendingRestoreJob (record, job, error)) << error;
    // Unlike after a restore at once, the staging folder has to survive here: the restore after
    // the restart reads the Sets from it.
    EXPECT_TRUE (job.stagingFolder.isDirectory());
    // The media files are already in place by now, so the recorded job must not restore them a
    // second time.
    EXPECT_FALSE (job.options.restoreMediaFiles);
    // The media file went in before the restart.
    EXPECT_EQ (test::countFilesNamedLike (library.getUploadsDirectory(), "a.wav"), 1);
    EXPECT_EQ (test::countFilesNamedLike (root, ".rollback-"), 0);
}

TEST (BackupSaveFirstTest, AnyOfTheFlagTheNameOrAMovedFingerprintSavesFirst)
{
    // The rule in short: save first if the modified flag or the name flag is set, or if a file is
    // open and its live fingerprint differs from the saved one. The fourth row has both flags
    // clear but "fp:2" against "fp:1", so it saves; the fifth has the same fingerprints without a
    // file, so it does not. The last row shows that the flag counts even without a file.
    const struct
    {
        OpenSetSaveState state;
        bool saveFirst;
    } cases[] = {
        { { false, false, true, "fp:1", "fp:1" }, false },
        { { true, false, true, "fp:1", "fp:1" }, true },
        { { false, true, true, "fp:1", "fp:1" }, true },
        { { false, false, true, "fp:2", "fp:1" }, true },
        { { false, false, false, "fp:2", "fp:1" }, false }, // no file: nothing on disk to compare
        { { true, false, false, "", "" }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (backupMustSaveFirst (c.state), c.saveFirst) << c.state.modified << c.state.nameChanged << c.state.fileOpen
                                                               << c.state.liveFingerprint;
}

TEST_F (BackupFlowsTest, AnOpenSetWhoseModelMovedFromItsSavedFingerprintIsSavedBeforeABackup)
{
    openSetFile = root.getChildFile ("B Sets/open.tarvelo");
    test::writeBackupTestSet (openSetFile, "id-open", "Open");
    // The flag says clean; the live model differs from what was saved.
    saveState = { false, false, true, "fp2:live", "fp2:saved" };
    int started = 0;
    // The host's save answers false within this call, so the backup is already cancelled when
    // createBackup returns and the checks below need no message pumping.
    flows->createBackup ({}, "Nightly", {}, [&] { ++started; });
    EXPECT_EQ (saves, 1);
    // The started callback belongs to a job that really begins; a backup cancelled at the save
    // must not call it.
    EXPECT_EQ (started, 0);
    EXPECT_TRUE (sawStatus ("Backup canceled: current Set was not saved.")) << statuses.joinIntoString (" | ");
    EXPECT_FALSE (frame->isBusy());
    EXPECT_FALSE (root.getChildFile ("backups").findChildFiles (juce::File::findFiles, false, "*.tarvelopkg").size() > 0);
}

TEST_F (BackupFlowsTest, AnEditMadeWhileARestoreRanIsAskedAboutBeforeTheRestoredSetOpens)
{
    const auto package = createBackupOfProfileA();
    ASSERT_TRUE (package.existsAsFile());
    setsFolder = root.getChildFile ("B Sets");
    openSetFile = setsFolder.getChildFile ("open.tarvelo");
    // This folder holds no "show.tarvelo" yet, so the restored Set keeps its plain name here,
    // without a number.
    test::writeBackupTestSet (openSetFile, "id-open", "Open");
    statuses.clear();

    // No edits when "Import Backup" is chosen; one made while the files are
    // copied; the operator keeps it.
    openSetDirty = false;
    previewAndAnswer (package, 0);
    // Set after the import was confirmed but before messages are pumped again. The first question
    // has therefore passed without edits, and the completion, which runs during the pumping below,
    // finds them.
    openSetDirty = true;
    letEditsGo = false;
    ASSERT_TRUE (test::pumpMessagesUntil ([&] {
        for (const auto& s : statuses)
            if (s.startsWith ("Backup imported: ") || s.startsWith ("Backup import failed"))
                return true;
        return false;
    })) << statuses.joinIntoString (" | ");
    EXPECT_TRUE (statuses.joinIntoString ("|").contains ("Backup imported: 2 sets, ")) << statuses.joinIntoString (" | ");
    // The host was asked twice but only the second time with edits, so one question is counted.
    // The refusal stops only the opening of the restored Set, not the restore.
    EXPECT_EQ (discardQuestions, 1);
    EXPECT_TRUE (loaded.isEmpty());
    // The restore stands; the restored Sets wait in the Set list.
    EXPECT_TRUE (setsFolder.getChildFile ("show.tarvelo").existsAsFile());
    EXPECT_FALSE (frame->isBusy());
}

TEST (BackupPreviewTextTest, CuePadsLeftWithoutAudioAreNamedAndCounted)
{
    BackupBundlePackage::ImportPlan plan;
    plan.sets.resize (1);
    plan.summary.cuePadCount = plan.summary.assignedCuePadCount = 6;
    // Two uploads and three package media files make the 5 in the "Media files" line; the preview
    // adds both lists together.
    plan.mediaFiles.resize (2);
    plan.packageMediaFiles.resize (3);
    const auto quiet = backupPreviewMessage (plan, false);
    EXPECT_TRUE (quiet.contains ("\n- Media files: 5\n")) << quiet;
    EXPECT_FALSE (quiet.contains ("no audio")) << quiet;

    // One pad with one file name gives the singular wording and no dots, since the list is
    // complete.
    plan.summary.silentCuePadCount = 1;
    plan.summary.silentCuePadFiles = { "gone.wav" };
    EXPECT_TRUE (backupPreviewMessage (plan, false)
                     .endsWith ("\nWarning: 1 Cue Pad will have no audio after the restore: its file is neither in this "
                                "backup nor on this computer (gone.wav)."));
    // Five pads but only three names: the count comes from the number, the names from the list,
    // and ", ..." shows that the list is not complete. The wording turns plural.
    plan.summary.silentCuePadCount = 5;
    plan.summary.silentCuePadFiles = { "a.wav", "b.wav", "c.wav" };
    EXPECT_TRUE (backupPreviewMessage (plan, true)
                     .endsWith ("\nWarning: 5 Cue Pads will have no audio after the restore: their files are neither in "
                                "this backup nor on this computer (a.wav, b.wav, c.wav, ...)."));
}

TEST (BackupSummaryTest, TheAudioFilesAreTheUploadsAndThePackageMediaTogether)
{
    // The summary gets its folders through the request, so a temporary folder is enough and the
    // app's data root is not touched.
    test::TempDir dir;
    test::writeBackupTestBytes (dir.file ("uploads/media/2026/01/media_a/original.wav"), 1000, 1);
    test::writeBackupTestBytes (dir.file ("imported-media/by-key/k/kick.wav"), 2000, 2);
    test::writeBackupTestBytes (dir.file ("cache/x.pcm"), 300, 3);
    BackupSummaryRequest request;
    request.uploadsFolder = dir.file ("uploads/media");
    request.packageMediaFolder = dir.file ("imported-media");
    request.cacheFolder = dir.file ("cache");
    const auto summary = summariseBackups (request);
    // 1000 bytes of uploads and 2000 of package media make 3000. Both files lie several folders
    // deep, so the folders are searched with their subfolders. The 300 cache bytes are counted
    // separately.
    EXPECT_EQ (summary.mediaBytes, 3000);
    EXPECT_EQ (summary.cacheBytes, 300);
}
