// Audio files dropped from the file manager onto cue pads, with the real Set
// session, media library (staging on its import stage workers, commits into
// "media.db") and pad assignment, over a Set file in the test's own home and
// no main window: the busy gate, the capacity question, both pipelines over
// real WAV and MP3 files and a broken one, the summary texts, a Set switch
// and a cancel during the run, and what is left on disk afterwards.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/library/ImportGate.h"
#include "app/pads/PadDropFlows.h"
#include "app/pads/PadMediaFlows.h"
#include "app/audio/PreloadFlows.h"
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/SampleDecoding.h"
#include "ui/cartwall/BankPanelComponent.h"
#include "ui/cartwall/CueGridDropPlanning.h"
#include "ui/cartwall/DragPayloads.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace
{
//==============================================================================
// The summary and its log line, one row per mix of counts.
TEST (PadDropSummaryTest, TheTextAndLogLineNameEveryNonZeroCountInOrder)
{
    // The counts mirror the fields of the commit state, except notAudio, surplus, cancelFlag and
    // notReached, which the formatter takes as separate arguments. The canceled count is a number
    // of files, while cancelFlag says that the run itself was canceled, so a row can set one
    // without the other.
    struct Row
    {
        int assigned, failed, notAudio, stale, canceled, overflow, surplus;
        bool cancelFlag;
        int notReached;
        const char* status;
        const char* log;
    };
    // The status text adds up the two ways of not fitting, while the log keeps them apart. In the
    // fourth row overflow 1 and surplus 7 read "8 did not fit", but the log shows
    // preflightSurplus=7 overflow=1. Parts with a zero count vanish from the status, whereas the
    // log prints its six counts even when they are zero and adds not_reached for a canceled run.
    const Row rows[] = {
        { 1, 0, 0, 0, 0, 0, 0, false, 0, "Added 1 Cue Pad.",
          "[cgd2b.assign] done assigned=1 failed=0 notAudio=0 stale=0 preflightSurplus=0 overflow=0" },
        { 0, 0, 0, 0, 0, 0, 0, false, 0, "Added 0 Cue Pads.",
          "[cgd2b.assign] done assigned=0 failed=0 notAudio=0 stale=0 preflightSurplus=0 overflow=0" },
        { 3, 0, 2, 0, 0, 0, 0, false, 0, "Added 3 Cue Pads. 2 skipped (folders/non-audio).",
          "[cgd2b.assign] done assigned=3 failed=0 notAudio=2 stale=0 preflightSurplus=0 overflow=0" },
        { 2, 1, 1, 4, 0, 1, 7, false, 0,
          "Added 2 Cue Pads. 1 unsupported/failed. 1 skipped (folders/non-audio). 4 skipped (target changed). 8 did not fit.",
          "[cgd2b.assign] done assigned=2 failed=1 notAudio=1 stale=4 preflightSurplus=7 overflow=1" },
        { 3, 0, 0, 0, 2, 0, 0, true, 5, "Added 3 Cue Pads. 2 canceled. Canceled (5 not reached).",
          "[cgd2b.assign] done assigned=3 failed=0 notAudio=0 stale=0 preflightSurplus=0 overflow=0 not_reached=5" },
        // Canceled after everything was reached: no part, the count clamped.
        { 1, 0, 0, 0, 1, 0, 0, true, -2, "Added 1 Cue Pad. 1 canceled.",
          "[cgd2b.assign] done assigned=1 failed=0 notAudio=0 stale=0 preflightSurplus=0 overflow=0 not_reached=0" },
        // Not reached counts only for a canceled run.
        { 0, 0, 0, 0, 0, 0, 3, false, 4, "Added 0 Cue Pads. 3 did not fit.",
          "[cgd2b.assign] done assigned=0 failed=0 notAudio=0 stale=0 preflightSurplus=3 overflow=0" },
    };
    for (const auto& r : rows)
    {
        PadDropCommitState state;
        state.assigned = r.assigned;
        state.failed = r.failed;
        state.stale = r.stale;
        state.canceled = r.canceled;
        state.overflow = r.overflow;
        // The order of the arguments matters: three of them are plain integers, so the compiler
        // would accept notAudio and surplus swapped. The fourth row, with 1 and 7, would catch
        // that.
        const auto summary = formatPadDropSummary (state, r.notAudio, r.surplus, r.cancelFlag, r.notReached);
        EXPECT_EQ (summary.status, juce::String (r.status));
        EXPECT_EQ (summary.logLine, juce::String (r.log));
    }
}

TEST (PadDropSummaryTest, TheTargetVerdictTakesTheFirstThatHolds)
{
    // The verdict compares what was noted at the drop (dropGeneration, expected) with what holds
    // at the commit (currentGeneration, exists, current). An expected or current value of 0 stands
    // for an empty pad.
    struct Row
    {
        std::int64_t dropGeneration, currentGeneration;
        bool exists;
        int expected, current, verdict;
    };
    // Rows two and three break several conditions at once to fix the order of the checks. With
    // generations 1 and 2, a missing file and cart 7 on a pad expected to be empty, the verdict is
    // the stale generation. With equal generations the same data gives the missing source, and
    // once the file exists too, the taken slot.
    const Row rows[] = {
        { 1, 1, true, 0, 0, padDropOk },
        { 1, 2, false, 0, 7, padDropStaleGeneration }, // another Set wins over everything
        { 1, 1, false, 0, 7, padDropSourceMissing },
        { 1, 1, true, 0, 7, padDropSlotTaken },          // an empty pad was expected
        { 1, 1, true, 7, 7, padDropOk },                 // the same cart is replaced
        { 1, 1, true, 7, 9, padDropCartChanged },
        { 1, 1, true, 7, 0, padDropCartChanged },        // the cart was removed meanwhile
    };
    // The inputs are streamed into the failure message because the rows carry no name of their
    // own.
    for (const auto& r : rows)
        EXPECT_EQ (judgePadDropTarget (r.dropGeneration, r.currentGeneration, r.exists, r.expected, r.current), r.verdict)
            << r.dropGeneration << " " << r.currentGeneration << " " << r.exists << " " << r.expected << " " << r.current;
    EXPECT_STREQ (padDropCommitVerdictName (padDropSlotTaken), "slot-taken");
}

//==============================================================================
class PadDropFlowsTest : public ::testing::Test
{
protected:
    // The objects are built from the inside out, because each flow is handed references to earlier
    // ones: preload needs the rig and preloadJobs, padMedia needs *preload, and drop needs
    // *padMedia. Changing the order would dereference a unique_ptr that is still empty.
    void SetUp() override
    {
        // Tests count asset folders on disk with exact numbers, so leftovers of an earlier test
        // would make them fail.
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        // The rig and the drop flows get separate recorders over the same log, so boxes->shown
        // holds the dialogs of both in the order they appear.
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        ASSERT_TRUE (library().open (app::appDataRoot())) << library().getLastError();
        ASSERT_TRUE (media.createDirectory());
        ASSERT_TRUE (rig->getDefaultSetsFolder().createDirectory());
        preloadJobs = std::make_unique<PreloadWorkerJobs> (preloadWorker);
        preload = std::make_unique<PreloadFlows> (
            PreloadFlows::Services { model(), cache, *preloadJobs, probeJobs, policy, rig->getSettingsStore() }, voices);
        // The callbacks are left empty, so a pad filled directly through padMedia in a test's
        // setup does not show up in refreshed or statuses.
        padMedia = std::make_unique<PadMediaFlows> (
            PadMediaFlows::Services { model(), session(), rig->getSetHistory(), cache, *preload,
                                      rig->getSettingsStore(), library(), choosers },
            voices, PadMediaFlows::Callbacks {});
        drop = std::make_unique<PadDropFlows> (
            PadDropFlows::Services { { model(), session(), library(), rig->getSettingsStore(), gate, badge, *padMedia },
                                     dropBoxes },
            PadDropFlows::Callbacks { { [this] (const juce::String& text) { statuses.add (text); },
                                        [this] (int, int slot)
                                        {
                                            // The slot is recorded before the hook runs. The hook
                                            // is called synchronously from the flow's own
                                            // callback, which lets a test change the model or
                                            // delete a file at a known point in the middle of a
                                            // run.
                                            refreshed.push_back (slot);
                                            if (onRefreshed)
                                                onRefreshed (slot);
                                        },
                                        {} },
                                      {},
                                      [this] { ++fullRefreshes; } });
    }

    // The gate goes first, so that no worker is still using the flows when they are destroyed. The
    // flows then go in reverse order of construction, since drop refers to padMedia and padMedia
    // to preload. A test may have reset drop already, and resetting an empty unique_ptr does
    // nothing.
    void TearDown() override
    {
        gate.cancelJoinAndDeliver();
        drop.reset();
        padMedia.reset();
        preload.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    // These accessors dereference rig, so they can be used from SetUp until TearDown resets it.
    SetSession& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }
    MediaLibrary& library() { return rig->getMediaLibrary(); }

    // A 4 x 6 Bank whose pads in `taken` hold a short tone each, opened.
    void openSetWithTakenPads (std::initializer_list<int> taken)
    {
        // The Set takes the same way in as a user's file: it is written with the store, closed,
        // and then loaded through the session. Pads are filled after the load, because loading
        // replaces the model's content.
        const auto file = rig->getDefaultSetsFolder().getChildFile ("Show.tarvelo");
        SetModel m;
        m.resetToNewSet();
        m.displayName = "Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (m));
        store.close();
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        // Both conditions are needed. A switch that is no longer in progress may have ended
        // without opening this file, so the open file is compared as well.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        // Pads filled this way keep the path of the test's own file and add no folder under
        // uploads. That is why tests find "taken6.wav" on such a pad but "original.wav" on a
        // dropped one, and why assetFolders() does not count them.
        const AutoTrimSilenceResult untrimmed;
        for (const int slot : taken)
            ASSERT_NE (padMedia->assignFileToCart (tone ("taken" + juce::String (slot) + ".wav", 220.0), 0, slot, {}, {},
                                                   &untrimmed, 1.0),
                       nullptr);
    }

    // Writes a stereo sine at 44.1 kHz and returns its file. The length is seconds times 44100
    // frames, so 3.0 gives 132300. The check is an EXPECT because a GoogleTest ASSERT cannot be
    // used in a function that returns a value.
    juce::File tone (const juce::String& name, double hz, double seconds = 1.0)
    {
        const auto f = media.getChildFile (name);
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, (juce::int64) (seconds * 44100.0), test::sine (hz, 44100.0)));
        return f;
    }

    // A tone already in the library (copied and measured, cue-ready): its id.
    juce::String libraryAsset (const juce::String& name, double hz)
    {
        // Staging and committing are called directly, without the gate or its worker, so the asset
        // exists when this returns and the busy state is untouched.
        const auto staged = library().stageImport (tone (name, hz), {}, {});
        EXPECT_TRUE (staged.isCueReady()) << name;
        const auto id = library().commitStagedImport (staged);
        EXPECT_TRUE (id.isNotEmpty()) << library().getLastError();
        return id;
    }

    // Writes straight into the model, as some other action in the program might during a run. It
    // sets a name and a path but creates no file and sets no asset id, so a test recognises such a
    // cart by its name.
    void placeCart (int slot, const juce::String& name)
    {
        auto& cart = model().getOrCreateCart (0, slot);
        cart.name = name;
        cart.filePath = media.getChildFile (name + ".wav").getFullPathName();
    }

    // An empty string means either an empty pad or a cart without an asset. A test that needs to
    // tell the two apart asks the model itself.
    juce::String padAsset (int slot)
    {
        const auto* cart = model().findCart (0, slot);
        return cart != nullptr ? cart->mediaAssetId : juce::String();
    }

    // Waits for the run to end: the worker idle and the gate disarmed.
    void settle() { ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.isBusy(); })); }

    // Returns the bare file name, which tells a library copy ("original" plus the source's
    // extension) from a pad that still plays the test's own file. An empty pad gives an empty
    // string.
    juce::String padFile (int slot)
    {
        const auto* cart = model().findCart (0, slot);
        return cart != nullptr ? juce::File (cart->filePath).getFileName() : juce::String();
    }

    // Library copies share the name "original", so the stored source path is what proves which
    // dropped file ended up on a pad. An unknown id gives an empty string, which matches no real
    // path.
    juce::String sourceOf (const juce::String& assetId) const
    {
        const auto asset = rig->getMediaLibrary().findAssetById (assetId);
        return asset ? asset->originalSourcePath : juce::String();
    }

    // Asset folders under the library's uploads: each must belong to an asset.
    int assetFolders() const
    {
        // The search is recursive because the asset folders lie below year and month folders. It
        // looks at the disk and not at the library's records, so a staged copy that was never
        // committed and never removed raises the count.
        return app::appDataRoot().getChildFile ("uploads").findChildFiles (juce::File::findDirectories, true, "media_*").size();
    }

    // Members are destroyed in reverse order of declaration. Being first, the JUCE initialiser
    // outlives the workers, flows and files declared below it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<test::SetSessionRig> rig;
    // Declared before preloadWorker, whose initialiser takes the cache. The worker is therefore
    // also destroyed before the cache it works on.
    SampleCache cache;
    PreloadWorker preloadWorker { cache };
    std::unique_ptr<PreloadWorkerJobs> preloadJobs;
    // Has to stand before probeJobs for the same reason: the jobs object is initialised from it.
    CueDurationProbe probe;
    CueDurationProbeJobs probeJobs { probe };
    HotstartPolicy policy;
    test::FakeCueVoiceEngine voices;
    std::unique_ptr<PreloadFlows> preload;
    std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<test::ScriptedFileChoosers>();
    std::unique_ptr<PadMediaFlows> padMedia;
    // The gate owns the worker and the cancel flag of a run. It is declared before drop and so
    // still exists while the flows are being destroyed, even if TearDown was not reached.
    ImportGate gate;
    ImportProgressBadge badge;
    std::unique_ptr<MessageBoxes> dropBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
    std::unique_ptr<PadDropFlows> drop;
    juce::StringArray statuses;
    std::vector<int> refreshed;
    // Empty unless a test sets it, and checked before each call. A test that goes on to further
    // drops clears it again, or the hook would fire for those too.
    std::function<void (int slot)> onRefreshed;
    int fullRefreshes = 0;
    // Must precede media, whose initialiser asks it for a path. SetUp creates the folder itself.
    test::TempDir scratch;
    juce::File media { scratch.file ("media") };
};

//==============================================================================
TEST_F (PadDropFlowsTest, EachBusyConditionRefusesAnotherImportWithItsLineAndDialog)
{
    test::CapturingLogger log;
    test::RecordingMessageBoxes::Log shown;
    // The recorder wants a shared_ptr, but the log is a local variable. The deleter that does
    // nothing keeps the pointer from deleting an object on the stack.
    test::RecordingMessageBoxes recorder (std::shared_ptr<test::RecordingMessageBoxes::Log> (&shown, [] (auto*) {}));

    // An idle gate lets the import through and shows nothing, which gives the later refusals a
    // baseline.
    EXPECT_FALSE (gate.denyImportIfBusy (ImportBusySource::cueGrid, 3, recorder));
    EXPECT_TRUE (shown.shown.empty());

    // A job on the worker.
    std::atomic<bool> release { false };
    // The job spins until release is set, so the worker is busy for as long as the test needs and
    // the result does not depend on timing.
    ASSERT_TRUE (gate.worker.start ("job", {}, [&] { while (! release.load()) juce::Thread::sleep (2); }, {}, {}, {}));
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::library, 4, recorder));
    release = true;
    // The wait pumps messages so that the end of the job can be delivered. Without it the next
    // case could be refused because of this job and prove nothing about pending commits.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.worker.isBusy(); }));

    // A run whose commits are still pending after its worker ended.
    gate.beginRun();
    // The worker is idle here, so the refusal comes from the run alone. The negative count is
    // deliberate input: the log line checked below shows it as count=0.
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::sidebarAsset, -5, recorder));
    // Ends the pending run, so that the open question is the sole cause of the next refusal.
    gate.getDelivery()->abandon();

    // The capacity question open.
    gate.setPromptOpen (true);
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::resetLibrary, 1, recorder));
    gate.setPromptOpen (false);
    // With the question closed nothing holds the gate any more, which also shows that the
    // abandoned run left nothing behind.
    EXPECT_FALSE (gate.denyImportIfBusy (ImportBusySource::deck, 1, recorder));

    // Five requests were made and three refused, so three dialogs are expected. The first and the
    // last request must not have added one.
    ASSERT_EQ (shown.shown.size(), 3u);
    for (const auto& s : shown.shown)
    {
        EXPECT_EQ (s.title, "Import Already Running");
        EXPECT_EQ (s.message, "Import already running - finish or cancel it first.");
        EXPECT_EQ (s.icon, CustomConfirmDialog::warning);
    }
    EXPECT_TRUE (log.contains ("[import.busy] source=library reason=worker-busy action=denied count=4"));
    EXPECT_TRUE (log.contains ("[import.busy] source=sidebar-asset reason=worker-busy action=denied count=0"));
    EXPECT_TRUE (log.contains ("[import.busy] source=reset-library reason=worker-busy action=denied count=1"));
}

// WAV, MP3 and a broken file dropped with two non-audio items on slot 5 of a
// 4 x 6 Bank whose slots 6 and 8 are taken; both pipelines place the same
// files on the same pads and say the same.
class PadDropPipelineTest : public PadDropFlowsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (PadDropPipelineTest, FilesGoToTheFreePadsFromTheDropPadOnWithOneSummary)
{
    // The setting picks the pipeline and has to be in place before the drop. The parameter true
    // runs the streaming pipeline and false the batch one.
    rig->getSettingsStore().setBool ("import.streamingPipeline", GetParam());
    openSetWithTakenPads ({ 6, 8 });
    const auto a = tone ("a.wav", 330.0);
    const auto b = media.getChildFile ("b.mp3");
    ASSERT_TRUE (test::ffmpegConvert (tone ("b-source.wav", 550.0), b));
    const auto broken = media.getChildFile ("broken.wav");
    // The content begins like a WAV header, so neither the name nor the first four bytes give the
    // file away. It has to fail when it is read as audio.
    broken.replaceWithText ("RIFF but not audio");
    const auto c = tone ("c.wav", 770.0);

    test::CapturingLogger log;
    // From slot 5 on, slots 6 and 8 are taken, so the free pads are 5, 7, 9, 10 and onwards. The
    // file a goes to 5 and b to 7, the broken file uses up no pad, and c goes to 9. The final 2 is
    // the number of non-audio items, which the caller has already sorted out of the list.
    drop->dropFilesOnPad (0, 5, { a.getFullPathName(), b.getFullPathName(), broken.getFullPathName(), c.getFullPathName() }, 2);
    // The call returns with the work still pending, so a test must settle before it looks at the
    // pads.
    EXPECT_TRUE (gate.isBusy());
    settle();

    EXPECT_EQ (padFile (5), "original.wav");
    EXPECT_EQ (padFile (7), "original.mp3");
    EXPECT_EQ (padFile (9), "original.wav");
    // Slot 10 would be filled if the broken file had used up slot 9.
    EXPECT_EQ (model().findCart (0, 10), nullptr);
    EXPECT_EQ (padFile (6), "taken6.wav");
    EXPECT_EQ (padFile (8), "taken8.wav");
    for (const auto& [slot, source] : { std::pair { 5, a }, std::pair { 7, b }, std::pair { 9, c } })
    {
        const auto* cart = model().findCart (0, slot);
        ASSERT_NE (cart, nullptr);
        EXPECT_EQ (sourceOf (cart->mediaAssetId), source.getFullPathName()) << slot;
    }
    // The texts are joined, so the comparison also proves that the run reported exactly one status
    // and not one per file.
    EXPECT_EQ (statuses.joinIntoString ("\n"),
               "Added 3 Cue Pads. 1 unsupported/failed. 2 skipped (folders/non-audio). broken.wav: not a readable audio file");
    EXPECT_TRUE (log.contains ("[cgd2b.assign] failed file=" + broken.getFullPathName() + " reason=not a readable audio file"))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[cgd2b.assign] done assigned=3 failed=1 notAudio=2 stale=0 preflightSurplus=0 overflow=0"))
        << log.lines().joinIntoString ("\n");
    // Only placed pads are refreshed, in the order of the files. The two taken pads and the broken
    // file cause no refresh.
    EXPECT_EQ (refreshed, (std::vector<int> { 5, 7, 9 }));
    EXPECT_LE (drop->getLastRunPeakQueueDepth(), PadDropFlows::queueCapacity);
    EXPECT_EQ (assetFolders(), 3) << "the broken file's copy is gone";
    EXPECT_TRUE (session().saving.isDirty());
    // The badge stays up for its minimum time, then goes.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! badge.isVisible(); }));
}

// A healthy WAV dropped on an empty pad while its copy cannot be made: the
// summary keeps its counts, then names the file, the folder and the
// system's reason, and the log says the same; nothing is left behind.
TEST_P (PadDropPipelineTest, AFileThatCannotBeCopiedIsNamedWithTheFolderAndTheReason)
{
    rig->getSettingsStore().setBool ("import.streamingPipeline", GetParam());
    openSetWithTakenPads ({});
    // Three seconds in stereo are 264600 samples, so even at one byte each the file is far larger
    // than the 65536 byte limit used below and the copy has to hit it.
    const auto wav = tone ("tone4.wav", 440.0, 3.0);
    const auto now = juce::Time::getCurrentTime();
    // Works out the folder the library will use for a copy made now, so that the test can block it
    // and recognise it in the message. JUCE counts months from 0, so March is 2 and becomes "03"
    // after adding one and padding.
    const auto month = library().getUploadsDirectory()
                           .getChildFile (juce::String (now.getYear()).paddedLeft ('0', 4))
                           .getChildFile (juce::String (now.getMonth() + 1).paddedLeft ('0', 2));
    // The start and the end of the reason are compared separately, which leaves the text between
    // them open.
    struct Case
    {
        const char* what;
        bool monthIsAFile;
        bool limitFileSize;
        juce::String reasonStart, reasonEnd;
    };
    const Case cases[] = {
        { "the month folder is a file", true, false, "could not make folder " + month.getFullPathName(),
          month.getFullPathName() + " is a file: Not a directory" },
        { "the copy hits the file size limit", false, true, "could not copy into " + month.getFullPathName(),
          ": File too large" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        statuses.clear();
        if (c.monthIsAFile)
        {
            // Whatever stands at this path is removed and a plain file takes its place. The parent
            // year folder must exist for that, while making the month folder itself must now fail.
            month.deleteRecursively();
            ASSERT_TRUE (month.getParentDirectory().createDirectory() && month.replaceWithText ("not a folder"));
        }
        test::CapturingLogger log;
        {
            // The limit comes into force after the tone has been written and lasts until the run
            // has settled, because the copy is made on a worker after dropFilesOnPad returns.
            // Leaving the block lifts it before the results are checked.
            std::unique_ptr<test::ScopedFileSizeLimit> limit;
            if (c.limitFileSize)
            {
                limit = std::make_unique<test::ScopedFileSizeLimit> (65536);
                ASSERT_TRUE (limit->applied);
            }
            drop->dropFilesOnPad (0, 0, { wav.getFullPathName() }, 0);
            settle();
        }
        ASSERT_FALSE (statuses.isEmpty());
        const auto& said = statuses[statuses.size() - 1];
        const juce::String counts = "Added 0 Cue Pads. 1 unsupported/failed. ";
        EXPECT_TRUE (said.startsWith (counts + "tone4.wav: " + c.reasonStart)) << said;
        EXPECT_TRUE (said.endsWith (c.reasonEnd)) << said;
        // Takes whatever the status gives as the reason and expects the same words in the log, so
        // the two cannot drift apart even in the part that the case leaves open.
        const auto reason = said.fromFirstOccurrenceOf ("tone4.wav: ", false, false);
        EXPECT_TRUE (log.contains ("[cgd2b.assign] failed file=" + wav.getFullPathName() + " reason=" + reason))
            << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("[cgd2b.assign] done assigned=0 failed=1 notAudio=0 stale=0 preflightSurplus=0 overflow=0"));
        EXPECT_EQ (model().findCart (0, 0), nullptr);
        EXPECT_EQ (assetFolders(), 0);
        // Removes the blocking file again, since the next case needs a real month folder to reach
        // the copy and fail there instead.
        if (c.monthIsAFile)
            month.deleteFile();
    }
}

INSTANTIATE_TEST_SUITE_P (Pipelines, PadDropPipelineTest, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "Streaming" : "Batch"; });

TEST_F (PadDropFlowsTest, AFileAlreadyInTheLibraryReusesItsAssetAndCopiesNothing)
{
    openSetWithTakenPads ({});
    const auto a = tone ("a.wav", 330.0);
    drop->dropFilesOnPad (0, 0, { a.getFullPathName() }, 0);
    settle();
    // Kept for comparison: the second drop of the same file has to lead to this very id.
    const auto first = model().findCart (0, 0)->mediaAssetId;
    ASSERT_TRUE (first.isNotEmpty());
    ASSERT_EQ (assetFolders(), 1);

    // Two case-different names are two files (and two assets).
    const auto upper = tone ("Intro.wav", 440.0);
    // The names differ only in case, so the test relies on a file system that keeps both. The
    // different frequencies also make the contents differ.
    const auto lower = tone ("intro.wav", 880.0);
    // The known file stands first, so a pad is used for it although nothing is copied. Pads 1, 2
    // and 3 are filled, and the folder count goes from 1 to 3 for the two new files.
    drop->dropFilesOnPad (0, 1, { a.getFullPathName(), upper.getFullPathName(), lower.getFullPathName() }, 0);
    settle();
    EXPECT_EQ (model().findCart (0, 1)->mediaAssetId, first);
    ASSERT_NE (model().findCart (0, 2), nullptr);
    ASSERT_NE (model().findCart (0, 3), nullptr);
    EXPECT_NE (model().findCart (0, 2)->mediaAssetId, model().findCart (0, 3)->mediaAssetId);
    EXPECT_EQ (sourceOf (model().findCart (0, 3)->mediaAssetId), lower.getFullPathName());
    EXPECT_EQ (assetFolders(), 3) << "the known file was not copied again";
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 3 Cue Pads.");
}

TEST_F (PadDropFlowsTest, OneFileReplacesThePadItWasDroppedOnWithoutAQuestion)
{
    openSetWithTakenPads ({ 4 });
    const auto a = tone ("a.wav", 330.0);
    // A single file treats a taken drop pad as its target. Several files use free pads instead:
    // two files dropped on the taken last pad of a Bank find no room at all.
    drop->dropFilesOnPad (0, 4, { a.getFullPathName() }, 0);
    settle();
    EXPECT_TRUE (boxes->shown.empty());
    EXPECT_EQ (padFile (4), "original.wav");
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 1 Cue Pad.");
}

// Files the program plays from a Set but whose headers lie or whose name
// misleads: a pad drop takes each as the decoder plays it, never as
// "unsupported/failed".
TEST_F (PadDropFlowsTest, FilesTheDecoderPlaysAreTakenByADropEvenWhenTheirHeadersLie)
{
    if (! test::haveProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    openSetWithTakenPads ({});
    // One second of a 16-bit stereo tone at 44.1 kHz behind a WAV header
    // with the given RIFF and data sizes.
    const auto wavWithSizes = [&] (const juce::String& name, std::uint32_t riffSize, std::uint32_t dataSize)
    {
        // The header is written field by field, so that the two sizes can be false while the rest
        // stays valid. JUCE's writeInt and writeShort are little-endian, as WAV requires.
        juce::MemoryOutputStream out;
        const int frames = 44100;
        out.write ("RIFF", 4);
        out.writeInt ((int) riffSize);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (44100);
        // Bytes per second: two channels of two bytes make a frame of 4 bytes, and 44100 frames
        // give 176400. The data written below is exactly that long, whatever dataSize claims.
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataSize);
        for (int i = 0; i < frames; ++i)
        {
            // The peak of 8000 out of 32768 is about 0.24 of full scale, well above the 0.1 that
            // the decoded buffer must exceed later.
            const auto v = (short) (8000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
            out.writeShort (v);
            out.writeShort (v);
        }
        const auto file = media.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return file;
    };
    const auto m4a = media.getChildFile ("tone.m4a");
    ASSERT_EQ (test::runCommand ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                   "-c:a", "aac", m4a.getFullPathName().toStdString() }).exitCode, 0);
    // Only the name changes, the content stays M4A. A reader chosen by the extension alone would
    // be given data of another format.
    const auto mislabelled = media.getChildFile ("mislabelled.mp3");
    ASSERT_TRUE (m4a.copyFileTo (mislabelled));

    struct Row
    {
        const char* what;
        juce::File file;
    };
    const Row rows[] = {
        { "a WAV with 0xFFFFFFFF sizes", wavWithSizes ("streamed.wav", 0xFFFFFFFFu, 0xFFFFFFFFu) },
        { "a WAV whose data size claims more than it holds", wavWithSizes ("lying.wav", 0x7FFFFFF0u, 0x7FFFFFC8u) },
        { "an M4A named .mp3", mislabelled },
    };
    // Each row gets a pad of its own, so a cart found there cannot come from an earlier row.
    int slot = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        statuses.clear();
        drop->dropFilesOnPad (0, slot, { row.file.getFullPathName() }, 0);
        settle();
        EXPECT_EQ (statuses[statuses.size() - 1], "Added 1 Cue Pad.");
        const auto* cart = model().findCart (0, slot);
        ASSERT_NE (cart, nullptr);
        EXPECT_TRUE (cart->mediaAssetId.isNotEmpty());
        // Heard: the pad's file decodes to about a second of the tone.
        juce::AudioFormatManager formats;
        registerAudioFormatSet (formats);
        // A cart on the pad does not yet prove that it can be heard, so the pad's own file is
        // decoded in full.
        const auto buffer = decodeFullSampleBuffer (formats, juce::File (cart->filePath), 48000.0);
        ASSERT_NE (buffer, nullptr) << cart->filePath;
        // A length taken from the header would be far off. The second row claims 0x7FFFFFC8 bytes,
        // which at 176400 bytes a second is about 12174 seconds instead of one.
        EXPECT_NEAR (buffer->lengthSeconds, 1.0, 0.05);
        EXPECT_GT (buffer->audio.getMagnitude (0, 0, buffer->audio.getNumSamples()), 0.1f);
        ++slot;
    }
}

TEST_F (PadDropFlowsTest, TooFewPadsAskFirstAndANoMeansNothingChanges)
{
    // A 4 x 6 Bank ends at slot 23. From slot 20 on, with 21 and 23 taken, the free pads are 20
    // and 22, so five files meet a capacity of 2.
    openSetWithTakenPads ({ 21, 23 });
    juce::StringArray five;
    for (int i = 0; i < 5; ++i)
        five.add (tone ("f" + juce::String (i) + ".wav", 300.0 + 100.0 * i).getFullPathName());
    // The expected dialog comes from the same builder that the program uses. The test therefore
    // pins the numbers that go in (2 pads, 5 files, 0 non-audio) and not the wording.
    const auto expected = buildPadDropCapacityPrompt (2, 5, 0, false);

    struct Row
    {
        int answer;
        int placed;
    };
    // The accepting answer has to come last, because it fills pads 20 and 22 and would leave no
    // capacity for the other rows. Button 1 is "Cancel", and -1 must have the same effect.
    for (const auto& row : { Row { 1, 0 }, Row { -1, 0 }, Row { 0, 2 } })
    {
        boxes->shown.clear();
        // Holding the answer keeps the question open after dropFilesOnPad returns, which gives the
        // test time to try a second drop.
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        test::CapturingLogger log;
        drop->dropFilesOnPad (0, 20, five, 0);
        ASSERT_EQ (boxes->shown.size(), 1u);
        EXPECT_EQ (boxes->shown[0].title, expected.title);
        EXPECT_EQ (boxes->shown[0].message, expected.message);
        EXPECT_EQ (boxes->shown[0].buttons, expected.buttons);
        EXPECT_EQ (boxes->shown[0].buttons[1], "Cancel");
        EXPECT_TRUE (log.contains ("[cgd2b.assign] overflow-dialog capacity=2 total=5 notAudio=0 (import/cancel)"));

        // While it is open another drop is refused.
        drop->dropFilesOnPad (0, 0, five, 0);
        // The refusal is added to the log and does not replace the open question, which is still
        // answered below.
        ASSERT_EQ (boxes->shown.size(), 2u);
        EXPECT_EQ (boxes->shown[1].title, "Import Already Running");

        boxes->answerHeld (row.answer);
        settle();
        EXPECT_FALSE (gate.isPromptOpen());
        int filled = 0;
        for (const int slot : { 20, 22 })
            filled += model().findCart (0, slot) != nullptr ? 1 : 0;
        EXPECT_EQ (filled, row.placed) << row.answer;
    }
    // After the accepted row the first two files lie on the two free pads in the order of the
    // drop, and the remaining three are the ones reported as not fitting.
    EXPECT_EQ (padFile (20), "original.wav");
    EXPECT_EQ (sourceOf (model().findCart (0, 20)->mediaAssetId), five[0]);
    EXPECT_EQ (sourceOf (model().findCart (0, 22)->mediaAssetId), five[1]);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 2 Cue Pads. 3 did not fit.");

    // The last pad of a full Bank: no room, only "OK".
    boxes->shown.clear();
    boxes->answer = 0;
    // Slot 23 is taken and nothing follows it, so the capacity is 0 and there is nothing to
    // choose.
    drop->dropFilesOnPad (0, 23, { five[0], five[1] }, 1);
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].buttons, juce::StringArray { "OK" });
    EXPECT_EQ (boxes->shown[0].icon, CustomConfirmDialog::information);
    settle();
    // The count is still that of the accepted row. Neither the three surplus files nor the files
    // of the refused drops were copied into the library.
    EXPECT_EQ (assetFolders(), 2);
}

TEST_F (PadDropFlowsTest, ASetSwitchBeforeTheCommitMakesEveryFileStaleAndLeavesNoCopy)
{
    openSetWithTakenPads ({});
    const auto a = tone ("a.wav", 330.0), b = tone ("b.wav", 440.0), c = tone ("c.wav", 550.0);
    drop->dropFilesOnPad (0, 0, { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }, 0);
    // The message loop has not run since the drop, so no file has been committed yet. The drop
    // keeps the generation it started with, and the commits then find a different one.
    gate.advanceGeneration(); // another Set took over before any commit turn
    settle();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (model().findCart (0, slot), nullptr);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 0 Cue Pads. 3 skipped (target changed).");
    EXPECT_EQ (assetFolders(), 0);
}

TEST_F (PadDropFlowsTest, ACancelKeepsPlacedPadsAndLeavesNoStagedFolder)
{
    openSetWithTakenPads ({});
    juce::StringArray files;
    // Six files of three seconds give the run enough work that a cancel after the first pad can
    // still come in the middle of it.
    for (int i = 0; i < 6; ++i)
        files.add (tone ("f" + juce::String (i) + ".wav", 300.0 + 50.0 * i, 3.0).getFullPathName());
    drop->dropFilesOnPad (0, 0, files, 0);
    // Cancel once the first pad is placed.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model().findCart (0, 0) != nullptr || ! gate.isBusy(); }));
    gate.getCancelFlag()->store (true);
    settle();
    int placed = 0;
    for (int slot = 0; slot < 6; ++slot)
        placed += model().findCart (0, slot) != nullptr ? 1 : 0;
    // How many pads are filled before the worker sees the flag depends on timing, so the later
    // checks compare with the number counted here and not with a fixed one.
    EXPECT_GE (placed, 1);
    EXPECT_EQ (assetFolders(), placed) << "only placed files keep their copy";
    const auto last = statuses[statuses.size() - 1];
    // Just the start of the text is compared, because the parts about canceled and unreached files
    // vary with the moment of the cancel.
    EXPECT_TRUE (last.startsWith ("Added " + juce::String (placed) + (placed == 1 ? " Cue Pad." : " Cue Pads."))) << last;
}

// Closing the program during a 20-file drop, in its shutdown order (the
// gate's cancel and join without a time limit, then the flows go): pads
// placed so far keep their assets, nothing staged and unplaced stays on disk,
// and the messages still queued for the run find nothing to do.
TEST_F (PadDropFlowsTest, ClosingDuringADropLeavesOnlyCommittedAssetFolders)
{
    openSetWithTakenPads ({});
    juce::StringArray files;
    // Twenty files fit on the 24 empty pads, so no capacity question interrupts the drop.
    for (int i = 0; i < 20; ++i)
        files.add (tone ("f" + juce::String (i) + ".wav", 200.0 + 40.0 * i, 2.0).getFullPathName());
    drop->dropFilesOnPad (0, 0, files, 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model().findCart (0, 0) != nullptr || ! gate.isBusy(); }));

    // TearDown calls this again on the same gate, so a second call with nothing running has to be
    // harmless.
    gate.cancelJoinAndDeliver();
    drop.reset();

    const auto placedPads = [this]
    {
        int n = 0;
        for (int slot = 0; slot < 24; ++slot)
            n += model().findCart (0, slot) != nullptr ? 1 : 0;
        return n;
    };
    // Taken after the flows are gone and before messages are pumped again. The second count below
    // shows whether a late message still placed something.
    const int placed = placedPads();
    EXPECT_GE (placed, 1);
    // Messages still queued for the run may hold it; once they have run,
    // only the placed files' folders are left.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return assetFolders() == placed; }));
    EXPECT_EQ (placedPads(), placed) << "nothing is placed after the close";
    for (int slot = 0; slot < 24; ++slot)
        if (const auto* cart = model().findCart (0, slot))
        {
            EXPECT_TRUE (library().findAssetById (cart->mediaAssetId).has_value()) << slot;
        }
    // The sources are all different files, so each placed pad has its own asset. A higher number
    // would mean that an asset was committed without its pad.
    EXPECT_EQ ((int) library().getAssets().size(), placed);
    EXPECT_EQ (assetFolders(), placed) << "a staged copy outlived the close";
}

//==============================================================================
// The resolution loop over a table of drops: how many items it examines,
// what it makes of each, and when it stops.
TEST (LibraryAssetDropResolveTest, ExaminesItemsUntilThePadsAreSpokenForOrTheRunIsCanceled)
{
    test::TempDir dir;
    const auto playable = dir.file ("playable.wav");
    // The single letter is no audio, yet items with this file are expected to be usable.
    // Resolution therefore looks for the file and does not decode it.
    ASSERT_TRUE (playable.replaceWithText ("x"));
    const auto gone = dir.file ("gone.wav").getFullPathName();
    // The three flags switch off one requirement each: the asset is known, its cue data is ready,
    // and one of its files exists. The path of gone.wav is never created, so a candidate that
    // points to it is always missing.
    const auto item = [&] (const char* id, bool found, bool ready, bool hasFile)
    {
        LibraryDropItem i;
        i.assetId = id;
        i.displayName = juce::String ("Title ") + id;
        i.found = found;
        i.cueMetaReady = ready;
        if (hasFile)
            i.candidates = { { 3, gone }, { 2, playable.getFullPathName() } }; // the copy wins over a missing original
        else
            i.candidates = { { 1, gone } };
        return i;
    };
    // Item a has no existing file, and c is unknown to the library although its file exists. The
    // items b, d and e are usable.
    const std::vector<LibraryDropItem> five { item ("a", true, true, false), item ("b", true, true, true),
                                              item ("c", false, true, true), item ("d", true, true, true),
                                              item ("e", true, true, true) };
    struct Row
    {
        const char* what;
        int capacity;
        bool canceled;
        std::vector<std::string> examined; // "id usable kind reason"
        int resolved, failed, leftOver;
        const char* lastStage;
    };
    // With two pads, a fails, b takes the first, c fails and d takes the second, so the loop stops
    // with e left over: 2 resolved, 2 failed, 1 left over. With no pad the five are left over
    // without being examined. A canceled run reports 0 left over, because its items were not
    // reached, which is different from not fitting.
    const Row rows[] = {
        { "no pad at all", 0, false, {}, 0, 0, 5, "" },
        { "two pads, unusable items do not use one up", 2, false,
          { "a 0 0 3", "b 1 2 0", "c 0 0 2", "d 1 2 0" }, 2, 2, 1, "Preparing 2/2 Cue Pads" },
        { "room for all", 9, false, { "a 0 0 3", "b 1 2 0", "c 0 0 2", "d 1 2 0", "e 1 2 0" }, 3, 2, 0,
          "Preparing 3/9 Cue Pads" },
        { "canceled before the first", 9, true, {}, 0, 0, 0, "" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::atomic<bool> cancel { r.canceled };
        std::atomic<double> progress { 0.0 };
        std::vector<LibraryDropResolution> out;
        juce::String stage;
        const auto stats = resolveLibraryAssetDropItems (five, 5, r.capacity, cancel, out, progress,
                                                         [&] (const juce::String& text) { stage = text; });
        std::vector<std::string> examined;
        for (const auto& o : out)
            examined.push_back ((o.assetId + " " + juce::String ((int) o.usable) + " " + juce::String (o.variantKind) + " "
                                 + juce::String (o.failureReason)).toStdString());
        EXPECT_EQ (examined, r.examined);
        EXPECT_EQ (stats.resolved, r.resolved);
        EXPECT_EQ (stats.failed, r.failed);
        EXPECT_EQ (stats.leftOver, r.leftOver);
        EXPECT_EQ (stats.attempted, (int) r.examined.size());
        EXPECT_EQ (stage, juce::String (r.lastStage));
        // Progress is measured against the pads and not the items, so three usable items for nine
        // pads end at 3/9. The lower bound of 1 avoids a division by zero in the row without pads.
        EXPECT_DOUBLE_EQ (progress.load(), (double) r.resolved / std::max (1, r.capacity));
    }

    // A found item whose cue data is not ready is not usable, though its file is there.
    std::atomic<bool> cancel { false };
    std::atomic<double> progress { 0.0 };
    std::vector<LibraryDropResolution> out;
    // The empty function shows that a caller may leave out the stage text.
    resolveLibraryAssetDropItems ({ item ("n", true, false, true) }, 1, 1, cancel, out, progress, {});
    ASSERT_EQ (out.size(), 1u);
    EXPECT_FALSE (out[0].usable);
    // The path is filled in even for an unusable item, so a path alone does not mean that the item
    // can be placed. Callers have to look at usable.
    EXPECT_EQ (out[0].resolvedPath, playable.getFullPathName());
    EXPECT_EQ (out[0].displayName, "Title n");
}

TEST (LibraryAssetDropResolveTest, TheSummaryNamesEveryNonZeroCountInOrder)
{
    struct Row
    {
        int assigned, failed, stale, overflow, surplus;
        bool canceled;
        int notReached;
        const char* status;
        const char* log;
    };
    // As with dropped files, the status adds overflow 1 and surplus 2 to "3 did not fit" while the
    // log keeps them apart. The last row is canceled with nothing unreached: the status then says
    // nothing of a cancel, but the log still prints not_reached=0.
    const Row rows[] = {
        { 1, 0, 0, 0, 0, false, 0, "Added 1 Cue Pad.",
          "[library.assign.batch] done assigned=1 failed=0 stale=0 surplus=0 overflow=0" },
        { 2, 1, 3, 1, 2, false, 0, "Added 2 Cue Pads. 1 failed. 3 skipped (target changed). 3 did not fit.",
          "[library.assign.batch] done assigned=2 failed=1 stale=3 surplus=2 overflow=1" },
        { 0, 0, 2, 0, 0, true, 3, "Added 0 Cue Pads. 2 skipped (target changed). Canceled (3 not reached).",
          "[library.assign.batch] done assigned=0 failed=0 stale=2 surplus=0 overflow=0 not_reached=3" },
        { 0, 0, 1, 0, 0, true, 0, "Added 0 Cue Pads. 1 skipped (target changed).",
          "[library.assign.batch] done assigned=0 failed=0 stale=1 surplus=0 overflow=0 not_reached=0" },
    };
    for (const auto& r : rows)
    {
        LibraryDropCommitState state;
        state.assigned = r.assigned;
        state.failed = r.failed;
        state.stale = r.stale;
        state.overflow = r.overflow;
        const auto summary = formatLibraryAssetDropSummary (state, r.surplus, r.canceled, r.notReached);
        EXPECT_EQ (summary.status, juce::String (r.status));
        EXPECT_EQ (summary.logLine, juce::String (r.log));
    }
}

// Slots 3 and 5 taken, four assets dropped on slot 2, and slot 6 filled by
// something else between two commit turns: the asset meant for 6 is skipped
// and the next one goes past it to 7 instead of being refused as well.
TEST_F (PadDropFlowsTest, LibraryAssetsGoToTheFreePadsFromTheDropPadAndStepPastAPadFilledMeanwhile)
{
    openSetWithTakenPads ({ 3, 5 });
    const juce::StringArray ids { libraryAsset ("a.wav", 330.0), libraryAsset ("b.wav", 440.0),
                                  libraryAsset ("c.wav", 550.0), libraryAsset ("d.wav", 660.0) };
    // Counted after the four assets were made, because those have folders of their own. The drop
    // must leave the number as it is.
    const auto folders = assetFolders();
    // Slot 3 is taken, so the second asset lands on slot 4 and its refresh is the moment to fill
    // slot 6. By then slot 6 has already been chosen for the third asset, which is what makes that
    // one stale.
    onRefreshed = [this] (int slot)
    {
        if (slot == 4) // the end of the first turn
            placeCart (6, "Meanwhile");
    };
    test::CapturingLogger log;
    // The empty id is left out and neither uses a pad nor counts as failed. Of the four that
    // remain, ids[0] goes to 2, ids[1] to 4, ids[2] finds slot 6 taken and is skipped, and ids[3]
    // goes to 7.
    drop->runAsyncLibraryAssetDrop (0, 2, { ids[0], "", ids[1], ids[2], ids[3] });
    EXPECT_TRUE (gate.isBusy());
    EXPECT_EQ (badge.title, "Assigning Library Cues");
    settle();

    EXPECT_EQ (padAsset (2), ids[0]);
    EXPECT_EQ (padAsset (4), ids[1]);
    EXPECT_EQ (model().findCart (0, 6)->name, "Meanwhile");
    EXPECT_EQ (padAsset (7), ids[3]);
    // Slot 8 stays empty because the skipped asset is not tried again on a later pad.
    EXPECT_EQ (model().findCart (0, 8), nullptr);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 3 Cue Pads. 1 skipped (target changed).");
    EXPECT_TRUE (log.contains ("[library.assign.batch] skipped reason=slot-taken slot=6"));
    EXPECT_TRUE (log.contains ("[library.assign.batch] assetId=" + ids[3] + " variant=original_copy bank=0 slot=7"));
    EXPECT_TRUE (log.contains ("[library.assign.batch] done assigned=3 failed=0 stale=1 surplus=0 overflow=0"))
        << log.lines().joinIntoString ("\n");
    EXPECT_EQ (assetFolders(), folders) << "nothing is imported";
    EXPECT_TRUE (session().saving.isDirty());
}

// The drop's other outcomes, each from a fresh Bank with pad 0 taken.
TEST_F (PadDropFlowsTest, LibraryAssetDropOutcomes)
{
    openSetWithTakenPads ({ 0 });
    const auto a = libraryAsset ("a.wav", 330.0), b = libraryAsset ("b.wav", 440.0);
    const auto vanishing = libraryAsset ("v.wav", 550.0);
    // Starts at slot 1, so pad 0 keeps its cart between the parts of the test.
    const auto clear = [this]
    {
        for (int slot = 1; slot < 24; ++slot)
            model().removeCart (0, slot);
    };

    // One asset on a taken pad replaces its media.
    drop->runAsyncLibraryAssetDrop (0, 0, { a });
    settle();
    EXPECT_EQ (padAsset (0), a);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 1 Cue Pad.");

    // The pad's cue was replaced before the commit: nothing is written.
    const int before = model().findCart (0, 0)->id;
    drop->runAsyncLibraryAssetDrop (0, 0, { b });
    // Swapping the cart here comes before the commit, since messages are not pumped until
    // settle().
    model().removeCart (0, 0);
    placeCart (0, "Other");
    // Guards the test itself. If the new cart had the old id, the target would look unchanged and
    // the skip below could not be expected.
    ASSERT_NE (model().findCart (0, 0)->id, before);
    settle();
    EXPECT_EQ (model().findCart (0, 0)->name, "Other");
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 0 Cue Pads. 1 skipped (target changed).");

    // An unknown id fails without using up a pad; empty ids are not counted.
    clear();
    // The unknown id comes first, yet b still lands on pad 1, the pad of the drop.
    drop->runAsyncLibraryAssetDrop (0, 1, { "no-such-asset", "", b });
    settle();
    EXPECT_EQ (padAsset (1), b);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 1 Cue Pad. 1 failed.");

    // Another Set before the first commit: every asset is stale.
    clear();
    drop->runAsyncLibraryAssetDrop (0, 1, { a, b });
    gate.advanceGeneration();
    settle();
    EXPECT_EQ (model().findCart (0, 1), nullptr);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 0 Cue Pads. 2 skipped (target changed).");

    // A file gone after it was chosen: failed, and the next asset goes on.
    clear();
    // The refresh of pad 1 comes after the files were resolved and before the next asset is
    // committed. Deleting the files there makes the check at commit time fail and not the earlier
    // resolution.
    onRefreshed = [this, vanishing] (int slot)
    {
        if (slot == 1)
            for (const auto& v : library().getVariants (vanishing))
                juce::File (v.filePath).deleteFile();
    };
    test::CapturingLogger log;
    drop->runAsyncLibraryAssetDrop (0, 1, { a, vanishing, b });
    settle();
    onRefreshed = {};
    EXPECT_EQ (padAsset (1), a);
    // Pad 2 was meant for the vanished asset, as the log line shows. A missing source leaves its
    // pad free for the next asset, whereas a taken slot is stepped past.
    EXPECT_EQ (padAsset (2), b);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 2 Cue Pads. 1 failed.");
    EXPECT_TRUE (log.contains ("[library.assign.batch] skipped reason=source-missing slot=2"));

    // Only empty ids: nothing starts.
    const auto shown = statuses.size();
    drop->runAsyncLibraryAssetDrop (0, 5, { "", "" });
    EXPECT_FALSE (gate.isBusy());
    // No summary is written either, so a drop without any real id leaves no trace in the status
    // line.
    EXPECT_EQ (statuses.size(), shown);

    // More assets than pads asks first, worded for cues.
    boxes->shown.clear();
    boxes->answer = 0;
    // Pads 22 and 23 are free, so the capacity is 2 for three ids. The unknown id counts towards
    // the total, because the question comes before the assets are resolved.
    drop->runAsyncLibraryAssetDrop (0, 22, { a, b, "no-such-asset" });
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].title, buildPadDropCapacityPrompt (2, 3, 0, true).title);
    settle();
    EXPECT_EQ (padAsset (22), a);
    EXPECT_EQ (padAsset (23), b);
    // Both pads are filled by a and b, so the unknown id is not examined and is reported as not
    // fitting instead of failed.
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 2 Cue Pads. 1 did not fit.");
}

TEST_F (PadDropFlowsTest, ALibraryDropWhileAnImportRunsIsRefusedAndACancelKeepsWhatWasPlaced)
{
    openSetWithTakenPads ({});
    const auto a = libraryAsset ("a.wav", 330.0);
    std::atomic<bool> release { false };
    ASSERT_TRUE (gate.worker.start ("job", {}, [&] { while (! release.load()) juce::Thread::sleep (2); }, {}, {}, {}));
    test::CapturingLogger log;
    // The refusal comes within the call, so the dialog can be checked without pumping messages.
    drop->runAsyncLibraryAssetDrop (0, 0, { a });
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].title, "Import Already Running");
    EXPECT_TRUE (log.contains ("[import.busy] source=sidebar-asset reason=worker-busy action=denied count=1"));
    release = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.worker.isBusy(); }));
    // The refused drop is not kept for later: the worker is free again and the pad is still empty.
    EXPECT_EQ (model().findCart (0, 0), nullptr);

    // Canceled before the job runs: nothing is placed, the assets count as not reached.
    drop->runAsyncLibraryAssetDrop (0, 0, { a, a, a });
    // Set before the message loop runs again, so no asset can have been committed by then.
    gate.getCancelFlag()->store (true);
    settle();
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    const auto last = statuses[statuses.size() - 1];
    EXPECT_TRUE (last.startsWith ("Added 0 Cue Pads.")) << last;
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[library.assign.batch] done assigned=0 "))
        << log.lines().joinIntoString ("\n");
}

//==============================================================================
// What the Media Library's file list and the deck's playlist start: an in-app
// drag of a text payload, dropped on a pad of a real bank panel in a window.
class DragSource final : public juce::Component
{
public:
    juce::String payload;

    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        // JUCE calls mouseDrag for every move with the button down, so a drag that is already
        // active must not be started again. The container is found by walking up the parents,
        // which is why the source has to be a child of the host.
        if (container != nullptr && ! container->isDragAndDropActive())
            container->startDragging (payload, this, juce::ScaledImage(), false, nullptr, &e.source);
    }
};

class PadDragHost final : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit PadDragHost (const SetModel& model) : panel (model, 0, 0, 4, 6)
    {
        addAndMakeVisible (source);
        addAndMakeVisible (panel);
    }

    void resized() override
    {
        // The source and the panel do not overlap, so a press at the source's centre cannot hit a
        // pad.
        source.setBounds (0, 0, 80, 40);
        panel.setBounds (100, 0, 600, 400);
    }

    // Presses on the source, drags onto the pad and lets go there, through
    // the window's peer as the windowing system would.
    void dragOnto (const juce::String& payload, int slot)
    {
        // The last drag's image goes once its animation is over.
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! isDragAndDropActive(); }));
        source.payload = payload;
        auto* pad = panel.getPad (slot);
        const auto from = source.getBounds().getCentre().toFloat();
        // Mouse positions are given relative to the window, so the pad's centre is converted from
        // the pad's own coordinates to the host's.
        const auto to = getLocalPoint (pad, pad->getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        // The steps follow a real gesture: hover, press, a short move, the way to the pad,
        // release. The short move goes from x 40 to 52, still inside the 80 wide source, so the
        // drag starts there before the pointer reaches the pad. The last event has no button held,
        // which is what drops the payload.
        send (from, {});
        send (from, held);
        send (from + juce::Point<float> (12.0f, 0.0f), held);
        send (to, held);
        send (to, {});
    }

    DragSource source;
    BankPanelComponent panel;

private:
    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        if (auto* peer = getPeer())
        {
            // JUCE code also reads the modifiers from this static, so it is set to match the
            // event. Otherwise a handler could see a button state that contradicts the event.
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }
    }
};

TEST_F (PadDropFlowsTest, LibraryAndDeckRowDragsDroppedOnAPadReachTheDropFlows)
{
    ASSERT_TRUE (test::ensureGuiSession());
    openSetWithTakenPads ({ 1 });
    const auto a = libraryAsset ("a.wav", 330.0), b = libraryAsset ("b.wav", 440.0), c = libraryAsset ("c.wav", 550.0);

    PadDragHost host (model());
    // The panel reports drops through callbacks, which are wired here to the flows under test.
    // Library rows and deck rows arrive through different callbacks and lead to different entry
    // points.
    host.panel.onMediaDropped = [this] (int bank, int slot, const juce::StringArray& ids)
    {
        drop->runAsyncLibraryAssetDrop (bank, slot, ids);
    };
    host.panel.onDeckRowDropped = [this] (int bank, int slot, const juce::String& id)
    {
        drop->dropDeckRowOnPad (bank, slot, id);
    };
    host.setBounds (40, 40, 720, 420);
    host.addToDesktop (0);
    host.setVisible (true);
    host.panel.showCartsFromModel();
    // Mouse events are sent through the window's peer, which has to exist before the first drag.
    // Without one, send() does nothing.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }));

    // Several rows of the library list: the free pads from the drop pad on.
    host.dragOnto (makeMultiMediaDragPayload ({ a, b }), 0);
    settle();
    // Slot 1 is taken, so the two rows go to 0 and 2.
    EXPECT_EQ (padAsset (0), a);
    EXPECT_EQ (padAsset (2), b);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 2 Cue Pads.");

    // One row: onto the pad under the pointer.
    host.dragOnto (makeMediaDragPayload (c), 5);
    settle();
    EXPECT_EQ (padAsset (5), c);

    // A deck playlist row replaces the taken pad's media at once.
    ASSERT_NE (padAsset (1), c);
    host.dragOnto (makeDeckQueueRowDragPayload (3, c), 1);
    // Checked without settling: a deck row is assigned within the drop itself and not by a run on
    // the worker.
    EXPECT_EQ (padAsset (1), c);
    // The one full refresh belongs to the deck row. The two library drops before it must not have
    // asked for any.
    EXPECT_EQ (fullRefreshes, 1);
}

} // namespace
