/*
 * Drives a volume store with a hand-set clock and a callback that records each stored value, so
 * waiting times can be checked to the millisecond without sleeping.
 */
#include "midi/PendingVolumeStore.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

TEST (PendingVolumeStore, AFaderBurstIsStoredOnceAfterItRests)
{
    juce::uint32 now = 0xFFFFFF00u; // close to the counter's wrap
    std::vector<std::pair<bool, float>> stored;
    PendingVolumeStore store ([&] (bool phone, float gain) { stored.emplace_back (phone, gain); }, [&] { return now; });

    // 128 moves of 10 ms each make 1280 ms, so the clock wraps during the 26th step, and elapsed
    // time must come from unsigned subtraction.
    for (int i = 0; i <= 127; ++i)
    {
        store.changed (false, (float) i / 127.0f);
        now += 10;
        store.poll();
    }
    EXPECT_TRUE (stored.empty());
    // The last move is already 10 ms old, so this makes quietMs - 1.
    now += PendingVolumeStore::quietMs - 11;
    store.poll();
    EXPECT_TRUE (stored.empty());
    now += 1;
    store.poll();
    store.poll();
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_FALSE (stored[0].first);
    EXPECT_FLOAT_EQ (stored[0].second, 1.0f);
    EXPECT_FALSE (store.hasPending());
}

TEST (PendingVolumeStore, ShutdownStoresWhatStillWaitsForBothVolumes)
{
    juce::uint32 now = 1000;
    std::vector<std::pair<bool, float>> stored;
    PendingVolumeStore store ([&] (bool phone, float gain) { stored.emplace_back (phone, gain); }, [&] { return now; });
    store.changed (true, 0.25f);
    store.changed (false, 0.5f);
    // The clock has not moved: flush does not wait, and it stores false before true, whatever the
    // order of the changes.
    store.flush();
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored[0], std::make_pair (false, 0.5f));
    EXPECT_EQ (stored[1], std::make_pair (true, 0.25f));
    store.flush();
    EXPECT_EQ (stored.size(), 2u);
}

} // namespace
} // namespace tarvelo
