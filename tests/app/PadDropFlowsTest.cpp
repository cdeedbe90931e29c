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

#include "app/ImportGate.h"
#include "app/PadDropFlows.h"
#include "app/PadMediaFlows.h"
#include "app/PreloadFlows.h"
#include "ui/cartwall/CueGridDropPlanning.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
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
    struct Row
    {
        int assigned, failed, notAudio, stale, canceled, overflow, surplus;
        bool cancelFlag;
        int notReached;
        const char* status;
        const char* log;
    };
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
        const auto summary = formatPadDropSummary (state, r.notAudio, r.surplus, r.cancelFlag, r.notReached);
        EXPECT_EQ (summary.status, juce::String (r.status));
        EXPECT_EQ (summary.logLine, juce::String (r.log));
    }
}

TEST (PadDropSummaryTest, TheTargetVerdictTakesTheFirstThatHolds)
{
    struct Row
    {
        std::int64_t dropGeneration, currentGeneration;
        bool exists;
        int expected, current, verdict;
    };
    const Row rows[] = {
        { 1, 1, true, 0, 0, padDropOk },
        { 1, 2, false, 0, 7, padDropStaleGeneration }, // another Set wins over everything
        { 1, 1, false, 0, 7, padDropSourceMissing },
        { 1, 1, true, 0, 7, padDropSlotTaken },          // an empty pad was expected
        { 1, 1, true, 7, 7, padDropOk },                 // the same cart is replaced
        { 1, 1, true, 7, 9, padDropCartChanged },
        { 1, 1, true, 7, 0, padDropCartChanged },        // the cart was removed meanwhile
    };
    for (const auto& r : rows)
        EXPECT_EQ (judgePadDropTarget (r.dropGeneration, r.currentGeneration, r.exists, r.expected, r.current), r.verdict)
            << r.dropGeneration << " " << r.currentGeneration << " " << r.exists << " " << r.expected << " " << r.current;
    EXPECT_STREQ (padDropCommitVerdictName (padDropSlotTaken), "slot-taken");
}

//==============================================================================
class PadDropFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        ASSERT_TRUE (library().open (app::appDataRoot())) << library().getLastError();
        ASSERT_TRUE (media.createDirectory());
        ASSERT_TRUE (rig->getDefaultSetsFolder().createDirectory());
        preloadJobs = std::make_unique<PreloadWorkerJobs> (preloadWorker);
        preload = std::make_unique<PreloadFlows> (
            PreloadFlows::Services { model(), cache, *preloadJobs, probeJobs, policy, rig->getSettingsStore() }, voices);
        padMedia = std::make_unique<PadMediaFlows> (
            PadMediaFlows::Services { model(), session(), rig->getSetHistory(), cache, *preload,
                                      rig->getSettingsStore(), library(), choosers },
            voices, PadMediaFlows::Callbacks {});
        drop = std::make_unique<PadDropFlows> (
            PadDropFlows::Services { model(), session(), library(), rig->getSettingsStore(), gate, badge, *padMedia,
                                     dropBoxes },
            PadDropFlows::Callbacks { [this] (const juce::String& text) { statuses.add (text); },
                                      [this] (int, int slot) { refreshed.push_back (slot); }, {}, {} });
    }

    void TearDown() override
    {
        gate.cancelJoinAndDeliver();
        drop.reset();
        padMedia.reset();
        preload.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    SetSessionFlows& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }
    MediaLibrary& library() { return rig->getMediaLibrary(); }

    // A 4 x 6 Bank whose pads in `taken` hold a short tone each, opened.
    void openSetWithTakenPads (std::initializer_list<int> taken)
    {
        const auto file = rig->getDefaultSetsFolder().getChildFile ("Show.tarvelo");
        SetModel m;
        m.resetToNewSet();
        m.displayName = "Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (m));
        store.close();
        session().loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! session().isSetSwitchInProgress() && session().getOpenSetFile() == file; }));
        const AutoTrimSilenceResult untrimmed;
        for (const int slot : taken)
            ASSERT_NE (padMedia->assignFileToCart (tone ("taken" + juce::String (slot) + ".wav", 220.0), 0, slot, {}, {},
                                                   &untrimmed, 1.0),
                       nullptr);
    }

    juce::File tone (const juce::String& name, double hz, double seconds = 1.0)
    {
        const auto f = media.getChildFile (name);
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, (juce::int64) (seconds * 44100.0), test::sine (hz, 44100.0)));
        return f;
    }

    // Waits for the run to end: the worker idle and the gate disarmed.
    void settle() { ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.isBusy(); })); }

    juce::String padFile (int slot)
    {
        const auto* cart = model().findCart (0, slot);
        return cart != nullptr ? juce::File (cart->filePath).getFileName() : juce::String();
    }

    juce::String sourceOf (const juce::String& assetId) const
    {
        const auto asset = rig->getMediaLibrary().findAssetById (assetId);
        return asset ? asset->originalSourcePath : juce::String();
    }

    // Asset folders under the library's uploads: each must belong to an asset.
    int assetFolders() const
    {
        return app::appDataRoot().getChildFile ("uploads").findChildFiles (juce::File::findDirectories, true, "media_*").size();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<test::SetSessionRig> rig;
    SampleCache cache;
    PreloadWorker preloadWorker { cache };
    std::unique_ptr<PreloadWorkerJobs> preloadJobs;
    CueDurationProbe probe;
    CueDurationProbeJobs probeJobs { probe };
    HotstartPolicy policy;
    test::FakeCueVoiceEngine voices;
    std::unique_ptr<PreloadFlows> preload;
    std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<test::ScriptedFileChoosers>();
    std::unique_ptr<PadMediaFlows> padMedia;
    ImportGate gate;
    ImportProgressBadge badge;
    std::unique_ptr<MessageBoxes> dropBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
    std::unique_ptr<PadDropFlows> drop;
    juce::StringArray statuses;
    std::vector<int> refreshed;
    test::TempDir scratch;
    juce::File media { scratch.file ("media") };
};

//==============================================================================
TEST_F (PadDropFlowsTest, EachBusyConditionRefusesAnotherImportWithItsLineAndDialog)
{
    test::CapturingLogger log;
    test::RecordingMessageBoxes::Log shown;
    test::RecordingMessageBoxes recorder (std::shared_ptr<test::RecordingMessageBoxes::Log> (&shown, [] (auto*) {}));

    EXPECT_FALSE (gate.denyImportIfBusy (ImportBusySource::cueGrid, 3, recorder));
    EXPECT_TRUE (shown.shown.empty());

    // A job on the worker.
    std::atomic<bool> release { false };
    ASSERT_TRUE (gate.worker.start ("job", {}, [&] { while (! release.load()) juce::Thread::sleep (2); }, {}, {}, {}));
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::library, 4, recorder));
    release = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.worker.isBusy(); }));

    // A run whose commits are still pending after its worker ended.
    gate.beginRun();
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::sidebarAsset, -5, recorder));
    gate.getDelivery()->abandon();

    // The capacity question open.
    gate.setPromptOpen (true);
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::resetLibrary, 1, recorder));
    gate.setPromptOpen (false);
    EXPECT_FALSE (gate.denyImportIfBusy (ImportBusySource::deck, 1, recorder));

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
    rig->getSettingsStore().setBool ("import.streamingPipeline", GetParam());
    openSetWithTakenPads ({ 6, 8 });
    const auto a = tone ("a.wav", 330.0);
    const auto b = media.getChildFile ("b.mp3");
    ASSERT_TRUE (test::ffmpegConvert (tone ("b-source.wav", 550.0), b));
    const auto broken = media.getChildFile ("broken.wav");
    broken.replaceWithText ("RIFF but not audio");
    const auto c = tone ("c.wav", 770.0);

    test::CapturingLogger log;
    drop->dropFilesOnPad (0, 5, { a.getFullPathName(), b.getFullPathName(), broken.getFullPathName(), c.getFullPathName() }, 2);
    EXPECT_TRUE (gate.isBusy());
    settle();

    EXPECT_EQ (padFile (5), "original.wav");
    EXPECT_EQ (padFile (7), "original.mp3");
    EXPECT_EQ (padFile (9), "original.wav");
    EXPECT_EQ (model().findCart (0, 10), nullptr);
    EXPECT_EQ (padFile (6), "taken6.wav");
    EXPECT_EQ (padFile (8), "taken8.wav");
    for (const auto& [slot, source] : { std::pair { 5, a }, std::pair { 7, b }, std::pair { 9, c } })
    {
        const auto* cart = model().findCart (0, slot);
        ASSERT_NE (cart, nullptr);
        EXPECT_EQ (sourceOf (cart->mediaAssetId), source.getFullPathName()) << slot;
    }
    EXPECT_EQ (statuses.joinIntoString ("\n"),
               "Added 3 Cue Pads. 1 unsupported/failed. 2 skipped (folders/non-audio).");
    EXPECT_TRUE (log.contains ("[cgd2b.assign] done assigned=3 failed=1 notAudio=2 stale=0 preflightSurplus=0 overflow=0"))
        << log.lines().joinIntoString ("\n");
    EXPECT_EQ (refreshed, (std::vector<int> { 5, 7, 9 }));
    EXPECT_LE (drop->getLastRunPeakQueueDepth(), PadDropFlows::queueCapacity);
    EXPECT_EQ (assetFolders(), 3) << "the broken file's copy is gone";
    EXPECT_TRUE (session().isDirty());
    // The badge stays up for its minimum time, then goes.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! badge.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P (Pipelines, PadDropPipelineTest, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "Streaming" : "Batch"; });

TEST_F (PadDropFlowsTest, AFileAlreadyInTheLibraryReusesItsAssetAndCopiesNothing)
{
    openSetWithTakenPads ({});
    const auto a = tone ("a.wav", 330.0);
    drop->dropFilesOnPad (0, 0, { a.getFullPathName() }, 0);
    settle();
    const auto first = model().findCart (0, 0)->mediaAssetId;
    ASSERT_TRUE (first.isNotEmpty());
    ASSERT_EQ (assetFolders(), 1);

    // Two case-different names are two files (and two assets).
    const auto upper = tone ("Intro.wav", 440.0);
    const auto lower = tone ("intro.wav", 880.0);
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
    drop->dropFilesOnPad (0, 4, { a.getFullPathName() }, 0);
    settle();
    EXPECT_TRUE (boxes->shown.empty());
    EXPECT_EQ (padFile (4), "original.wav");
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 1 Cue Pad.");
}

TEST_F (PadDropFlowsTest, TooFewPadsAskFirstAndANoMeansNothingChanges)
{
    openSetWithTakenPads ({ 21, 23 });
    juce::StringArray five;
    for (int i = 0; i < 5; ++i)
        five.add (tone ("f" + juce::String (i) + ".wav", 300.0 + 100.0 * i).getFullPathName());
    const auto expected = buildPadDropCapacityPrompt (2, 5, 0, false);

    struct Row
    {
        int answer;
        int placed;
    };
    for (const auto& row : { Row { 1, 0 }, Row { -1, 0 }, Row { 0, 2 } })
    {
        boxes->shown.clear();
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
    EXPECT_EQ (padFile (20), "original.wav");
    EXPECT_EQ (sourceOf (model().findCart (0, 20)->mediaAssetId), five[0]);
    EXPECT_EQ (sourceOf (model().findCart (0, 22)->mediaAssetId), five[1]);
    EXPECT_EQ (statuses[statuses.size() - 1], "Added 2 Cue Pads. 3 did not fit.");

    // The last pad of a full Bank: no room, only "OK".
    boxes->shown.clear();
    boxes->answer = 0;
    drop->dropFilesOnPad (0, 23, { five[0], five[1] }, 1);
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].buttons, juce::StringArray { "OK" });
    EXPECT_EQ (boxes->shown[0].icon, CustomConfirmDialog::information);
    settle();
    EXPECT_EQ (assetFolders(), 2);
}

TEST_F (PadDropFlowsTest, ASetSwitchBeforeTheCommitMakesEveryFileStaleAndLeavesNoCopy)
{
    openSetWithTakenPads ({});
    const auto a = tone ("a.wav", 330.0), b = tone ("b.wav", 440.0), c = tone ("c.wav", 550.0);
    drop->dropFilesOnPad (0, 0, { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }, 0);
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
    EXPECT_GE (placed, 1);
    EXPECT_EQ (assetFolders(), placed) << "only placed files keep their copy";
    const auto last = statuses[statuses.size() - 1];
    EXPECT_TRUE (last.startsWith ("Added " + juce::String (placed) + (placed == 1 ? " Cue Pad." : " Cue Pads."))) << last;
}

} // namespace
