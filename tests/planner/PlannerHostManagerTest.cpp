// The planner host manager's hosts: spare hits and misses, device rate
// changes, reaping parked hosts by their outstanding grants, and a
// destruction that leaves no host behind.
#include "planner/PlannerHostManager.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "PlannerFakes.h"
#include "support/CapturingLogger.h"
#include "support/WaitUntil.h"

#include <thread>

namespace tarvelo::test
{
namespace
{

// Passes every call to the host's own stream armer and counts how many such
// wrappers (one per host built) are alive.
class CountedArmer final : public IStreamArmer
{
public:
    CountedArmer (IStreamArmer& inner, std::atomic<int>& liveCount) : target (inner), live (liveCount) { ++live; }
    ~CountedArmer() override { --live; }

    std::uint64_t arm (std::uint64_t mediaId, std::int64_t start, std::int64_t length, const ClaimTicket& t) override
    {
        return target.arm (mediaId, start, length, t);
    }
    std::uint64_t armRegion (std::uint64_t mediaId, const LoopRegion& region, const ClaimTicket& t) override
    {
        return target.armRegion (mediaId, region, t);
    }
    void release (std::uint64_t handle) override { target.release (handle); }
    std::uint64_t freeSlotCount() override { return target.freeSlotCount(); }
    bool isConsumed (std::uint64_t handle) override { return target.isConsumed (handle); }

private:
    IStreamArmer& target;
    std::atomic<int>& live;
};

// Builds of hosts, as the stream-armer wrapper sees them: counts every host
// alive and holds builds on any thread but the test's own at the gate.
struct BuildWatch
{
    TestGate gate;
    std::atomic<int> liveHosts { 0 };
    const std::thread::id testThread = std::this_thread::get_id();

    PlannerHostManager::WrapStreamArmer wrapper()
    {
        return [this] (IStreamArmer& inner) -> std::unique_ptr<IStreamArmer>
        {
            if (std::this_thread::get_id() != testThread)
                gate.pass();
            return std::make_unique<CountedArmer> (inner, liveHosts);
        };
    }
    void hold() { gate.close(); }
    void release() { gate.open(); }
    bool builderIsWaiting()
    {
        return waitUntil ([this] { return gate.waitingCount() > 0; });
    }
};

struct ManagerRig
{
    CapturingLogger log;
    TempDir dir;
    ScriptedHostInfo hostInfo;
    BuildWatch builds;
    std::unique_ptr<PlannerHostManager> manager;

    explicit ManagerRig (double rate = 48000.0, bool holdBuilder = false)
    {
        if (holdBuilder)
            builds.hold();
        manager = std::make_unique<PlannerHostManager> (dir.file ("media.db"), 512ull << 20, 120.0, rate,
                                                        builds.wrapper(), &hostInfo);
    }
    ~ManagerRig()
    {
        builds.release();
        manager.reset();
    }
    bool logged (const juce::String& start) const
    {
        for (const auto& line : log.lines())
            if (line.startsWith (start))
                return true;
        return false;
    }
};

TEST (PlannerHostManagerTest, ARotationBeforeTheSpareIsBuiltMissesAndALaterOneHits)
{
    ManagerRig rig (48000.0, true);
    auto& manager = *rig.manager;
    EXPECT_EQ (manager.currentEpoch(), 1);
    ASSERT_NE (manager.activeHost(), nullptr);
    EXPECT_FALSE (manager.isHostReady());
    ASSERT_TRUE (rig.builds.builderIsWaiting());

    manager.rotateHost();
    EXPECT_TRUE (rig.logged ("[planner-spare] miss inTurnBuildMs="));
    EXPECT_EQ (manager.currentEpoch(), 2);
    EXPECT_EQ (manager.parkedHostCount(), 1);

    rig.builds.release();
    // The builder logs once it has put the spare in place.
    ASSERT_TRUE (waitUntil ([&] { return rig.logged ("[planner-spare] built off-MT ms="); }));
    EXPECT_TRUE (manager.hasSpare());
    manager.rotateHost();
    EXPECT_TRUE (rig.log.contains ("[planner-spare] hit gen=3 (in-turn buildHost skipped)"));
    EXPECT_EQ (manager.currentEpoch(), 3);
    EXPECT_EQ (manager.parkedHostCount(), 2);

    // A reset builds the next generation in turn.
    manager.resetHost();
    EXPECT_EQ (manager.currentEpoch(), 4);
    EXPECT_EQ (manager.parkedHostCount(), 2);
}

TEST (PlannerHostManagerTest, OnlyARateChangeOfMoreThanOneHertzAsksForARebuild)
{
    // One rig at a time: each installs the process's logger, which the
    // other's threads would still write through.
    {
        ManagerRig rig;
        auto& manager = *rig.manager;
        struct Case
        {
            double rate;
            bool rebuild;
        };
        for (const auto c : { Case { 48000.5, false }, Case { 47999.0, false }, Case { 0.0, false },
                              Case { -44100.0, false }, Case { 48001.5, true } })
        {
            SCOPED_TRACE (c.rate);
            EXPECT_EQ (manager.deviceRateChanged (c.rate), c.rebuild);
        }
        EXPECT_TRUE (rig.log.contains ("[planner] deviceRateChanged newRate=48001.5"));
        EXPECT_EQ (manager.deviceSampleRate(), 48001.5);
        EXPECT_EQ (manager.hostSampleRate(), 48000.0);
        EXPECT_TRUE (manager.isRateStale());
    }

    ManagerRig zeroRate (0.0);
    EXPECT_EQ (zeroRate.manager->deviceSampleRate(), 48000.0);
    EXPECT_EQ (zeroRate.manager->hostSampleRate(), 48000.0);
}

TEST (PlannerHostManagerTest, ASpareBuiltAcrossARateChangeServesAtTheOlderRateUntilTheNextRebuild)
{
    ManagerRig rig (48000.0, true);
    auto& manager = *rig.manager;
    ASSERT_TRUE (rig.builds.builderIsWaiting()); // its build began at 48000
    EXPECT_TRUE (manager.deviceRateChanged (44100.0));
    rig.builds.release();
    ASSERT_TRUE (waitUntil ([&] { return manager.hasSpare(); }));

    manager.rotateHost();
    EXPECT_TRUE (rig.log.contains ("[planner-spare] hit gen=2 (in-turn buildHost skipped)"));
    EXPECT_EQ (manager.hostSampleRate(), 48000.0);
    EXPECT_TRUE (manager.isRateStale());
    ASSERT_NE (manager.activeHost(), nullptr);
    EXPECT_EQ (manager.activeHost()->config().sampleRate, 48000.0);

    // The next spare is built at the new rate; the retry rotates onto it.
    ASSERT_TRUE (waitUntil ([&] { return manager.hasSpare(); }));
    manager.rotateHost();
    EXPECT_EQ (manager.hostSampleRate(), 44100.0);
    EXPECT_FALSE (manager.isRateStale());
    EXPECT_EQ (manager.activeHost()->config().sampleRate, 44100.0);
}

TEST (PlannerHostManagerTest, TheDeviceRateHookRotatesTheHostToTheNewRate)
{
    ManagerRig rig;
    auto& manager = *rig.manager;
    ASSERT_TRUE (waitUntil ([&] { return manager.hasSpare(); }));
    // The waiting spare was built at 48000: the change drops it.
    ASSERT_TRUE (manager.deviceRateChanged (44100.0));
    EXPECT_FALSE (manager.hasSpare());
    manager.rotateHost();
    EXPECT_TRUE (rig.logged ("[planner-spare] miss inTurnBuildMs="));
    EXPECT_EQ (manager.hostSampleRate(), 44100.0);
    EXPECT_EQ (manager.activeHost()->config().sampleRate, 44100.0);
    EXPECT_FALSE (manager.isRateStale());
}

TEST (PlannerHostManagerTest, ReapingHandsOverOnlyParkedHostsWhoseGrantsAllReturned)
{
    ManagerRig rig;
    auto& manager = *rig.manager;
    manager.startPlanner();
    EXPECT_TRUE (manager.isHostReady());

    auto* tokenA = manager.currentHostToken();
    ASSERT_NE (tokenA, nullptr);
    tokenA->outstanding += 2; // two voices play from host A
    EXPECT_EQ (manager.hostFlags(), 2);
    manager.rotateHost(); // A parked
    manager.rotateHost(); // B parked, with nothing out
    EXPECT_EQ (manager.hostFlags(), 0);
    EXPECT_EQ (manager.parkedHostCount(), 2);
    EXPECT_EQ (manager.parkedOutstandingGrants(), 2);

    EXPECT_EQ (manager.reapParkedHosts (0), 0);
    EXPECT_EQ (manager.reapParkedHosts (-1), 0);
    EXPECT_EQ (manager.reapParkedHosts (1), 1);
    EXPECT_EQ (manager.parkedHostCount(), 1);
    EXPECT_EQ (manager.parkedOutstandingGrants(), 2);
    EXPECT_EQ (manager.reapParkedHosts (1), 0); // A still has its voices
    ASSERT_TRUE (waitUntil ([&] { return rig.logged ("[planner-graveyard] destroyed host off-MT ms="); }));
    EXPECT_TRUE (waitUntil ([&] { return manager.graveyardDepth() == 0; }));

    tokenA->outstanding -= 2;
    EXPECT_EQ (manager.parkedOutstandingGrants(), 0);
    EXPECT_EQ (manager.reapParkedHosts (5), 1);
    EXPECT_EQ (manager.parkedHostCount(), 0);
}

TEST (PlannerHostManagerTest, DestroyingTheManagerDestroysEveryHostItHeld)
{
    ManagerRig rig;
    auto& manager = *rig.manager;
    manager.startPlanner();
    for (int i = 0; i < 3; ++i)
    {
        manager.startPlanner();
        manager.rotateHost();
    }
    manager.currentHostToken()->outstanding += 1; // kept parked by a grant
    manager.rotateHost();
    EXPECT_EQ (manager.reapParkedHosts (10), 3); // queued for the graveyard
    ASSERT_TRUE (waitUntil ([&] { return manager.hasSpare(); }));
    EXPECT_GE (rig.builds.liveHosts.load(), 3);

    rig.manager.reset();
    EXPECT_EQ (rig.builds.liveHosts.load(), 0);
}

} // namespace
} // namespace tarvelo::test
