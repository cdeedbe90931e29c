// The deck's wait for its waveform, with a provider, a backfill and two
// strips of the test's own and a clock it moves.
#include "ui/chrome/DeckWaveformPoll.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarvelo;

namespace
{
// Stands in for everything the poll talks to. The hooks record what they are given, and time moves
// only when a test changes `now`, so no test has to sleep.
class DeckWaveformPollTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poll.getWaveform = [this] (const juce::String& key, int resolution) -> std::optional<WaveformBins>
        {
            // Counted before the lookup, so misses count too and a test can prove that a tick
            // asked for nothing.
            ++queries;
            // The key pairs the track with a resolution. Bins stored at 0 come out as the peaks'
            // overview and those at 2 as their detail.
            if (const auto found = cache.find ({ key, resolution }); found != cache.end())
                return found->second;
            return std::nullopt;
        };
        poll.isBackfillIdle = [this] { return backfillIdle; };
        poll.setOverviewStrip = [this] (std::shared_ptr<const DeckWaveformPeaks> p, int display)
        {
            overview = std::move (p);
            overviewDisplay = display;
        };
        poll.setDetailStrip = [this] (std::shared_ptr<const DeckWaveformPeaks> p, int display)
        {
            detail = std::move (p);
            detailDisplay = display;
        };
        poll.publishDeckScene = [this] { ++scenes; };
        poll.clock = [this] { return now; };
    }

    // Ticks do not move the clock: re-checks are counted in ticks, while giving up is measured in
    // milliseconds.
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            poll.pollWaveform();
    }

    DeckWaveformPoll poll;
    std::map<std::pair<juce::String, int>, WaveformBins> cache;
    // False means a backfill is still running, which keeps the poll waiting however long it takes.
    bool backfillIdle = false;
    juce::uint32 now = 100000;
    std::shared_ptr<const DeckWaveformPeaks> overview, detail;
    // The displays start at -1 so that a strip that was never set can be told from one that was.
    int overviewDisplay = -1, detailDisplay = -1, scenes = 0, queries = 0;
};
} // namespace

TEST_F (DeckWaveformPollTest, CachedPeaksShowAtTheFirstTick)
{
    cache[{ "track-1", 0 }] = { 1, 2, 3 };
    cache[{ "track-1", 2 }] = { 4, 5 };
    poll.loadTrack ("track-1");
    tick();
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::shown);
    ASSERT_NE (overview, nullptr);
    // Compares the shared pointers, so both strips must hold the same object, not equal copies.
    EXPECT_EQ (overview, detail) << "both strips share the peaks";
    EXPECT_EQ (overview->detail, (WaveformBins { 4, 5 }));
    EXPECT_EQ (overviewDisplay, DeckWaveformPoll::ready);
    EXPECT_EQ (scenes, 1);
}

TEST_F (DeckWaveformPollTest, DetailArrivesAtARecheckAndIsBuiltOnce)
{
    cache[{ "track-1", 0 }] = { 1, 2, 3 };
    poll.loadTrack ("track-1");
    tick();
    ASSERT_EQ (poll.getState(), DeckWaveformPoll::shown);
    const auto first = poll.getPeaks();
    EXPECT_TRUE (first->detail.empty());

    cache[{ "track-1", 2 }] = { 9 };
    queries = 0;
    // With 30 ticks between re-checks, 29 ticks leave the query count at 0 and the next one finds
    // the detail bins.
    tick (29);
    EXPECT_EQ (queries, 0) << "re-checks come every 30 ticks";
    tick();
    const auto upgraded = poll.getPeaks();
    // The upgrade builds a new object instead of changing the old one, because a strip may still
    // be holding the old peaks.
    EXPECT_NE (upgraded, first);
    EXPECT_EQ (upgraded->detail, (WaveformBins { 9 }));
    EXPECT_EQ (first->overview, (WaveformBins { 1, 2, 3 })) << "the old peaks are intact for whoever still holds them";

    tick (30);
    EXPECT_EQ (poll.getPeaks(), upgraded) << "after that a re-check only re-publishes";
    // One scene for the first show, one for the upgrade at tick 30 and one for the re-check at
    // tick 60.
    EXPECT_EQ (scenes, 3);
}

TEST_F (DeckWaveformPollTest, WaitsWhileABackfillRunsThenGivesUpAfterFiveSeconds)
{
    poll.loadTrack ("track-2");
    for (int second = 0; second < 20; ++second)
    {
        now += 1000;
        tick();
    }
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::waiting) << "20 s with a backfill running";
    backfillIdle = true;
    // The clock has not moved since the last tick, but 20 s have already passed since loading, so
    // the poll gives up at the first tick that finds the backfill idle.
    tick();
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::unavailable);
    EXPECT_EQ (overview, nullptr);
    EXPECT_EQ (overviewDisplay, DeckWaveformPoll::none);
    EXPECT_EQ (detailDisplay, DeckWaveformPoll::none);

    poll.loadTrack ("track-3"); // an idle backfill, but only 5 s at most since waiting began
    now += 5000;
    tick();
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::waiting);
    // Loading track-3 restarted the wait. Exactly 5000 ms still waits and 5001 ms gives up, so the
    // limit is exclusive.
    now += 1;
    tick();
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::unavailable);
}

TEST_F (DeckWaveformPollTest, PeaksThatDisappearSendTheDeckBackToWaiting)
{
    cache[{ "track-1", 0 }] = { 1 };
    poll.loadTrack ("track-1");
    tick();
    ASSERT_EQ (poll.getState(), DeckWaveformPoll::shown);
    cache.clear();
    // The loss is noticed at the next re-check, 30 ticks on. The backfill counts as running here,
    // so the deck goes to waiting and not to unavailable.
    tick (30);
    EXPECT_EQ (poll.getState(), DeckWaveformPoll::waiting);
    EXPECT_EQ (overview, nullptr);
    EXPECT_EQ (overviewDisplay, DeckWaveformPoll::loading);
    EXPECT_EQ (poll.getPeaks(), nullptr);
}
