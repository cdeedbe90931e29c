// Voices fed by the preload planner: full, stream and head grants from a
// planner host of the test's own, rendered through the whole mixer.
#include "EngineTestSupport.h"
#include "FakePlannerHost.h"

#include "support/RealTimeGuard.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using Planner = FakePlannerHost;

// Frame i of a cue reads i x indexScale on the left (its negative on the
// right), so the output tells which frame played.
std::vector<float> interleavedRamp (int frames, int first = 0)
{
    std::vector<float> v ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        v[(size_t) (2 * i)] = (float) (first + i) * indexScale;
        v[(size_t) (2 * i + 1)] = -(float) (first + i) * indexScale;
    }
    return v;
}

std::vector<float> interleavedConstant (int frames, float value)
{
    return std::vector<float> ((size_t) frames * 2, value);
}

Planner::Stream& armStream (Planner::Slot& slot, std::vector<float> frames)
{
    slot.stream = std::make_unique<Planner::Stream>();
    slot.stream->channels = slot.channels;
    slot.stream->frames = std::move (frames);
    return *slot.stream;
}

EngineCommand plannerTrigger (std::int32_t cart, std::int32_t cueIndex, std::uint64_t cueKey)
{
    auto c = trigger (cart, nullptr);
    c.plannerCueIndex = cueIndex;
    c.plannerCueKey = cueKey;
    return c;
}

// A mixer with the planner path open, keeping the left channel of everything
// it rendered; at() reads it with the output stage's delay taken out.
struct PlannerRig
{
    explicit PlannerRig (int deviceChannels = 2) : rig (std::make_unique<MixerRig> (deviceChannels))
    {
        rig->mixer.plannerHost = &planner;
        rig->mixer.plannerEnabled = true;
    }

    void play (int frames, int block = 256)
    {
        const auto out = rig->renderLong (frames, block);
        left.insert (left.end(), out[0].begin(), out[0].end());
    }
    float at (int frame) const { return left[(size_t) (frame + rig->latency())]; }
    MixerVoice& voice (int i) { return rig->voice (i); }

    Planner planner;                  // outlives the voices that hold its grants
    std::unique_ptr<MixerRig> rig;
    std::vector<float> left;
};

TEST (PlannerGrantTest, FullGrantOffTheDeviceRateIsResampledAndIgnoresTheTrims)
{
    struct Case
    {
        double rate;
        double ratio;
        bool resampled;
    };
    for (const auto& k : { Case { 44100.0, 0.91875, true }, Case { 48000.5, 1.0, false } })
    {
        SCOPED_TRACE (k.rate);
        PlannerRig p;
        p.planner.addCue (0, 77, Planner::fullReady, 2, k.rate).full = interleavedRamp (9600);
        auto c = plannerTrigger (1, 0, 77);
        c.trimStartFrame = 500;       // the planner bound the cue with its trims already
        c.trimEndFrame = 800;
        c.loop = 1;
        p.rig->post (c);
        p.play (4096);

        ASSERT_THAT (p.rig->outcomes(), testing::ElementsAre (testing::Field (&TriggerOutcome::outcome, startedFromFullGrant)));
        const auto resampling = p.voice (0).resampleRatio();
        EXPECT_EQ (resampling.active, k.resampled);
        EXPECT_DOUBLE_EQ (resampling.ratio, k.ratio);
        for (int i = 0; i < 4000; ++i)
            ASSERT_NEAR (p.at (i) / indexScale, i * k.ratio, 1e-2) << "frame " << i;
        EXPECT_EQ (p.rig->mixer.grantStats.full.load(), 1u);

        // A loop wraps to the region's first frame, not to the trim start.
        p.play (9600);
        const int wrapAt = (int) std::ceil (9600 / k.ratio);
        EXPECT_NEAR (p.at (wrapAt) / indexScale, wrapAt * k.ratio - 9600, 1.0);
        p.rig->post (command (stopCartCommand, 1));
        p.play (256);
        EXPECT_TRUE (p.voice (0).isIdle());
        EXPECT_TRUE (p.planner.everyGrantReturned());
    }
}

TEST (PlannerGrantTest, StreamedVoiceJoinsItsStreamRidesOutAnUnderrunAndNeverLoops)
{
    PlannerRig p;
    auto& slot = p.planner.addCue (3, 9, Planner::streamArmed);
    slot.head = interleavedConstant (1000, 0.2f);
    auto& stream = armStream (slot, interleavedConstant (6000, 0.6f));
    stream.refill (0);                       // nothing written yet

    auto c = plannerTrigger (1, 3, 9);
    c.loop = 1;
    c.allowStreamedLoop = 1;
    p.rig->post (c);
    p.play (2000);                           // the pre-roll, then 1000 frames without stream frames
    ASSERT_THAT (p.rig->outcomes(), testing::ElementsAre (testing::Field (&TriggerOutcome::outcome, startedFromStreamGrant)));

    EXPECT_EQ (p.at (999), 0.2f);
    EXPECT_NEAR (p.at (1000), 0.2f * (1.0f - 1.0f / 480.0f), 1e-6f) << "the last frame held, fading";
    EXPECT_GT (p.at (1000 + 470), 0.0f);
    EXPECT_LT (p.at (1000 + 470), 0.2f * 0.03f);
    EXPECT_NEAR (p.at (1000 + 480), 0.0f, 1e-6f) << "silent after 10 ms";
    EXPECT_EQ (p.at (1999 - p.rig->latency()), 0.0f);
    EXPECT_EQ (p.rig->mixer.grantStats.underruns.load(), 1u) << "one episode, one count";
    EXPECT_TRUE (p.rig->mixer.isCartPlaying (1)) << "an underrun never stops the voice";

    // Frames arrive: 64 frames join from the held frame, 240 frames fade back in.
    stream.refill (2000);
    p.play (1000);
    const int back = 2000;   // the first frame rendered after the refill
    for (int k = 1; k < 300; ++k)
        ASSERT_GE (p.at (back + k), p.at (back + k - 1)) << "frame " << k << " of the recovery";
    EXPECT_LT (p.at (back + 100), 0.6f);
    EXPECT_NEAR (p.at (back + 240), 0.6f, 1e-5f);
    EXPECT_EQ (p.rig->mixer.grantStats.underruns.load(), 1u);

    // The rest of the stream, then its end: the voice stops, no loop.
    stream.refill();
    p.play (6000);
    EXPECT_FALSE (p.rig->mixer.isCartActive (1)) << "a streamed voice never loops";
    EXPECT_EQ (stream.readPosition.load(), 6000);
    EXPECT_TRUE (p.planner.everyGrantReturned());
}

TEST (PlannerGrantTest, FirstStreamFramesBlendFromTheLastPreRollFrameOver64Frames)
{
    PlannerRig p;
    auto& slot = p.planner.addCue (0, 1, Planner::streamArmed);
    slot.head = interleavedConstant (500, 0.2f);
    armStream (slot, interleavedConstant (2000, 0.6f)).refill();
    p.rig->post (plannerTrigger (4, 0, 1));
    p.play (1024);

    EXPECT_EQ (p.at (499), 0.2f);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR (p.at (500 + k), 0.2f + 0.4f * (float) k / 64.0f, 1e-6f) << "join frame " << k;
    EXPECT_EQ (p.at (564), 0.6f);
}

TEST (PlannerGrantTest, HeadVoiceWaitsHalfASecondAtItsGrantsRateForItsContinuation)
{
    struct Case
    {
        const char* what;
        double rate;
        int headFramesOut;   // output frames the 1000-frame head lasts
        int endFrame;        // the output frame the voice ends on (about, when resampled)
    };
    const Case cases[] = {
        { "planner never answers: 23999 held frames at 48 kHz", 48000.0, 1000, 1000 + 23999 },
        // Resampled by 0.91875 (the head lasts 1088 output frames), then it
        // holds for 22050 frames, its wait timed at 44.1 kHz (timed at the
        // device rate it would end on frame 25087).
        { "a 44.1 kHz head", 44100.0, 1088, 1087 + 22050 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PlannerRig p;
        p.planner.addCue (0, 5, Planner::promoting, 2, k.rate).head = interleavedConstant (1000, 0.3f);
        p.rig->post (plannerTrigger (2, 0, 5));
        p.play (k.endFrame - 16, 64);
        ASSERT_THAT (p.rig->outcomes(), testing::ElementsAre (testing::Field (&TriggerOutcome::outcome, startedFromHeadGrant)));
        EXPECT_EQ (p.voice (0).timingRate, k.rate);
        EXPECT_TRUE (p.rig->mixer.isCartPlaying (2)) << "still holding";
        EXPECT_NEAR (p.at (k.headFramesOut - 2), 0.3f, 1e-6f);
        EXPECT_NEAR (p.at (k.headFramesOut + 600), 0.0f, 1e-6f) << "the held frame faded within 10 ms";
        p.play (40, 64);
        EXPECT_FALSE (p.rig->mixer.isCartActive (2)) << "ended once the wait ran out";
        EXPECT_TRUE (p.planner.everyGrantReturned());
        EXPECT_GT (p.planner.queries, 300) << "asked again at every block";
        EXPECT_EQ (p.rig->mixer.grantStats.cueTouches.load(),
                   (std::uint64_t) (p.planner.touchRing.size() + (size_t) p.planner.touchesDropped));
    }

    // Exactly: the last held frame is frame 24998, the end comes on the next.
    PlannerRig p;
    p.planner.addCue (0, 5, Planner::promoting).head = interleavedConstant (1000, 0.3f);
    p.rig->post (plannerTrigger (2, 0, 5));
    p.play (1000 + 23999);
    EXPECT_TRUE (p.rig->mixer.isCartPlaying (2));
    p.play (1);
    EXPECT_FALSE (p.rig->mixer.isCartActive (2));
}

TEST (PlannerGrantTest, HeadVoiceContinuesOnWhatThePlannerNamesNext)
{
    // Promoted to a resident region, looping: the region wraps to its frame 0.
    {
        PlannerRig p;
        auto& slot = p.planner.addCue (0, 5, Planner::promoting);
        slot.head = interleavedRamp (1000);
        auto c = plannerTrigger (2, 0, 5);
        c.loop = 1;
        p.rig->post (c);
        p.play (512);
        slot.full = interleavedRamp (3000);
        slot.state = Planner::fullReady;
        p.play (4000);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (p.at (i), (float) i * indexScale) << "frame " << i;
        EXPECT_EQ (p.at (3000), 0.0f);
        EXPECT_EQ (p.at (3001), indexScale);
        EXPECT_TRUE (p.rig->mixer.isCartPlaying (2));
        EXPECT_EQ (p.planner.grantsGiven, 1) << "the head grant covers the continuation";
    }

    // Armed for streaming later: the stream follows the head after the join.
    {
        PlannerRig p;
        auto& slot = p.planner.addCue (0, 5, Planner::promoting);
        slot.head = interleavedRamp (1000);
        p.rig->post (plannerTrigger (2, 0, 5));
        p.play (256);
        armStream (slot, interleavedRamp (2000, 1000)).refill();
        slot.state = Planner::streamArmed;
        p.play (3200);
        EXPECT_EQ (p.at (999), 999.0f * indexScale);
        EXPECT_EQ (p.at (1064), 1064.0f * indexScale) << "the stream continues the head's timeline";
        EXPECT_FALSE (p.rig->mixer.isCartActive (2)) << "ended with its stream";
        EXPECT_TRUE (p.planner.everyGrantReturned());
    }

    // A later residency is never spliced onto an older head.
    {
        PlannerRig p;
        auto& slot = p.planner.addCue (0, 5, Planner::promoting);
        slot.head = interleavedRamp (1000);
        p.rig->post (plannerTrigger (2, 0, 5));
        p.play (256);
        slot.full = interleavedRamp (3000);
        slot.state = Planner::fullReady;
        slot.residentVersion = 2;
        p.play (2000);
        EXPECT_NEAR (p.at (1500), 0.0f, 1e-6f) << "still waiting, silent";
        EXPECT_FALSE (p.voice (0).handoverResolved);
    }
}

TEST (PlannerGrantTest, UnusableGrantsGoBackAtOnceAndTheTriggerFallsBack)
{
    struct Case
    {
        const char* what;
        std::function<void (Planner&)> arrange;
        bool withBuffer;
        std::int32_t outcome;
    };
    const Case cases[] = {
        { "a full grant without a whole frame; no buffer", [] (Planner& pl) {
              pl.addCue (0, 1, Planner::fullReady, 3).full = { 0.0f };
          }, false, notStarted },
        { "a head with nine channels", [] (Planner& pl) {
              auto& s = pl.addCue (0, 1, Planner::headReady, 9);
              s.head.assign (9 * 100, 0.1f);
          }, true, startedFromBufferAfterPlanner },
        { "a head whose touch the full ring drops", [] (Planner& pl) {
              pl.addCue (0, 1, Planner::headReady).head = interleavedConstant (100, 0.1f);
              pl.touchRing.assign (Planner::touchRingSize, 0);
          }, true, startedFromBufferAfterPlanner },
        { "the slot now holds another cue", [] (Planner& pl) {
              pl.addCue (0, 2, Planner::fullReady).full = interleavedConstant (100, 0.1f);
          }, false, notStarted },
    };
    auto buffer = makeConstantBuffer (4800, 0.1f, 0.1f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PlannerRig p;
        k.arrange (p.planner);
        auto c = plannerTrigger (1, 0, 1);
        c.buffer = k.withBuffer ? buffer.get() : nullptr;
        p.rig->post (c);
        p.play (64);
        ASSERT_THAT (p.rig->outcomes(), testing::ElementsAre (testing::Field (&TriggerOutcome::outcome, k.outcome)));
        EXPECT_EQ (p.rig->mixer.countPendingVoices(), 0);
        EXPECT_EQ (p.planner.releases, p.planner.grantsGiven);
        EXPECT_EQ (p.planner.overReleases, 0);
        const auto& stats = p.rig->mixer.grantStats;
        EXPECT_EQ (stats.fellBack.load() + stats.noSample.load(), 1u);
        p.rig->post (command (panicCommand));
        p.play (1);
        EXPECT_TRUE (p.planner.everyGrantReturned());
    }
}

// A press the planner can serve only from a head: a whole decoded buffer the
// press carries plays instead (to its end, nothing to hand over to); a head
// buffer, or a buffer the device cannot play, leaves the head grant to it.
TEST (PlannerGrantTest, AWholeBufferThePressCarriesPlaysRatherThanAPlannerHead)
{
    auto whole = makeConstantBuffer (4800, 0.5f, 0.5f);
    auto headBuffer = makeConstantBuffer (4800, 0.5f, 0.5f);
    headBuffer->isHead = true;
    auto otherRate = makeConstantBuffer (4800, 0.5f, 0.5f, 44100.0);
    struct Case
    {
        const char* what;
        SampleBuffer* buffer;
        Planner::CueState state;
        std::int32_t outcome;
        float level;
    };
    const Case cases[] = {
        { "whole buffer, head-only cue", whole.get(), Planner::headReady, startedFromBufferAfterPlanner, 0.5f },
        { "whole buffer, cue being promoted", whole.get(), Planner::promoting, startedFromBufferAfterPlanner, 0.5f },
        { "head buffer", headBuffer.get(), Planner::headReady, startedFromHeadGrant, 0.25f },
        { "whole buffer at another rate", otherRate.get(), Planner::headReady, startedFromHeadGrant, 0.25f },
        { "no buffer", nullptr, Planner::headReady, startedFromHeadGrant, 0.25f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PlannerRig p;
        p.planner.addCue (0, 1, k.state).head = interleavedConstant (4800, 0.25f);
        auto c = plannerTrigger (1, 0, 1);
        c.buffer = k.buffer;
        p.rig->post (c);
        p.play (1024);
        ASSERT_THAT (p.rig->outcomes(), testing::ElementsAre (testing::Field (&TriggerOutcome::outcome, k.outcome)));
        EXPECT_FLOAT_EQ (p.at (512), k.level);
        EXPECT_EQ (p.planner.grantsGiven, k.outcome == startedFromHeadGrant ? 1 : 0);
        p.rig->post (command (panicCommand));
        p.play (1);
        EXPECT_TRUE (p.planner.everyGrantReturned());
    }
}

TEST (PlannerGrantTest, EveryGrantComesBackExactlyOnceWhicheverWayItsVoiceEnds)
{
    struct Case
    {
        const char* what;
        std::function<void (PlannerRig&)> end;
        int grants;
    };
    auto post = [] (PlannerRig& p, EngineCommand c) { p.rig->post (c); p.play (64); };
    const Case cases[] = {
        { "panic with five planner voices", [&] (PlannerRig& p) { post (p, command (panicCommand)); }, 5 },
        { "release_grant_voices", [&] (PlannerRig& p) { post (p, command (releaseGrantVoicesCommand)); }, 5 },
        { "stop without fade-out", [&] (PlannerRig& p) { post (p, command (stopAllCommand)); }, 5 },
        { "re-trigger of every cart", [&] (PlannerRig& p) {
              for (int cart = 1; cart <= 5; ++cart)
                  p.rig->post (plannerTrigger (cart, cart % 2, (std::uint64_t) (cart % 2) + 100));
              p.play (64);
              post (p, command (panicCommand));
          }, 10 },
        { "the voices run out", [] (PlannerRig& p) { p.play (48000); }, 5 },
        { "shutdown: every voice released once no callback runs",
          [] (PlannerRig& p) { p.rig->mixer.releaseAllVoiceSources(); }, 5 },
        { "a device restart at another rate, then panic", [&] (PlannerRig& p) {
              p.rig->mixer.prepare (44100.0, 256);
              EXPECT_EQ (p.rig->mixer.countPendingVoices(), 5) << "planner voices survive a rate change";
              post (p, command (panicCommand));
          }, 5 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PlannerRig p;
        p.planner.addCue (0, 100, Planner::fullReady).full = interleavedConstant (4800, 0.01f);
        p.planner.addCue (1, 101, Planner::promoting).head = interleavedConstant (4800, 0.01f);
        for (int cart = 1; cart <= 5; ++cart)
            p.rig->post (plannerTrigger (cart, cart % 2, (std::uint64_t) (cart % 2) + 100));
        p.play (64);
        ASSERT_EQ (p.rig->mixer.countPendingVoices(), 5);

        k.end (p);
        EXPECT_EQ (p.rig->mixer.countPendingVoices(), 0);
        EXPECT_EQ (p.planner.grantsGiven, k.grants);
        EXPECT_TRUE (p.planner.everyGrantReturned()) << p.planner.releases << " of " << p.planner.grantsGiven;
    }
}

// A pad pressed again restarts; the cue's armed stream keeps one reader.
// While the first voice still plays the pre-roll, the second press takes the
// stream over from its start and the first voice lets go of it; once the
// first voice has read from it, the restart plays the head and the first
// voice's grant goes back.
TEST (PlannerGrantTest, ASecondPressRestartsAndTakesTheUnreadStreamOver)
{
    // Cart 7 on a cue whose pre-roll holds frames 0 to 999 and whose armed
    // stream the frames after; the first press plays `before` frames, then
    // the second comes, followed by `after` frames.
    struct TwoPresses
    {
        int pressed = 0;                    // the frame the second press starts at
        std::int64_t readBefore = 0;        // read from the stream by then
        Planner::Stream* stream = nullptr;
    };
    const auto pressTwice = [] (PlannerRig& p, int before, int after)
    {
        TwoPresses t;
        auto& slot = p.planner.addCue (0, 1, Planner::streamArmed);
        slot.head = interleavedRamp (1000);
        t.stream = &armStream (slot, interleavedRamp (20000, 1000));
        t.stream->refill();
        p.rig->post (plannerTrigger (7, 0, 1));
        p.play (before);
        t.pressed = (int) p.left.size();
        t.readBefore = t.stream->readPosition.load();
        p.rig->post (plannerTrigger (7, 0, 1));
        p.play (after);
        return t;
    };
    {
        SCOPED_TRACE ("second press during the pre-roll");
        PlannerRig p;
        const auto t = pressTwice (p, 512, 4096);
        EXPECT_EQ (t.readBefore, 0) << "still in the pre-roll";

        ASSERT_THAT (p.rig->outcomes(), testing::Each (testing::Field (&TriggerOutcome::outcome, startedFromStreamGrant)));
        EXPECT_EQ (p.planner.grantsGiven, 1) << "the grant moved to the second voice";
        EXPECT_EQ (p.planner.releases, 0);
        EXPECT_EQ (p.rig->mixer.countPendingVoices(), 1);
        EXPECT_EQ (t.stream->readPosition.load(), 4096 - 1000) << "one reader since the second press";
        // The second press from the head's frame 0 on, alone, on into the
        // stream (its join into the stream aside).
        for (int i = 0; i < 4000; ++i)
        {
            if (i >= 1000 && i < 1100)
                continue;
            ASSERT_EQ (p.at (t.pressed + i), (float) i * indexScale) << "frame " << i << " of the second press";
        }

        p.rig->post (command (stopCartCommand, 7));
        p.play (256);
        EXPECT_TRUE (p.planner.everyGrantReturned()) << p.planner.releases << " of " << p.planner.grantsGiven;
    }
    {
        SCOPED_TRACE ("second press once the stream is being read");
        PlannerRig p;
        const auto t = pressTwice (p, 2048, 768);
        ASSERT_GT (t.readBefore, 0);

        const auto outcomes = p.rig->outcomes();
        ASSERT_EQ (outcomes.size(), 2u);
        EXPECT_EQ (outcomes[1].outcome, startedFromHeadGrant);
        EXPECT_EQ (p.planner.releases, 1) << "the first voice let go of its stream";
        EXPECT_EQ (p.rig->mixer.countPendingVoices(), 1);
        EXPECT_EQ (t.stream->readPosition.load(), t.readBefore) << "nobody reads the first voice's stream on";
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (p.at (t.pressed + i), (float) i * indexScale) << "frame " << i << " of the restart";
    }
}

TEST (PlannerGrantTest, PlannerVoicesRenderWithoutAllocatingOrLocking)
{
    PlannerRig p (8);
    auto& full = p.planner.addCue (0, 1, Planner::fullReady, 2, 44100.0);
    full.full = interleavedConstant (48000, 0.05f);
    auto& streamed = p.planner.addCue (1, 2, Planner::streamArmed);
    streamed.head = interleavedConstant (1000, 0.05f);
    auto& stream = armStream (streamed, interleavedConstant (48000, 0.05f));
    stream.refill (2000);
    p.planner.addCue (2, 3, Planner::promoting).head = interleavedConstant (2000, 0.05f);
    auto previewBuffer = makeConstantBuffer (48000, 0.05f, 0.05f);
    PreviewMixer preview;
    preview.setSampleRate (48000.0);
    p.rig->mixer.previewMixer = &preview;
    p.rig->mixer.applyProcessingConfig (makeProcessingPresetConfig (4));

    for (int cart = 0; cart < 30; ++cart)
        p.rig->post (plannerTrigger (cart, cart % 3, (std::uint64_t) (cart % 3) + 1));
    preview.requestLoad (previewBuffer.get());
    preview.requestPlay();

    std::vector<std::vector<float>> channels (8, std::vector<float> (256));
    std::vector<float*> pointers;
    for (auto& ch : channels)
        pointers.push_back (ch.data());
    long allocations = 0, locks = 0;
    for (int block = 0; block < 400; ++block)
    {
        if (block == 1)
            p.rig->post (plannerTrigger (1, 1, 2));   // cart 1 again, still in its pre-roll
        ScopedRealTimeGuard guard;
        p.rig->mixer.render (pointers.data(), 8, 256, p.rig->queue, p.rig->routing, &p.rig->taps);
        allocations += guard.allocations();
        locks += guard.locks();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (p.rig->mixer.grantStats.underruns.load(), 0u) << "the underrun path ran too";
    EXPECT_EQ (p.rig->mixer.grantStats.stream.load(), 2u) << "the restart took the unread stream over";
    p.rig->mixer.previewMixer = nullptr;
}

} // namespace
} // namespace tarvelo
