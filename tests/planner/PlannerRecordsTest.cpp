/*
 * Pins down the planner's small rule functions without starting a host: config sanitising, play
 * and warmth decisions over contract states, loop region arithmetic, decode buffer limits and
 * saturating sums. Wider rules are laid out as tables that a loop walks, and a failing row reports
 * its name or its inputs. There is no fixture, so the tests can run in any order. States appear in
 * the tables as plain integers, so renumbering the contract or slot states breaks these tests.
 */
#include "planner/ContractStates.h"
#include "planner/DecodeBuffer.h"
#include "planner/PlannerConfig.h"
#include "planner/PlannerRecords.h"
#include "planner/SaturatingMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvelo;

TEST (PlannerConfigTest, SanitisingReplacesNonFiniteValuesAndClampsTheRest)
{
    // Being constexpr lets the lambdas below read these values without a capture; a lambda that
    // captured would not convert to the plain function pointers in the table.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // Two different outcomes are covered. A non-finite value falls back to a fixed value, not to
    // the nearest limit: a window of -inf becomes 120, whereas a finite 1.0e9 is clamped to 36000.
    // The last row covers fields that must pass through untouched, even at extreme values.
    const struct
    {
        const char* name;
        void (*change) (PlannerConfig&);
        bool (*holds) (const PlannerConfig&);
    } cases[] = {
        { "NaN rate", [] (PlannerConfig& c) { c.sampleRate = nan; }, [] (const PlannerConfig& c) { return c.sampleRate == 48000.0; } },
        { "rate too low", [] (PlannerConfig& c) { c.sampleRate = 100.0; }, [] (const PlannerConfig& c) { return c.sampleRate == 8000.0; } },
        { "rate too high", [] (PlannerConfig& c) { c.sampleRate = 1.0e6; }, [] (const PlannerConfig& c) { return c.sampleRate == 384000.0; } },
        { "infinite head", [] (PlannerConfig& c) { c.headSeconds = inf; }, [] (const PlannerConfig& c) { return c.headSeconds == 3.0; } },
        { "tiny head", [] (PlannerConfig& c) { c.headSeconds = 0.0; }, [] (const PlannerConfig& c) { return c.headSeconds == 0.01; } },
        { "window -inf", [] (PlannerConfig& c) { c.windowSeconds = -inf; }, [] (const PlannerConfig& c) { return c.windowSeconds == 120.0; } },
        { "window too long", [] (PlannerConfig& c) { c.windowSeconds = 1.0e9; }, [] (const PlannerConfig& c) { return c.windowSeconds == 36000.0; } },
        { "fraction NaN", [] (PlannerConfig& c) { c.reservedFraction = nan; }, [] (const PlannerConfig& c) { return c.reservedFraction == 0.2; } },
        { "fraction above 1", [] (PlannerConfig& c) { c.reservedFraction = 3.0; }, [] (const PlannerConfig& c) { return c.reservedFraction == 1.0; } },
        { "channels 9", [] (PlannerConfig& c) { c.channels = 9; }, [] (const PlannerConfig& c) { return c.channels == 8; } },
        { "channels 0", [] (PlannerConfig& c) { c.channels = 0; }, [] (const PlannerConfig& c) { return c.channels == 1; } },
        { "chunk 10", [] (PlannerConfig& c) { c.decodeChunkFrames = 10; }, [] (const PlannerConfig& c) { return c.decodeChunkFrames == 64; } },
        { "chunk huge", [] (PlannerConfig& c) { c.decodeChunkFrames = 1 << 30; }, [] (const PlannerConfig& c) { return c.decodeChunkFrames == 1048576; } },
        { "workers 0", [] (PlannerConfig& c) { c.decodeWorkers = 0; }, [] (const PlannerConfig& c) { return c.decodeWorkers == 1; } },
        { "workers 100", [] (PlannerConfig& c) { c.decodeWorkers = 100; }, [] (const PlannerConfig& c) { return c.decodeWorkers == 64; } },
        { "timeout -1", [] (PlannerConfig& c) { c.readyTimeoutSeconds = -1.0; }, [] (const PlannerConfig& c) { return c.readyTimeoutSeconds == 0.0; } },
        { "timeout NaN", [] (PlannerConfig& c) { c.readyTimeoutSeconds = nan; }, [] (const PlannerConfig& c) { return c.readyTimeoutSeconds == 5.0; } },
        { "maxCues 0", [] (PlannerConfig& c) { c.maxCues = 0; }, [] (const PlannerConfig& c) { return c.maxCues == 1; } },
        { "maxCues huge", [] (PlannerConfig& c) { c.maxCues = 1 << 20; }, [] (const PlannerConfig& c) { return c.maxCues == 65536; } },
        { "reserved count and cap kept", [] (PlannerConfig& c) { c.reservedCount = ~0ull; c.memoryCapBytes = 7; },
          [] (const PlannerConfig& c) { return c.reservedCount == ~0ull && c.memoryCapBytes == 7; } },
    };
    for (auto& c : cases)
    {
        // A fresh config for each row keeps one row's bad value from reaching the next.
        PlannerConfig config;
        c.change (config);
        EXPECT_TRUE (c.holds (sanitizePlannerConfig (config))) << c.name;
    }
}

TEST (ContractStatesTest, PlayIsAllowedOnlyFromReadyStatesOfAnActiveKnownContract)
{
    // Rows that expect a refusal because of the state (0, 1, 5, 6) use the most permissive flags,
    // so only the state can be the cause. Likewise the inactive and unknown rows use state 4,
    // which would otherwise play. States 2 and 3 play when full audio is not needed; state 3 also
    // plays when it is needed but streaming is allowed.
    const struct
    {
        bool active, known;
        int state;
        bool needsFull, streamingAllowed, allowed;
    } cases[] = {
        { true, true, 4, true, false, true },   // FullReady always plays
        { true, true, 3, true, false, false },  // a stream when full audio is needed and streaming is not allowed
        { true, true, 3, true, true, true },
        { true, true, 3, false, false, true },
        { true, true, 2, true, false, false },
        { true, true, 2, false, true, true },
        { true, true, 0, false, true, false },
        { true, true, 1, false, true, false },
        { true, true, 5, false, true, false },  // Faulted
        { true, true, 6, false, true, false },  // Unknown
        { true, false, 4, false, true, false },
        { false, true, 4, false, true, false },
        { false, true, 2, false, true, false },
    };
    for (auto& c : cases)
        EXPECT_EQ (plannerStateAllowsPlay (c.active, c.known, c.state, c.needsFull, c.streamingAllowed), c.allowed)
            << "state " << c.state << " active " << c.active << " known " << c.known << " needsFull " << c.needsFull
            << " streaming " << c.streamingAllowed;
}

TEST (ContractStatesTest, OnlyHeadStreamAndFullStatesAreWarm)
{
    // The range runs past the named states at both ends, so stray integers such as -1 and 7 must
    // count as not warm too.
    for (int state = -1; state <= 7; ++state)
        EXPECT_EQ (isWarmContractState (state), state >= 2 && state <= 4) << "state " << state;
}

TEST (ContractStatesTest, SlotStatesMapToContractStatesWithTheirNames)
{
    // Slot numbers and contract numbers are separate scales: slot states 2 and 3 both become
    // HeadReady, and FullReady is slot state 5. The metadata flag decides between Empty and
    // MetaOnly for slot state 0, but does not rescue an unrecognised slot state such as 7.
    const struct
    {
        std::uint8_t slotState;
        bool metaKnown;
        const char* contractName;
    } cases[] = {
        { 0, false, "Empty" }, { 0, true, "MetaOnly" }, { 1, false, "MetaOnly" }, { 2, false, "HeadReady" },
        { 3, false, "HeadReady" }, { 4, false, "StreamArmed" }, { 5, false, "FullReady" }, { 6, false, "Faulted" },
        { 7, true, "Empty" }, { 255, false, "Empty" },
    };
    for (auto& c : cases)
        EXPECT_STREQ (cueContractStateName ((int) contractStateForSlotState (c.slotState, c.metaKnown)), c.contractName)
            << "slot state " << (int) c.slotState;
    EXPECT_STREQ (cueContractStateName (6), "Unknown");
    EXPECT_STREQ (cueContractStateName (-1), "Unknown");
}

TEST (LoopRegionTest, OnlyARegionWithItsHeadInsideIsUsable)
{
    // The head end is the start plus the shorter of length and head: 100 + 20 = 120 here, and 100
    // + 10 = 110 for the next region, which is shorter than its head.
    EXPECT_EQ (makeLoopRegion (100, 50, 20).headEndFrame, 120);
    EXPECT_EQ (makeLoopRegion (100, 10, 20).headEndFrame, 110);
    EXPECT_EQ (makeLoopRegion (100, 50, 20).looping, 1);
    EXPECT_TRUE (isUsableLoopRegion (makeLoopRegion (0, 1, 20)));
    EXPECT_TRUE (isUsableLoopRegion (makeLoopRegion (100, 50, 20)));
    EXPECT_FALSE (isUsableLoopRegion (makeLoopRegion (100, 0, 20)));
    EXPECT_FALSE (isUsableLoopRegion (makeLoopRegion (-5, 50, 20)));
    // Built by hand because makeLoopRegion would not yield such a head end. The region covers 100
    // to 150, so 99 and 151 each miss by one frame.
    EXPECT_FALSE (isUsableLoopRegion ({ 100, 50, 99, 1 }));   // head ends before the start
    EXPECT_FALSE (isUsableLoopRegion ({ 100, 50, 151, 1 }));  // head ends after the region
    // Only 5 frames remain below the largest 64-bit value, so adding the 20-frame head must stop
    // at that maximum; signed overflow would be undefined behaviour.
    const auto far = makeLoopRegion (std::numeric_limits<std::int64_t>::max() - 5, 50, 20);
    EXPECT_EQ (far.headEndFrame, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE (isUsableLoopRegion (far)); // no sum overflows on the way
}

TEST (DecodeBufferTest, RefusesBadShapesAndAnythingAboveTwoGibibytes)
{
    auto& heap = systemSampleAllocator();
    const struct
    {
        const char* name;
        std::int64_t frames;
        int channels;
        bool made;
    } cases[] = {
        { "no frames", 0, 2, false },
        { "negative frames", -1, 2, false },
        { "no channels", 10, 0, false },
        { "nine channels", 10, 9, false },
        { "overflowing size", std::numeric_limits<std::int64_t>::max() / 2, 8, false },
        { "over 2 GiB (240 s, 384 kHz, 8 ch)", 240 * 384000, 8, false },
        { "10 s stereo at 48 kHz", 480000, 2, true },
    };
    for (auto& c : cases)
    {
        auto buffer = makeDecodeBuffer (heap, memory_category::fullBuffers, c.frames, c.channels, 48000.0);
        EXPECT_EQ (buffer != nullptr, c.made) << c.name;
        if (buffer != nullptr)
        {
            // 480000 frames x 2 channels x 4 bytes per float sample.
            EXPECT_EQ (buffer->bytes, 3840000u) << c.name;
            // Allocating room does not mark any frame as decoded.
            EXPECT_EQ (buffer->validFrames, 0) << c.name;
            EXPECT_EQ (buffer->category, memory_category::fullBuffers);
        }
    }

    // The limit itself is allowed: exactly 2 GiB reaches the allocator, one
    // frame more does not.
    struct RefusingAllocator final : ISampleAllocator
    {
        // Always refusing lets the test ask for 2 GiB without using the memory. Both calls below
        // return null, so the recorded count is what tells a refusal by the allocator from one
        // made before reaching it.
        float* allocateSamples (std::uint64_t count, std::uint8_t) noexcept override
        {
            lastCount = count;
            return nullptr;
        }
        void freeSamples (float*, std::uint64_t) noexcept override {}
        std::uint64_t lastCount = 0;
    } refusing;
    // Bytes divided by 4 per sample and 8 channels gives 67108864 frames.
    constexpr std::int64_t framesOf2GiB = (2147483648ll / 4) / 8;
    EXPECT_EQ (makeDecodeBuffer (refusing, memory_category::fullBuffers, framesOf2GiB, 8, 48000.0), nullptr);
    EXPECT_EQ (refusing.lastCount, (std::uint64_t) framesOf2GiB * 8);
    // Cleared so that a count left by the previous call cannot pass for a new request.
    refusing.lastCount = 0;
    EXPECT_EQ (makeDecodeBuffer (refusing, memory_category::fullBuffers, framesOf2GiB + 1, 8, 48000.0), nullptr);
    EXPECT_EQ (refusing.lastCount, 0u);

    // The true product is 2^70, beyond 64 bits, so the result sticks at the maximum. The sum below
    // would otherwise wrap round to 3.
    EXPECT_EQ (saturatingMultiply (1ull << 40, 1ull << 30), ~0ull);
    EXPECT_EQ (saturatingAdd (~0ull - 1, 5), ~0ull);
    // A negative frame count must give zero bytes, not the huge number an unsigned conversion
    // would produce.
    EXPECT_EQ (frameBytes (-3, 8), 0u);
}
