/*
 * Exercises CartMixer without an engine or a device: a MixerRig posts commands, renders blocks and
 * gives access to the voices. Commands run at the start of a render, so render (0) carries them
 * out without moving any voice forward, which lets a test look at the state right after a start or
 * stop. Voices are addressed either by cart, within the current Set, or by slot and generation,
 * which names one single run. The checks follow voice states, the queues that report back, and the
 * pins that keep a buffer in use.
 */
#include "EngineTestSupport.h"
#include "audio/engine/PreviewMixer.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Finds the lowest slot that is playing or stopping for the cart, or -1. Idle slots are skipped so
// that a cart id left on a freed voice can't match.
int voiceOfCart (MixerRig& rig, std::int32_t cart)
{
    for (int v = 0; v < CartMixer::voiceCount; ++v)
        if (! rig.voice (v).isIdle() && rig.voice (v).cartId.load() == cart)
            return v;
    return -1;
}

// Each case fills every slot, then starts one more cart and looks at which slot it took.
TEST (CartMixerTest, VoiceChoiceTakesIdleThenStoppingThenFurthestOneShotThenFurthestLoop)
{
    struct Case
    {
        const char* what;
        std::function<bool (int)> loops;          // voice slot → loops
        // Used as the trim start, which puts a voice at a position without rendering up to it.
        // Values must stay below the buffer's 48000 frames, or the voice wouldn't start.
        std::function<int (int)> startFrame;      // voice slot → its position
        // Slots to stop before the extra start, in this order. The first case stops 20 and then 10
        // and expects 10, although slot 20 stopped earlier and is further on (1020 against 1010):
        // among stopping voices the lower slot wins.
        std::vector<int> stopping;
        int expected;
    };
    // In the second case the loops in slots 0 to 9 stand at 40000, further than slot 30 at 30000,
    // yet 30 is taken, because a loop is replaced only when there is no one-shot left. In the last
    // case slots 7 and 12 both stand at 5000, and 7 is taken.
    const Case cases[] = {
        { "a stopping voice before any playing one", [] (int) { return false; },
          [] (int v) { return 1000 + v; }, { 20, 10 }, 10 },
        { "the non-looping voice that played the most", [] (int v) { return v < 10; },
          [] (int v) { return v < 10 ? 40000 : (v == 30 ? 30000 : 100 + v); }, {}, 30 },
        { "all loop: the looping voice that played the most", [] (int) { return true; },
          [] (int v) { return v == 41 ? 9000 : 10 * v; }, {}, 41 },
        { "ties go to the lower slot", [] (int) { return false; },
          [] (int v) { return v == 7 || v == 12 ? 5000 : 0; }, {}, 7 },
    };
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto rig = std::make_unique<MixerRig>();
        for (int v = 0; v < CartMixer::voiceCount; ++v)
        {
            auto c = trigger (100 + v, buffer.get());
            c.loop = k.loops (v) ? 1 : 0;
            c.trimStartFrame = k.startFrame (v);
            // Without a fade-out a stopped voice would go idle at once, and the first case would
            // test the choice of an idle slot instead.
            c.fadeOutFrames = 4800;
            rig->post (c);
        }
        // The starts run in posting order into an empty mixer, so cart 100 + v sits in slot v from
        // here on. The checks below rely on it.
        rig->render (0);
        for (int v : k.stopping)
            rig->post (voiceCommand (stopCartVoiceCommand, v, rig->voice (v).generation.load()));
        rig->post (trigger (999, buffer.get()));
        rig->render (0);

        EXPECT_EQ (voiceOfCart (*rig, 999), k.expected);
        EXPECT_EQ (voiceOfCart (*rig, 100 + k.expected), -1) << "the replaced voice is cut";
        // One pin was dropped with the replaced voice and one taken by the new one, so the total
        // stays at one for each slot.
        EXPECT_EQ (buffer->pinCount.load(), CartMixer::voiceCount);
    }
}

TEST (CartMixerTest, StartRulesRetriggerOneAtATimeAndExclusiveGroups)
{
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);

    // Re-trigger of a playing cart, whatever its concurrency (One at a Time
    // or not, which is about the other pads): the old run is cut at once (no
    // fade-out) and a new run starts from the top on the voice the choice
    // gave. Never two runs of one cart side by side.
    for (const bool single : { true, false })
    {
        SCOPED_TRACE (single ? "single" : "multi");
        auto rig = std::make_unique<MixerRig>();
        auto c = trigger (1, buffer.get());
        // A long fade-out makes the difference visible: if the re-trigger faded the old run
        // instead of cutting it, voice 0 would be stopping and not idle.
        c.fadeOutFrames = 4800;
        c.stopOthers = single ? 1 : 0;
        rig->post (c);
        rig->render (100);
        const auto firstRun = rig->voice (0).generation.load();
        rig->post (c);
        rig->render (0);
        int voices = 0;
        for (int v = 0; v < CartMixer::voiceCount; ++v)
            voices += rig->voice (v).isIdle() ? 0 : 1;
        EXPECT_EQ (voices, 1);
        EXPECT_EQ (rig->voice (0).state.load(), MixerVoice::idle);
        // The generation is unchanged, so cutting a voice doesn't count as a new run. The new run
        // went to slot 1 because slot 0 was still playing when the voice was chosen.
        EXPECT_EQ (rig->voice (0).generation.load(), firstRun);
        EXPECT_EQ (rig->voice (1).cartId.load(), 1);
        EXPECT_EQ (rig->voice (1).state.load(), MixerVoice::playing);
        EXPECT_EQ (rig->voice (1).playPosition(), 0);
        EXPECT_EQ (buffer->pinCount.load(), 1);
    }

    // One at a Time fades out every other voice, an old Set's too; a voice
    // without a fade-out is freed at once.
    {
        // The three carts land in slots 0, 1 and 2. Slot 0 belongs to the Set before the epoch was
        // raised, and slot 1 has no fade-out.
        auto rig = std::make_unique<MixerRig>();
        auto oldSet = trigger (1, buffer.get());
        oldSet.fadeOutFrames = 4800;
        rig->post (oldSet);
        rig->post (command (bumpSetEpochCommand));
        auto noFade = trigger (2, buffer.get());
        rig->post (noFade);
        auto alone = trigger (3, buffer.get());
        alone.stopOthers = 1;
        rig->post (alone);
        rig->render (0);
        EXPECT_EQ (rig->voice (0).state.load(), MixerVoice::stopping);
        EXPECT_EQ (rig->voice (1).state.load(), MixerVoice::idle);
        EXPECT_EQ (voiceOfCart (*rig, 3), 2) << "the voice is chosen before the others stop";
    }

    // Exclusive group 3: starting one fades out the other of the group, in
    // the current Set only; group 0 stops nothing.
    {
        auto rig = std::make_unique<MixerRig>();
        // All get a fade-out so that a voice stopped by its group shows as stopping. Carts 10 to
        // 14 take slots 0 to 4 in posting order.
        auto grouped = [&] (std::int32_t cart, std::int32_t group)
        {
            auto c = trigger (cart, buffer.get());
            c.exclGroup = group;
            c.fadeOutFrames = 4800;
            return c;
        };
        rig->post (grouped (10, 3));
        rig->post (command (bumpSetEpochCommand));
        rig->post (grouped (11, 3));
        rig->post (grouped (12, 0));
        rig->post (grouped (13, 0));
        rig->post (grouped (14, 3));
        rig->render (0);
        EXPECT_EQ (rig->voice (0).state.load(), MixerVoice::playing) << "old Set's voice untouched";
        // Cart 11 is stopped by cart 14, the next start in group 3. Carts 12 and 13 share group 0
        // and both keep playing.
        EXPECT_EQ (rig->voice (1).state.load(), MixerVoice::stopping);
        EXPECT_EQ (rig->voice (2).state.load(), MixerVoice::playing);
        EXPECT_EQ (rig->voice (3).state.load(), MixerVoice::playing);
        EXPECT_EQ (rig->voice (4).state.load(), MixerVoice::playing);
    }
}

TEST (CartMixerTest, SetEpochHidesTheOldSetsVoicesFromCartCommands)
{
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig>();
    auto c = trigger (1, buffer.get());
    // Longer than the 64 frames rendered after each stop, so a voice reached by a stop is still
    // stopping when it is checked.
    c.fadeOutFrames = 480;
    rig->post (c);
    rig->post (command (bumpSetEpochCommand));
    rig->post (command (stopCartCommand, 1));
    rig->post (command (setCartLoopingCommand, 1));
    rig->render (64);

    EXPECT_EQ (rig->mixer.epoch.load(), 1);
    EXPECT_EQ (rig->voice (0).state.load(), MixerVoice::playing) << "stop_cart does not reach the old Set";
    EXPECT_FALSE (rig->voice (0).loop);
    // Cart queries compare the voice's epoch with the current one, so a voice that is still heard
    // counts as neither playing nor active, and its position is -1.
    EXPECT_FALSE (rig->mixer.isCartPlaying (1));
    EXPECT_FALSE (rig->mixer.isCartActive (1));
    EXPECT_EQ (rig->mixer.getCartPlayPosition (1), -1);
    EXPECT_EQ (rig->mixer.getFirstPlayingCartId(), 1) << "the voice still sounds";

    // Brought into the current Set, cart commands reach it again.
    rig->post (voiceCommand (reattachVoiceEpochCommand, 0, rig->voice (0).generation.load()));
    rig->render (64);
    EXPECT_TRUE (rig->mixer.isCartPlaying (1));
    // Moves the voice out of the current Set again, so that the stop below has to cross an epoch.
    rig->post (command (bumpSetEpochCommand));
    rig->post (command (stopAllCommand));
    rig->render (64);
    EXPECT_EQ (rig->voice (0).state.load(), MixerVoice::stopping) << "stop_all reaches every epoch";
}

TEST (CartMixerTest, VoiceGainRampsOverTenMilliseconds)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto buffer = makeConstantBuffer (48000, 0.5f, 0.5f, rate);
        auto rig = std::make_unique<MixerRig> (2, rate);
        rig->post (trigger (1, buffer.get()));
        // Lets the voice run at full gain first, so the change is a real ramp from 1 to 0.5.
        rig->render (32);

        auto gainCommand = command (setVoiceGainCommand, 1);
        gainCommand.gain = 0.5f;
        rig->post (gainCommand);
        // A stale generation changes nothing.
        auto stale = voiceCommand (setVoiceGainIdentityCommand, 0, rig->voice (0).generation.load() + 1);
        stale.gain = 0.0f;
        rig->post (stale);
        const auto out = rig->renderLong (1024, 128)[0];

        // 480 frames at 48000 Hz and 441 at 44100 Hz. The last ramp frame has index n - 1, and the
        // mixer's latency moves it back by that much in the output.
        const int n = (int) (rate * 0.01);
        const auto last = (size_t) (n - 1 + rig->latency());
        EXPECT_GT (out[last - 1], 0.25f);
        // The buffer holds 0.5 and the target gain is 0.5, so the level ends at exactly 0.25. The
        // frame before must still be above it, which rules out a ramp that is too short.
        EXPECT_EQ (out[last], 0.25f) << "frame " << n << " of the ramp lands on the target";
        EXPECT_EQ (out.back(), 0.25f);
        // Reports the ramp's length in frames, the same n as measured in the audio.
        EXPECT_EQ (rig->voice (0).rampGainTo (0.5f, rate), n);
    }
}

TEST (CartMixerTest, HandoffAttachesOnceWithItsCrossfadeAndDetaches)
{
    auto head = makeConstantBuffer (9600, 0.2f, 0.2f);
    head->isHead = true;
    auto full = makeConstantBuffer (96000, 0.2f, 0.2f);
    auto other = makeConstantBuffer (96000, 0.2f, 0.2f);
    auto rig = std::make_unique<MixerRig>();

    rig->post (trigger (1, head.get()));
    rig->render (0);
    const auto generation = rig->voice (0).generation.load();

    // The two commands that must be ignored ask for 100 frames and the valid one for 0, so the
    // crossfade length read afterwards also shows which command was taken.
    auto handoff = [&] (SampleBuffer* b, std::int32_t gen, int crossfade)
    {
        auto c = voiceCommand (postHandoffCommand, 0, gen);
        c.buffer = b;
        c.crossfadeFrames = crossfade;
        return c;
    };
    rig->post (handoff (full.get(), generation + 1, 100));  // stale run: ignored
    rig->post (handoff (full.get(), generation, 0));
    rig->post (handoff (other.get(), generation, 100));     // one already attached: ignored
    rig->render (0);
    EXPECT_EQ (rig->voice (0).handoffState, MixerVoice::handoffAttached);
    // A requested crossfade of 0 doesn't mean a hard switch; it is replaced by 480 frames.
    EXPECT_EQ (rig->voice (0).crossfadeTotal, 480);
    EXPECT_EQ (full->pinCount.load(), 1);
    EXPECT_EQ (other->pinCount.load(), 0);

    // Gives up the full buffer and its pin, while the voice keeps playing the head, whose pin
    // stays.
    rig->post (voiceCommand (cancelHandoffCommand, 0, generation));
    rig->render (0);
    EXPECT_EQ (rig->voice (0).handoffState, MixerVoice::noHandoff);
    EXPECT_EQ (full->pinCount.load(), 0);
    EXPECT_EQ (head->pinCount.load(), 1);
}

TEST (CartMixerTest, TriggerOutcomesForBuffersThatCannotPlay)
{
    struct Case
    {
        const char* what;
        double bufferRate;
        int frames;
        // A trim end of -1 means the buffer's end.
        int trimStart, trimEnd;
        std::int32_t plannerCue;
        std::int32_t outcome;
    };
    // A buffer is played only at its own rate, with a tolerance: 48000.5 Hz on a 48000 Hz device
    // starts, 44100 Hz doesn't. A trim that leaves no frames starts nothing, while a trim end past
    // the buffer is cut back: 999999 still plays 4800 frames.
    const Case cases[] = {
        { "44.1 kHz buffer on a 48 kHz device", 44100.0, 4800, 0, -1, -1, notStarted },
        { "48000.5 Hz is within 1 Hz", 48000.5, 4800, 0, -1, -1, startedFromBufferNoPlannerCue },
        { "trim start at the buffer's end", 48000.0, 4800, 4800, -1, -1, notStarted },
        { "trim end beyond the buffer plays to its end", 48000.0, 4800, 0, 999999, -1, startedFromBufferNoPlannerCue },
        { "trim end 0", 48000.0, 4800, 0, 0, -1, notStarted },
        { "empty buffer", 48000.0, 0, 0, -1, -1, notStarted },
        { "planner cue while the planner path is closed", 48000.0, 4800, 0, -1, 3, startedFromBufferPlannerClosed },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto buffer = makeConstantBuffer (k.frames, 0.5f, 0.5f, k.bufferRate);
        auto rig = std::make_unique<MixerRig> (2);
        auto c = trigger (7, buffer.get());
        c.trimStartFrame = k.trimStart;
        c.trimEndFrame = k.trimEnd;
        c.plannerCueIndex = k.plannerCue;
        rig->post (c);
        // Twice the longest buffer, so that the silence after the end can be checked. The output
        // is aligned: its index 0 is the first frame of the voice, without the limiter's delay.
        const auto out = rig->renderAligned (9600)[0];

        const auto outcomes = rig->outcomes();
        ASSERT_EQ (outcomes.size(), 1u);
        EXPECT_EQ (outcomes[0].cartId, 7);
        EXPECT_EQ (outcomes[0].outcome, k.outcome);
        const bool started = k.outcome != notStarted;
        EXPECT_EQ (out[0], started ? 0.5f : 0.0f);
        // The empty buffer never gets here, which matters because frames - 1 would be no valid
        // index for it.
        if (started)
        {
            EXPECT_EQ (out[(size_t) k.frames - 1], 0.5f);
            EXPECT_EQ (out[(size_t) k.frames], 0.0f) << "ends at the buffer's end";
        }
        // Holds in both cases: a voice that ran to its end has given back its pin, and a start
        // that was turned down leaves none behind.
        EXPECT_EQ (buffer->pinCount.load(), 0);
    }

    // No buffer and no planner: dropped before the voice choice, no outcome.
    auto rig = std::make_unique<MixerRig> (2);
    auto c = trigger (8, nullptr);
    c.requestId = 5;
    rig->post (c);
    rig->render (0);
    EXPECT_TRUE (rig->outcomes().empty());
    // The request id moves on even though nothing was started, so a caller waiting for this launch
    // isn't left waiting.
    EXPECT_EQ (rig->mixer.lastTriggerRequestId.load(), 5u);
}

TEST (CartMixerTest, CompletionsNoticesAndOutcomeOverflow)
{
    auto buffer = makeConstantBuffer (4800, 0.1f, 0.1f);
    auto head = makeConstantBuffer (4800, 0.1f, 0.1f);
    head->isHead = true;
    auto rig = std::make_unique<MixerRig> (2);

    // The three starts differ in what they report back: a plain one leaves neither a completion
    // nor a notice, one with a request id leaves a completion, and one from a head buffer leaves a
    // notice.
    rig->post (trigger (1, buffer.get()));
    auto withRequest = trigger (2, buffer.get());
    withRequest.requestId = 42;
    rig->post (withRequest);
    rig->post (trigger (3, head.get()));
    rig->render (0);

    TriggerCompletion completion;
    ASSERT_TRUE (rig->mixer.triggerCompletions.pop (completion));
    EXPECT_EQ (completion.requestId, 42u);
    EXPECT_EQ (completion.voiceIndex, 1);
    EXPECT_EQ (completion.generation, rig->voice (1).generation.load());
    EXPECT_FALSE (rig->mixer.triggerCompletions.pop (completion));
    EXPECT_EQ (rig->mixer.lastTriggerRequestId.load(), 42u);

    VoiceStartNotice notice;
    ASSERT_TRUE (rig->mixer.voiceStartNotices.pop (notice));
    EXPECT_EQ (notice.cartId, 3);
    EXPECT_EQ (notice.voiceIndex, 2);
    EXPECT_EQ (notice.generation, rig->voice (2).generation.load());
    EXPECT_FALSE (rig->mixer.voiceStartNotices.pop (notice));
    // Empties the outcomes of the first three starts, so that the next count begins from an empty
    // queue.
    rig->outcomes();

    // 300 triggers in one block, nothing drained: 255 outcomes fit.
    for (int i = 0; i < 300; ++i)
        rig->post (trigger (1000 + i, buffer.get()));
    rig->render (0);
    EXPECT_EQ (rig->outcomes().size(), 255u);
    // 300 - 255 = 45. Outcomes that find no room are counted and lost; the starts themselves go
    // on.
    EXPECT_EQ (rig->mixer.droppedOutcomes.load(), 45u);
}

TEST (CartMixerTest, TriggerWithoutRoomForItsCompletionStartsNothing)
{
    auto buffer = makeConstantBuffer (4800, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig> (2);
    // Fills the completion queue with 2047 entries that nobody pops. All of them re-trigger the
    // same cart, so no more than one voice is in use.
    for (std::uint64_t id = 1; id <= 2047; ++id)
    {
        auto c = trigger (1, buffer.get());
        c.requestId = id;
        rig->post (c);
        // Hands the commands over in portions of 500, so that the command queue isn't what fills
        // up. The last 47 are taken by the render after the loop.
        if (id % 500 == 0)
            rig->render (0);
    }
    rig->render (0);
    rig->outcomes();
    const auto generation = rig->voice (0).generation.load();

    auto last = trigger (2, buffer.get());
    last.requestId = 5000;
    rig->post (last);
    rig->render (0);
    // Room for the completion is checked before a voice is touched: no start, no outcome, and the
    // existing run's generation stays as it was. The request id is still marked as dealt with.
    EXPECT_FALSE (rig->mixer.isCartActive (2));
    EXPECT_TRUE (rig->outcomes().empty());
    EXPECT_EQ (rig->mixer.lastTriggerRequestId.load(), 5000u);
    EXPECT_EQ (rig->voice (0).generation.load(), generation);
}

TEST (CartMixerTest, StatusReadsSeePlayingStoppingAndLatestVoices)
{
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig> (2);

    std::vector<VoiceSnapshot> snapshots;
    rig->mixer.collectVoiceSnapshots (snapshots);
    EXPECT_TRUE (snapshots.empty());
    // With no voice started, the ids and the position are all -1.
    const auto none = rig->mixer.getLatestStartedVoice();
    EXPECT_EQ (none.cartId, -1);
    EXPECT_EQ (none.voiceIndex, -1);
    EXPECT_EQ (none.position, -1);
    EXPECT_EQ (rig->mixer.getFirstPlayingCartId(), -1);

    auto first = trigger (1, buffer.get());
    first.fadeOutFrames = 4800;
    first.requestId = 11;
    rig->post (first);
    auto second = trigger (2, buffer.get());
    second.requestId = 12;
    rig->post (second);
    rig->render (100);

    // The voice started last, not the one in the highest slot or furthest on: both voices have
    // played 100 frames.
    const auto latest = rig->mixer.getLatestStartedVoice();
    EXPECT_EQ (latest.cartId, 2);
    EXPECT_EQ (latest.voiceIndex, 1);
    EXPECT_EQ (latest.requestId, 12u);
    EXPECT_EQ (latest.position, 100);
    EXPECT_TRUE (rig->mixer.isVoiceInstanceCurrent (1, latest.voiceGeneration));
    EXPECT_FALSE (rig->mixer.isVoiceInstanceCurrent (1, latest.voiceGeneration + 1));
    // One past the last slot, as there are 64. An index out of range is answered with false.
    EXPECT_FALSE (rig->mixer.isVoiceInstanceCurrent (64, 0));
    rig->mixer.collectVoiceSnapshots (snapshots);
    ASSERT_EQ (snapshots.size(), 2u);
    // Snapshots come in the order in which the voices started, oldest first.
    EXPECT_LT (snapshots[0].startSequence, snapshots[1].startSequence);

    rig->post (command (stopCartCommand, 1));
    // 10 frames of a 4800-frame fade, so cart 1 is still audible but no longer playing. Cart 2
    // moves on from 100 to 110.
    rig->render (10);
    EXPECT_FALSE (rig->mixer.isCartPlaying (1)) << "fading out is not playing";
    EXPECT_TRUE (rig->mixer.isCartActive (1));
    EXPECT_EQ (rig->mixer.getFirstPlayingCartId(), 2);
    EXPECT_EQ (rig->mixer.getCartPlayPosition (2), 110);
    // Cleared so that the count is that of this call alone. The voice fading out is no longer
    // listed.
    snapshots.clear();
    rig->mixer.collectVoiceSnapshots (snapshots);
    EXPECT_EQ (snapshots.size(), 1u);
}

TEST (CartMixerTest, AcknowledgedCommandsAndDeviceRateChange)
{
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig> (2);
    rig->post (trigger (1, buffer.get()));
    rig->post (command (releaseGrantVoicesCommand));
    rig->post (command (plannerHostFenceCommand));
    rig->post (command (plannerHostFenceCommand));
    rig->render (16);
    EXPECT_EQ (rig->mixer.releaseAckCount.load(), 1u);
    // Each fence is counted, even with two in the same block, so a sender can wait for its own by
    // number.
    EXPECT_EQ (rig->mixer.fenceAckCount.load(), 2u);
    EXPECT_TRUE (rig->mixer.isCartPlaying (1)) << "a buffer voice holds no grant";
    EXPECT_EQ (rig->mixer.countPendingVoices(), 0);

    rig->mixer.prepare (48000.0, 512);
    EXPECT_TRUE (rig->mixer.isCartPlaying (1)) << "same rate keeps the voices";
    // A voice can't go on from a buffer made for another rate, so prepare resets it and returns
    // the pin itself, without a block being rendered.
    rig->mixer.prepare (44100.0, 512);
    EXPECT_FALSE (rig->mixer.isCartActive (1)) << "a new rate resets buffer voices";
    EXPECT_EQ (buffer->pinCount.load(), 0);
    EXPECT_EQ (rig->mixer.getDeviceRate(), 44100.0);
}

TEST (CartMixerTest, EveryPinReturnsToZero)
{
    auto a = makeConstantBuffer (2000, 0.1f, 0.1f);
    auto b = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto head = makeConstantBuffer (1000, 0.1f, 0.1f);
    head->isHead = true;
    auto full = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig> (2);
    // Reads the four pin counts in one go, in the order a, b, head, full, which is the order of
    // the expected lists below.
    auto pins = [&] { return std::vector<int> { a->pinCount, b->pinCount, head->pinCount, full->pinCount }; };

    auto faded = trigger (1, b.get());
    faded.fadeOutFrames = 300;
    rig->post (trigger (10, a.get()));        // runs to its end
    rig->post (faded);                        // stopped with a fade
    rig->post (trigger (2, b.get()));         // re-triggered, then panicked
    rig->post (trigger (3, head.get()));      // handed over to the full buffer
    rig->render (0);
    // The starts sit in slots 0 to 3 in posting order. Buffer b is used by carts 1 and 2, so it
    // has two pins.
    EXPECT_EQ (pins(), (std::vector<int> { 1, 2, 1, 0 }));

    EngineCommand handoff = voiceCommand (postHandoffCommand, 3, rig->voice (3).generation.load());
    handoff.buffer = full.get();
    handoff.crossfadeFrames = 64;
    rig->post (handoff);
    rig->post (command (stopCartCommand, 1));
    rig->post (trigger (2, b.get()));
    rig->renderLong (4096);
    // In 4096 frames the 2000 frames of a run out, the 300-frame fade ends and the 64-frame
    // crossfade is over, so the head is released and full is held instead. The one pin on b
    // belongs to the new run of cart 2.
    EXPECT_EQ (pins(), (std::vector<int> { 0, 1, 0, 1 })) << "ended, faded out, re-triggered, handed over";

    rig->post (command (panicCommand));
    rig->render (16);
    EXPECT_EQ (pins(), (std::vector<int> { 0, 0, 0, 0 }));

    // Stealing drops the stolen voice's pin.
    for (int v = 0; v < CartMixer::voiceCount; ++v)
        rig->post (trigger (100 + v, b.get()));
    rig->render (0);
    rig->post (trigger (999, a.get()));
    rig->render (0);
    EXPECT_EQ (pins(), (std::vector<int> { 1, 63, 0, 0 }));
    // These voices have no fade-out, so one rendered frame is enough to see them all released.
    rig->post (command (stopAllCommand));
    rig->render (1);
    EXPECT_EQ (pins(), (std::vector<int> { 0, 0, 0, 0 }));
}

// At shutdown the device is closed first, then every voice lets go of its
// source: the buffers of voices still playing (and of a hand-over waiting)
// go back to zero pins before the sample cache frees them.
TEST (CartMixerTest, ReleasingEveryVoiceAtShutdownReturnsEveryPin)
{
    auto looped = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto head = makeConstantBuffer (4800, 0.1f, 0.1f);
    head->isHead = true;
    auto full = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto previewed = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto rig = std::make_unique<MixerRig>();
    // The preview's voice plays a buffer of the preview player's cache.
    PreviewMixer preview;
    preview.setSampleRate (48000.0);
    rig->mixer.previewMixer = &preview;
    // Load and play are requests; the preview takes its pin when the mixer renders it, which is
    // why the pins are checked only after rendering.
    preview.requestLoad (previewed.get());
    preview.requestPlay();

    auto loop = trigger (1, looped.get());
    loop.loop = 1;
    rig->post (loop);
    rig->post (trigger (2, looped.get()));
    rig->post (trigger (3, head.get()));
    rig->render (256);
    // Looked up instead of assumed, and only after a render, because the cart has no voice until
    // its trigger has run.
    const int headVoice = voiceOfCart (*rig, 3);
    ASSERT_GE (headVoice, 0);
    auto handoff = voiceCommand (postHandoffCommand, headVoice, rig->voice (headVoice).generation.load());
    handoff.buffer = full.get();
    rig->post (handoff);
    rig->render (256);
    // One pin each for carts 1 and 2, which play the same buffer.
    ASSERT_EQ (looped->pinCount.load(), 2);
    ASSERT_EQ (full->pinCount.load(), 1);
    ASSERT_EQ (previewed->pinCount.load(), 1);

    // Nothing is rendered after this call, so the voices must let go inside it and not in a next
    // block. It covers cart voices, the buffer of the hand-over and the preview.
    rig->mixer.releaseAllVoiceSources();
    EXPECT_EQ (previewed->pinCount.load(), 0);
    EXPECT_EQ (preview.currentBuffer.load(), nullptr);
    EXPECT_EQ (looped->pinCount.load(), 0);
    EXPECT_EQ (head->pinCount.load(), 0);
    EXPECT_EQ (full->pinCount.load(), 0);
    for (int v = 0; v < CartMixer::voiceCount; ++v)
        EXPECT_TRUE (rig->voice (v).isIdle()) << v;
}

} // namespace
} // namespace tarvelo
