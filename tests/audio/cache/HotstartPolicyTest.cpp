/*
 * Checks how a hotstart policy is read from stored settings and when a head's start frame counts
 * as matching a wanted start in milliseconds. The first test writes a settings file, opens a store
 * on it, loads the policy and compares both the fields and the logged line. The second runs a
 * plain table through the matching function, with no files involved.
 */
#include "audio/cache/HotstartPolicy.h"

#include "settings/SettingsTestSupport.h"
#include "PreloadTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
TEST (HotstartPolicyTest, SettingsAreReadWithDefaultsAndClamped)
{
    struct Case
    {
        test::SettingsPairs stored;
        bool enabled;
        int thresholdSeconds, headMs, crossfadeMs;
    };
    // With nothing stored the defaults apply. The second row is pulled to the limits: threshold 0
    // becomes 1, head 100 becomes 200 and crossfade 500 becomes 200. The third hits the opposite
    // limits.
    const Case cases[] = {
        { {}, true, 30, 2000, 15 },
        { { { "cuepad.hotstart.enabled", "0" }, { "cuepad.hotstart.thresholdSeconds", "0" },
            { "cuepad.hotstart.headMs", "100" }, { "cuepad.hotstart.crossfadeMs", "500" } },
          false, 1, 200, 200 },
        { { { "cuepad.hotstart.thresholdSeconds", "90000" }, { "cuepad.hotstart.headMs", "40000" },
            { "cuepad.hotstart.crossfadeMs", "-3" } },
          true, 86400, 30000, 1 },
        { { { "cuepad.hotstart.thresholdSeconds", "45" }, { "cuepad.hotstart.headMs", "1500" },
            { "cuepad.hotstart.crossfadeMs", "20" } },
          true, 45, 1500, 20 },
    };
    for (auto& c : cases)
    {
        test::TempDir dir;
        test::writeSettingsFile (dir.path(), c.stored);
        test::SettingsInstance settings (dir.path());
        // Must exist before the load, or the policy line would not be captured.
        test::CapturingLogger log;

        const auto policy = loadHotstartPolicy (settings.store);
        EXPECT_EQ (policy.enabled, c.enabled);
        EXPECT_EQ (policy.thresholdSeconds, c.thresholdSeconds);
        EXPECT_EQ (policy.headMs, c.headMs);
        EXPECT_EQ (policy.crossfadeMs, c.crossfadeMs);
        EXPECT_TRUE (test::logHas (log, "[hotstart] policy loaded enabled=" + juce::String (c.enabled ? "true" : "false")
                                   + " thresholdSeconds=" + juce::String (c.thresholdSeconds)
                                   + " headMs=" + juce::String (c.headMs)
                                   + " crossfadeMs=" + juce::String (c.crossfadeMs)))
            ;
    }
    // A policy that was never loaded is off, while one loaded from empty settings is on.
    const HotstartPolicy unset;
    EXPECT_FALSE (unset.enabled);
}

TEST (HotstartPolicyTest, HeadOriginMatchesWithinTwoMilliseconds)
{
    struct Case
    {
        std::int64_t frames;
        double rate;
        int expectedMs;
        bool matches;
    };
    // Frames become milliseconds through the rate: 96144 at 48 kHz is 2003 ms, too far from 2000.
    // With a rate of zero or less there is nothing to compare, and the rows expect a match.
    const Case cases[] = {
        { 96000, 48000.0, 2000, true },
        { 96144, 48000.0, 2000, false }, // 3 ms late
        { 96096, 48000.0, 2000, true },  // exactly 2 ms late
        { 95904, 48000.0, 2000, true },  // exactly 2 ms early
        { 95856, 48000.0, 2000, false },
        { 44100, 44100.0, 1000, true },
        { 123456789, 0.0, 0, true },
        { 5, -1.0, 9999, true },
    };
    for (auto& c : cases)
        EXPECT_EQ (headOriginMatchesMs (c.frames, c.rate, c.expectedMs), c.matches)
            << c.frames << " frames at " << c.rate << " Hz against " << c.expectedMs << " ms";
}

} // namespace
} // namespace tarvelo
