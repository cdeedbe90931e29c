// Carts bound to planner cues through the host manager: frames from trims,
// cue ids kept or replaced, tiers of cue ids, and the fault statistics line.
#include "planner/PlannerHostManager.h"
#include "planner/PlannerMediaKeys.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/WaitUntil.h"

#include <algorithm>

namespace tarvelo::test
{
namespace
{

// The clock that the fault statistics test moves by hand. fakeCounter is a free function with no
// rig to look into, so the value lives at namespace scope; it is atomic so that another thread may
// read it.
std::atomic<std::uint32_t> fakeMs { 0 };
std::uint32_t fakeCounter()
{
    return fakeMs.load();
}

// manager is declared last because it is built from dir and hostInfo; they are then destroyed
// after it.
struct BindingRig
{
    CapturingLogger log;
    TempDir dir;
    ScriptedHostInfo hostInfo;
    PlannerHostManager manager { dir.file ("media.db"), 512ull << 20, 120.0, 48000.0, nullptr, &hostInfo };

    // Looked up on each use: rotateHost puts a new host in place, so a reference taken before a
    // rotation must not be used after it. There must be an active host.
    host::TarveloPlannerHost& host() { return *manager.activeHost()->host(); }
    // The result says that the cart has a binding now, not that this call made it: a refused bind
    // on a bound cart would still give true. Such cases call bindCart directly and compare the
    // binding.
    bool bind (std::int32_t cart, const char* asset, std::int32_t startMs, std::int32_t endMs, double rate = 44100.0,
               const char* bank = "B", std::int32_t slot = 3, bool looped = false)
    {
        manager.registerMedia (asset, dir.file (juce::String (asset) + ".wav"));
        manager.bindCart (cart, "S", bank, slot, asset, startMs, endMs, rate, looped);
        return manager.bindingOf (cart) != nullptr;
    }
    // Takes a fresh snapshot on each call, so the ids are those the topology provider gives now,
    // in the order of the tier.
    std::vector<std::uint64_t> tierList (int list)
    {
        TopologySnapshot snapshot;
        host().topologyProvider().snapshot (snapshot);
        std::vector<std::uint64_t> ids;
        for (const auto& spec : snapshot.lists[(std::size_t) list])
            ids.push_back (spec.cueId);
        return ids;
    }
    int linesStartingWith (const juce::String& start)
    {
        const auto lines = log.lines();
        return (int) std::count_if (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.startsWith (start); });
    }
};

TEST (CueBindingsTest, TrimsBecomeSourceFramesAndInvalidBindsChangeNothing)
{
    BindingRig rig;
    auto& manager = rig.manager;
    ASSERT_TRUE (rig.bind (7, "a", 0, 1500));
    // A copy, since binds further down could change what the pointer shows.
    auto b = *manager.bindingOf (7);
    EXPECT_EQ (b.startFrame, 0);
    // 1500 ms at 44,100 Hz: 1.5 * 44100 = 66150.
    EXPECT_EQ (b.lengthFrames, 66150);
    EXPECT_EQ (b.sourceRate, 44100.0);
    EXPECT_EQ (b.cueKeyHash, cueKeyHash ("S|B|3"));
    EXPECT_GE (b.slotIndex, 0);
    EXPECT_FALSE (manager.isBoundLooped (7)); // bound, but not looping

    // A negative start counts from 0; the length is still end - start.
    ASSERT_TRUE (rig.bind (8, "a", -200, 1000, 44100.0, "B", 4, true));
    EXPECT_EQ (manager.bindingOf (8)->startFrame, 0);
    // 1000 - (-200) = 1200 ms, and 1.2 * 44100 = 52920.
    EXPECT_EQ (manager.bindingOf (8)->lengthFrames, 52920);
    EXPECT_TRUE (manager.isBoundLooped (8));

    // Refused: no range, no Bank id, a negative slot or rate. Cart 7 keeps its binding.
    EXPECT_FALSE (rig.bind (9, "a", 250, 250));
    manager.bindCart (7, "S", "", 3, "a", 0, 900, 44100.0, false);
    manager.bindCart (7, "S", "B", -1, "a", 0, 900, 44100.0, false);
    manager.bindCart (7, "S", "B", 3, "a", 0, 900, 0.0, false);
    manager.bindCart (7, "S", "B", 3, "", 0, 900, 44100.0, false);
    // Had one of the refused binds gone through, 900 ms would have made this 39690.
    EXPECT_EQ (manager.bindingOf (7)->lengthFrames, 66150);

    std::int32_t slot = -2;
    std::uint64_t cue = 0;
    EXPECT_TRUE (manager.contractStateOf (7, slot, cue));
    EXPECT_EQ (slot, b.slotIndex);
    EXPECT_EQ (cue, b.cueId);
    EXPECT_FALSE (manager.contractStateOf (9, slot, cue));
    EXPECT_FALSE (manager.isBoundLooped (9));
}

TEST (CueBindingsTest, ANewTrimKeepsTheCueAndNewMediaReplacesItInTheTiers)
{
    BindingRig rig;
    auto& manager = rig.manager;
    ASSERT_TRUE (rig.bind (7, "a", 0, 1500));
    ASSERT_TRUE (rig.bind (8, "b", 0, 1500, 44100.0, "B", 4));
    const auto first = manager.bindingOf (7)->cueId;
    manager.setTopologyTiers ({ 7, 99, 8 }, {}, {}, {}, false); // 99 is not bound
    EXPECT_EQ (rig.tierList (0), (std::vector<std::uint64_t> { first, manager.bindingOf (8)->cueId }));

    // Same asset, so the cue id stays and only the range moves: 0.5 * 44100 = 22050.
    ASSERT_TRUE (rig.bind (7, "a", 500, 1500));
    EXPECT_EQ (manager.bindingOf (7)->cueId, first);
    EXPECT_EQ (manager.bindingOf (7)->startFrame, 22050);

    ASSERT_TRUE (rig.bind (7, "c", 0, 1500));
    const auto replaced = manager.bindingOf (7)->cueId;
    EXPECT_NE (replaced, first);
    // The old id leaves the tier at once, but the bind does not put the new one in its place.
    EXPECT_EQ (rig.tierList (0), (std::vector<std::uint64_t> { manager.bindingOf (8)->cueId }));
    EXPECT_EQ (rig.host().mediaRegistry().mediaKeyOfCue (replaced), "asset:c");

    // Unbinding forgets the cue; the cart then has no contract.
    manager.unbindCart (8);
    EXPECT_EQ (manager.bindingOf (8), nullptr);
    EXPECT_TRUE (rig.tierList (0).empty());
    EXPECT_EQ (manager.cueStateOf (8), CueContractState::Empty);

    // A rotation clears every binding; the new host starts with none.
    manager.rotateHost();
    EXPECT_EQ (manager.boundCartCount(), 0);
}

TEST (CueBindingsTest, AnEmptyBindListStillReplacesTheTopologyWithFourEmptyTiers)
{
    BindingRig rig;
    auto& manager = rig.manager;
    ASSERT_TRUE (rig.bind (7, "a", 0, 1500));
    manager.startPlanner();
    manager.setTopologyTiers ({ 7 }, {}, {}, {}, true);
    manager.rotateHost();
    manager.startPlanner();
    auto& planner = rig.host().planner();
    // Read before the call, so that a pass made during it counts as new. The planner reference is
    // taken after the rotation, from the host that gets the tiers.
    const auto passes = planner.passCount();
    manager.setTopologyTiers ({}, {}, {}, {}, true);
    ASSERT_TRUE (waitUntil ([&] { return planner.passCount() > passes; }));
    for (int list = 0; list < TopologySnapshot::listCount; ++list)
        EXPECT_TRUE (rig.tierList (list).empty());
}

TEST (CueBindingsTest, FaultStatisticsAreLoggedAtMostOnceEveryTwoSeconds)
{
    BindingRig rig;
    auto& manager = rig.manager;
    manager.useMillisecondCounter (&fakeCounter);
    ASSERT_TRUE (rig.bind (7, "a", 0, 1500));
    manager.startPlanner();

    struct Step
    {
        std::uint32_t now;
        int lines;
    };
    // Lines are counted in total. 6999 is 1999 ms after the first line and stays silent, 7000 is
    // 2000 and logs. At 100 the counter has wrapped: the unsigned difference to 0xFFFFFFF0 is 116,
    // and at 1990 it is 2006.
    const Step steps[] = { { 5000, 1 }, { 5001, 1 }, { 6999, 1 }, { 7000, 2 }, { 0xFFFFFFF0u, 3 }, { 100, 3 }, { 1990, 4 } };
    int samples = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.now);
        fakeMs = s.now;
        manager.logFaultStats (7, 0);
        ++samples;
        EXPECT_EQ (rig.linesStartingWith ("[planner.faultstats] epoch="), s.lines);
        // Each call is sampled, also when the two seconds hold back its line.
        EXPECT_EQ (manager.stats().ab.samples, samples);
    }
    juce::String line;
    for (const auto& l : rig.log.lines())
        if (l.startsWith ("[planner.faultstats]"))
            line = l;
    EXPECT_TRUE (line.contains (" faults=0 allocFails=0 armFailures=0 arms=0 streamDecodeFails=0 loopWraps=0 residentMB="))
        << line;
}

} // namespace
} // namespace tarvelo::test
