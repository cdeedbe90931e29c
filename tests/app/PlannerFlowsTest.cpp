// The planner flows against a real planner host manager, a real media
// library (imported files in a real media.db) and a real audio engine whose
// callback a test thread runs, so the fence can be held and released.

#include "app/audio/PlannerFlows.h"

#include "audio/EngineTestSupport.h"
#include "library/MediaLibraryLookup.h"
#include "model/PlaybackMediaResolver.h"
#include "planner/PlannerMediaKeys.h"
#include "planner/ShadowPlannerHost.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tarvelo
{
namespace
{

// Runs the engine's audio callback on a thread of its own while started,
// as a device would.
class CallbackDriver final
{
public:
    explicit CallbackDriver (AudioEngine& e) : engine (e) {}
    ~CallbackDriver() { stop(); }

    void start()
    {
        if (thread.joinable())
            return;
        running = true;
        thread = std::thread ([this]
        {
            std::vector<float> left (256), right (256);
            float* outputs[] = { left.data(), right.data() };
            while (running.load())
            {
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, {});
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    AudioEngine& engine;
    std::atomic<bool> running { false };
    std::thread thread;
};

class PlannerFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (dir.file ("settings")));
        ASSERT_TRUE (library.open (dir.file ("library"))) << library.getLastError();
        firstAsset = importTone ("first.wav", 440.0);
        secondAsset = importTone ("second.wav", 880.0);
        ASSERT_TRUE (firstAsset.isNotEmpty() && secondAsset.isNotEmpty()) << library.getLastError();

        test::FakeAudioDevice device ({});
        engine.audioDeviceAboutToStart (&device);
        model.resetToNewSet();
        showSet ("set-one", firstAsset);
    }

    void TearDown() override
    {
        driver.stop();
        flows.shutdown();
    }

    juce::String importTone (const juce::String& name, double hz)
    {
        const auto file = dir.file (name);
        test::writeWav (file, 48000.0, 2, 48000 * 2,
                        [hz] (int, juce::int64 i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 48000.0); });
        return library.importFile (file, {});
    }

    // A Set whose first Bank holds one pad (cart id 1) playing `asset`.
    void showSet (const juce::String& stableSetId, const juce::String& asset)
    {
        model.removeCart (0, 0);
        model.nextCartId = 1;
        model.stableSetId = stableSetId;
        for (auto& bank : model.banks)
            bank.stableBankId = stableSetId + "-bank-" + juce::String (bank.index);
        auto& cart = model.getOrCreateCart (0, 0);
        ASSERT_EQ (cart.id, 1);
        const auto resolved = library.findAssetById (asset);
        ASSERT_TRUE (resolved.has_value());
        cart.mediaAssetId = asset;
        cart.filePath = dir.file (asset == firstAsset ? "first.wav" : "second.wav").getFullPathName();
    }

    std::int64_t cueKeyOf (const juce::String& stableSetId) const
    {
        return cueKeyHash (makeCueKey (stableSetId, model.banks[0].stableBankId, 0));
    }

    test::TempDir dir;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    MediaLibrary library;
    SetModel model;
    AudioEngine engine;
    CallbackDriver driver { engine };
    PlannerFlows flows { { model, engine, library, settings }, {} };
    juce::String firstAsset, secondAsset;
};

TEST_F (PlannerFlowsTest, SetSwitchRotatesTheHostAndBindsThePadsOfTheNewSet)
{
    const test::CapturingLogger log;
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_TRUE (flows.isPlannerEnabled());
    EXPECT_EQ (engine.cartMixer.plannerHost.load(), flows.getManager());
    EXPECT_TRUE (engine.cartMixer.plannerEnabled.load());
    ASSERT_NE (flows.getManager()->bindingOf (1), nullptr);
    EXPECT_EQ (flows.getManager()->bindingOf (1)->cueKeyHash, cueKeyOf ("set-one"));

    // The pad is warm soon: a press takes the planner's stream.
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).streams; }));
    EXPECT_GE (flows.launchContractOf (1).grantVoice, 0);

    // The second switch takes the spare the builder made meanwhile.
    ASSERT_TRUE (test::waitUntil ([&] { return flows.getManager()->hasSpare(); }));
    showSet ("set-two", secondAsset);
    flows.rebuildPlannerForSet (false);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[planner-spare] hit gen="));
    EXPECT_EQ (flows.getManager()->bindingOf (1)->cueKeyHash, cueKeyOf ("set-two"));
    EXPECT_EQ (flows.getManager()->parkedHostCount(), 2);

    // Parked hosts without grants go to the graveyard, one per tick.
    flows.runHostHousekeeping();
    flows.runHostHousekeeping();
    EXPECT_EQ (flows.getManager()->parkedHostCount(), 0);
}

TEST_F (PlannerFlowsTest, StalledCallbackTimesOutDropsTheOldSetsBindingsAndRebuildsOnceItRuns)
{
    const test::CapturingLogger log;
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).streams; }));

    // The device stalls; the next Set reuses cart id 1 for other audio.
    driver.stop();
    showSet ("set-two", secondAsset);
    const auto generation = flows.getManager()->currentEpoch();
    flows.rebuildPlannerForSet (false);
    EXPECT_TRUE (log.contains (PlannerFlows::parkTimeoutLine));
    EXPECT_EQ (flows.getManager()->currentEpoch(), generation) << "the host stays without the fence";
    EXPECT_EQ (flows.launchContractOf (1).grantVoice, -1) << "a new-Set pad must not take the old Set's cue";
    EXPECT_TRUE (flows.isRebuildRetryPending());

    // Nothing happens while the callback stands still...
    flows.runHostHousekeeping();
    EXPECT_TRUE (flows.isRebuildRetryPending());
    EXPECT_EQ (flows.getManager()->currentEpoch(), generation);

    // ...and the rebuild runs once it moves again.
    driver.start();
    const auto before = engine.getCallbackCount();
    ASSERT_TRUE (test::waitUntil ([&] { return engine.getCallbackCount() > before; }));
    flows.runHostHousekeeping();
    EXPECT_FALSE (flows.isRebuildRetryPending());
    EXPECT_NE (flows.getManager()->currentEpoch(), generation);
    ASSERT_NE (flows.getManager()->bindingOf (1), nullptr);
    EXPECT_EQ (flows.getManager()->bindingOf (1)->cueKeyHash, cueKeyOf ("set-two"));
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).streams; }));
}

TEST_F (PlannerFlowsTest, DeviceRateChangeRotatesTheHostToTheNewRate)
{
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_EQ (flows.getManager()->hostSampleRate(), 48000.0);

    flows.onDeviceSampleRateChanged (48000.5);
    EXPECT_EQ (flows.getManager()->hostSampleRate(), 48000.0);
    flows.onDeviceSampleRateChanged (44100.0);
    // A spare whose build began before the change is taken at the older
    // rate (the manager then says the rate is stale), and the housekeeping's
    // next rebuild moves the host to the new one.
    ASSERT_TRUE (test::waitUntil ([&]
    {
        if (flows.getManager()->isRateStale())
            flows.runHostHousekeeping();
        return flows.getManager()->hostSampleRate() == 44100.0;
    })) << flows.getManager()->hostSampleRate();
    EXPECT_FALSE (flows.getManager()->isRateStale());
    ASSERT_NE (flows.getManager()->bindingOf (1), nullptr);
}

TEST_F (PlannerFlowsTest, PadsLeavingTheGridAreUnboundAndPadsWithoutAnAssetAreNeverBound)
{
    driver.start();
    auto& plain = model.getOrCreateCart (0, 1);
    plain.filePath = dir.file ("first.wav").getFullPathName();
    flows.rebuildPlannerForSet (false);
    ASSERT_NE (flows.getManager()->bindingOf (1), nullptr);
    EXPECT_EQ (flows.getManager()->bindingOf (plain.id), nullptr);

    // The pad moves out of the grid while nothing plays: unbound at once.
    model.banks[0].gridRows = 0;
    flows.reconcilePlannerAfterGridChange (0, 0);
    EXPECT_EQ (flows.getManager()->bindingOf (1), nullptr);
    EXPECT_FALSE (flows.hasPendingCartChanges());
}

TEST_F (PlannerFlowsTest, WithoutAMediaDatabaseThePlannerStaysOff)
{
    MediaLibrary closed;
    PlannerFlows off { { model, engine, closed, settings }, {} };
    off.rebuildPlannerForSet (false);
    EXPECT_FALSE (off.isPlannerEnabled());
    EXPECT_EQ (off.getFeed(), nullptr);
    EXPECT_EQ (engine.cartMixer.plannerHost.load(), nullptr);
    EXPECT_EQ (off.launchContractOf (1).grantVoice, -1);
}

TEST_F (PlannerFlowsTest, APadOfTheNextSetPlayingFromThePlannerIsStoppedByItsStoppingPress)
{
    driver.start();
    flows.rebuildPlannerForSet (false);

    std::uint64_t launch = 0;
    // A press on the pad of the open Set: it plays from the planner, and a
    // stop by cart (the second press of a toggle pad) reaches its voice.
    const auto pressAndStop = [&]
    {
        ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).state == (std::int32_t) CueContractState::FullReady; }));
        const auto contract = flows.launchContractOf (1);
        const auto grantsBefore = engine.cartMixer.grantStats.full.load();
        ASSERT_TRUE (engine.triggerCart (1, nullptr, 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, contract.grantVoice,
                                         contract.grantGeneration, true, ++launch, false));
        ASSERT_TRUE (test::waitUntil ([&] { return engine.cartMixer.grantStats.full.load() > grantsBefore; }));
        EXPECT_TRUE (engine.isCartPlaying (1)) << "a press now would start another voice instead of stopping it";
        ASSERT_TRUE (engine.stopCart (1));
        EXPECT_TRUE (test::waitUntil ([&] { return ! engine.isCartActive (1) && engine.getFirstPlayingCartId() < 0; }))
            << "the stopping press did not reach the voice";
    };
    pressAndStop();

    // The Set switch: voices of the outgoing Set keep its epoch, the
    // planner is rebuilt for the new Set, whose pad has the same cart id.
    engine.bumpSetEpoch();
    showSet ("set-two", secondAsset);
    flows.rebuildPlannerForSet (false);
    pressAndStop();
}

TEST_F (PlannerFlowsTest, APressReadsTheStateWithItsResidentVersionAndARefusedGrantStartsTheBufferItCarries)
{
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).state == (std::int32_t) CueContractState::FullReady; }));
    const auto before = flows.launchContractOf (1);
    auto* manager = flows.getManager();
    ASSERT_NE (manager, nullptr);
    auto& slot = *manager->activeHost()->host()->planner().slotAt (before.grantVoice);

    // A range change the planner has taken in but whose audio has not
    // landed (a trim in the editor): the resident full buffer is no source
    // for a press, though the slot still says FullReady.
    slot.version.fetch_add (1);
    const auto stale = flows.launchContractOf (1);
    EXPECT_EQ (stale.state, (std::int32_t) CueContractState::MetaOnly);
    EXPECT_FALSE (stale.streams);
    EXPECT_EQ (stale.grantVoice, before.grantVoice);

    // A press decided just before the change carries the sample side's
    // buffer: the audio thread refuses the stale grant and starts that.
    auto buffer = std::make_unique<SampleBuffer>();
    buffer->audio.setSize (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            buffer->audio.setSample (ch, i, 0.25f);
    buffer->sampleRate = 48000.0;
    const auto fellBack = engine.cartMixer.grantStats.fellBack.load();
    const auto noSample = engine.cartMixer.grantStats.noSample.load();
    ASSERT_TRUE (engine.triggerCart (1, buffer.get(), 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, before.grantVoice,
                                     before.grantGeneration, true, 1, false));
    ASSERT_TRUE (test::waitUntil ([&] { return engine.cartMixer.grantStats.fellBack.load() > fellBack; }));
    EXPECT_EQ (engine.cartMixer.grantStats.noSample.load(), noSample);
    EXPECT_TRUE (engine.isCartPlaying (1));
    ASSERT_TRUE (engine.stopCart (1));
    ASSERT_TRUE (test::waitUntil ([&] { return ! engine.isCartActive (1) && ! buffer->isPinned(); }));
    slot.version.fetch_sub (1);
}

// A pad whose media the planner cannot decode: its cue never gets warm.
juce::String brokenAssetOf (test::TempDir& dir, MediaLibrary& library)
{
    const auto file = dir.file ("broken.wav");
    test::writeWav (file, 48000.0, 2, 48000, [] (int, juce::int64) { return 0.25f; });
    const auto asset = library.importFile (file, {});
    // The file a press would play (the library may keep a copy of its own).
    const MediaLibraryLookup lookup (library);
    const auto resolved = PlaybackMediaResolver (lookup).resolve (asset);
    if (resolved.ok)
        PlaybackMediaResolver::fileFromPath (resolved.path).replaceWithText ("not audio any more");
    file.replaceWithText ("not audio any more");
    return asset;
}

bool anyLineStartsWith (const test::CapturingLogger& log, const juce::String& prefix)
{
    for (const auto& l : log.lines())
        if (l.startsWith (prefix))
            return true;
    return false;
}

TEST_F (PlannerFlowsTest, AnEditReArmWaitsForTheEditedCueUntilItIsWarmTimesOutOrGoesStale)
{
    const test::CapturingLogger log;
    std::uint32_t clock = 1000;
    PlannerFlows::Callbacks c;
    c.nowMs = [&] { return clock; };
    c.openSetPath = [] { return juce::String ("/sets/one.tarvelo"); };
    flows.setCallbacks (c);
    const auto broken = brokenAssetOf (dir, library);
    ASSERT_TRUE (broken.isNotEmpty()) << library.getLastError();
    auto& cold = model.getOrCreateCart (0, 1);
    cold.mediaAssetId = broken;
    cold.filePath = dir.file ("broken.wav").getFullPathName();
    const auto coldId = juce::String (cold.id);
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).state == (std::int32_t) CueContractState::FullReady; }));

    // A warm cue: nothing to wait for.
    flows.beginEditRearm (1, (std::int32_t) CueContractState::FullReady, true, false);
    EXPECT_TRUE (anyLineStartsWith (log, "[L8a edit-rearm] cart=1 changed=trim residBefore=FullReady feedAssign=1 loopResync=0 "
                                         "residAfter=FullReady newCue="));
    EXPECT_TRUE (log.contains ("[L8a edit-rearm] cart=1 warmedTo=FullReady tMs=0.0 (immediate)"));
    EXPECT_FALSE (flows.isEditRearmPending());

    // An unbound pad: nothing to wait for either.
    flows.beginEditRearm (77, (std::int32_t) CueContractState::Unknown, false, true);
    EXPECT_TRUE (log.contains ("[L8a edit-rearm] cart=77 changed=loop residBefore=Unknown feedAssign=0 loopResync=1 "
                               "residAfter=Empty newCue=0 bound=0 urgentRequested=0"));
    EXPECT_FALSE (flows.isEditRearmPending());

    // A cue that does not get warm is awaited for 30 s.
    flows.beginEditRearm (cold.id, (std::int32_t) CueContractState::Unknown, true, true);
    EXPECT_TRUE (anyLineStartsWith (log, "[L8a edit-rearm] cart=" + coldId + " changed=trim,loop "));
    ASSERT_TRUE (flows.isEditRearmPending());
    clock += 30000;
    flows.pollEditRearms();
    EXPECT_TRUE (flows.isEditRearmPending());
    clock += 1;
    flows.pollEditRearms();
    EXPECT_FALSE (flows.isEditRearmPending());
    EXPECT_TRUE (anyLineStartsWith (log, "[L8a edit-rearm] cart=" + coldId + " warmTimeout residAfter="));
    EXPECT_TRUE (anyLineStartsWith (log, "[L8a edit-rearm] cart=" + coldId + " warmTimeout") && log.lines().joinIntoString ("\n").contains (" tMs=30001.0"));

    // A rebuild of the host (a Set switch, a rate change) drops it.
    flows.beginEditRearm (cold.id, (std::int32_t) CueContractState::Unknown, true, false);
    ASSERT_TRUE (flows.isEditRearmPending());
    flows.rebuildPlannerForSet (false);
    flows.pollEditRearms();
    EXPECT_FALSE (flows.isEditRearmPending());
    EXPECT_TRUE (log.contains ("[L8a edit-rearm] cart=" + coldId + " staleDropped (rebound/unbound/set-switch/host-rebuild)"));
}

TEST_F (PlannerFlowsTest, TheHeadAuditCountsHowThePadsOnScreenWouldStartOncePerSecondWhileSwitchedOn)
{
    const test::CapturingLogger log;
    std::uint32_t clock = 1000;
    int cleared = 0;
    PlannerFlows::Callbacks c;
    c.nowMs = [&] { return clock; };
    c.shownBankIndices = [] { return std::vector<int> { 0 }; };
    c.sampleCovered = [] (std::int32_t) { return false; };
    c.clearPlannerStatusText = [&] { ++cleared; };
    flows.setCallbacks (c);
    const auto broken = brokenAssetOf (dir, library);
    auto& cold = model.getOrCreateCart (0, 1);
    cold.mediaAssetId = broken;
    cold.filePath = dir.file ("broken.wav").getFullPathName();
    auto& plain = model.getOrCreateCart (0, 2);
    plain.filePath = dir.file ("first.wav").getFullPathName();
    driver.start();
    flows.rebuildPlannerForSet (false);
    ASSERT_TRUE (test::waitUntil ([&] { return flows.launchContractOf (1).state == (std::int32_t) CueContractState::FullReady; }));

    // Off by default: the status text is cleared, nothing is logged.
    flows.auditPlannerHeadCoverage();
    EXPECT_EQ (cleared, 1);
    EXPECT_FALSE (anyLineStartsWith (log, "[L5a coverage]"));

    // The pad the planner cannot decode is bound but cold: exposed (no
    // sample either), or not counted as the planner's once it is faulted.
    ASSERT_TRUE (settings.setBool (settings_key::plannerStartHeadAudit, true));
    const auto coldState = flows.getManager()->cueStateOf (cold.id);
    flows.auditPlannerHeadCoverage();
    ASSERT_EQ (flows.getManager()->cueStateOf (cold.id), coldState);
    const bool faulted = coldState == CueContractState::Faulted;
    EXPECT_TRUE (log.contains ("[L5a coverage] startCovered(tier)=1 instant=1 masked=0 exposed=" + juce::String (faulted ? 0 : 1)
                               + " noV10=" + juce::String (faulted ? 1 : 0) + " / valid=2 bound=2 "
                               "visibleAssigned=3 (rawSkipped=1) | grantAcq=0(+0) fellBack=0(+0) noSample=0(+0)"))
        << log.lines().joinIntoString ("\n");

    // At most once a second; the engine's totals show what changed since.
    const auto contract = flows.launchContractOf (1);
    ASSERT_TRUE (engine.triggerCart (1, nullptr, 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, contract.grantVoice,
                                     contract.grantGeneration, true, 1, false));
    ASSERT_TRUE (test::waitUntil ([&] { return engine.cartMixer.grantStats.full.load() == 1; }));
    clock += 999;
    flows.auditPlannerHeadCoverage();
    EXPECT_EQ (log.lines().joinIntoString ("\n").indexOf ("grantAcq=1(+1)"), -1);
    clock += 1;
    flows.auditPlannerHeadCoverage();
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("grantAcq=1(+1) fellBack=0(+0) noSample=0(+0)"));
    engine.stopCart (1);
    EXPECT_TRUE (test::waitUntil ([&] { return ! engine.isCartActive (1); }));
}

} // namespace
} // namespace tarvelo
