// The Bank package flows without a screen: the Set session over real files,
// the real package worker, journal, badge and media library, scripted
// choosers and recorded questions. A Bank exported from one Set replaces its
// namesake in another; a collection skips the matching Bank; every way an
// import can end before or after its stage two leaves the journal, the
// library and the busy flag as they must be; another instance's start-up
// sweep (a real second process) leaves a running import alone; and an
// auto-save held off by an operation is written once it has ended.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/library/ImportGate.h"
#include "app/packages/BankPackageFlows.h"
#include "app/packages/PackageOperationFrame.h"
#include "app/shell/AppPaths.h"
#include "audio/engine/BusRouting.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageWorker.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/PackageRewrite.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvelo;

namespace
{

// One Bank of a Set written for a test: its name, and its pads' files by slot.
struct BankSpec
{
    juce::String name;
    // The index in the vector is the pad slot, so slots fill from 0 without gaps. The same file
    // may stand in several slots, as "sting.wav" does in jinglesPackage().
    std::vector<juce::File> pads;
};

// The test body runs on the message thread and the package jobs on the worker's. A test starts a
// flow, then pumps messages until a status, a held question or a reached stage shows how far it
// has come, and only then checks the model, the Set file, the journal folder or the library.
class BankPackageFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        // Cleared before anything opens files below it, so that library, journal and staging start
        // empty whatever an earlier run left.
        app::appDataRoot().deleteRecursively();
        // One log behind both the session's message boxes and the flows' own, so a test finds a
        // question in the same list whichever of the two asked it.
        boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
        // A question is not answered by itself: it stays in boxes->held until answer() picks a
        // button, which lets a test look at things while the question is open.
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        rig = std::make_unique<test::SetSessionRig>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        rig->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
        ASSERT_TRUE (rig->getMediaLibrary().open (app::appDataRoot()));
        importGate.setPackageWorker (&worker);
        // The same folder that recordsInJournal() counts in, so the helper sees the records this
        // journal writes.
        journal.initialise (journalFolder());
        journal.setSafeCleanupRoot (app::stagingRoot (app::appDataRoot()));
        // Auto-save held off and let run again by the frame, as the main
        // component wires them.
        frame = std::make_unique<PackageOperationFrame> (
            PackageOperationFrame::Services { worker, importGate, badge, journal },
            PackageOperationFrame::Callbacks { [this] (const juce::String& text) { statuses.add (text); }, {},
                                               [this] { session().saving.cancelAutoSave(); },
                                               [this]
                                               {
                                                   // A save that was held off leaves the session dirty,
                                                   // and this is what picks it up again when the
                                                   // operation ends. With nothing unsaved, no save is
                                                   // scheduled.
                                                   if (session().saving.isDirty())
                                                       session().saving.scheduleAutoSave();
                                               },
                                               {} });
        // The null check is for TearDown(), which releases the frame before the rig: the rig may
        // still ask while it is going away.
        rig->packageFrameHoldsSaves = [this] { return frame != nullptr && frame->holdsAutoSave(); };
        messageBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
        auto scripted = std::make_unique<test::ScriptedFileChoosers>();
        // The raw pointer is kept because the flows see the choosers by their base type. It is how
        // a test scripts answers and reads requests, and it is valid for as long as fileChoosers
        // owns the object.
        choosers = scripted.get();
        fileChoosers = std::move (scripted);

        BankPackageFlows::Callbacks host;
        host.activeBankIndex = [this] { return activeBank; };
        host.setActiveBank = [this] (int index) { activeBank = index; };
        host.showBankLimitReached = [this] (const juce::String& action) { limitRefusals.add (action); };
        host.refreshViewsFromModel = [this] { ++viewRefreshes; };
        host.schedulePreloads = [] {};
        host.showPackageValidationFailureDialog = [this] (const packageValidation::Report& report)
        { failureReports.push_back (report); };
        host.onJobStage = [this] (const juce::String& text) { heldAtStage (text); };
        // Built last, since it is handed the frame, the session and everything else set up above,
        // and released first in TearDown() for the same reason.
        flows = std::make_unique<BankPackageFlows> (
            BankPackageFlows::Services { *frame, worker, journal, rig->getSetModel(), session(), rig->getSetHistory(),
                                         rig->getMediaLibrary(), busRouting, fileChoosers, messageBoxes,
                                         app::appDataRoot() },
            std::move (host));

        media.deleteRecursively();
        outFolder.deleteRecursively();
        media.createDirectory();
        outFolder.createDirectory();
        // Two files that differ in length and tone, so a package holding both has two distinct
        // media.
        ASSERT_TRUE (test::writeWav (media.getChildFile ("sting.wav"), 48000, 2, 9600, test::sine (880, 48000)));
        ASSERT_TRUE (test::writeWav (media.getChildFile ("bed.wav"), 48000, 2, 19200, test::sine (220, 48000)));
    }

    void TearDown() override
    {
        // Must come before the join: a job waiting in heldAtStage() looks only at this flag and
        // not at its cancel token, so a test that failed while holding a job would otherwise hang
        // here.
        releaseStage = true;
        worker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
        // The reverse of the order in SetUp(): the flows use the frame, and the frame's callbacks
        // reach into the rig's session. Files go last, once nothing has them open.
        flows.reset();
        frame.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
        media.deleteRecursively();
        outFolder.deleteRecursively();
    }

    SetSession& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }
    juce::File journalFolder() const { return app::appDataRoot().getChildFile ("package-operations"); }

    // A Set of these Banks (then "Spare" Banks up to four), saved and open.
    juce::File openSet (const juce::String& fileName, const std::vector<BankSpec>& banks)
    {
        // Writes the Set through a model and store of its own, then lets the session load the
        // file, so the flows meet a Set that came from disk and not one patched together in
        // memory.
        const auto file = rig->getDefaultSetsFolder().getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        // A file left under this name would bring its old history rows along, and history() would
        // find them.
        file.deleteFile();
        {
            SetModel built;
            built.resetToNewSet();
            built.displayName = file.getFileNameWithoutExtension();
            // resetToNewSet() already gives some Banks, so this adds only for a longer list. Banks
            // past the end of `banks` keep the name and content the new Set gave them.
            while (built.banks.size() < banks.size())
                built.addBank();
            for (size_t b = 0; b < banks.size(); ++b)
            {
                built.banks[b].name = banks[b].name;
                for (size_t slot = 0; slot < banks[b].pads.size(); ++slot)
                {
                    auto& cart = built.getOrCreateCart ((int) b, (int) slot);
                    cart.name = banks[b].pads[slot].getFileNameWithoutExtension();
                    cart.filePath = banks[b].pads[slot].getFullPathName();
                    // An id that this fixture registers in no library, so the pad's media can be
                    // reached through filePath alone.
                    cart.mediaAssetId = "asset-from-elsewhere";
                }
            }
            SQLiteSetStore store;
            // EXPECT and not ASSERT, here and in the other helpers that return a value: a fatal
            // assertion returns without a value and so compiles only in a void function.
            EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
            EXPECT_TRUE (store.save (built));
            EXPECT_TRUE (store.close());
        }
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        // Both conditions are needed. A switch that ended without opening this file would satisfy
        // the first alone, and the test would go on with the wrong Set open.
        EXPECT_TRUE (test::pumpMessagesUntil ([&]
        { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        return file;
    }

    // Makes the package most tests import: three pads in slots 0 to 2 that use two files. It
    // leaves "A.tarvelo" open, so a caller opens its target Set afterwards. A failed export is
    // only recorded as an expectation, which is why callers check that the file exists.
    juce::File jinglesPackage (const juce::File& folder)
    {
        openSet ("A.tarvelo", { { "Jingles", { media.getChildFile ("sting.wav"), media.getChildFile ("bed.wav"),
                                                media.getChildFile ("sting.wav") } },
                                { "Beds", { media.getChildFile ("bed.wav") } } });
        // The export is asked for "Jingles.zip" and the package appears under this name: the
        // foreign extension is replaced and not added to.
        const auto package = folder.getChildFile ("Jingles.tarvelobankpkg");
        activeBank = 0;
        flows->startBankExport (folder.getChildFile ("Jingles.zip"), model().banks[0].runtimeToken, true);
        EXPECT_TRUE (waitForStatusStartingWith ("Exported Bank \"Jingles\""));
        return package;
    }

    // Looks through every status since the list was last cleared, not just new ones. A test that
    // waits for the same beginning twice must clear `statuses` in between, or the second wait
    // succeeds at once on the old text.
    bool waitForStatusStartingWith (const juce::String& prefix)
    {
        return test::pumpMessagesUntil ([&]
        {
            for (const auto& status : statuses)
                if (status.startsWith (prefix))
                    return true;
            return false;
        });
    }

    // Waits until a question is open and the title has been shown, then presses a button by its
    // index from 0. With "New Copy", "Replace", "Merge", "Cancel", the value 1 is "Replace". False
    // means the question did not come in time.
    bool answer (const juce::String& title, int button)
    {
        if (! test::pumpMessagesUntil ([&] { return boxes->held != nullptr && boxes->hasTitle (title); }))
            return false;
        boxes->answerHeld (button);
        return true;
    }

    // Called for each stage a job reports. At the stage named in holdAtStage it blocks the job
    // until releaseStage is set, which gives the test a fixed moment to act in. It must not run on
    // the message thread, as the test would then never get to release it.
    void heldAtStage (const juce::String& text)
    {
        if (text != holdAtStage)
            return;
        // Set before the wait begins, so a test that sees it knows the job is standing at the
        // stage and stays there.
        stageReached = true;
        while (! releaseStage.load())
            juce::Thread::sleep (2);
    }

    // The first box with this title, so an older one wins if the title was shown twice. With no
    // match the result is an empty record, and the checks on its buttons and message fail without
    // a crash.
    test::RecordingMessageBoxes::Shown shownWithTitle (const juce::String& title) const
    {
        for (const auto& shown : boxes->shown)
            if (shown.title == title)
                return shown;
        return {};
    }

    int assetCount() { return (int) rig->getMediaLibrary().getAssets().size(); }

    // A running operation has one record and an ended one has none, so the tests expect 1 while a
    // job is held and 0 after any ending.
    int recordsInJournal() const
    {
        return journalFolder().getNumberOfChildFiles (juce::File::findFiles, "*.json");
    }

    // Reads the newest entry of one type from the Set file itself, as "message|details". An entry
    // with empty details ends in the bar, as in "Jingles.tarvelobankpkg|". An empty result means
    // no such entry, which the "<unopenable>" marker keeps apart from a file that could not be
    // read.
    juce::String history (const juce::File& setFile, const juce::String& eventType)
    {
        SQLiteDatabase db;
        if (! db.openReadOnly (setFile))
            return "<unopenable>";
        auto row = db.prepare ("SELECT event_message || '|' || details_json FROM set_history_logs WHERE event_type = ?1 "
                               "ORDER BY id DESC LIMIT 1;");
        row.bindText (1, eventType);
        return row.step() ? row.columnText (0) : juce::String();
    }

    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes;
    std::unique_ptr<test::SetSessionRig> rig;
    juce::StringArray statuses, limitRefusals;
    std::vector<packageValidation::Report> failureReports;
    int activeBank = 0;
    int viewRefreshes = 0;
    BusRouting busRouting;
    PackageOperationJournal journal;
    PackageWorker worker;
    ImportGate importGate;
    ImportProgressBadge badge;
    std::unique_ptr<PackageOperationFrame> frame;
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    // Not owned; points into fileChoosers.
    test::ScriptedFileChoosers* choosers = nullptr;
    std::unique_ptr<BankPackageFlows> flows;
    // Both folders lie beside the data root and not in it, so clearing the root or the imported
    // media never takes the source files or the exported packages away.
    juce::File media = app::appDataRoot().getSiblingFile ("bank-flows-media");
    juce::File outFolder = app::appDataRoot().getSiblingFile ("bank-flows-out");
    // A plain string that the job's thread reads, so it has to be set before the job starts and
    // left alone while it runs. The two flags below change during a job and are atomic for that
    // reason.
    juce::String holdAtStage;
    std::atomic<bool> stageReached { false }, releaseStage { false };
};

} // namespace

TEST_F (BankPackageFlowsTest, AnExportedBankReplacesItsNamesakeAndItsRecordClosesAfterTheSave)
{
    test::CapturingLogger log;
    const auto setA = session().switching.getOpenSetFile();
    const auto package = jinglesPackage (outFolder);
    ASSERT_TRUE (package.existsAsFile()) << statuses.joinIntoString ("\n");
    // Three pads but 2 media, since "sting.wav" is used twice and packed once. The arrow is
    // written as UTF-8 bytes through CharPointer_UTF8 because juce::String expects plain ASCII
    // from a bare char pointer.
    EXPECT_TRUE (statuses.contains (juce::String (juce::CharPointer_UTF8 (
        "Exported Bank \"Jingles\" \xe2\x86\x92 Jingles.tarvelobankpkg (2 media)"))));
    EXPECT_TRUE (boxes->hasTitle ("Bank Export Complete"));
    EXPECT_EQ (history (session().switching.getOpenSetFile(), "bank.exported"), "Jingles.tarvelobankpkg|");
    EXPECT_FALSE (frame->isOperationInProgress());
    EXPECT_EQ (recordsInJournal(), 0);
    (void) setA;

    // Set B: " jingles" matches by name; its own stable id and index stay.
    const auto setB = openSet ("B.tarvelo", { { "Cues", {} }, { " jingles", { media.getChildFile ("bed.wav") } } });
    // A copy and not a pointer: the replace changes the Bank in place, and the old ids are needed
    // to compare with afterwards.
    const auto before = *model().findBank (1);
    // Taken as a base because only the growth matters: the export and the loads before this may
    // already have registered assets.
    const auto assetsBefore = assetCount();
    flows->previewImportBankPackage (package);
    ASSERT_TRUE (answer ("Import Tarvelo Bank Package", 1)) << statuses.joinIntoString ("\n");
    // Can be read after the answer, since the log keeps each box it has shown.
    const auto preview = shownWithTitle ("Import Tarvelo Bank Package");
    EXPECT_EQ (preview.buttons, juce::StringArray ({ "New Copy", "Replace", "Merge", "Cancel" }));
    EXPECT_TRUE (preview.message.contains ("Existing Bank: \" jingles\"")) << preview.message;
    EXPECT_TRUE (preview.message.contains ("Reason: matching Bank name"));
    EXPECT_TRUE (preview.message.contains ("the empty Bank \"Cues\"")) << preview.message;
    // Replace asks a second time and names the target Bank. Here 0 is the button that goes ahead.
    ASSERT_TRUE (answer ("Replace Bank \" jingles\"?", 0));
    ASSERT_TRUE (waitForStatusStartingWith ("Replaced Bank \" jingles\" with 3 cue pad(s) from package."))
        << statuses.joinIntoString ("\n");

    // Looked up again by index. The Bank keeps its identity and even its own name with the leading
    // space, and only its content comes from the package.
    const auto* replaced = model().findBank (1);
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->id, before.id);
    EXPECT_EQ (replaced->name, " jingles");
    EXPECT_EQ (replaced->stableBankId, before.stableBankId);
    EXPECT_EQ (replaced->runtimeToken, before.runtimeToken);
    int pads = 0;
    // Pads are one flat list in the model and belong to a Bank through bankId. The target held one
    // pad before, so exactly 3 shows that the old one was not kept beside the new ones.
    for (const auto& cart : model().carts)
    {
        if (cart->bankId != replaced->id)
            continue;
        ++pads;
        // The pads must play the library's own copies, not the files in the media folder that the
        // package was made from.
        EXPECT_TRUE (cart->filePath.contains ("imported-media/by-key")) << cart->filePath;
    }
    EXPECT_EQ (pads, 3);
    EXPECT_EQ (activeBank, 1);
    // Two distinct files, so two new assets for the three pads.
    EXPECT_EQ (assetCount(), assetsBefore + 2);
    // Only the beginning of the details is compared, up to the source Bank's name, so fields that
    // follow it can change without breaking this test.
    EXPECT_TRUE (history (setB, "bank.replaced_from_package")
                     .startsWith (" jingles|{\"existing_bank_name\": \" jingles\", \"existing_stable_bank_id\": \""
                                  + before.stableBankId + "\", \"source_bank_name\": \"Jingles\""))
        << history (setB, "bank.replaced_from_package");
    EXPECT_EQ (recordsInJournal(), 0);
    const auto lines = log.lines().joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("PackageOperation complete id=")) << lines;
    EXPECT_TRUE (lines.contains ("[package.perf] op=bank_replace_merge phase=worker_extract_copy"));
}

TEST_F (BankPackageFlowsTest, ACollectionSkipsTheMatchingBankAndRecordsTheSkip)
{
    openSet ("A.tarvelo", { { "Jingles", { media.getChildFile ("sting.wav") } },
                            { "Beds", { media.getChildFile ("bed.wav") } },
                            { "Spare", { media.getChildFile ("sting.wav") } } });
    // The answer has to be queued before the export starts. Its extension is in capitals to show
    // that it counts as the right one: the package is written under exactly this name.
    choosers->answers.push_back (outFolder.getChildFile ("Pack.TARVELOPKG"));
    // Banks 0 and 1 are exported, so "Spare" at index 2 is not in the package and plays no part in
    // the counts below.
    flows->exportChosenBanks ({ 0, 1 }, true, "Pack");
    ASSERT_TRUE (waitForStatusStartingWith ("Exported Bank Collection \"Pack\"")) << statuses.joinIntoString ("\n");
    const auto package = outFolder.getChildFile ("Pack.TARVELOPKG");
    ASSERT_TRUE (package.existsAsFile());
    EXPECT_EQ (choosers->requests.back().title, "Export Bank Collection Package");
    EXPECT_EQ (choosers->requests.back().initialLocation.getFileName(), "Pack");

    // B has "Jingles" and an empty "Cues" with a MIDI note.
    const auto setB = openSet ("B.tarvelo", { { "Cues", {} }, { "jingles", { media.getChildFile ("bed.wav") } },
                                              { "Live", { media.getChildFile ("bed.wav") } },
                                              { "More", { media.getChildFile ("bed.wav") } } });
    // Set on the loaded model. A MIDI note alone does not make a Bank count as used: "Cues" is
    // still offered and taken as an empty place.
    model().banks[0].midiNote = 40;
    flows->previewImportBankCollectionPackage (package);
    ASSERT_TRUE (answer ("Import Tarvelo Bank Collection Package", 1)) << statuses.joinIntoString ("\n");
    const auto preview = shownWithTitle ("Import Tarvelo Bank Collection Package");
    EXPECT_EQ (preview.buttons, juce::StringArray ({ "Import All as New", "Skip Matching", "Cancel" }));
    // "Jingles" in the package matches "jingles" in the Set, so case does not matter to the
    // comparison.
    EXPECT_TRUE (preview.message.contains ("1 Bank with the same name (copy suffix will be added).")) << preview.message;
    EXPECT_TRUE (preview.message.contains ("\"Cues\"")) << preview.message;
    ASSERT_TRUE (waitForStatusStartingWith (juce::String (juce::CharPointer_UTF8 (
        "Imported Bank Collection \"Pack\" \xe2\x80\x94 1 Bank, 1 cue pad"))))
        << statuses.joinIntoString ("\n");
    // Two Banks in the package less one skipped leaves "Beds", which took the empty place at index
    // 0. No Bank had to be added, so the count stays at 4.
    EXPECT_EQ (model().findBank (0)->name, "Beds");
    EXPECT_EQ (model().banks.size(), 4u);
    const auto details = history (setB, "bank_collection.imported");
    EXPECT_TRUE (details.contains ("\"skipped_matching_count\": 1")) << details;
    EXPECT_TRUE (details.contains ("\"imported_bank_count\": 1")) << details;
    EXPECT_EQ (recordsInJournal(), 0);
}

// Skip Matching against a Set whose "Bank 3" is an empty placeholder and
// whose "Spare" is empty but named: the placeholder is no match, so the
// collection's "Bank 3" (2 pads) is imported into it; "Spare" matches and
// stays as it was, never reused for another imported Bank; "Jingles" is
// skipped. The media of the skipped Banks are not written. The saved Set
// file holds every Bank the target had and every Bank not skipped.
TEST_F (BankPackageFlowsTest, SkipMatchingNeverLosesABankNorWritesSkippedMedia)
{
    // A separate name for media that only the Banks to be skipped use, so a file called "skip.wav"
    // in the cache would show that skipped media had been written.
    const auto skipOnly = media.getChildFile ("skip.wav");
    ASSERT_TRUE (media.getChildFile ("sting.wav").copyFileTo (skipOnly));
    openSet ("A.tarvelo", { { "Jingles", { skipOnly } },
                            { "Bank 3", { media.getChildFile ("bed.wav"), media.getChildFile ("bed.wav") } },
                            { "Spare", { skipOnly } },
                            { "Other", { media.getChildFile ("sting.wav") } } });
    choosers->answers.push_back (outFolder.getChildFile ("Pack.tarvelopkg"));
    flows->exportChosenBanks ({ 0, 1, 2, 3 }, true, "Pack");
    ASSERT_TRUE (waitForStatusStartingWith ("Exported Bank Collection \"Pack\"")) << statuses.joinIntoString ("\n");
    const auto package = outFolder.getChildFile ("Pack.tarvelopkg");

    const auto setC = openSet ("C.tarvelo", { { "Jingles", { media.getChildFile ("bed.wav") } },
                                              { "Beds", { media.getChildFile ("bed.wav") } },
                                              { "Bank 3", {} },
                                              { "Spare", {} } });
    const auto cache = app::appDataRoot().getChildFile ("imported-media/by-key");
    // Emptied after the export and the load, so whatever is found there at the end was written by
    // this import.
    cache.deleteRecursively();
    flows->previewImportBankCollectionPackage (package);
    ASSERT_TRUE (answer ("Import Tarvelo Bank Collection Package", 1)) << statuses.joinIntoString ("\n");
    ASSERT_TRUE (waitForStatusStartingWith ("Imported Bank Collection \"Pack\"")) << statuses.joinIntoString ("\n");

    // Read from the file and not from the model, because the point is what was saved.
    SQLiteDatabase db;
    ASSERT_TRUE (db.openReadOnly (setC));
    // One row per Bank in Set order, with its number of pads. The subquery also yields a row for a
    // Bank without pads, which "Spare:0" depends on.
    auto rows = db.prepare ("SELECT b.name, (SELECT COUNT(*) FROM carts c WHERE c.bank_id = b.id) FROM banks b ORDER BY b.idx;");
    juce::StringArray saved;
    while (rows.step())
        saved.add (rows.columnText (0) + ":" + rows.columnText (1));
    db.close();
    // Of the package's four Banks, "Jingles" and "Spare" are skipped. "Bank 3" fills its
    // placeholder at index 2 and brings 2 pads. "Other" finds no free place, as "Spare" may not be
    // used, and so becomes a fifth Bank.
    EXPECT_EQ (saved, juce::StringArray ({ "Jingles:1", "Beds:1", "Bank 3:2", "Spare:0", "Other:1" }))
        << saved.joinIntoString (", ");
    const auto details = history (setC, "bank_collection.imported");
    EXPECT_TRUE (details.contains ("\"skipped_matching_count\": 2")) << details;
    juce::StringArray written;
    for (const auto& file : cache.findChildFiles (juce::File::findFiles, true))
        written.add (file.getFileName());
    // Sorted because the order of a folder search is not fixed. "bed.wav" appears once although
    // both pads of "Bank 3" use it.
    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "bed.wav", "sting.wav" })) << written.joinIntoString (", ");
    EXPECT_EQ (recordsInJournal(), 0);
}

// Each row starts an import, holds it at "staged", changes something while it waits and lets it go
// on. The same checks then follow for all rows, so a new way of ending needs only a new row.
TEST_F (BankPackageFlowsTest, EveryEndingOfAnImportLeavesJournalLibraryAndFlagsRight)
{
    const auto package = jinglesPackage (outFolder);
    ASSERT_TRUE (package.existsAsFile());

    struct Row
    {
        const char* name;
        const char* mode; // "" a new Bank, "replace"
        // Runs on the test's thread while the job stands still, so what it changes is in place
        // before the import takes its next step.
        std::function<void()> whileHeld;
        // Empty for the rows that refuse through a dialog or callback, which are checked by name
        // after the common part.
        const char* expectedStatus;   // a status that begins so
        const char* expectedJournal;  // the journal line's word
        // Tells how far the import got: the first four rows end before the library takes the media
        // in, the last two after it, and media once registered stay registered.
        bool mediaRegistered;
    };
    // Lives outside the rows because the lock must outlast the function that takes it: it has to
    // hold until the import has tried to save.
    std::unique_ptr<SQLiteDatabase> blocker;
    const Row rows[] = {
        { "cancel after staging", "", [&] { frame->currentCancelToken().cancel(); }, "Bank package import canceled",
          "canceled", false },
        { "Set switched", "", [&] { openSet ("Other.tarvelo", { { "X", {} } }); },
          "Bank package import canceled - Set changed.", "canceled", false },
        { "Bank limit", "",
          [&]
          {
              // Filling the Set is not enough, since an empty Bank would still be offered as a
              // place. Giving each one a pad closes that way too.
              while (model().banks.size() < 40)
                  model().addBank();
              for (auto& bank : model().banks)
                  model().getOrCreateCart (bank.index, 0).filePath = "/x.wav";
          },
          "", "canceled", false },
        { "write guard", "",
          [&]
          {
              // The current status is copied and only its mode changed, so everything else in it
              // stays as the rig set it.
              auto status = rig->getInstanceStatusModel().getStatus();
              status.mode = InstanceMode::readOnly;
              rig->getInstanceStatusModel().setStatus (status);
          },
          "", "canceled", false },
        { "target replaced", "replace",
          [&]
          {
              // With a Bank added first, another Bank stands at index 1 after the removal. An
              // import that went by index would overwrite that one; the plan's token matches
              // nothing and the replace stops.
              model().addBank();
              ASSERT_TRUE (model().removeBank (1));
          },
          "Replace failed: target Bank not found.", "canceled", true },
        { "failed save", "",
          [&]
          {
              // A second connection to the open Set file takes SQLite's write lock. The import
              // gets as far as placing the Bank in the model, and then its save cannot write.
              blocker = std::make_unique<SQLiteDatabase>();
              ASSERT_TRUE (blocker->openConnection (session().switching.getOpenSetFile()));
              ASSERT_TRUE (blocker->beginImmediate());
          },
          "Imported Bank but save failed.", "FAIL", true },
    };
    int rowNumber = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ++rowNumber;
        // A new capture per row, so the journal line waited for below is this row's and not one
        // from an earlier ending.
        test::CapturingLogger log;
        statuses.clear();
        limitRefusals.clear();
        boxes->shown.clear();
        // Fresh media each time: nothing of an earlier row is reused.
        rig->getMediaLibrary().close();
        // The library has to be closed while its database file is deleted. Opened again it is
        // empty, so an asset count above 0 at the end of the row comes from this import.
        app::appDataRoot().getChildFile ("imported-media").deleteRecursively();
        app::appDataRoot().getChildFile ("media.db").deleteFile();
        ASSERT_TRUE (rig->getMediaLibrary().open (app::appDataRoot()));
        openSet ("B" + juce::String (rowNumber) + ".tarvelo",
                 { { "Cues", { media.getChildFile ("sting.wav") } }, { "Jingles", {} } });

        // The plan is built directly and not through the preview, so the rows need no question
        // answered before the worker starts.
        BankPackage::ImportPlan plan;
        juce::String error;
        ASSERT_TRUE (BankPackage::buildPreviewImportPlan (package, flows->importedMediaFolder(), nullptr, plan, error,
                                                          nullptr, CancelToken()));
        // The match is filled in by hand to point at "Jingles". Index and token must belong to the
        // same Bank, and the token is taken after openSet() because it comes from the loaded
        // model.
        plan.existingBankMatch = 2;
        plan.existingBankName = "Jingles";
        plan.existingBankIndex = 1;
        plan.existingBankToken = model().banks[1].runtimeToken;

        stageReached = false;
        // Still true from the row before. Left so, the job would run straight through its stage
        // and the row's change would come too late.
        releaseStage = false;
        holdAtStage = "staged";
        // A replace goes straight to the worker here, so no "Replace Bank" question opens that the
        // row would have to answer.
        if (juce::String (row.mode).isEmpty())
            flows->commitImportBankPackage (plan);
        else
            flows->runBankPackageWorker (plan, row.mode);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stageReached.load(); }));
        // At this point the operation is in the journal but not yet finished, which makes the 0
        // below a real change.
        EXPECT_EQ (recordsInJournal(), 1);
        row.whileHeld();
        releaseStage = true;
        // Waits for the journal's closing line because every row has one, while two rows give no
        // status to wait for.
        ASSERT_TRUE (test::pumpMessagesUntil ([&]
        {
            return log.lines().joinIntoString ("\n").contains ("PackageOperation " + juce::String (row.expectedJournal));
        })) << log.lines().joinIntoString ("\n");
        if (juce::String (row.expectedStatus).isNotEmpty())
            EXPECT_TRUE (waitForStatusStartingWith (row.expectedStatus)) << statuses.joinIntoString ("\n");
        // The record goes even after the failed save: the operation is over either way, and
        // nothing is left for a later start-up to clean.
        EXPECT_EQ (recordsInJournal(), 0);
        EXPECT_EQ (assetCount() > 0, row.mediaRegistered);
        EXPECT_FALSE (frame->isOperationInProgress());
        EXPECT_FALSE (worker.isBusy());
        if (juce::String (row.name) == "Bank limit")
            EXPECT_EQ (limitRefusals, juce::StringArray ({ "Importing this Bank" }));
        if (juce::String (row.name) == "write guard")
        {
            EXPECT_TRUE (boxes->hasTitle ("Action Disabled"));
            auto status = rig->getInstanceStatusModel().getStatus();
            // The rig is shared by all rows, so the mode must be put back before the next one,
            // which has to get past the write guard.
            status.mode = InstanceMode::normal;
            rig->getInstanceStatusModel().setStatus (status);
        }
        if (blocker != nullptr)
        {
            // Ends the transaction begun in the row, and with it the lock on that Set file.
            blocker->exec ("ROLLBACK;");
            blocker.reset();
        }
    }
}

TEST_F (BankPackageFlowsTest, AThrowingExportJobLeavesNoBusyFlagBadgeOrRecord)
{
    openSet ("A.tarvelo", { { "Jingles", { media.getChildFile ("sting.wav") } } });
    // The fixture's flows are replaced by ones whose stage callback throws. Only the callbacks
    // given here are set, so a longer scenario in this test has to supply those it calls.
    flows.reset();
    BankPackageFlows::Callbacks host;
    host.activeBankIndex = [] { return 0; };
    host.onJobStage = [] (const juce::String& text)
    {
        // Thrown inside the job, after the export has begun. An exception that left the worker's
        // thread would end the whole program, so reaching the checks below also shows that it is
        // caught.
        if (text == "Writing manifest...")
            throw std::runtime_error ("job failed");
    };
    flows = std::make_unique<BankPackageFlows> (
        BankPackageFlows::Services { *frame, worker, journal, model(), session(), rig->getSetHistory(),
                                     rig->getMediaLibrary(), busRouting, fileChoosers, messageBoxes, app::appDataRoot() },
        std::move (host));
    flows->startBankExport (outFolder.getChildFile ("Thrown"), model().banks[0].runtimeToken, false);
    // Checked before any message is pumped, while the operation is still open. Without it, the
    // false expected afterwards would prove nothing.
    EXPECT_TRUE (frame->isOperationInProgress());
    // A job that throws ends the same way for the user as one that was canceled.
    ASSERT_TRUE (waitForStatusStartingWith ("Bank package export canceled")) << statuses.joinIntoString ("\n");
    EXPECT_FALSE (frame->isOperationInProgress());
    EXPECT_EQ (recordsInJournal(), 0);
    EXPECT_FALSE (outFolder.getChildFile ("Thrown.tarvelobankpkg").exists());
    // No file of any name: a partly written package under a temporary name would be caught as well
    // as a finished one.
    EXPECT_TRUE (outFolder.findChildFiles (juce::File::findFiles, false).isEmpty());
}

namespace
{
// Runs `action` once, on the thread that logs it, when a logged line holds
// every one of `fragments`; every line is kept. The current logger while
// it exists.
class ActOnLoggedLine final : public juce::Logger
{
public:
    // Installs itself at once, so it should exist only around the call whose log lines matter. The
    // earlier logger gets no lines in the meantime and is put back by the destructor.
    ActOnLoggedLine (juce::StringArray fragmentsToFind, std::function<void()> actionToRun)
        : previous (juce::Logger::getCurrentLogger()), fragments (std::move (fragmentsToFind)), action (std::move (actionToRun))
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~ActOnLoggedLine() override { juce::Logger::setCurrentLogger (previous); }

    // True from the moment the action starts, not when it has finished.
    bool acted() const { return done.load(); }

private:
    void logMessage (const juce::String& message) override
    {
        // All fragments must be in the same line. An empty list would match the first line logged.
        for (const auto& fragment : fragments)
            if (! message.contains (fragment))
                return;
        // The exchange lets one caller through even if two threads log at once, and because the
        // flag is set first, a line logged by the action itself cannot start it again. The logging
        // thread waits inside this call until the action is done, so whatever it was doing stands
        // still meanwhile.
        if (! done.exchange (true))
            action();
    }

    juce::Logger* previous;
    juce::StringArray fragments;
    std::function<void()> action;
    std::atomic<bool> done { false };
};

// Another start of the program over this home's application-data root, as
// far as the package journal goes: a real second process that runs the
// start-up journal step (tests/app/package_sweep_helper). What it printed.
juce::String sweepFromAnotherProcess()
{
    // Blocks until the helper has ended. A missing helper comes back as text, so the caller's
    // expectation fails and prints the reason.
    const auto helper = test::builtExecutable ("tarvelo_package_sweep_helper");
    if (! helper.existsAsFile())
        return "<no tarvelo_package_sweep_helper>";
    const auto run = test::runCommand ({ helper.getFullPathName().toStdString(),
                                         app::appDataRoot().getFullPathName().toStdString() },
                                       true, test::generousMs);
    // The exit code is appended to the output, so one string can be searched for both the sweep's
    // line and "<exit 0>".
    return juce::String (run.output) + "<exit " + juce::String (run.exitCode) + ">";
}

// Every file under `folder` with its size, for a before and after.
juce::StringArray filesWithSizes (const juce::File& folder)
{
    // Paths are relative and the list is sorted, so two listings of an unchanged folder compare
    // equal and a failure shows which file differs.
    juce::StringArray listing;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        listing.add (file.getRelativePathFrom (folder) + " " + juce::String (file.getSize()));
    listing.sort (false);
    return listing;
}
} // namespace

// Another instance that starts while this one imports a Bank (a real second
// process running the program's start-up journal step over the same
// application-data root) finds the import's lock held and leaves its record
// and its files alone, at both moments it could meet them: the moment the
// record is first written (the journal's "begin" line, logged right after
// the write), and while the extracted media are staged. The import then
// ends as it would have: the Bank is placed and saved, and its record goes.
TEST_F (BankPackageFlowsTest, AnotherInstancesStartupSweepLeavesARunningBankImportAlone)
{
    const auto package = jinglesPackage (outFolder);
    ASSERT_TRUE (package.existsAsFile()) << statuses.joinIntoString ("\n");
    // No Bank here is called "Jingles", so the import adds a Bank and meets no match.
    const auto setB = openSet ("B.tarvelo", { { "Cues", { media.getChildFile ("sting.wav") } } });
    // Emptied so that the files counted in the cache below are the ones this import staged.
    app::appDataRoot().getChildFile ("imported-media").deleteRecursively();
    BankPackage::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (BankPackage::buildPreviewImportPlan (package, flows->importedMediaFolder(), nullptr, plan, error, nullptr,
                                                      CancelToken()))
        << error;

    juce::String atBegin;
    juce::StringArray recordsAtBegin;
    {
        // Must be in place before the commit starts, since the line is logged during that call.
        // This is also why acted() can be asserted right after it without pumping messages.
        ActOnLoggedLine sweepAtBegin ({ "PackageOperation begin id=", "type=bank_import" }, [&]
        {
            atBegin = sweepFromAnotherProcess();
            // Listed after the sweep has ended, so the one name found is a record that survived
            // it.
            for (const auto& file : journalFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
                recordsAtBegin.add (file.getFileName());
        });
        holdAtStage = "staged";
        flows->commitImportBankPackage (plan);
        ASSERT_TRUE (sweepAtBegin.acted());
    }
    EXPECT_TRUE (atBegin.contains ("PackageOperationJournal sweep: operationsOwnedByLivePeer=1")) << atBegin;
    EXPECT_TRUE (atBegin.contains ("<exit 0>")) << atBegin;
    EXPECT_EQ (recordsAtBegin.size(), 1) << atBegin;

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stageReached.load(); })) << statuses.joinIntoString ("\n");
    const auto cache = app::appDataRoot().getChildFile ("imported-media");
    const auto cacheBefore = filesWithSizes (cache);
    const auto journalBefore = filesWithSizes (journalFolder());
    // The comparison after the second sweep would mean little against an empty folder, so there
    // has to be a record first.
    ASSERT_EQ (journalBefore.size(), 1);
    // The package's two media for its three pads.
    EXPECT_EQ (cacheBefore.size(), 2) << cacheBefore.joinIntoString ("\n");
    // The job is still blocked at "staged", so any difference in the two listings below can only
    // be the other process's doing.
    const auto whileStaging = sweepFromAnotherProcess();
    EXPECT_TRUE (whileStaging.contains ("PackageOperationJournal sweep: operationsOwnedByLivePeer=1")) << whileStaging;
    EXPECT_EQ (filesWithSizes (cache), cacheBefore);
    EXPECT_EQ (filesWithSizes (journalFolder()), journalBefore);

    releaseStage = true;
    ASSERT_TRUE (waitForStatusStartingWith ("Imported Bank \"Jingles\"")) << statuses.joinIntoString ("\n");
    EXPECT_EQ (recordsInJournal(), 0);
    SQLiteDatabase db;
    ASSERT_TRUE (db.openReadOnly (setB));
    // Reads the saved Set: all three pads must be there and point to the library's copies. Had the
    // sweep taken files away, the import could not have ended like this.
    auto pads = db.prepare ("SELECT COUNT(*) FROM carts c JOIN banks b ON b.id = c.bank_id WHERE b.name = 'Jingles' "
                            "AND c.file_path LIKE '%/imported-media/by-key/%';");
    ASSERT_TRUE (pads.step());
    EXPECT_EQ (pads.columnInt64 (0), 3);
}

// An auto-save that comes due while a package operation holds saves off is
// written once the operation has ended, not dropped. Each row edits the
// open Set, starts an operation, lets the auto-save come due while it holds
// (as the debouncer would), and checks that the Set file still has the old
// name then and the edit once the operation has ended: a Bank package's
// preview (its verification, then its question, cancelled) and a Bank
// export (its busy flag, held at one of its stages).
TEST_F (BankPackageFlowsTest, AnAutoSaveHeldOffByAPackageOperationIsWrittenOnceItEnds)
{
    const auto package = jinglesPackage (outFolder);
    ASSERT_TRUE (package.existsAsFile()) << statuses.joinIntoString ("\n");
    // Opens the file anew on each call, so polling it sees what has been committed by then. The
    // two markers match no Bank name used here, so an unreadable file or a missing row cannot pass
    // as a result.
    const auto nameOnDisk = [this] (const juce::File& file)
    {
        SQLiteDatabase db;
        if (! db.openReadOnly (file))
            return juce::String ("<unopenable>");
        auto row = db.prepare ("SELECT name FROM banks WHERE idx = 1;");
        return row.step() ? row.columnText (0) : juce::String ("<none>");
    };
    struct Row
    {
        const char* name;
        std::function<void()> start;   // leaves the operation holding saves
        std::function<void()> finish;  // lets it end
    };
    // In the preview row the target has no Bank called "Jingles", so there is no match and button
    // 1 is the one that cancels, not "Replace" as in a preview with a match.
    const Row rows[] = {
        { "a Bank package preview",
          [&] { flows->previewImportBankPackage (package); },
          [&] { ASSERT_TRUE (answer ("Import Tarvelo Bank Package", 1)) << statuses.joinIntoString ("\n"); } },
        { "a Bank export",
          [&]
          {
              // Set inside the row because the loop clears it: the preview must not be held, and
              // the export has to stop while its busy flag is up.
              holdAtStage = "Writing manifest...";
              flows->startBankExport (outFolder.getChildFile ("Held.tarvelobankpkg"), model().banks[0].runtimeToken, false);
              ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stageReached.load(); }));
          },
          [&]
          {
              releaseStage = true;
              ASSERT_TRUE (waitForStatusStartingWith ("Exported Bank \"Cues\"")) << statuses.joinIntoString ("\n");
          } },
    };
    int rowNumber = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ++rowNumber;
        stageReached = false;
        releaseStage = false;
        // The preview row has to run without a hold, and releaseStage must be false again before
        // the export row, or its job would not wait.
        holdAtStage.clear();
        statuses.clear();
        const auto file = openSet ("Held" + juce::String (rowNumber) + ".tarvelo",
                                   { { "Cues", { media.getChildFile ("sting.wav") } }, { "Beds", {} } });
        const auto edited = "Beds edited while " + juce::String (row.name);
        ASSERT_TRUE (model().renameBank (1, edited));
        // The rename goes straight to the model, so the session is told by hand that there is
        // something to save.
        session().saving.markDirty();

        row.start();
        ASSERT_TRUE (frame->holdsAutoSave());
        // Called directly in place of the timer. It must neither write nor clear the dirty flag,
        // because the frame looks at that flag at the end to decide whether to schedule the save
        // again.
        session().saving.autoSaveCurrentSet();
        EXPECT_TRUE (session().saving.isDirty());
        EXPECT_EQ (nameOnDisk (file), "Beds");

        row.finish();
        // The save comes later through the message loop, so the file is polled until the edit is
        // in it. Nothing in the test asks for a save after the operation has ended.
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return nameOnDisk (file) == edited; }))
            << nameOnDisk (file) << "\n" << statuses.joinIntoString ("\n");
        EXPECT_FALSE (session().saving.isDirty());
    }
}

// The platform's save chooser asked about the name it returned, and only
// that one: a Bank or Bank Collection export chosen as "Show" writes
// "Show.<extension>", and when that file exists the flows ask "Replace
// File?" naming it. Cancel leaves it byte for byte, with no record begun
// and nothing written beside it; Replace puts the new package there. A name
// the chooser confirmed exactly is not asked about again.
TEST_F (BankPackageFlowsTest, AnExportChosenWithoutItsExtensionAsksBeforeReplacingTheFileItWrites)
{
    openSet ("A.tarvelo", { { "Jingles", { media.getChildFile ("sting.wav") } }, { "Beds", { media.getChildFile ("bed.wav") } } });
    struct Row
    {
        const char* name;
        const char* extension;
        std::function<void()> exportChosen; // the chooser answers from choosers->answers
        const char* exportedStatus;
    };
    const Row rows[] = {
        { "a Bank package", ".tarvelobankpkg",
          [&]
          {
              flows->exportBankPackage (model().banks[0].runtimeToken);
              ASSERT_TRUE (answer ("Export Bank Package", 0));
          },
          "Exported Bank \"Jingles\"" },
        { "a Bank Collection", ".tarvelopkg", [&] { flows->exportChosenBanks ({ 0, 1 }, false, "Show"); },
          "Exported Bank Collection \"Show\"" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Emptied for each row, so a count of 1 below means the existing file and nothing beside
        // it.
        outFolder.deleteRecursively();
        outFolder.createDirectory();
        const auto existing = outFolder.getChildFile (juce::String ("Show") + row.extension);
        // Plain text and no package, so the bytes are sure to differ once a real package has taken
        // its place.
        ASSERT_TRUE (existing.replaceWithText ("last week's package, which the operator keeps"));
        const auto bytesBefore = test::fileBytes (existing);
        // The log of boxes is not cleared between rows, so questions are counted from here.
        const auto askedBefore = std::count_if (boxes->shown.begin(), boxes->shown.end(),
                                                [] (const auto& shown) { return shown.title == "Replace File?"; });

        // "Show", Cancel.
        statuses.clear();
        choosers->answers.push_back (outFolder.getChildFile ("Show"));
        row.exportChosen();
        ASSERT_TRUE (answer ("Replace File?", 1)) << statuses.joinIntoString ("\n");
        // Searched from the end because the row before asked a question with the same title.
        // Copied, so that boxes shown later cannot move it.
        const auto question = *std::find_if (boxes->shown.rbegin(), boxes->shown.rend(),
                                             [] (const auto& shown) { return shown.title == "Replace File?"; });
        EXPECT_EQ (question.message, "\"" + existing.getFileName() + "\" already exists in " + outFolder.getFullPathName()
                                         + ".\n\nReplacing it throws away what it holds.");
        EXPECT_EQ (question.buttons, juce::StringArray ({ "Replace", "Cancel" }));
        ASSERT_TRUE (waitForStatusStartingWith ("Export canceled")) << statuses.joinIntoString ("\n");
        EXPECT_EQ (test::fileBytes (existing), bytesBefore);
        // Folders count too, so neither a temporary file nor a working folder may be left after
        // Cancel.
        EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (recordsInJournal(), 0);
        EXPECT_FALSE (worker.isBusy());

        // "Show", Replace.
        statuses.clear();
        choosers->answers.push_back (outFolder.getChildFile ("Show"));
        row.exportChosen();
        ASSERT_TRUE (answer ("Replace File?", 0)) << statuses.joinIntoString ("\n");
        ASSERT_TRUE (waitForStatusStartingWith (row.exportedStatus)) << statuses.joinIntoString ("\n");
        EXPECT_NE (test::fileBytes (existing), bytesBefore);
        // Different bytes alone could be a damaged file; this entry shows that a package was
        // written.
        EXPECT_TRUE (test::packageEntryNames (existing).contains ("checksums/files.sha256"));
        EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

        // "Show.<extension>" itself, which the chooser asked about: no
        // second question.
        statuses.clear();
        const auto asked = std::count_if (boxes->shown.begin(), boxes->shown.end(),
                                          [] (const auto& shown) { return shown.title == "Replace File?"; });
        // One question for the canceled export and one for the replaced file.
        EXPECT_EQ (asked, askedBefore + 2);
        choosers->answers.push_back (existing);
        row.exportChosen();
        // Had the flow asked again, the question would have stayed held with nobody to answer it,
        // and this wait would fail before the count is even compared.
        ASSERT_TRUE (waitForStatusStartingWith (row.exportedStatus)) << statuses.joinIntoString ("\n");
        EXPECT_EQ (std::count_if (boxes->shown.begin(), boxes->shown.end(),
                                  [] (const auto& shown) { return shown.title == "Replace File?"; }),
                   asked);
    }
}
