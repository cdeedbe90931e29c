// The planner flows against a real planner host manager, a real media
// library (imported files in a real media.db) and a real audio engine whose
// callback a test thread runs, so the fence can be held and released.

#include "app/PlannerFlows.h"

#include "audio/EngineTestSupport.h"
#include "planner/PlannerMediaKeys.h"
#include "settings/AppSettingsStore.h"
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
    EXPECT_EQ (flows.getManager()->hostSampleRate(), 44100.0);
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

} // namespace
} // namespace tarvelo
