// The Set package import flows with the real package worker, journal, media
// library, sets registry and Set files, a message loop, scripted choosers and
// recorded questions: a package opened, previewed, imported (its history row
// inside the file before it opens), offered as a duplicate the second time;
// a damaged package's failure dialog and its saved report; a refused asset
// remap that creates nothing; Cancel while the media are analysed; a restore whose registry write fails leaving
// the file deleted again.
#include "app/packages/SetPackageImportFlows.h"

#include "RecordingMessageBoxes.h"
#include "app/library/ImportGate.h"
#include "audio/engine/BusRouting.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "packages/BackupBundleExport.h"
#include "sets/SetFileMarks.h"
#include "sets/SetsRegistry.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/SetPackageFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Runs the Set package import from the package file to the opened Set, with the worker, journal,
// library and registry working in one temporary folder and the operator's answers scripted. A test
// packs the source Set, starts a preview, turns the message loop until the question it expects is
// held, then answers by button index, counted from 0. That answer drives the next step, and the
// host callbacks record what follows in lists the test compares. The package worker runs beside
// the message loop, so its results are waited for, while some answers take effect before
// answerHeld returns. Each test ends by checking the files on disk as well as the messages.
class SetPackageImportFlowsTest : public ::testing::Test
{
protected:
    // Builds the surroundings but not the flows: a test calls makeFlows itself, after changing the
    // source Set or building its own package if it needs to.
    void SetUp() override
    {
        ASSERT_TRUE (ensureGuiSession());
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
        ASSERT_TRUE (library.open (dir.file ("appdata")));
        journal.initialise (dir.file ("appdata/package-operations"));
        journal.setSafeCleanupRoot (dir.file ("appdata/staging"));
        importGate.setPackageWorker (&packageWorker);
        parent.setSize (800, 600);
        parent.addChildComponent (badge);
        // Boxes stay unanswered until the test calls answerHeld, so a test can read a question's
        // buttons and message before choosing.
        answers->answer = RecordingMessageBoxes::Log::heldAnswer;
        boxes = std::make_unique<RecordingMessageBoxes> (answers);
        auto scripted = std::make_unique<ScriptedFileChoosers>();
        // The plain pointer is taken before ownership moves into fileChoosers. It lets tests queue
        // answers and read requests through the scripted type.
        choosers = scripted.get();
        fileChoosers = std::move (scripted);
        incoming.createDirectory();
        writeSourceSet();
    }

    // The order matters: the flows go first because they use the worker and the journal, then the
    // worker is joined, and last the import gate, which was given a pointer to that worker in
    // SetUp.
    void TearDown() override
    {
        flows.reset();
        packageWorker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
    }

    // A real Set file with two pads, written by the Set store.
    void writeSourceSet (const juce::String& extraSql = {})
    {
        // A second call replaces the file and stableSetId with those of a new model, so a test
        // that wants extra SQL must call this before pack.
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Show";
        for (int slot = 0; slot < 2; ++slot)
        {
            auto& cart = model.getOrCreateCart (0, slot);
            cart.name = "Pad " + juce::String (slot);
            // The pads name files under "studio" that are not created here. A test creates them
            // when the preview should find media at those paths, or leaves them absent.
            cart.filePath = dir.file ("studio/pad" + juce::String (slot) + ".wav").getFullPathName();
            cart.mediaAssetId = "asset-" + juce::String (slot);
        }
        sourceSet.deleteFile();
        sourceSet.getParentDirectory().createDirectory();
        {
            // The store lives in its own scope so that its connection is closed before the
            // database is opened again below. SQLite can't leave WAL mode while another connection
            // holds the file.
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (sourceSet, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (store.save (model));
            stableSetId = model.stableSetId;
        }
        SQLiteDatabase db;
        ASSERT_TRUE (db.open (sourceSet));
        if (extraSql.isNotEmpty())
        {
            ASSERT_TRUE (db.exec (extraSql)) << db.lastError();
        }
        // Moves what the write-ahead log holds into the main file and leaves WAL mode. The package
        // is made from this one file, so rows still in a "-wal" sidecar would be missing from it.
        ASSERT_TRUE (db.exec ("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;"));
    }

    // Packs the current source Set without asking for its media, so the pads keep their "studio"
    // paths. The id passed along must be the one writeSourceSet last stored.
    void pack (const juce::File& packageFile, bool withChecksums = true)
    {
        SetPackageContents contents;
        contents.setFile = sourceSet;
        contents.stableSetId = stableSetId;
        contents.withChecksums = withChecksums;
        juce::String error;
        ASSERT_TRUE (writeSetPackage (packageFile, contents, error)) << error;
    }

    // The host is a set of recorders: no Set is open, discarding the current one is agreed to at
    // once, and opening a Set only notes its path. A Set "opened" here is therefore not
    // registered, and a test that needs a registry entry calls registry.touch itself.
    void makeFlows()
    {
        SetPackageImportFlows::Callbacks host;
        host.showStatus = [this] (const juce::String& status, const juce::String& notification)
        {
            statuses.add (status);
            notifications.add (notification);
        };
        host.dialogParent = [] { return nullptr; };
        host.openSetFile = [] { return juce::File(); };
        host.confirmDiscardCurrent = [] (std::function<void()> continuation) { continuation(); };
        host.loadSetFile = [this] (const juce::File& file) { opened.add (file.getFullPathName()); };
        host.registerAsCopy = [this] (const juce::File& file) { openedAsCopy.add (file.getFullPathName()); };
        host.refreshSetsList = [this] { ++listRefreshes; };
        flows = std::make_unique<SetPackageImportFlows> (
            SetPackageImportFlows::Services { frame, packageWorker, journal, library, registry, busRouting, boxes, fileChoosers,
                                              dir.file ("appdata") },
            std::move (host));
    }

    // Needs both a box still waiting and the expected title in the log. Once it returns true,
    // answerHeld has a question to answer. A false result means the wait ended without one.
    bool waitForQuestion (const juce::String& title)
    {
        return runMessageLoopUntil ([&] { return answers->held != nullptr && answers->hasTitle (title); });
    }

    // Needs at least one box shown, and moves on as soon as another appears, so a question's text
    // is read before it is answered.
    const RecordingMessageBoxes::Shown& last() const { return answers->shown.back(); }

    juce::String query (const juce::File& file, const juce::String& sql)
    {
        SQLiteDatabase db;
        if (! db.openReadOnly (file))
            return "<unopenable>";
        auto statement = db.prepare (sql);
        return statement && statement.step() ? statement.columnText (0) : juce::String ("<none>");
    }

    // Lists files directly in the folder, not subfolders, and gives an empty list for a folder
    // that doesn't exist. The sort makes the order independent of the file system. It is
    // case-sensitive by character code, so "Show (imported 2).tarvelo" comes before "Show
    // Package.tarvelopkg" and "Show.tarvelo" last, as a space sorts before a dot.
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // Declared first because the paths below are built from it, and so destroyed last, after the
    // databases inside the folder.
    TempDir dir;
    juce::File sourceSet = dir.file ("source/Show.tarvelo");
    juce::File incoming = dir.file ("incoming");
    juce::String stableSetId;
    SetsRegistry registry;
    MediaLibrary library;
    PackageOperationJournal journal;
    PackageWorker packageWorker;
    ImportGate importGate;
    juce::Component parent;
    ImportProgressBadge badge;
    // Holds the worker, gate, badge and journal declared above it, so it must stay below them.
    // Status texts go into the same list as those from the host callbacks, which keeps one order
    // for both.
    PackageOperationFrame frame { { packageWorker, importGate, badge, journal },
                                  { [this] (const juce::String& text) { statuses.add (text); },
                                    [this] (const juce::String& stage) { if (onStage) onStage (stage); } } };
    // Empty unless a test sets it, hence the check in the frame's callback. It is looked up at
    // each stage, so it can be set after the frame is built.
    std::function<void (const juce::String&)> onStage;
    BusRouting busRouting;
    std::shared_ptr<RecordingMessageBoxes::Log> answers = std::make_shared<RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    // Points into the object fileChoosers owns and is valid as long as that one is.
    ScriptedFileChoosers* choosers = nullptr;
    juce::StringArray statuses, notifications, opened, openedAsCopy;
    int listRefreshes = 0;
    std::unique_ptr<SetPackageImportFlows> flows;
};
} // namespace

TEST_F (SetPackageImportFlowsTest, APackageIsPreviewedImportedBesideItAndOffersTheExistingSetTheSecondTime)
{
    makeFlows();
    const auto package = incoming.getChildFile ("Show Package.tarvelopkg");
    pack (package);
    // The layout's own media lie where it says: the preview is the normal one.
    dir.file ("studio/pad0.wav").create();
    // Takes the plain name in the import folder, so the import has to choose a numbered one and
    // leave this file alone.
    incoming.getChildFile ("Show.tarvelo").replaceWithText ("the operator's own Set");

    // The chooser's answer is queued before the flow that opens it.
    choosers->answers.push_back (package);
    flows->importSetPackage();
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    EXPECT_EQ (choosers->requests.at (0).title, "Import Package");
    EXPECT_EQ (choosers->requests.at (0).patterns, "*.tarvelopkg;*.tarveloset;*.tarvelobankpkg");
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Import", "Cancel" }));
    EXPECT_TRUE (last().message.contains ("Integrity: Verified (3 files)")) << last().message;
    EXPECT_TRUE (last().message.contains ("Routing: OK"));
    EXPECT_FALSE (badge.isVisible() && ! badge.hidePending);
    EXPECT_TRUE (statuses.contains ("Ready to import"));

    // "Import": the chooser's import folder is Documents (no Set open); the
    // package lies elsewhere, so this test imports it as launched instead.
    answers->answerHeld (1);
    // Read without turning the message loop: a cancelled preview reports before answerHeld
    // returns.
    EXPECT_EQ (statuses[statuses.size() - 1], "Import canceled");

    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    answers->answerHeld (0);
    // "Show.tarvelo" is taken, so the first import gets the number 2. The copy made later finds 2
    // taken as well and gets 3.
    const auto destination = incoming.getChildFile ("Show (imported 2).tarvelo");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return opened.contains (destination.getFullPathName()); })) << statuses.joinIntoString ("\n");
    EXPECT_EQ (incoming.getChildFile ("Show.tarvelo").loadFileAsString(), "the operator's own Set");
    // Before the checks below open it (a reader of a WAL file leaves its sidecars).
    EXPECT_EQ (filesIn (incoming), juce::StringArray ({ "Show (imported 2).tarvelo", "Show Package.tarvelopkg", "Show.tarvelo" }));
    EXPECT_EQ (query (destination, "SELECT count(*) FROM set_history_logs WHERE event_type = 'set.imported';"), "1");
    EXPECT_EQ (query (destination, "SELECT event_message FROM set_history_logs WHERE event_type = 'set.imported';"),
               "Show Package.tarvelopkg");
    EXPECT_EQ (query (destination, "SELECT json_extract(details_json, '$.media_included') FROM set_history_logs "
                                   "WHERE event_type = 'set.imported';"),
               "0");
    EXPECT_EQ (statuses[statuses.size() - 1], "Imported Show");
    // A finished import leaves neither a journal record nor a staging file behind.
    EXPECT_TRUE (filesIn (dir.file ("appdata/package-operations")).isEmpty());
    EXPECT_TRUE (dir.file ("appdata/staging").findChildFiles (juce::File::findFiles, true).isEmpty());

    // Registered (as the Set session does on open), the same package offers the Set.
    SetModel imported;
    // The registry entry carries the id that is inside the package, and that match is what turns
    // the next preview into the duplicate question.
    imported.stableSetId = stableSetId;
    imported.displayName = "Show";
    ASSERT_TRUE (registry.touch (imported, destination, true));
    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Open Existing Set", "Import as New Copy", "Cancel" }));
    EXPECT_TRUE (last().message.contains ("Duplicate Set Identity Found."));
    answers->answerHeld (0);
    EXPECT_EQ (opened[opened.size() - 1], destination.getFullPathName());

    // "Import as New Copy" opens the next free name with an identity of its own.
    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    answers->answerHeld (1);
    // The copy arrives through registerAsCopy, not loadSetFile, which is how the host is told that
    // this file needs an identity of its own.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! openedAsCopy.isEmpty(); }));
    EXPECT_EQ (openedAsCopy[0], incoming.getChildFile ("Show (imported 3).tarvelo").getFullPathName());
}

TEST_F (SetPackageImportFlowsTest, ADamagedPackageShowsTheFailureDialogAndItsReportIsSavedAsJson)
{
    makeFlows();
    const auto package = incoming.getChildFile ("Damaged.tarvelopkg");
    pack (package);
    // One byte of the archive changed where the Set database is stored.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (package.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    // Flipping one bit keeps the archive's length, so the damage is in the content and not a
    // cut-off file.
    data[bytes.getSize() / 2] ^= 0x01;
    ASSERT_TRUE (package.replaceWithData (bytes.getData(), bytes.getSize()));

    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Package cannot be imported safely"));
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Copy Details", "Save Report...", "OK" }));
    EXPECT_TRUE (last().message.startsWith ("Reason:\n"));
    EXPECT_TRUE (last().message.contains ("Validation status: failed"));

    // Save Report... under a ".txt" name over an older report: the chooser
    // asked about "report.txt" only, so replacing "report.json" is asked
    // first; "Cancel" leaves it byte for byte, "Replace" replaces it.
    const auto chosen = dir.file ("reports/report.txt");
    const auto target = dir.file ("reports/report.json");
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("old report");
    choosers->answers.push_back (chosen);
    answers->answerHeld (1);
    ASSERT_TRUE (waitForQuestion ("Replace File?"));
    EXPECT_TRUE (last().message.startsWith ("\"report.json\" already exists in ")) << last().message;
    answers->answerHeld (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statuses.contains ("Validation report save canceled"); }))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (target.loadFileAsString(), "old report");

    // Answering the failure box ended that round, so the package is previewed again to reach "Save
    // Report..." a second time.
    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Package cannot be imported safely"));
    choosers->answers.push_back (chosen);
    answers->answerHeld (1);
    ASSERT_TRUE (waitForQuestion ("Replace File?"));
    answers->answerHeld (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statuses.contains ("Validation report saved: report.json"); }))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (choosers->requests.back().title, "Save Validation Report");
    EXPECT_TRUE (choosers->requests.back().saveMode);
    // The report went to "report.json", and no file was made under the ".txt" name that was typed.
    EXPECT_FALSE (chosen.exists());
    const auto json = juce::JSON::parse (target.loadFileAsString());
    EXPECT_EQ (json["report_type"].toString(), "tarvelo.package_validation");
    EXPECT_EQ (json["validation_status"].toString(), "failed");
    EXPECT_EQ (json["package_path"].toString(), package.getFullPathName());
    EXPECT_EQ (filesIn (target.getParentDirectory()), juce::StringArray ({ "report.json" }));
    EXPECT_TRUE (notifications.contains ("Validation report saved."));
    EXPECT_TRUE (filesIn (incoming) == juce::StringArray ({ "Damaged.tarvelopkg" }));
}

// A Tarvelo backup opened as a package (a double-click, a second start, the
// Import Package chooser) is no damaged Set package: a box names the file
// and the Backup page it is restored from, and nothing is imported.
TEST_F (SetPackageImportFlowsTest, ABackupBundleIsSentToTheBackupPageNotCalledDamaged)
{
    makeFlows();
    // The extension is the same as a Set package's, so it can't tell the two apart.
    const auto package = incoming.getChildFile ("tarvelo backup.tarvelopkg");
    {
        namespace bb = BackupBundlePackage;
        bb::Snapshot snapshot;
        snapshot.sets.push_back ({ sourceSet, stableSetId, "Show", "fp" });
        snapshot.mediaDatabaseFile = dir.file ("appdata/media.db");
        bb::ExportResult result;
        juce::String error;
        ASSERT_TRUE (bb::exportBundle (package, bb::makeExportTemporaries (package, dir.file ("appdata/staging"), "op"),
                                       snapshot, {}, result, error, nullptr, {}, {}))
            << error;
    }
    ASSERT_TRUE (package.existsAsFile());

    // Must exist before the package is routed, or the refusal line would not be captured.
    test::CapturingLogger log;
    flows->routePackagePreview (package, incoming);
    // Waits for a box of whatever title, so a wrong one shows up as a text mismatch below and not
    // as a timeout.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! answers->shown.empty(); }));
    EXPECT_EQ (last().title, "This Is a Tarvelo Backup");
    EXPECT_EQ (last().message,
               "\"tarvelo backup.tarvelopkg\" is a Tarvelo backup, not a Set package, so it is not imported here.\n"
               "To restore it, open Settings > Backup, choose \"Existing Backups\" and press \"Import backup...\".\n\n"
                   + package.getFullPathName());
    EXPECT_FALSE (last().message.containsIgnoreCase ("damaged"));
    EXPECT_FALSE (answers->hasTitle ("Package cannot be imported safely"));
    EXPECT_TRUE (statuses.contains ("Not imported: tarvelo backup.tarvelopkg is a Tarvelo backup - restore it from "
                                    "Settings > Backup"))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[package.import] refused " + package.getFullPathName()
                               + ": a Tarvelo backup (tarvelo.package.backup_bundle), restored from Settings > Backup"))
        << log.lines().joinIntoString ("\n");
    EXPECT_EQ (filesIn (incoming), juce::StringArray ({ "tarvelo backup.tarvelopkg" }));
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (registry.listAll().empty());
}

TEST_F (SetPackageImportFlowsTest, ASetWithATriggerIsRefusedAndCreatesNoDestination)
{
    // A trigger on the cue table: a Set of this program has none, so the
    // import refuses it before anything is written.
    writeSourceSet ("CREATE TRIGGER carts_touch AFTER UPDATE ON carts BEGIN SELECT 1; END;");
    makeFlows();
    const auto package = incoming.getChildFile ("Triggered.tarvelopkg");
    pack (package);
    dir.file ("studio/pad0.wav").create();
    flows->previewImportPackage (package, incoming);
    // The preview still offers the import. The refusal comes after "Import" is pressed, which is
    // why the test then waits for a status.
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    answers->answerHeld (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statuses.contains ("This package appears incomplete or damaged and "
                                                                      "cannot be imported safely."); }))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (filesIn (incoming), juce::StringArray ({ "Triggered.tarvelopkg" }));
    EXPECT_FALSE (dir.file ("appdata/imported-media").exists());
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (filesIn (dir.file ("appdata/package-operations")).isEmpty());
}

TEST_F (SetPackageImportFlowsTest, ARestoreWhoseRegistryWriteFailsLeavesTheSetDeleted)
{
    makeFlows();
    const auto package = incoming.getChildFile ("Show.tarvelopkg");
    pack (package);
    dir.file ("studio/pad0.wav").create();
    // This machine has the same Set, deleted.
    const auto existing = dir.file ("sets/Show.tarvelo");
    existing.getParentDirectory().createDirectory();
    // A byte copy keeps the stable id, so this file and the package are the same Set.
    ASSERT_TRUE (sourceSet.copyFileTo (existing));
    SetModel known;
    known.stableSetId = stableSetId;
    known.displayName = "Show";
    ASSERT_TRUE (registry.touch (known, existing, true));
    // The deletion is recorded twice, in the registry here and inside the Set file below. A
    // restore has to undo both, which is why a failure of one matters.
    ASSERT_TRUE (registry.markDeleted (stableSetId));
    juce::String error, id;
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (existing, error, id)) << error;

    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Restore Existing Set", "Import as New Copy", "Cancel" }));
    EXPECT_TRUE (last().message.contains ("Deleted Set Found."));

    // Closed only after the question is up, since the preview needs the registry to find the
    // deleted Set.
    registry.close(); // the registry write will fail
    answers->answerHeld (0);
    EXPECT_EQ (statuses[statuses.size() - 1],
               "Couldn't update the Set list (registry write failed). Show was NOT restored. Try again.");
    // The failed registry write leaves the mark in the file, so file and registry still agree that
    // the Set is deleted.
    EXPECT_TRUE (SQLiteSetStore::isSoftDeleted (existing));
    EXPECT_TRUE (opened.isEmpty());
    // The list is refreshed once even though the restore failed.
    EXPECT_EQ (listRefreshes, 1);
}

} // namespace tarvelo

// Cancel on the badge while the package's media are analysed stops the
// analysis itself (not only the steps after it): nothing is registered,
// nothing is published, and no record or staging file is left.
TEST_F (SetPackageImportFlowsTest, CancelWhileTheMediaAreAnalysedStopsTheAnalysisAndImportsNothing)
{
    // The short file is analysed first; the long one is still being
    // analysed when the badge's Cancel is clicked at the first count.
    const auto shortPad = dir.file ("studio/pad0.wav");
    const auto longPad = dir.file ("studio/pad1.wav");
    ASSERT_TRUE (longPad.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav (shortPad, 44100.0, 2, 44100, sine (880.0, 44100.0)));
    // 44100 * 60 * 15 is 39,690,000 frames, fifteen minutes against the one second of the short
    // file, which leaves time for the click to arrive during its analysis.
    ASSERT_TRUE (writeWav (longPad, 44100.0, 2, 44100 * 60 * 15, sine (440.0, 44100.0)));
    const auto package = incoming.getChildFile ("Show Package.tarvelopkg");
    SetPackageContents contents;
    contents.setFile = sourceSet;
    contents.stableSetId = stableSetId;
    contents.includeMedia = true;
    contents.mediaPaths = { shortPad.getFullPathName(), longPad.getFullPathName() };
    juce::String error;
    ASSERT_TRUE (writeSetPackage (package, contents, error)) << error;
    // Elsewhere: the package's media are not this machine's files.
    ASSERT_TRUE (dir.file ("studio").deleteRecursively());

    CapturingLogger log;
    makeFlows();
    juce::StringArray stages;
    onStage = [&] (const juce::String& stage)
    {
        stages.add (stage);
        // The count 1 of 2 means the short file is done. triggerClick posts the click to the
        // message loop, so it is handled shortly after this callback, not inside it.
        if (stage.startsWith ("Analyzing media 1/"))
            badge.getCancelButton().triggerClick();
    };
    flows->previewImportPackage (package, incoming);
    ASSERT_TRUE (waitForQuestion ("Import Tarvelo Package"));
    answers->answerHeld (0);
    // Waits for the worker to stop as well as for the status, so the checks below don't race with
    // its clean-up. With no status yet the index is -1, for which a StringArray gives an empty
    // string.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! packageWorker.isBusy() && statuses[statuses.size() - 1].containsIgnoreCase ("canceled"); }))
        << statuses.joinIntoString ("\n") << "\n" << stages.joinIntoString ("\n");
    // Shows that the cancel was sent during the analysis and not before or after it.
    EXPECT_TRUE (stages.contains ("Analyzing media 1/2...")) << stages.joinIntoString ("\n");

    const auto perf = log.lines().joinIntoString ("\n");
    // Cuts out the rest of the analysis phase's own log line, so a "cancelled=1" from another
    // phase can't satisfy the check.
    EXPECT_TRUE (perf.contains ("phase=worker_analyze_media") && perf.fromFirstOccurrenceOf ("phase=worker_analyze_media", false, false)
                                                                     .upToFirstOccurrenceOf ("\n", false, false)
                                                                     .contains ("cancelled=1"))
        << perf;
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_EQ (filesIn (incoming), juce::StringArray ({ "Show Package.tarvelopkg" }));
    // The short file had been analysed by then, yet it has no row either: the cancel drops
    // finished results too.
    EXPECT_EQ (query (dir.file ("appdata/media.db"), "SELECT count(*) FROM media_assets;"), "0");
    EXPECT_TRUE (filesIn (dir.file ("appdata/package-operations")).isEmpty());
    EXPECT_TRUE (dir.file ("appdata/staging").findChildFiles (juce::File::findFiles, true).isEmpty());
}
