#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"

#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "audio/decode/SampleDecoding.h"
#include "model/SQLiteSetStore.h"
#include "runtime/RuntimeFiles.h"
#include "settings/SettingsKeys.h"

#include "runtime/RuntimeTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

using namespace tarvelo;
using tarvelo::test::storeSettings;

namespace
{

float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

class CueLaunchTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::unique_ptr<MainComponent> main;
    juce::File shortFile;

    // Settings the test stores before the main component reads them.
    virtual std::vector<std::pair<const char*, juce::String>> settings() const { return {}; }

    void SetUp() override
    {
        storeSettings (settings());
        shortFile = dir.file ("short.wav");
        ASSERT_TRUE (test::writeWav (shortFile, test::deviceRate, 2, 24000, test::sine (440.0, test::deviceRate)));
        main = std::make_unique<MainComponent> (juce::File());
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        model().resetToNewSet();
    }

    void TearDown() override { main.reset(); }

    SetModel& model() { return main->parts().setModel; }
    CueLaunchFlows& cueLaunch() { return main->parts().cueLaunch; }
    CueLedgerFlows& ledger() { return main->parts().cueLedger; }
    BankActionFlows& bankActions() { return main->parts().bankActions; }
    LivePadStatus& pads() { return main->parts().padStatus; }

    Cart& pad (int bank, int slot, const juce::File& file)
    {
        auto& cart = model().getOrCreateCart (bank, slot);
        cart.filePath = file.getFullPathName();
        return cart;
    }

    // Saves the model to a Set file and makes it the open Set.
    void openAsSet()
    {
        auto store = std::make_unique<SQLiteSetStore>();
        ASSERT_TRUE (store->open (dir.file ("show.tarvelo"), SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store->save (model()));
        main->showLoadedSetForTesting (std::move (store));
    }

    // Types of the commands posted since the last call.
    std::vector<std::int32_t> takePosted()
    {
        std::vector<std::int32_t> types;
        for (const auto& command : engine.posted)
            types.push_back (command.type);
        engine.posted.clear();
        return types;
    }
};
} // namespace

TEST_F (CueLaunchTest, PlayModeDecidesWhatAPressOrAReleaseDoes)
{
    struct Row
    {
        CartPlayMode mode;
        bool release;
        bool playing;
        std::vector<std::int32_t> expected;
    };
    const std::vector<std::int32_t> launch { triggerCartCommand }, stop { stopCartCommand }, nothing {};
    const Row rows[] = {
        { CartPlayMode::restart, false, false, launch }, { CartPlayMode::restart, false, true, launch },
        { CartPlayMode::restart, true, false, nothing }, { CartPlayMode::restart, true, true, nothing },
        { CartPlayMode::piano, false, false, launch },   { CartPlayMode::piano, false, true, launch },
        { CartPlayMode::piano, true, false, stop },      { CartPlayMode::piano, true, true, stop },
        { CartPlayMode::toggle, false, false, launch },  { CartPlayMode::toggle, false, true, stop },
        { CartPlayMode::toggle, true, false, nothing },  { CartPlayMode::toggle, true, true, nothing },
    };

    auto& cart = pad (0, 0, shortFile);
    for (const auto& row : rows)
    {
        cart.playback.playModeState = InheritState::override;
        cart.playback.playModeOverride = row.mode;
        engine.playingCarts.clear();
        if (row.playing)
            engine.playingCarts.insert (cart.id);

        cueLaunch().launchCart (cart, row.release);
        const auto posted = engine.posted;
        EXPECT_EQ (takePosted(), row.expected)
            << "mode " << (int) row.mode << (row.release ? " release" : " press") << (row.playing ? " playing" : "");
        for (const auto& command : posted)
            EXPECT_EQ (command.cartId, cart.id);
    }

    // The pad's own play mode wins over its Bank's: piano inside a toggle Bank.
    auto settings = model().findBank (0)->cartDefaults;
    settings.playModeState = InheritState::override;
    settings.playModeOverride = CartPlayMode::toggle;
    ASSERT_TRUE (model().setBankCartSettings (0, settings));
    auto& own = *model().findCart (0, 0);
    own.playback.playModeState = InheritState::override;
    own.playback.playModeOverride = CartPlayMode::piano;
    engine.playingCarts = { own.id };
    cueLaunch().launchCart (own, true);
    EXPECT_EQ (takePosted(), stop);
    // ... and an inheriting pad follows the Bank: a press of a playing pad stops it.
    own.playback.playModeState = InheritState::inherit;
    cueLaunch().launchCart (own, false);
    EXPECT_EQ (takePosted(), stop);

    // No file: nothing at all.
    auto& empty = model().getOrCreateCart (0, 5);
    cueLaunch().launchCart (empty, false);
    EXPECT_TRUE (takePosted().empty());
}

TEST_F (CueLaunchTest, EffectiveAudioAndRoutingReachTheTriggerInheritedAndClamped)
{
    struct Expected
    {
        float gainDb;
        int fadeInMs, fadeOutMs, bus;
        bool cueToHeadphones;
    };
    struct Row
    {
        const char* what;
        std::function<void (Cart&, Bank&)> prepare;
        Expected expected;
    };
    const Row rows[] = {
        { "defaults", [] (Cart&, Bank&) {}, { 0.0f, 0, 250, 0, false } },
        { "gain override +20 dB plays at +12",
          [] (Cart& c, Bank&) { c.audio.gainState = InheritState::override; c.audio.gainOverrideDb = 20.0f; },
          { 12.0f, 0, 250, 0, false } },
        { "fade-out override 9000 ms plays 5000",
          [] (Cart& c, Bank&) { c.audio.fadeOutState = InheritState::override; c.audio.fadeOutOverrideMs = 9000; },
          { 0.0f, 0, 5000, 0, false } },
        { "the Bank's audio defaults when the pad inherits",
          [] (Cart& c, Bank& b)
          {
              b.audioDefaults = { -6.0f, 40, 700 };
              c.audio.fadeInState = InheritState::override;
              c.audio.fadeInOverrideMs = 10;
          },
          { -6.0f, 10, 700, 0, false } },
        { "a pad whose Bank is gone plays 0 dB, 0 ms, 250 ms",
          [] (Cart& c, Bank& b) { b.audioDefaults = { -6.0f, 40, 700 }; c.bankId = 999; },
          { 0.0f, 0, 250, 0, false } },
        { "Bank routed to Phones with the cue flag: Phones, cue off",
          [] (Cart&, Bank& b) { b.defaultRoutingMode = 1; b.defaultOutputBus = 1; b.defaultCueToHeadphones = true; },
          { 0.0f, 0, 250, 1, false } },
        { "pad routed to Matrix 2 with the cue flag",
          [] (Cart& c, Bank&) { c.routingMode = 1; c.outputBus = 3; c.cueToHeadphones = true; },
          { 0.0f, 0, 250, 3, true } },
        { "a stored bus 7 plays on Master",
          [] (Cart& c, Bank&) { c.routingMode = 1; c.outputBus = 7; },
          { 0.0f, 0, 250, 0, false } },
        { "pad on Phones with the cue flag: cue off",
          [] (Cart& c, Bank&) { c.routingMode = 1; c.outputBus = 1; c.cueToHeadphones = true; },
          { 0.0f, 0, 250, 1, false } },
    };

    for (const auto& row : rows)
    {
        model().resetToNewSet();
        Cart cart = pad (0, 0, shortFile);
        row.prepare (cart, *model().findBank (0));
        engine.posted.clear();
        cueLaunch().launchCart (cart, false);

        ASSERT_EQ (engine.posted.size(), 1u) << row.what;
        const auto& command = engine.posted.front();
        EXPECT_EQ (command.type, triggerCartCommand) << row.what;
        EXPECT_NEAR (command.gain, linear (row.expected.gainDb), 1.0e-4f) << row.what;
        EXPECT_EQ (command.fadeInFrames, row.expected.fadeInMs * 48) << row.what;
        EXPECT_EQ (command.fadeOutFrames, row.expected.fadeOutMs * 48) << row.what;
        EXPECT_EQ (command.outputBus, row.expected.bus) << row.what;
        EXPECT_EQ (command.cueToHeadphones != 0, row.expected.cueToHeadphones) << row.what;
        EXPECT_NE (command.buffer, nullptr) << row.what;
    }
}

TEST_F (CueLaunchTest, LaunchIdsCountUpAndTheLaunchRegionComesFromTheTrim)
{
    auto& cart = pad (0, 0, shortFile);
    cart.trimStartMs = 100;
    cart.trimEndMs = 400;
    cart.exclGroup = 3;
    cart.playback.concurrencyState = InheritState::override;
    cart.playback.concurrencyOverride = CartConcurrency::single;
    cart.playback.behaviorState = InheritState::override;
    cart.playback.behaviorOverride = CartBehavior::looped;
    for (int i = 0; i < 3; ++i)
        cueLaunch().launchCart (cart, false);

    ASSERT_EQ (engine.posted.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ (engine.posted[i].requestId, i + 1);
    const auto& command = engine.posted.back();
    EXPECT_EQ (command.trimStartFrame, 4800);
    EXPECT_EQ (command.trimEndFrame, 19200);
    EXPECT_EQ (command.loop, 1);
    EXPECT_EQ (command.stopOthers, 1);
    EXPECT_EQ (command.exclGroup, 3);
    EXPECT_EQ (ledger().getLaunchedVoices().size(), 3u);
    EXPECT_DOUBLE_EQ (ledger().getLaunchedVoices().begin()->second.durationSeconds, 0.3);

    // A refused trigger leaves no launch record behind.
    engine.acceptTriggers = false;
    cueLaunch().launchCart (cart, false);
    EXPECT_EQ (ledger().getLaunchedVoices().size(), 3u);
}

TEST_F (CueLaunchTest, APressWhoseVoiceEndedBeforeTheTickCountsItsUsageOnce)
{
    const auto& cart = pad (0, 0, shortFile);
    const int cartId = cart.id;
    openAsSet();
    const auto setPath = dir.file ("show.tarvelo").getFullPathName();

    cueLaunch().launchCart (*model().findCartById (cartId), false);
    engine.executeLastTrigger (2, false); // done within one block
    ledger().updateCueLedger (true);
    ledger().updateCueLedger (true);

    const auto* usage = main->parts().cueUsage.getLiveTally().find (cartId);
    ASSERT_NE (usage, nullptr);
    EXPECT_EQ (usage->playCount, 1);
    EXPECT_TRUE (ledger().getLaunchedVoices().empty());
    EXPECT_TRUE (ledger().getCueLedger().empty());

    // Seen both as a completion and as a playing voice: still one start, and
    // the voice enters the ledger under the Set it was fired in, both ways.
    cueLaunch().launchCart (*model().findCartById (cartId), false);
    engine.executeLastTrigger (5, true);
    ledger().updateCueLedger (true);
    ledger().updateCueLedger (true);
    EXPECT_EQ (main->parts().cueUsage.getLiveTally().find (cartId)->playCount, 2);
    ASSERT_EQ (ledger().getCueLedger().size(), 1u);
    const auto& entry = ledger().getCueLedger().begin()->second;
    EXPECT_EQ (ledger().getCueLedger().begin()->first.first, 5);
    EXPECT_EQ (entry.cartId, cartId);
    EXPECT_EQ (entry.owningSetPath, setPath);
    EXPECT_EQ (entry.owningSetId, model().stableSetId);
    EXPECT_FALSE (entry.owningSetId.isEmpty());
    EXPECT_DOUBLE_EQ (entry.durationSeconds, 0.5);

    // The voice ends: the next prune drops it.
    engine.voices.clear();
    ledger().pruneStaleLedgerVoices();
    EXPECT_TRUE (ledger().getCueLedger().empty());
}

// The linked instances hear of a start with the time of its press, though
// it is announced only once the engine reports the voice, at a later tick.
TEST_F (CueLaunchTest, AStartIsAnnouncedWithTheTimeOfItsPress)
{
    const int cartId = pad (0, 0, shortFile).id;
    openAsSet();

    // The journal lives in the application-data folder the tests share.
    const auto announced = []
    {
        std::vector<std::int64_t> sequences;
        for (const auto& line : juce::StringArray::fromLines (
                 test::textWithoutZeroBytes (app::appDataRoot().getChildFile ("coordination.log"))))
            if (const auto record = juce::JSON::parse (line); record["kind"].toString() == "playback.started_local")
                sequences.push_back ((std::int64_t) (juce::int64) record["data"]["sequence"]);
        return sequences;
    };
    const auto earlier = announced().size();

    const auto beforePress = runtimeNowMs();
    cueLaunch().launchCart (*model().findCartById (cartId), false);
    const auto afterPress = runtimeNowMs();
    ASSERT_TRUE (test::eventually ([&] { return runtimeNowMs() > afterPress; }));
    engine.executeLastTrigger (0, true);
    ledger().updateCueLedger (true);

    const auto now = announced();
    ASSERT_EQ (now.size(), earlier + 1);
    EXPECT_GE (now.back(), beforePress);
    EXPECT_LE (now.back(), afterPress) << "announced with the time of the engine's report";
}

TEST_F (CueLaunchTest, APadCountsDownWhileItPlaysAndShowsItsLengthAgainOnceItStops)
{
    const int cartId = pad (0, 0, shortFile).id;
    openAsSet();
    auto* button = pads().findPadButton (0, 0);
    ASSERT_NE (button, nullptr);

    EXPECT_EQ (button->getDurationText(), "--:--") << "no length known yet";
    cueLaunch().launchCart (*model().findCartById (cartId), false);
    engine.executeLastTrigger (0, true);
    engine.voices.back().position = 12000;
    ledger().updateCueLedger (true);
    pads().updateTimeLabels();
    EXPECT_TRUE (button->isPlaying());
    EXPECT_EQ (button->getDurationText(), "0:00.3");

    engine.voices.clear();
    engine.playingCarts.clear();
    ledger().pruneStaleLedgerVoices();
    pads().updateTimeLabels();
    EXPECT_FALSE (button->isPlaying());
    EXPECT_EQ (button->getDurationText(), "0:00.5") << "its length, known from the decode";
}

TEST_F (CueLaunchTest, PadsShowReadinessAndRouteDiagnosticsOnlyWhileTheyAreSwitchedOn)
{
    const int loaded = pad (0, 0, shortFile).id;
    model().getOrCreateCart (0, 1); // no file
    openAsSet();
    auto* withFile = pads().findPadButton (0, 0);
    auto* withoutFile = pads().findPadButton (0, 1);
    ASSERT_NE (withFile, nullptr);
    EXPECT_EQ (withFile->getRouteDiagnostic(), 0);
    EXPECT_EQ (withFile->getSampleState(), 0);

    main->parts().diagnosticsShortcut.toggleHeadReadyRouteDiagnostics();
    EXPECT_EQ (withFile->getRouteDiagnostic(), 4) << "LEGACY: no planner";
    EXPECT_EQ (withoutFile->getRouteDiagnostic(), 7) << "NO-GRANT: nothing to play";

    // The sweep brings the readiness of a decoded pad, a few pads per tick.
    cueLaunch().launchCart (*model().findCartById (loaded), false);
    pads().sweepReadinessBadges();
    EXPECT_EQ (withFile->getSampleState(), 3);

    main->parts().diagnosticsShortcut.toggleHeadReadyRouteDiagnostics();
    EXPECT_EQ (withFile->getRouteDiagnostic(), 0);
    EXPECT_EQ (withFile->getSampleState(), 3);
}

// A pad whose file went away while its whole-file preload ran shows the
// failed mark; once the file is back the preload is tried again and the pad
// shows its real readiness. A file that is there but cannot be decoded goes
// through the same round and keeps its mark. The pads sit on a second Bank,
// shown in a second panel.
TEST_F (CueLaunchTest, APadWhoseFileComesBackIsPreloadedAgainAndLosesItsFailedMark)
{
    const auto unreadable = dir.file ("unreadable.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("words, not a sound file"));
    const struct
    {
        const char* what;
        juce::File file;
        int readinessBack;
    } rows[] {
        { "a sound file", shortFile, padSampleStateFull },
        { "a file that cannot be decoded", unreadable, padSampleStateFailed },
    };

    openAsSet();
    auto& cartwall = main->parts().cartwall;
    cartwall.setPanelCount (2);
    cartwall.getPanel (1).setBankIndex (1);
    auto& flows = main->parts().preloadFlows;
    const auto away = dir.file ("away");
    ASSERT_TRUE (away.createDirectory());

    std::vector<int> ids;
    for (int slot = 0; slot < (int) std::size (rows); ++slot)
    {
        ids.push_back (pad (1, slot, rows[slot].file).id);
        ASSERT_TRUE (rows[slot].file.moveFileTo (away.getChildFile (rows[slot].file.getFileName())));
    }
    const auto lookUntil = [&] (bool missing)
    {
        return test::runMessageLoopUntil ([&]
        {
            pads().checkPadFiles();
            return std::all_of (ids.begin(), ids.end(), [&] (int id) { return pads().isPadFileMissing (id) == missing; });
        });
    };
    const auto decodesDone = [&]
    {
        return std::none_of (ids.begin(), ids.end(), [&] (int id) { return flows.isFullInFlight (id); });
    };

    // Gone: the watch marks the pads and the preload's decodes fail.
    ASSERT_TRUE (lookUntil (true));
    flows.schedulePreloads();
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        return decodesDone() && std::all_of (ids.begin(), ids.end(), [&] (int id) { return flows.sampleReadinessOf (id) == 4; });
    }));
    pads().refreshPadsFromModel();
    for (int slot = 0; slot < (int) ids.size(); ++slot)
        EXPECT_EQ (pads().findPadButton (1, slot)->getSampleState(), padSampleStateFailed) << rows[slot].what;

    // Back: each pad's whole file is decoded again, which settles its mark.
    const auto submitted = flows.jobsSubmitted();
    for (const auto& row : rows)
        ASSERT_TRUE (away.getChildFile (row.file.getFileName()).moveFileTo (row.file));
    ASSERT_TRUE (lookUntil (false));
    EXPECT_GE (flows.jobsSubmitted(), submitted + (int) ids.size()) << "a full decode for each pad again";
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        return decodesDone() && flows.sampleReadinessOf (ids[0]) == rows[0].readinessBack;
    })) << "still " << flows.sampleReadinessOf (ids[0]);
    pads().sweepReadinessBadges();
    for (int slot = 0; slot < (int) ids.size(); ++slot)
    {
        SCOPED_TRACE (rows[slot].what);
        EXPECT_EQ (flows.sampleReadinessOf (ids[(size_t) slot]), rows[slot].readinessBack);
        EXPECT_EQ (pads().findPadButton (1, slot)->getSampleState(), rows[slot].readinessBack);
    }
    EXPECT_NE (main->parts().sampleCache.findFull (ids[0]), nullptr);
}

TEST_F (CueLaunchTest, StopsReachTheEngine)
{
    EXPECT_TRUE (cueLaunch().panicStop());
    cueLaunch().stopAllCueVoices();
    cueLaunch().stopNowPlayingVoice(); // nothing plays: nothing posted
    EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { panicCommand, stopAllCartsCommand }));
}

TEST_F (CueLaunchTest, RemovingAPlayingPadAsksAndClearsOnlyThePadThatWasAskedAbout)
{
    const int first = pad (0, 0, shortFile).id;
    const int second = pad (0, 1, shortFile).id;
    engine.playingCarts = { first, second };

    std::vector<std::function<void (int)>> answers;
    juce::String asked;
    bankActions().confirmQuestion = [&] (juce::Component*, int, const juce::String& title, const juce::String& message,
                                 std::vector<CustomConfirmDialog::Button>, std::function<void (int)> onResult)
    {
        asked = title + "|" + message;
        answers.push_back (std::move (onResult));
    };

    // The pads change places while the question is open: the answer finds
    // another pad at (0, 0) and leaves it.
    bankActions().removePadAsked (0, 0);
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (asked, "Remove Cue Pad|\"(unnamed cue)\" is currently playing.\n\nRemove it from this Bank? Playback will stop.");
    bankActions().movePad (0, 1, 0, 0);
    answers.back() (0);
    ASSERT_NE (model().findCart (0, 0), nullptr);
    EXPECT_EQ (model().findCart (0, 0)->id, second);
    ASSERT_NE (model().findCart (0, 1), nullptr);
    EXPECT_EQ (model().findCart (0, 1)->id, first);

    // Cancel keeps it; "Remove" stops and removes it.
    engine.posted.clear();
    bankActions().removePadAsked (0, 0);
    answers.back() (1);
    EXPECT_NE (model().findCart (0, 0), nullptr);
    bankActions().removePadAsked (0, 0);
    answers.back() (0);
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    EXPECT_EQ (takePosted(), std::vector<std::int32_t> { stopCartCommand });

    // A pad that is not playing goes at once.
    engine.playingCarts.clear();
    bankActions().removePadAsked (0, 1);
    EXPECT_EQ (model().findCart (0, 1), nullptr);
    EXPECT_EQ (answers.size(), 3u);
}

TEST_F (CueLaunchTest, MovingAPadMarksTheSetModified)
{
    pad (0, 0, shortFile);
    ASSERT_FALSE (main->getSetSession().saving.isSetModified());
    bankActions().movePad (0, 0, 0, 0);
    EXPECT_FALSE (main->getSetSession().saving.isSetModified());
    bankActions().movePad (0, 0, 1, 3);
    EXPECT_TRUE (main->getSetSession().saving.isSetModified());
    EXPECT_NE (model().findCart (1, 3), nullptr);
    EXPECT_EQ (model().findCart (0, 0), nullptr);

    // A read-only instance moves nothing.
    auto boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
    auto status = main->parts().instanceStatus.getModel().getStatus();
    status.mode = InstanceMode::readOnly;
    main->parts().instanceStatus.getModel().setStatus (status);
    bankActions().movePad (1, 3, 0, 0);
    EXPECT_NE (model().findCart (1, 3), nullptr);
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    EXPECT_TRUE (boxes->hasTitle ("Action Disabled"));
}

TEST_F (CueLaunchTest, APadBoundToALibraryAssetShowsItsLengthAndStartsAtItsHotCue)
{
    // The library the main component opened at start-up holds an asset of
    // 12 s (its length is in the library, not yet in the file's decode) with
    // one hot cue at 0.25 s.
    auto& library = main->parts().mediaLibrary;
    ASSERT_TRUE (library.isOpen()) << library.getLastError();
    const auto assetId = MediaLibrary::newAssetId();
    ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db)
    {
        return db.exec ("INSERT INTO media_assets (id, title, original_source_path, duration_ms, sample_rate, channels, "
                        "source_path_key) VALUES ('" + assetId + "', 'Short', '/" + assetId + ".wav', 12000, 48000, 2, '/"
                        + assetId + ".wav')");
    }));
    ASSERT_TRUE (library.reloadAssets());
    MediaCueMarkerRow hotCue;
    hotCue.mediaAssetId = assetId;
    hotCue.markerType = MediaCueMarkerRow::hotCueType;
    hotCue.positionSeconds = 0.25;
    hotCue.hotIndex = 0;
    ASSERT_TRUE (library.insertCueMarkerIfFree (hotCue));

    auto& bound = pad (0, 0, shortFile);
    bound.mediaAssetId = assetId;
    bound.activeHotCueUid = hotCue.uid;
    const int boundId = bound.id;
    auto& stale = pad (0, 1, shortFile);
    stale.mediaAssetId = assetId;
    stale.activeHotCueUid = "no-such-cue";
    const int staleId = stale.id;
    openAsSet();

    auto* button = pads().findPadButton (0, 0);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getDurationText(), "0:12.0");

    cueLaunch().launchCart (*model().findCartById (boundId), false);
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted.back().trimStartFrame, 12000) << "0.25 s at 48 kHz";

    // A cue the asset no longer has: the trim start, and the operator is told.
    cueLaunch().launchCart (*model().findCartById (staleId), false);
    ASSERT_EQ (engine.posted.size(), 2u);
    EXPECT_EQ (engine.posted.back().trimStartFrame, 0);
    EXPECT_TRUE (main->parts().statusLine.current().contains ("launches from no longer exists")) << main->parts().statusLine.current();
}

// A press with nothing to play posts nothing, and the status bar names the
// pad and its file: missing, or there but unreadable.
TEST_F (CueLaunchTest, APressWithNothingToPlaySaysWhichPadAndFile)
{
    const auto unreadable = dir.file ("noise.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("not audio at all, just some text in a .wav"));
    struct Row
    {
        const char* what;
        juce::File file;
        juce::String name, status;
    };
    const Row rows[] = {
        { "a file that is gone", dir.file ("gone/Intro bed.wav"), "Intro",
          "\"Intro\" did not play: its file \"Intro bed.wav\" is missing" },
        { "a file that cannot be decoded", unreadable, {},
          "\"noise\" did not play: its file \"noise.wav\" could not be read" },
    };
    int slot = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto& cart = pad (0, slot++, row.file);
        cart.name = row.name;
        engine.posted.clear();
        cueLaunch().launchCart (cart, false);
        EXPECT_TRUE (engine.posted.empty());
        EXPECT_EQ (main->parts().statusLine.current(), row.status);
    }
}

namespace
{
// Files longer than one second get a hot-start head here.
class LongCueLaunchTest : public CueLaunchTest
{
protected:
    std::vector<std::pair<const char*, juce::String>> settings() const override
    {
        return { { settings_key::hotstartThresholdSeconds, "1" }, { settings_key::hotstartHeadMs, "500" } };
    }
};
} // namespace

TEST_F (LongCueLaunchTest, ALongFileIsNeverDecodedWholeAtThePress)
{
    const auto longFile = dir.file ("long.wav");
    ASSERT_TRUE (test::writeWav (longFile, test::deviceRate, 2, (juce::int64) (3 * test::deviceRate), test::sine (220.0, test::deviceRate)));
    auto& flows = main->parts().preloadFlows;
    // What the preload worker would deliver for the cart's full decode.
    const auto deliverFull = [&] (const Cart& cart, bool decoded)
    {
        PreloadWorker::Result r;
        r.cartId = cart.id;
        r.file = longFile;
        r.generation = main->parts().preloadWorker.currentGeneration();
        if (decoded)
            r.buffer = decodeFullSampleBuffer (main->parts().sampleCache.getFormatManager(), longFile, test::deviceRate);
        flows.handleHotStartHandoff (std::move (r));
    };

    // A plain cue plays from a head of its launch point, which runs on into
    // the file; its full decode goes to the urgent lane.
    auto& plain = pad (0, 0, longFile);
    cueLaunch().launchCart (plain, false);
    ASSERT_EQ (engine.posted.size(), 1u);
    ASSERT_NE (engine.posted[0].buffer, nullptr);
    EXPECT_TRUE (engine.posted[0].buffer->isHead);
    EXPECT_NE (engine.posted[0].buffer->continuation, nullptr);
    EXPECT_EQ (engine.posted[0].trimStartFrame, 0);
    EXPECT_EQ (main->parts().sampleCache.findFull (plain.id), nullptr);
    EXPECT_TRUE (flows.isUrgentFullInFlight (plain.id));

    // The head voice takes the full sample over when it comes in, with the
    // policy's 15 ms crossfade.
    engine.startNotices.push_back ({ plain.id, 4, 9 });
    engine.playingCarts.insert (plain.id);
    main->parts().preloadFlows.registerHotStartHeadTriggers();
    deliverFull (plain, true);
    const auto* full = main->parts().sampleCache.findFull (plain.id);
    ASSERT_NE (full, nullptr);
    ASSERT_EQ (engine.posted.size(), 2u);
    EXPECT_EQ (engine.posted[1].type, postHandoffCommand);
    EXPECT_EQ (engine.posted[1].voiceIndex, 4);
    EXPECT_EQ (engine.posted[1].voiceGeneration, 9);
    EXPECT_EQ (engine.posted[1].buffer, full);
    EXPECT_EQ (engine.posted[1].crossfadeFrames, 720);
    engine.playingCarts.clear();

    // A looped cue never plays from a head: nothing sounds yet, the pad
    // shows it is being prepared, and a second press asks only once.
    auto& looped = pad (0, 1, longFile);
    looped.playback.behaviorState = InheritState::override;
    looped.playback.behaviorOverride = CartBehavior::looped;
    engine.posted.clear();
    const auto submitted = flows.jobsSubmitted();
    cueLaunch().launchCart (looped, false);
    cueLaunch().launchCart (looped, false);
    EXPECT_TRUE (engine.posted.empty());
    EXPECT_EQ (main->parts().sampleCache.findFull (looped.id), nullptr);
    EXPECT_TRUE (flows.isUrgentFullInFlight (looped.id));
    EXPECT_EQ (flows.jobsSubmitted(), submitted + 1);
    EXPECT_EQ (main->parts().preloadFlows.sampleReadinessOf (looped.id), 1);
    ASSERT_NE (pads().findPadButton (0, 1), nullptr);
    EXPECT_EQ (main->parts().statusLine.current(), "\"long\" did not play: its file \"long.wav\" is still loading")
        << "the file is fine: it is not called unreadable";

    // Once the decode is in, the press plays the full buffer.
    deliverFull (looped, true);
    EXPECT_EQ (main->parts().preloadFlows.sampleReadinessOf (looped.id), 3);
    cueLaunch().launchCart (looped, false);
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_FALSE (engine.posted[0].buffer->isHead);

    // A failed decode shows as failed, and the next press asks again.
    auto& broken = pad (0, 2, longFile);
    broken.playback = looped.playback;
    cueLaunch().launchCart (broken, false);
    deliverFull (broken, false);
    EXPECT_EQ (main->parts().preloadFlows.sampleReadinessOf (broken.id), 4);
    EXPECT_FALSE (flows.isUrgentFullInFlight (broken.id));
    cueLaunch().launchCart (broken, false);
    EXPECT_TRUE (flows.isUrgentFullInFlight (broken.id));

    // A file shorter than the head threshold is still decoded at the press.
    auto& shortPad = pad (0, 3, shortFile);
    engine.posted.clear();
    cueLaunch().launchCart (shortPad, false);
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_NE (main->parts().sampleCache.findFull (shortPad.id), nullptr);

    // So is one whose header claims far more than the file holds (the sizes
    // a streaming writer leaves): the press judges it by the audio it holds.
    const auto unfinished = dir.file ("unfinished.wav");
    ASSERT_TRUE (test::writeWav (unfinished, test::deviceRate, 2, 12000, test::sine (550.0, test::deviceRate)));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (unfinished.loadFileAsData (bytes));
        auto* b = static_cast<std::uint8_t*> (bytes.getData());
        const char tag[] = "data";
        const auto* found = std::search (b, b + bytes.getSize(), tag, tag + 4);
        ASSERT_NE (found, b + bytes.getSize());
        const auto dataAt = (size_t) (found - b);
        for (const auto at : { (size_t) 4, dataAt + 4 })
            for (size_t i = 0; i < 4; ++i)
                b[at + i] = 0xFF;
        ASSERT_TRUE (unfinished.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    auto& unfinishedPad = pad (0, 4, unfinished);
    unfinishedPad.playback = looped.playback;
    engine.posted.clear();
    cueLaunch().launchCart (unfinishedPad, false);
    ASSERT_EQ (engine.posted.size(), 1u) << "decoded at the press, as 0.25 s of audio";
    ASSERT_NE (main->parts().sampleCache.findFull (unfinishedPad.id), nullptr);
    EXPECT_EQ (main->parts().sampleCache.findFull (unfinishedPad.id)->audio.getNumSamples(), 12000);
}

// While no output device runs a press is refused, and the status line names
// the pad: nothing is posted to sound later, nothing decoded or bridged for
// it. Stops still go (the engine keeps them for the device's return).
TEST_F (LongCueLaunchTest, APressWhileNoDeviceRunsIsRefusedOnTheStatusLineAndStopsStillGo)
{
    const auto longFile = dir.file ("long.wav");
    ASSERT_TRUE (test::writeWav (longFile, test::deviceRate, 2, (juce::int64) (3 * test::deviceRate), test::sine (220.0, test::deviceRate)));
    auto& cache = main->parts().sampleCache;
    auto& flows = main->parts().preloadFlows;
    engine.deviceRunning = false;

    struct Row
    {
        const char* what;
        int slot;
        juce::File file;
        juce::String name;
    };
    const Row rows[] = {
        { "a long pad (a head and its bridge when a device runs)", 0, longFile, "Long bed" },
        { "a short pad (decoded at the press when a device runs)", 1, shortFile, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto& cart = pad (0, row.slot, row.file);
        cart.name = row.name;
        const auto submitted = flows.jobsSubmitted();
        cueLaunch().launchCart (cart, false);
        EXPECT_TRUE (engine.posted.empty());
        EXPECT_EQ (main->parts().statusLine.current(), "No audio device: " + cueDisplayName (cart) + " not played");
        EXPECT_EQ (cache.findFull (cart.id), nullptr);
        EXPECT_EQ (cache.findHead (cart.id), nullptr);
        EXPECT_EQ (cache.getUsageStats().retiredCount, 0) << "no bridge";
        EXPECT_EQ (flows.jobsSubmitted(), submitted);
    }
    EXPECT_EQ (main->parts().statusLine.current(), "No audio device: short not played");

    // A toggle pad still playing from before the device went stops on its
    // press; Stop All and panic are posted.
    auto& toggle = *model().findCart (0, 0);
    toggle.playback.playModeState = InheritState::override;
    toggle.playback.playModeOverride = CartPlayMode::toggle;
    engine.playingCarts.insert (toggle.id);
    cueLaunch().launchCart (toggle, false);
    cueLaunch().stopAllCueVoices();
    cueLaunch().panicStop();
    EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { stopCartCommand, stopAllCartsCommand, panicCommand }));

    // Back with a device, the next press plays.
    engine.deviceRunning = true;
    engine.playingCarts.clear();
    cueLaunch().launchCart (*model().findCart (0, 1), false);
    EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { triggerCartCommand }));
}

TEST_F (LongCueLaunchTest, ThePreloadWorkerBringsTheFullSampleOfALoopedLongCue)
{
    const auto longFile = dir.file ("long-loop.wav");
    ASSERT_TRUE (test::writeWav (longFile, test::deviceRate, 2, (juce::int64) (3 * test::deviceRate), test::sine (330.0, test::deviceRate)));
    openAsSet();   // no start-up restore replaces the Set while the loop runs
    auto& looped = pad (0, 0, longFile);
    looped.playback.behaviorState = InheritState::override;
    looped.playback.behaviorOverride = CartBehavior::looped;

    // Nothing sounds at the press; the worker decodes off the message thread
    // and the pad turns ready when the buffer is in the cache.
    cueLaunch().launchCart (looped, false);
    EXPECT_TRUE (engine.posted.empty());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main->parts().preloadFlows.sampleReadinessOf (looped.id) == 3; }));
    const auto* full = main->parts().sampleCache.findFull (looped.id);
    ASSERT_NE (full, nullptr);
    EXPECT_FALSE (full->isHead);
    EXPECT_EQ (full->audio.getNumSamples(), (int) (3 * test::deviceRate));

    cueLaunch().launchCart (looped, false);
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted[0].buffer, full);
}

TEST_F (CueLaunchTest, PanelCallbacksReachTheirOperations)
{
    auto& cartwall = main->parts().cartwall;
    cartwall.setPanelCount (2);
    cartwall.getPanel (1).setBankIndex (2);
    auto& panel = cartwall.getPanel (1);

    panel.onPanelActivated (1);
    EXPECT_EQ (main->parts().activeBankIndex, 2);
    EXPECT_EQ (main->parts().bankTabs.getActiveIndex(), 2);
    EXPECT_TRUE (panel.isActive());
    EXPECT_FALSE (cartwall.getPanel (0).isActive());
    EXPECT_EQ (panel.getBanksShownElsewhere(), std::set<int> { 0 });
    EXPECT_EQ (cartwall.getPanel (0).getBanksShownElsewhere(), std::set<int> { 2 });

    auto& cart = pad (2, 4, shortFile);
    cart.playback.playModeState = InheritState::override;
    cart.playback.playModeOverride = CartPlayMode::piano;
    panel.onPadPressed (2, 4);
    panel.onPadReleased (2, 4);
    panel.onStopPad (2, 4);
    panel.onStopPad (2, 5); // no pad there
    EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { triggerCartCommand, stopCartCommand, stopCartCommand }));

    panel.onPadMoved (2, 4, 3, 0);
    EXPECT_EQ (model().findCart (3, 0)->id, cart.id);
    EXPECT_TRUE (main->getSetSession().saving.isSetModified());
}

// A pad whose trim leaves nothing of its file goes to the engine as any press
// does and sounds nothing: the status line says why, and the log too. A pad
// with something left to play says nothing of the kind.
TEST_F (CueLaunchTest, APressWhoseTrimLeavesNothingToPlaySaysSo)
{
    // shortFile lasts 500 ms.
    struct Row
    {
        const char* what;
        int trimStartMs, trimEndMs;
        bool empty;
    };
    const Row rows[] = {
        { "the trim start meets the trim end", 200, 200, true },
        { "the trim start at the end of the media, to the end", 500, -1, true },
        { "the trim start past the end of the media, to the end", 800, -1, true },
        { "the trim start past the end of the media, the trim end further on", 800, 900, true },
        { "a trimmed region with audio in it", 100, 400, false },
        { "the whole file", 0, -1, false },
    };
    test::CapturingLogger log;
    int slot = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto& cart = pad (0, slot++, shortFile);
        cart.name = "Bed " + juce::String (slot);
        cart.trimStartMs = row.trimStartMs;
        cart.trimEndMs = row.trimEndMs;
        main->parts().statusLine.show ("Ready");
        cueLaunch().launchCart (cart, false);
        EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { triggerCartCommand })) << "pressed as before";
        EXPECT_EQ (main->parts().statusLine.current(),
                   row.empty ? "\"" + cart.name + "\" did not play: its trim leaves nothing to play" : juce::String ("Ready"));
        EXPECT_EQ (log.contains ("[cue.launch] cartId=" + juce::String (cart.id) + " nothing to play (empty trim region)"),
                   row.empty);
    }
}
