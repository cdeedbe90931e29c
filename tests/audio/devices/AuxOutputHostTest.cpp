// The auxiliary output bridge: the ring between two device clocks, the
// drift-compensating reader, and the host that opens the named device.
#include "EngineTestSupport.h"

#include "audio/devices/AudioOutputHost.h"

#include <gmock/gmock.h>

#include <cmath>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using testing::HasSubstr;

TEST (AuxOutputHostTest, BridgeSizingFollowsBothClocks)
{
    struct Case
    {
        double primaryRate;
        int primaryBlock;
        double auxRate;
        int auxBlock;
        // Expected results in frames: the ring's capacity, the fill the reader steers towards, and
        // the reader's work capacity.
        int capacity, fill, work;
        // Primary frames used up per auxiliary frame played: 48000 / 44100 is about 1.088.
        double ratio;
    };
    // The numbers can be checked by hand. In the third row the fill of 2176 is 2048 + 128, and the
    // capacity of 8192 is four primary blocks. In the last row the fill is 256 + 8192 = 8448 and
    // the capacity twice that. The work size covers one auxiliary block at the ratio plus 0.2
    // percent, rounded up, plus 16: 480 * 1.002 gives 481, and 481 + 16 = 497.
    const Case cases[] = {
        { 48000, 480, 48000, 480, 4800, 1440, 497, 1.0 },
        { 48000, 480, 44100, 512, 4800, 1440, 575, 48000.0 / 44100.0 },
        { 48000, 2048, 48000, 128, 8192, 2176, 145, 1.0 },
        { 0, 0, 0, 0, 4800, 1440, 18, 1.0 },          // unknown rates and blocks fall back
        { 48000, 256, 48000, 20000, 16896, 8448, 8225, 1.0 },   // a block above 8192 counts as 8192
    };
    juce::ScopedJuceInitialiser_GUI juce;
    // One host serves all rows, so each prepareBridge must replace the sizes and not just grow
    // them: the fourth row goes back from 8192 to 4800.
    AudioOutputHost host;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.auxRate) + "/" + juce::String (k.auxBlock));
        host.prepareBridge (k.primaryRate, k.primaryBlock, k.auxRate, k.auxBlock);
        EXPECT_EQ (host.ring.getCapacity(), k.capacity);
        EXPECT_EQ (host.getStatus().capacity, k.capacity);
        EXPECT_EQ (host.reader.getTargetFill(), k.fill);
        EXPECT_EQ (host.reader.getWorkCapacity(), k.work);
        EXPECT_DOUBLE_EQ (host.reader.getNominalRatio(), k.ratio);
        EXPECT_TRUE (host.isReady());
    }
}

TEST (AuxOutputHostTest, RingDropsAndZeroFillsWithoutWaitingAndCountsBoth)
{
    AuxOutputRing ring;
    // The outputs start at 9 so that a frame filled with zeros can be told from one left
    // untouched.
    std::vector<float> left (150, 0.5f), right (150, -0.5f), outL (150, 9.0f), outR (150, 9.0f);
    EXPECT_EQ (ring.write (left.data(), right.data(), 10), 0) << "not prepared";
    EXPECT_EQ (ring.read (outL.data(), outR.data(), 10), 0);
    EXPECT_EQ (outL[9], 0.0f);

    ring.prepare (100);
    EXPECT_EQ (ring.write (left.data(), right.data(), 150), 100);
    // 150 offered less 100 stored. The 10 frames refused before prepare are not in the count.
    EXPECT_EQ (ring.overrunFrames.load(), 50u);
    EXPECT_EQ (ring.write (nullptr, right.data(), 10), 0);
    EXPECT_EQ (ring.read (outL.data(), outR.data(), 120), 100);
    EXPECT_EQ (outL[99], 0.5f);
    EXPECT_EQ (outR[99], -0.5f);
    EXPECT_EQ (outL[100], 0.0f);
    EXPECT_EQ (outR[119], 0.0f);
    // 120 asked for less 100 available; the read before prepare does not count here either.
    EXPECT_EQ (ring.underrunFrames.load(), 20u);

    // Wrapping around the end of the arrays keeps the order.
    for (int i = 0; i < 150; ++i)
        left[(size_t) i] = (float) i;
    // Three rounds move 210 frames through a ring of 100, so some blocks must be split at the end
    // of the arrays. Each round reads back what it wrote and leaves the ring empty.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_EQ (ring.write (left.data(), right.data(), 70), 70);
        ASSERT_EQ (ring.read (outL.data(), outR.data(), 70), 70);
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ (outL[(size_t) i], (float) i);
    }
}

// Minutes of two device clocks: the primary writes 480-frame blocks at
// 48 kHz, the auxiliary device reads 480-frame blocks at its own rate, both
// through the real callbacks' code.
TEST (AuxOutputHostTest, BridgeKeepsItsFillNearTargetWhenTheClocksDrift)
{
    // An error of 5 Hz adds up to 1500 frames in 300 seconds, more than the target fill of 1440,
    // so a bridge that did not correct its ratio could not hold its fill.
    for (double auxRate : { 48005.0, 47995.0, 48000.0 })
    {
        SCOPED_TRACE (auxRate);
        juce::ScopedJuceInitialiser_GUI juce;
        AudioOutputHost host;
        host.prepareBridge (48000.0, 480, 48000.0, 480);   // both devices claim 48 kHz
        const int target = host.reader.getTargetFill();

        std::vector<float> left (480), right (480);
        std::vector<float> outL (480), outR (480);
        float* outputs[] = { outL.data(), outR.data() };
        double phase = 0.0;
        // Both clocks are simulated seconds; nothing here waits in real time.
        double producerTime = 0.0, consumerTime = 0.0;
        const double seconds = 300.0, settled = 60.0;
        std::uint64_t overrunsAtSettle = 0, underrunsAtSettle = 0;
        int worstFillError = 0;
        float worstStep = 0.0f, lastSample = 0.0f;
        double lowestRatio = 2.0, highestRatio = 0.0, ratioSum = 0.0;
        int settledReads = 0;

        while (consumerTime < seconds)
        {
            // The side whose clock is behind goes next, and a tie goes to the producer, so a block
            // is written before the first read.
            if (producerTime <= consumerTime)
            {
                for (int i = 0; i < 480; ++i)
                {
                    left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (phase);
                    // The phase carries on from block to block, so a jump in the output can come
                    // from the bridge alone.
                    phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
                }
                host.ring.write (left.data(), right.data(), 480);
                producerTime += 480.0 / 48000.0;
                continue;
            }
            host.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 480, {});
            // Time advances at the true rate, which the host was not told: at 48005 Hz a block
            // lasts 9.99896 ms instead of 10. The reader can notice this through the fill.
            consumerTime += 480.0 / auxRate;
            // The limits are watched from the first read on, settling included, since the
            // correction is largest there.
            lowestRatio = std::min (lowestRatio, host.reader.getCurrentRatio());
            highestRatio = std::max (highestRatio, host.reader.getCurrentRatio());
            if (consumerTime < settled)
            {
                // Drops and gaps while the loop settles are allowed. The last values before 60
                // seconds become the baseline for the checks at the end.
                overrunsAtSettle = host.ring.overrunFrames.load();
                underrunsAtSettle = host.ring.underrunFrames.load();
                // Kept so that the first step measured after settling spans the edge between two
                // blocks.
                lastSample = outL[479];
                continue;
            }
            worstFillError = std::max (worstFillError, std::abs (host.reader.getLastFill() - target));
            ratioSum += host.reader.getCurrentRatio();
            ++settledReads;
            for (float x : outL)
            {
                worstStep = std::max (worstStep, std::abs (x - lastSample));
                lastSample = x;
            }
        }
        EXPECT_EQ (host.ring.overrunFrames.load(), overrunsAtSettle) << "no overrun after settling";
        EXPECT_EQ (host.ring.underrunFrames.load(), underrunsAtSettle) << "no underrun after settling";
        // 600 frames are 12.5 ms at 48 kHz, which leaves the ring far from both empty and its
        // capacity of 4800.
        EXPECT_LE (worstFillError, 600) << "fill near its target of " << target;
        // The steepest step of this sine is 0.5 * 2 * pi * 440 / 48000, about 0.0288, so a lost or
        // repeated stretch of samples soon exceeds the limit.
        EXPECT_LT (worstStep, 0.032f) << "a clean 440 Hz sine, no glitch";
        EXPECT_GE (lowestRatio, 1.0 - 0.002 - 1e-12);
        EXPECT_LE (highestRatio, 1.0 + 0.002 + 1e-12);
        // The drift is about 1.04e-4, so a ratio that simply stayed at 1.0 would miss this
        // tolerance at 48005 and 47995 Hz.
        EXPECT_NEAR (ratioSum / settledReads, 48000.0 / auxRate, 4e-5) << "on average the clocks' true ratio";
    }
}

TEST (AuxOutputHostTest, ARingAtTwiceItsTargetDrivesTheRatioToItsLimitAndNoFurther)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioOutputHost host;
    host.prepareBridge (48000.0, 480, 44100.0, 480);
    const double nominal = 48000.0 / 44100.0;
    std::vector<float> silence (8192), outL (480), outR (480);
    for (int i = 0; i < 300; ++i)
    {
        // Topping the ring up before each read holds the error at one whole target fill, however
        // fast the reader drains it.
        const int wanted = 2 * host.reader.getTargetFill() - host.ring.getNumReady();
        // The outer limit covers a ring already above the wanted fill, the inner one the length of
        // the silence buffer.
        host.ring.write (silence.data(), silence.data(), std::max (0, std::min (wanted, 8192)));
        host.reader.readChunk (outL.data(), outR.data(), 480);
        ASSERT_LE (host.reader.getCurrentRatio(), nominal * 1.002 + 1e-12);
    }
    // The tight tolerance shows that the ratio has reached its limit, about 1.0906, and is not
    // still creeping towards it.
    EXPECT_NEAR (host.reader.getCurrentRatio(), nominal * 1.002, 1e-9);
}

TEST (AuxOutputHostTest, CallbackPlaysSilenceBeforeTheFirstWriteAndFoldsForOneChannel)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioOutputHost host;
    std::vector<float> a (256, 7.0f), b (256, 7.0f), c (256, 7.0f);
    float* three[] = { a.data(), b.data(), c.data() };
    host.audioDeviceIOCallbackWithContext (nullptr, 0, three, 3, 256, {});
    EXPECT_EQ (a[0], 0.0f) << "not ready: every channel cleared";
    // A callback counts even when the bridge is not ready and plays silence.
    EXPECT_EQ (host.getCallbackCount(), 1u);

    host.prepareBridge (48000.0, 256, 48000.0, 256);
    host.audioDeviceIOCallbackWithContext (nullptr, 0, three, 3, 256, {});
    // The count is above 256 because the reader asks the ring for more frames than the block
    // plays.
    EXPECT_GT (host.ring.underrunFrames.load(), 256u) << "nothing written yet: silence, counted";
    EXPECT_EQ (host.reader.shortfall.load(), host.ring.underrunFrames.load());
    EXPECT_THAT (a, testing::Each (0.0f));

    // One channel gets (left + right) / 2; further channels stay silent.
    std::vector<float> left (4800, 0.6f), right (4800, 0.2f);
    host.ring.write (left.data(), right.data(), 4800);
    float* one[] = { a.data() };
    // Several blocks let the resampler move from the earlier silence to the constant input before
    // the last sample is checked. They use roughly 1024 of the 4800 frames, so the ring does not
    // run dry.
    for (int i = 0; i < 4; ++i)
        host.audioDeviceIOCallbackWithContext (nullptr, 0, one, 1, 256, {});
    EXPECT_NEAR (a[255], 0.4f, 1e-5f);
    host.audioDeviceIOCallbackWithContext (nullptr, 0, three, 3, 256, {});
    EXPECT_NEAR (a[255], 0.6f, 1e-5f);
    EXPECT_NEAR (b[255], 0.2f, 1e-5f);
    EXPECT_EQ (c[255], 0.0f);
}

TEST (AuxOutputHostTest, OpensOnlyTheNamedDeviceAndLogsEveryStep)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CapturingLogger logger;
    FakeDeviceType* type = nullptr;
    AudioOutputHost host ([&] (juce::AudioDeviceManager& m)
    {
        auto t = std::make_unique<FakeDeviceType> (std::vector<FakeAudioDevice::Traits> {
            { "Desk", 48000.0, 256, 2 }, { "Busy", 48000.0, 256, 2, 0, "device in use" }, { "Headset", 44100.0, 512, 1 } });
        // The manager owns the type after the move below; this raw pointer stays usable as long as
        // the host and its manager live.
        type = t.get();
        m.addAudioDeviceType (std::move (t));
    });

    host.close();
    EXPECT_TRUE (logger.textLines().empty()) << "closing a host never opened logs nothing";

    EXPECT_FALSE (host.open ({}, 1, 48000.0, 480));
    EXPECT_EQ (type->lastCreated, nullptr) << "no device touched for an empty name";
    EXPECT_FALSE (host.open ("Nowhere", 1, 48000.0, 480));
    // "Busy" is listed but refuses to open. The host must report that and not settle for "Desk",
    // which would open.
    EXPECT_FALSE (host.open ("Busy", 1, 48000.0, 480));
    EXPECT_FALSE (host.isOpen());
    EXPECT_EQ (host.deviceManager.getCurrentAudioDevice(), nullptr) << "no other device instead";

    ASSERT_TRUE (host.open ("Headset", 2, 48000.0, 480));
    EXPECT_TRUE (host.isOpen());
    EXPECT_TRUE (host.isCallbackRegistered());
    // A host counts as starting from a successful open until its first device callback, which the
    // process call below delivers.
    EXPECT_TRUE (host.isStarting());
    EXPECT_EQ (host.getStatus().deviceName, "Headset");
    // The rate and block are those of the device, not the 48000 and 480 passed in for the primary
    // side.
    EXPECT_EQ (host.getStatus().auxRate, 44100.0);
    EXPECT_EQ (host.getStatus().auxBlock, 512);
    type->lastCreated->process (512);
    EXPECT_FALSE (host.isStarting());

    host.close();
    EXPECT_FALSE (host.isOpen());
    EXPECT_FALSE (host.isReady());

    const auto lines = logger.textLines();
    // The list is exact, so a failed open must log no close lines, and the fake's own error text
    // must arrive unchanged. The fill of 1440 is above 480 + 512 = 992, so the minimum applies.
    EXPECT_THAT (lines, testing::ElementsAre (
        "[audio.aux] open requested bus=1 device=\"\"",
        "[audio.aux] open failed reason=\"empty device name\"",
        "[audio.aux] open requested bus=1 device=\"Nowhere\"",
        HasSubstr ("[audio.aux] open failed reason=\""),
        "[audio.aux] open requested bus=1 device=\"Busy\"",
        "[audio.aux] open failed reason=\"device in use\"",
        "[audio.aux] open requested bus=2 device=\"Headset\"",
        "[audio.aux] opened device=\"Headset\" type=\"Fake\" primary=48000/480 aux=44100/512 cap=4800 fill=1440",
        "[audio.aux] close requested",
        "[audio.aux] closed"));
}

} // namespace
} // namespace tarvelo
