// The planner host's small services: topology rescaled to the host rate,
// heat, metadata footprints and host memory, smoothed.
#include "planner/ShadowPlannerAdapters.h"
#include "planner/host/CueTopologyProvider.h"
#include "planner/host/HeatLedger.h"
#include "planner/host/MetaStore.h"
#include "planner/host/PortableHostInfo.h"
#include "planner/host/SmoothedHostInfo.h"

#include "HostTestSupport.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

namespace tarvelo::test
{
namespace
{

std::vector<std::uint64_t> idsOf (const std::vector<CueSpec>& list)
{
    std::vector<std::uint64_t> ids;
    for (const auto& c : list)
        ids.push_back (c.cueId);
    return ids;
}

TEST (CueTopologyProviderTest, ListsTheTiersAtTheHostRate)
{
    host::CueTopologyProvider provider (48000.0);
    // Start and length are in frames of the cue's own rate: 44100 * 48000 / 44100 = 48000 and
    // 88200 * 48000 / 44100 = 96000.
    provider.storeCue ({ 1, 11, 44100, 88200, 44100.0, 0 });
    provider.storeCue ({ 2, 12, 0, 48000, 48000.0, 1 });
    provider.storeCue ({ 3, 13, 0, 0, 44100.0, 0 });      // no length yet
    // At twice the host rate the length halves, 96000 to 48000 frames.
    provider.storeCue ({ 4, 14, -500, 96000, 96000.0, 0 }); // start clamps to 0
    provider.storeCue ({ 5, 15, 0, 1000, 0.0, 0 });        // no usable rate
    // Id 9 was never stored, so it drops out of the first list as cues 3 and 5 drop out of theirs.
    // Cue 2 is in two lists, and twice in one of them: tiers are neither made exclusive nor freed
    // of duplicates.
    provider.setTierLists ({ 1, 9, 2 }, { 3, 4 }, { 2, 2 }, { 5, 1 });

    TopologySnapshot snapshot;
    snapshot.lists[3].push_back ({ 77 }); // a used snapshot is refilled
    provider.snapshot (snapshot);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ (snapshot.lists[0].size(), 2u);
    const auto& first = snapshot.lists[0][0];
    EXPECT_EQ (first.cueId, 1u);
    EXPECT_EQ (first.mediaId, 11u);
    EXPECT_EQ (first.startFrame, 48000);
    EXPECT_EQ (first.lengthFrames, 96000);
    EXPECT_EQ (snapshot.lists[0][1].loop, 1);
    EXPECT_EQ (idsOf (snapshot.lists[1]), (std::vector<std::uint64_t> { 4 }));
    EXPECT_EQ (snapshot.lists[1][0].startFrame, 0);
    EXPECT_EQ (snapshot.lists[1][0].lengthFrames, 48000);
    EXPECT_EQ (idsOf (snapshot.lists[2]), (std::vector<std::uint64_t> { 2, 2 }));
    // The fourth list passed in comes out at index 4. Index 3 has no input here, so it must come
    // back empty, without the entry left in it above.
    EXPECT_TRUE (snapshot.lists[3].empty());
    EXPECT_EQ (idsOf (snapshot.lists[4]), (std::vector<std::uint64_t> { 1 }));

    // A retired cue leaves every list.
    provider.removeCue (2);
    // The tier lists are not set again: the ids still listed are matched against the cues stored
    // now, so both entries of cue 2 disappear from the third list.
    provider.snapshot (snapshot);
    EXPECT_EQ (idsOf (snapshot.lists[0]), (std::vector<std::uint64_t> { 1 }));
    EXPECT_TRUE (snapshot.lists[2].empty());
}

TEST (HeatLedgerTest, EveryCueIsCold)
{
    ManualClock clock;
    host::HeatLedger heat (clock);
    for (const std::uint64_t id : { 0u, 1u, 4096u })
        EXPECT_EQ (heat.heatOf (id), 0.0f);
}

class MapBackend final : public host::IMetaBackend
{
public:
    bool lookup (const std::string& key, MediaMetaRecord& record) override
    {
        const auto found = records.find (key);
        // On a miss the caller's record is left as it was, so only the return value tells whether
        // it was filled.
        if (found == records.end())
            return false;
        record = found->second;
        return true;
    }
    std::map<std::string, MediaMetaRecord> records;
};

TEST (MetaStoreTest, AKnownCueCountsItsRecordPlusForty)
{
    MapBackend backend;
    backend.records["asset:a"] = {};
    MediaMetaRecord big;
    big.bytes = 1000;
    backend.records["asset:b"] = big;
    // Cue 3 has a key that the backend does not hold, while cue 4 has no entry here; both must
    // come out unknown. The map is declared before the store because the lambda refers to it.
    const std::map<std::uint64_t, std::string> keys { { 1, "asset:a" }, { 2, "asset:b" }, { 3, "asset:none" } };
    host::MetaStore store (backend, [&] (std::uint64_t cue) {
        const auto found = keys.find (cue);
        return found != keys.end() ? found->second : std::string();
    });
    const auto a = store.lookup (1);
    EXPECT_TRUE (a.known);
    // A default record adds no bytes, which leaves the fixed 40; the record of 1000 bytes below
    // gives 1040.
    EXPECT_EQ (a.footprintBytes, 40u);
    EXPECT_EQ (store.lookup (2).footprintBytes, 1040u);
    EXPECT_FALSE (store.lookup (3).known);
    EXPECT_FALSE (store.lookup (4).known); // no key at all
    EXPECT_EQ (store.lookup (4).footprintBytes, 0u);
}

// The first reading is taken as it is; each later call moves the average 35% of the way to the new
// reading, however much time has passed. At 3000 ms that is 0.6 + 0.35 * (0.2 - 0.6) = 0.46. The
// average goes on rising unseen during the hold, through 0.614 and 0.7141, so the release at 4500
// ms shows 0.7141 + 0.35 * (0.9 - 0.7141) = 0.779165.
TEST (SmoothedHostInfoTest, DropsShowAtOnceAndRisesAreHeld)
{
    ScriptedHostInfo inner;
    ManualClock clock;
    host::SmoothedHostInfo info (inner, clock);
    EXPECT_EQ (info.totalMemoryBytes(), 16ull << 30);

    struct Step
    {
        std::int64_t atMs;
        double inner, result;
    };
    // 0.6, 0.6, 0.2 a second apart, then free memory comes back.
    const Step steps[] = {
        { 1000, 0.6, 0.6 },
        { 2000, 0.6, 0.6 },
        { 3000, 0.2, 0.46 },
        { 3500, 0.9, 0.46 },          // a rise is held...
        { 4000, 0.9, 0.46 },
        { 4500, 0.9, 0.779165 },      // ...until 1500 ms after the last low
        { 4600, 0.9, 0.82145725 },
    };
    // The steps share one object and depend on their order: an added or dropped call changes every
    // later average, even at the same clock times.
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.atMs);
        clock.now = s.atMs;
        inner.set (s.inner);
        EXPECT_NEAR (info.availableMemoryFraction(), s.result, 1.0e-9);
    }
}

TEST (SmoothedHostInfoTest, AClockPastTwoToTheThirtyTwoMillisecondsStillReleasesTheHold)
{
    ScriptedHostInfo inner;
    ManualClock clock;
    host::SmoothedHostInfo info (inner, clock);
    // The low falls 700 ms before 2^32 and the release 800 ms after it. A time cut to 32 bits
    // would read 800 there, earlier than the low at 4294966596.
    const std::int64_t base = (std::int64_t { 1 } << 32) - 700; // 49.7 days of uptime
    clock.now = base;
    inner.set (0.2);
    EXPECT_NEAR (info.availableMemoryFraction(), 0.2, 1.0e-12);
    clock.now = base + 1000; // past 2^32
    inner.set (0.9);
    EXPECT_NEAR (info.availableMemoryFraction(), 0.2, 1.0e-12);
    clock.now = base + 1500;
    // Exactly 1500 ms after the low the hold is already over, so the limit is inclusive.
    EXPECT_GT (info.availableMemoryFraction(), 0.2);
}

TEST (ShadowPlannerClockTest, ReadsTheSteadyClockWithoutWrapping)
{
    ShadowPlannerClock clock;
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds> (
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const auto now = clock.nowMs();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds> (
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // Both bounds are inclusive, since all three readings can fall within the same millisecond.
    EXPECT_GE (now, before);
    EXPECT_LE (now, after);
}

std::map<std::string, std::uint64_t> readMeminfo()
{
    std::ifstream in ("/proc/meminfo");
    std::map<std::string, std::uint64_t> fields;
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream words (line);
        std::string name;
        std::uint64_t kb = 0;
        // The name keeps its colon, which is why the lookups ask for "MemTotal:" with it.
        words >> name >> kb;
        fields[name] = kb * 1024;
    }
    return fields;
}

TEST (PortableHostInfoTest, AgreesWithProcMeminfo)
{
    host::PortableHostInfo info;
    const auto before = readMeminfo();
    const auto fraction = info.availableMemoryFraction();
    const auto total = info.totalMemoryBytes();
    const auto after = readMeminfo();
    ASSERT_GT (before.at ("MemTotal:"), 0u);
    EXPECT_EQ (total, before.at ("MemTotal:"));
    // Available memory may move either way between the two readings, so the smaller one sets the
    // lower bound and the larger one the upper. The extra 0.02 is a share of total memory, about
    // 330 MB on a 16 GiB machine.
    const auto low = (double) std::min (before.at ("MemAvailable:"), after.at ("MemAvailable:")) / (double) total;
    const auto high = (double) std::max (before.at ("MemAvailable:"), after.at ("MemAvailable:")) / (double) total;
    // Other processes move MemAvailable a little between the readings.
    EXPECT_GE (fraction, low - 0.02);
    EXPECT_LE (fraction, high + 0.02);
    EXPECT_GT (fraction, 0.0);
    EXPECT_LE (fraction, 1.0);
}

} // namespace
} // namespace tarvelo::test
