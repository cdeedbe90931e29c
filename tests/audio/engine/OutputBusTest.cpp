/*
 * Follows sound from carts, preview and test tone through the buses to device channels and
 * auxiliary taps. The tests set a MixerRig's routing and mode, post triggers or gains, render, and
 * compare single frames with known levels. Taps are recorded separately from the device output, so
 * a bus can be silent on one and heard on the other. The output stage delays everything that
 * passes through a bus: renderAligned hides that delay, while render and renderLong leave it in
 * and the tests add latency() themselves.
 */
#include "EngineTestSupport.h"
#include "audio/engine/PreviewMixer.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Records what the mixer hands an auxiliary device.
struct RecordingTap final : IAuxOutputTap
{
    // Copies the samples and reports every frame as taken. The sizes are kept too, so a test can
    // see how a long block was split.
    int write (const float* l, const float* r, int frames) noexcept override
    {
        writes.push_back (frames);
        left.insert (left.end(), l, l + frames);
        right.insert (right.end(), r, r + frames);
        return frames;
    }
    std::vector<int> writes;
    std::vector<float> left, right;
};

// One constant-level cart and the bus it plays on; with cue set it is also sent to the headphones.
struct CartOnBus
{
    int bus;
    float left, right;
    bool cue = false;
};

// Each case starts from the rig's default routing, changes it, plays its carts together and
// compares one frame of every device channel. Expected values follow from the cart levels: a
// stereo bus squeezed onto one channel gives the average of its two sides.
TEST (OutputBusTest, BusesReachTheirDeviceChannels)
{
    struct Case
    {
        const char* what;
        int deviceChannels;
        OutputChannelMode mode;
        std::function<void (BusRouting&)> route;
        std::vector<CartOnBus> carts;
        std::vector<float> device;   // expected value of every device channel
    };
    const auto normal = OutputChannelMode::NormalStereo;
    const auto dual = OutputChannelMode::DualMono;
    const auto asIs = [] (BusRouting&) {};
    // The arguments of setBus are bus, first channel, channel count and enabled. By default bus n
    // takes channels 2n and 2n + 1, which is why the second case switches off bus 3: it would
    // share channel 7. On 3 channels buses 1 and 2 both fold onto channel 2 and add up, 0.3 + 0.4.
    // The mono bus gives 0.25, half of its mix of 0.5.
    const Case cases[] = {
        { "default routing on 8 channels; Matrix 3 and 4 reach nothing", 8, normal, asIs,
          { { 0, 0.1f, 0.2f }, { 1, 0.3f, 0.4f }, { 2, 0.5f, 0.6f }, { 3, 0.7f, 0.8f }, { 4, 0.9f, 0.9f }, { 5, 0.9f, 0.9f } },
          { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f } },
        { "Master stereo on the last channel is averaged into it", 8, normal,
          [] (BusRouting& r) { r.setBus (0, 7, 2, true); r.enabled[3] = false; },
          { { 0, 0.8f, 0.2f } }, { 0, 0, 0, 0, 0, 0, 0, 0.5f } },
        { "the higher bus overwrites a lower one on the same pair", 4, normal,
          [] (BusRouting& r) { r.setBus (2, 0, 2, true); },
          { { 0, 0.1f, 0.2f }, { 2, 0.5f, 0.6f } }, { 0.5f, 0.6f, 0, 0 } },
        { "two buses folded onto one channel sum", 3, normal,
          [] (BusRouting& r) { r.setBus (2, 2, 2, true); },
          { { 1, 0.2f, 0.4f }, { 2, 0.6f, 0.2f } }, { 0, 0, 0.3f + 0.4f } },
        { "dual mono: Master and its cue on both channels; Matrix 1 on none", 2, dual, asIs,
          { { 0, 0.8f, 0.2f, true }, { 2, 0.9f, 0.9f } }, { 0.5f, 0.5f } },
        { "dual mono on one channel behaves as stereo", 1, dual, asIs,
          { { 0, 0.8f, 0.2f } }, { 0.5f } },
        { "disabled, muted and auxiliary buses reach no device channel", 8, normal,
          [] (BusRouting& r) { r.enabled[1] = false; r.mutedBusMask = 1u << 2; r.auxBusMask = 1u << 3; },
          { { 0, 0.1f, 0.1f }, { 1, 0.3f, 0.3f }, { 2, 0.5f, 0.5f }, { 3, 0.7f, 0.7f } },
          { 0.1f, 0.1f, 0, 0, 0, 0, 0, 0 } },
        { "a mono bus takes half its mix on its channel", 2, normal,
          [] (BusRouting& r) { r.setBus (0, 1, 1, true); },
          { { 0, 0.8f, 0.2f } }, { 0, 0.25f } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Declared before the rig, the buffers outlive the voices that point to them. Growing the
        // vector moves the unique_ptrs but not the buffers themselves.
        std::vector<std::unique_ptr<SampleBuffer>> buffers;
        auto rig = std::make_unique<MixerRig> (k.deviceChannels);
        rig->mixer.outputChannelMode = (std::int32_t) k.mode;
        k.route (rig->routing);
        for (size_t i = 0; i < k.carts.size(); ++i)
        {
            buffers.push_back (makeConstantBuffer (1024, k.carts[i].left, k.carts[i].right));
            // Cart ids start at 1 and differ, so the carts of a case play side by side.
            auto c = trigger ((std::int32_t) i + 1, buffers.back().get());
            c.outputBus = k.carts[i].bus;
            c.cueToHeadphones = k.carts[i].cue ? 1 : 0;
            rig->post (c);
        }
        const auto out = rig->renderAligned (64);
        for (int ch = 0; ch < k.deviceChannels; ++ch)
            EXPECT_NEAR (out[(size_t) ch][10], k.device[(size_t) ch], 1e-6f) << "device channel " << ch;
    }
}

// An audition belongs on the cue output: the preview plays on
// Headphones/Cue whenever that bus is heard (on device channels or through
// its auxiliary tap), on Master only when it is not, and nowhere when
// neither has a pair; the bus it took is published for the screen.
TEST (OutputBusTest, ThePreviewPlaysOnTheCueOutputWheneverThatOutputIsHeard)
{
    struct Case
    {
        const char* what;
        int deviceChannels;
        OutputChannelMode mode;
        std::function<void (BusRouting&)> route;
        bool phonesTap;
        int bus;
        std::vector<bool> heard; // device channels that carry the preview
        bool tapHeard;
    };
    const auto normal = OutputChannelMode::NormalStereo;
    const auto asIs = [] (BusRouting&) {};
    // The bus column gives the choice: 1 for Headphones, 0 for Master, -1 for neither. The two
    // cases with the auxiliary mask differ just in the tap: with one the preview stays on bus 1
    // and the device channels are silent, without one it moves to Master.
    const Case cases[] = {
        { "default routing on 4 channels: Headphones on 3/4", 4, normal, asIs, false, 1, { false, false, true, true }, false },
        { "a stereo device has no Headphones channels: Master", 2, normal, asIs, false, 0, { true, true }, false },
        { "Headphones switched off: Master", 4, normal, [] (BusRouting& r) { r.enabled[1] = false; }, false, 0,
          { true, true, false, false }, false },
        { "Headphones muted as it does not fit: Master", 4, normal, [] (BusRouting& r) { r.mutedBusMask = 1u << 1; }, false, 0,
          { true, true, false, false }, false },
        { "Headphones on its auxiliary device: there", 4, normal, [] (BusRouting& r) { r.auxBusMask = 1u << 1; }, true, 1,
          { false, false, false, false }, true },
        { "Headphones on an auxiliary device not open: Master", 4, normal, [] (BusRouting& r) { r.auxBusMask = 1u << 1; },
          false, 0, { true, true, false, false }, false },
        { "dual mono: the cue side", 2, OutputChannelMode::DualMono, asIs, false, 1, { false, true }, false },
        { "neither Master nor Headphones: nowhere", 4, normal,
          [] (BusRouting& r) { r.enabled[0] = false; r.enabled[1] = false; }, false, -1, { false, false, false, false }, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto buffer = makeConstantBuffer (48000, 0.3f, 0.2f);
        auto rig = std::make_unique<MixerRig> (k.deviceChannels);
        rig->mixer.outputChannelMode = (std::int32_t) k.mode;
        k.route (rig->routing);
        RecordingTap phones;
        if (k.phonesTap)
            rig->taps[1] = &phones;
        PreviewMixer preview;
        preview.setSampleRate (48000.0);
        rig->mixer.previewMixer = &preview;
        // Load and play are requests made before any rendering; the mixer picks them up in
        // renderAligned.
        preview.requestLoad (buffer.get());
        preview.requestPlay();
        const auto out = rig->renderAligned (1024);
        // This asks whether the channel carries sound, not how loud it is: 0.05 lies well below
        // the buffer's quieter side of 0.2.
        for (int ch = 0; ch < k.deviceChannels; ++ch)
            EXPECT_EQ (std::abs (out[(size_t) ch][900]) > 0.05f, k.heard[(size_t) ch]) << "device channel " << ch;
        // The test for emptiness comes first because back() on an empty vector is undefined, and
        // without a tap nothing is recorded.
        EXPECT_EQ (! phones.left.empty() && std::abs (phones.left.back()) > 0.05f, k.tapHeard);
        EXPECT_EQ (rig->mixer.previewBus.load(), k.bus);
        // The rig was declared before the preview and the tap and is destroyed after them, so it
        // must not keep pointers to either.
        rig->mixer.previewMixer = nullptr;
        rig->taps[1] = nullptr;
    }
}

TEST (OutputBusTest, AuxiliaryBusesStillMixForTheirTapAndDisabledOnesDoNot)
{
    auto b = makeConstantBuffer (1024, 0.7f, 0.3f);
    auto rig = std::make_unique<MixerRig> (8);
    // Bus 3 leaves the device for its tap, while bus 4 has a tap but is disabled. Both get a cart
    // of the same level, so any difference comes from the routing.
    rig->routing.auxBusMask = 1u << 3;
    rig->routing.enabled[4] = false;
    RecordingTap matrix2, matrix3;
    rig->taps[3] = &matrix2;
    rig->taps[4] = &matrix3;
    for (int bus : { 3, 4 })
    {
        auto c = trigger (bus, b.get());
        c.outputBus = bus;
        rig->post (c);
    }
    // The taps carry the processed bus, look-ahead delay included.
    const auto frames = (size_t) (32 + rig->latency());
    const auto device = rig->renderLong ((int) frames, 32);
    // The tap received each frame once although the render ran in blocks of 32. The last index, 31
    // + latency(), is source frame 31.
    ASSERT_EQ (matrix2.left.size(), frames);
    EXPECT_EQ (matrix2.left[frames - 1], 0.7f);
    EXPECT_EQ (matrix2.right[frames - 1], 0.3f);
    // A disabled bus still feeds its tap, but with silence.
    EXPECT_EQ (matrix3.left[frames - 1], 0.0f);
    // Channel 6 is the default left channel of bus 3; it stays silent while the bus is auxiliary.
    EXPECT_EQ (device[6][frames - 1], 0.0f);
}

TEST (OutputBusTest, BlocksAbove8192FramesCarryAudioInEveryFrameAndFeedTheTaps)
{
    auto index = makeIndexBuffer (48000, 48000.0, 2, indexScale);
    auto rig = std::make_unique<MixerRig> (2);
    RecordingTap master;
    rig->taps[0] = &master;
    rig->post (trigger (1, index.get()));

    const int delay = rig->latency();
    // The value expected at output frame i: silence during the delay, then the source from its
    // frame 0, so frame delay + 5 reads 5 x indexScale.
    auto framePlayed = [&] (int i) { return i < delay ? 0.0f : (float) (i - delay) * indexScale; };
    const auto& out = rig->render (10000);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (out[0][(size_t) i], framePlayed (i)) << "frame " << i;
    // The tap sees 10000 frames as 8192 + 1808. A block of 4096 below arrives in one piece.
    EXPECT_THAT (master.writes, testing::ElementsAre (8192, 1808));
    EXPECT_EQ (master.left[9999], framePlayed (9999));
    // The play position counts the frames rendered from the source, without the output delay.
    EXPECT_EQ (rig->mixer.getCartPlayPosition (1), 10000);

    rig->render (4096);
    EXPECT_THAT (master.writes, testing::ElementsAre (8192, 1808, 4096));
    // After 10000 + 4096 frames the last index is 14095, so the sound also goes on without a break
    // from one render to the next.
    EXPECT_EQ (master.left.back(), framePlayed (14095));
}

TEST (OutputBusTest, NonFiniteSamplesBecomeSilenceAndGainsApplyPerPair)
{
    auto b = makeConstantBuffer (1024, 0.5f, 0.5f);
    auto rig = std::make_unique<MixerRig> (4);
    // The bad samples sit in different frames and on different sides, so each check below belongs
    // to one of them.
    b->audio.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    b->audio.setSample (1, 4, std::numeric_limits<float>::infinity());
    auto c = trigger (1, b.get());
    c.cueToHeadphones = 1;
    rig->post (c);
    auto master = command (setMasterGainCommand);
    master.masterGain = 0.5f;
    auto phones = command (setPhoneGainCommand);
    phones.phoneGain = 0.5f;
    rig->post (master);
    rig->post (phones);

    const auto out = rig->renderAligned (8);
    EXPECT_EQ (out[0][3], 0.0f) << "NaN on the left";
    EXPECT_EQ (out[1][4], 0.0f) << "infinity on the right";
    EXPECT_EQ (out[2][3], 0.0f) << "the cue pair's mono mix of NaN";
    // The gains are at full effect in the first frame: 0.5 x 0.5 = 0.25 on Master. The cue pair is
    // scaled by the master too, and then by its own gain: 0.25 x 0.5 = 0.125.
    EXPECT_EQ (out[0][0], 0.25f) << "master gain";
    EXPECT_EQ (out[1][0], 0.25f);
    EXPECT_EQ (out[2][0], 0.125f) << "master, then Headphones gain";
    EXPECT_EQ (out[3][0], 0.125f);
    // Covers the frames around the bad samples as well, since a NaN that reached a stage with
    // memory could spread to later output.
    for (const auto& ch : out)
        for (float x : ch)
            EXPECT_TRUE (std::isfinite (x));
}

TEST (OutputBusTest, TestToneGoesToABusOrStraightToADeviceChannel)
{
    const double rate = 48000.0;
    // At 48000 Hz one period of the 1000 Hz tone lasts 48 frames. Frame 12 is a quarter of it, the
    // peak, so the tone reads its full level of 0.5 there.
    auto expectedTone = [&] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate); };

    auto rig = std::make_unique<MixerRig> (4, rate);
    rig->mixer.testTone.level = 0.5f;
    rig->mixer.testTone.target = headphonesBus;
    rig->mixer.testTone.enabled = true;
    auto gain = command (setPhoneGainCommand);
    gain.phoneGain = 0.5f;
    rig->post (gain);
    const auto bus = rig->renderAligned (64);
    // The Headphones gain halves the peak to 0.25 on both channels of the pair.
    EXPECT_NEAR (bus[2][12], 0.5f * expectedTone (12), 1e-5f) << "on a bus the tone passes the gains";
    EXPECT_NEAR (bus[3][12], 0.5f * expectedTone (12), 1e-5f);
    EXPECT_EQ (bus[0][12], 0.0f);

    // Off resets the phase; straight to device channel 1, past every gain
    // and the output stage's delay.
    rig->mixer.testTone.enabled = false;
    // The mixer has to render a block with the tone off to notice the change; otherwise the phase
    // would run on and frame 12 would not be the peak.
    rig->render (64);
    rig->mixer.testTone.target = TestTone::deviceChannel1;
    rig->mixer.testTone.enabled = true;
    auto silence = command (setMasterGainCommand);
    silence.masterGain = 0.0f;
    rig->post (silence);
    // Plain render without alignment: the tone appears at frame 12 itself, and at full level
    // although the master gain is 0.
    const auto& direct = rig->render (64);
    EXPECT_NEAR (direct[1][12], expectedTone (12), 1e-5f);
    EXPECT_EQ (direct[0][12], 0.0f);
    EXPECT_EQ (direct[2][12], 0.0f);

    // 101 on a one-channel device lands on channel 0.
    auto mono = std::make_unique<MixerRig> (1, rate);
    mono->mixer.testTone.level = 0.5f;
    mono->mixer.testTone.target = TestTone::deviceChannel1;
    mono->mixer.testTone.enabled = true;
    EXPECT_NEAR (mono->render (64)[0][12], expectedTone (12), 1e-5f);
}

} // namespace
} // namespace tarvelo
