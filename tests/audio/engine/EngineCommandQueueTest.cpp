/*
 * Checks how commands travel from AudioEngine's posting methods through a bounded queue to the
 * audio thread. The queue tests run no device: they post through the engine and take commands out
 * with drain(), which plays the audio thread's part. Stops have slots of their own and, past
 * those, a held list that goes in ahead of later commands. Other tests check what the builders
 * convert, limit or refuse before anything is queued. The last test uses a MixerRig instead,
 * because the order of execution inside one block shows in voices and sound.
 */
#include "EngineTestSupport.h"

#include <gmock/gmock.h>

#include <functional>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Pops until the queue reports empty. Stops that are held back lie outside the queue, so they come
// out here only after something has moved them in.
std::vector<EngineCommand> drain (AudioEngine& engine)
{
    std::vector<EngineCommand> all;
    EngineCommand c;
    while (engine.commandQueue.pop (c))
        all.push_back (c);
    return all;
}

// The number of commands other than stops that can wait at once. One of the slotCount slots stays
// unfilled, so at most slotCount - 1 commands wait, and the last slotsKeptForStops of those places
// are closed to everything but stops.
constexpr int roomForOthers = EngineCommandQueue::slotCount - 1 - EngineCommandQueue::slotsKeptForStops;

// Fills the queue of a stopped device with master gain moves (a fader
// dragged while no device runs) until one is refused.
int fillWithGainMoves (AudioEngine& engine)
{
    // The gain runs 0, 0.01 up to 0.99 and then starts again at 0, so it stays in range however
    // large the queue is. The call that ends the loop is itself a refused post: it raises the
    // dropped count to 1 and logs a line, and the callers' expected totals include it.
    int accepted = 0;
    while (engine.setMasterGain ((float) (accepted % 100) / 100.0f))
        ++accepted;
    return accepted;
}

TEST (EngineCommandQueueTest, AFullQueueRefusesOtherCommandsButKeepsEveryStop)
{
    struct Case
    {
        const char* what;
        std::function<bool (AudioEngine&)> post;
        EngineCommandType type;
    };
    const Case cases[] = {
        { "stop of a cart", [] (AudioEngine& e) { return e.stopCart (7); }, stopCartCommand },
        { "stop all", [] (AudioEngine& e) { return e.stopAll(); }, stopAllCommand },
        { "stop all carts", [] (AudioEngine& e) { return e.stopAllCarts(); }, stopAllCartsCommand },
        { "panic", [] (AudioEngine& e) { return e.panic(); }, panicCommand },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Declared before the engine, the logger is in place when the engine is built and is
        // destroyed after it. A new engine for each case starts with an empty queue and a dropped
        // count of 0.
        CapturingLogger log;
        auto engine = std::make_unique<AudioEngine>();

        ASSERT_EQ (fillWithGainMoves (*engine), roomForOthers);
        EXPECT_EQ (engine->getDroppedCommands(), 1u);
        // The second refusal brings the count to 2, and lostTotal in the log is the count after
        // the refused command was added. A null context is accepted and printed as <null>.
        EXPECT_FALSE (engine->postCommand (command (setPhoneGainCommand), nullptr));
        EXPECT_EQ (engine->getDroppedCommands(), 2u);
        EXPECT_THAT (log.textLines(), testing::ElementsAre (
            "[audio.cmdq] dropped command context=set_master_gain type=5 lostTotal=1",
            "[audio.cmdq] dropped command context=<null> type=6 lostTotal=2"));

        // The stop goes in, counts nothing and logs nothing; the queue stays
        // full for anything else.
        EXPECT_TRUE (k.post (*engine));
        EXPECT_EQ (engine->getDroppedCommands(), 2u);
        EXPECT_EQ (log.textLines().size(), 2u);
        EXPECT_FALSE (engine->setMasterGain (0.5f));

        // Everything that fit waits in posting order, the stop last.
        const auto waiting = drain (*engine);
        // Refused commands leave nothing behind: the gain moves that fit plus one stop. The check
        // is fatal because front() and back() need a vector that is not empty.
        ASSERT_EQ (waiting.size(), (size_t) roomForOthers + 1);
        EXPECT_EQ (waiting.front().type, setMasterGainCommand);
        EXPECT_EQ (waiting.back().type, k.type);
        EXPECT_TRUE (engine->setMasterGain (0.25f)) << "room again once the audio thread took them";
    }
}

TEST (EngineCommandQueueTest, StopsPastTheKeptSlotsAreHeldBackAndGoInAheadOfLaterCommands)
{
    auto engine = std::make_unique<AudioEngine>();
    ASSERT_EQ (fillWithGainMoves (*engine), roomForOthers);
    // Uses up the reserved slots one by one. The held count of 0 afterwards shows that these stops
    // went straight into the queue.
    for (int cart = 0; cart < EngineCommandQueue::slotsKeptForStops; ++cart)
        ASSERT_TRUE (engine->stopCart (cart));
    EXPECT_EQ (engine->commandQueue.heldStopCount(), 0);

    // The queue is full to its last slot: these are held back, never lost;
    // the same stop twice in a row is kept once.
    EXPECT_TRUE (engine->stopCart (500));
    EXPECT_TRUE (engine->panic());
    EXPECT_TRUE (engine->panic());
    EXPECT_TRUE (engine->stopAll());
    EXPECT_TRUE (engine->stopAllCarts());
    EXPECT_TRUE (engine->stopCart (501));
    // Six posts leave four entries: cart 500, panic, stop all and cart 501. The second panic
    // merges with the first, and stopAllCarts directly after stopAll adds no entry, yet both calls
    // still return true.
    EXPECT_EQ (engine->commandQueue.heldStopCount(), 4);
    EXPECT_EQ (engine->getDroppedCommands(), 1u) << "only the gain move that found the queue full";
    EXPECT_FALSE (engine->setMasterGain (0.5f)) << "nothing overtakes a held stop";

    // The audio thread takes some; the next post moves the held stops in
    // first, and finds the queue full again for itself.
    EngineCommand c;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (engine->commandQueue.pop (c));
    // Ten pops free ten places and the four held stops take four of them. The six places left fall
    // within those kept for stops, so the gain move is refused again although the held list is now
    // empty.
    EXPECT_FALSE (engine->setMasterGain (0.5f));
    EXPECT_EQ (engine->commandQueue.heldStopCount(), 0);

    const auto waiting = drain (*engine);
    // slotCount - 1 commands were waiting, ten were taken and four came in. The fatal check also
    // keeps the end() - 5 below inside the vector.
    ASSERT_EQ (waiting.size(), (size_t) (EngineCommandQueue::slotCount - 1 - 10 + 4));
    const auto tail = std::vector<EngineCommand> (waiting.end() - 5, waiting.end());
    // The tail opens with the last stop that got a reserved slot; the held ones follow it in the
    // order they were posted.
    EXPECT_EQ (tail[0].type, stopCartCommand);
    EXPECT_EQ (tail[0].cartId, EngineCommandQueue::slotsKeptForStops - 1);
    EXPECT_EQ (tail[1].cartId, 500);
    EXPECT_EQ (tail[2].type, panicCommand);
    EXPECT_EQ (tail[3].type, stopAllCommand);
    EXPECT_EQ (tail[4].cartId, 501);
}

TEST (EngineCommandQueueTest, HeldStopsGoInOnceTheAudioThreadMadeRoomWithoutAnotherPost)
{
    // Sets up JUCE's message manager, which pumping messages relies on. Declared first, it
    // outlives the engine.
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = std::make_unique<AudioEngine>();
    ASSERT_EQ (fillWithGainMoves (*engine), roomForOthers);
    for (int cart = 0; cart < EngineCommandQueue::slotsKeptForStops; ++cart)
        ASSERT_TRUE (engine->stopCart (cart));
    ASSERT_TRUE (engine->stopAll());
    ASSERT_EQ (engine->commandQueue.heldStopCount(), 1);

    // Only the room this makes matters, so the result is dropped. No post follows, which means the
    // held stop has to move in by itself while messages are pumped.
    drain (*engine);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->commandQueue.heldStopCount() == 0; }));
    const auto waiting = drain (*engine);
    // Exactly one command: the stop moved in once and was not duplicated.
    ASSERT_EQ (waiting.size(), 1u);
    EXPECT_EQ (waiting[0].type, stopAllCommand);
}

// Frames are milliseconds times rate / 1000. Fades count at the device's rate, so 250 ms at 48000
// is 12000; trims count at the buffer's rate, so 1000 ms at 44100 is 44100. Any negative trim end
// means no trim end and becomes -1, as -5 does, while 0 stays a real position. Decibels become
// 10^(dB / 20), which gives 0.5011872 for -6.
TEST (EngineCommandQueueTest, TriggerConvertsMillisecondsAndDecibels)
{
    struct Case
    {
        const char* what;
        double deviceRate;
        double bufferRate;     // 0: no buffer
        float gainDb;
        int fadeInMs, fadeOutMs, trimStartMs, trimEndMs;
        float gain;
        int fadeIn, fadeOut, trimStart, trimEnd;
    };
    const Case cases[] = {
        { "fade-in at 44.1 kHz", 44100.0, 44100.0, 0.0f, 100, 0, 0, -1, 1.0f, 4410, 0, 0, -1 },
        { "trim start on a 48 kHz buffer", 48000.0, 48000.0, 0.0f, 0, 0, 1500, -1, 1.0f, 0, 0, 72000, -1 },
        { "trim end 0 ms is frame 0", 48000.0, 48000.0, 0.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0 },
        { "-6 dB", 48000.0, 48000.0, -6.0f, 0, 0, 0, -1, 0.5011872f, 0, 0, 0, -1 },
        { "trims at the buffer's rate, fades at the device's", 48000.0, 44100.0, 0.0f, 1000, 250, 1000, 2000,
          1.0f, 48000, 12000, 44100, 88200 },
        { "no buffer: trims at the device rate", 44100.0, 0.0, 0.0f, 0, 0, 1000, 1000, 1.0f, 0, 0, 44100, 44100 },
        { "negative trim start is 0", 48000.0, 48000.0, 0.0f, 0, 0, -20, -5, 1.0f, 0, 0, 0, -1 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto buffer = makeConstantBuffer (4, 0.0f, 0.0f, k.bufferRate);
        // The buffer object exists in every case, but a rate of 0 passes null instead, and the
        // builder then has to fall back to the device's rate for the trims.
        auto* b = k.bufferRate > 0.0 ? buffer.get() : nullptr;
        // The fixed numbers all differ (cart 5, group 3, bus 2, role 1, cue 9, key 77, request
        // 42), so two swapped arguments show up as wrong fields. The flags are all true and cannot
        // reveal a swap among themselves.
        const auto c = AudioEngine::buildTriggerCommand (5, b, k.gainDb, k.fadeInMs, k.fadeOutMs, true, 3,
                                                         k.trimStartMs, k.trimEndMs, 2, 1, true, 9, 77, true, 42,
                                                         true, k.deviceRate);
        EXPECT_EQ (c.type, triggerCartCommand);
        EXPECT_FLOAT_EQ (c.gain, k.gain);
        EXPECT_EQ (c.fadeInFrames, k.fadeIn);
        EXPECT_EQ (c.fadeOutFrames, k.fadeOut);
        EXPECT_EQ (c.trimStartFrame, k.trimStart);
        EXPECT_EQ (c.trimEndFrame, k.trimEnd);
        EXPECT_EQ (c.buffer, b);
        EXPECT_EQ (c.cartId, 5);
        EXPECT_EQ (c.exclGroup, 3);
        EXPECT_EQ (c.loop, 1);
        EXPECT_EQ (c.outputBus, 2);
        EXPECT_EQ (c.role, 1);
        EXPECT_EQ (c.cueToHeadphones, 1);
        EXPECT_EQ (c.plannerCueIndex, 9);
        EXPECT_EQ (c.plannerCueKey, 77u);
        EXPECT_EQ (c.allowStreamedLoop, 1);
        EXPECT_EQ (c.requestId, 42u);
        EXPECT_EQ (c.stopOthers, 1);
        // A trigger leaves these fields neutral: no voice is addressed, and both output gains stay
        // at unity.
        EXPECT_EQ (c.voiceIndex, -1);
        EXPECT_EQ (c.masterGain, 1.0f);
        EXPECT_EQ (c.phoneGain, 1.0f);
    }

    // 0 dB is exactly unity; bus and role are kept in range.
    const auto unity = AudioEngine::buildTriggerCommand (1, nullptr, 0.0f, 0, 0, false, 0, 0, -1, -3, 7, false, 0, 0,
                                                         false, 0, false, 48000.0);
    EXPECT_EQ (unity.gain, 1.0f);
    // Out-of-range values are clamped, not refused: bus -3 becomes 0, role 7 becomes 2, and role
    // -4 in the last call becomes 0.
    EXPECT_EQ (unity.outputBus, 0);
    EXPECT_EQ (unity.role, 2);
    EXPECT_EQ (AudioEngine::buildTriggerCommand (1, nullptr, 0, 0, 0, false, 0, 0, -1, 0, -4, false, 0, 0, false, 0,
                                                 false, 48000.0).role, 0);
}

TEST (EngineCommandQueueTest, BuildersPostOnlyWhatTheirCommandNeeds)
{
    auto engine = std::make_unique<AudioEngine>();
    auto buffer = makeConstantBuffer (8, 0.1f, 0.1f);

    // Refused before posting.
    EXPECT_FALSE (engine->triggerCart (1, nullptr, 0, 0, 0, false, 0, 0, -1, 0, 0, false, -1, 0, false, 0, false));
    // A negative voice index addresses no voice, and a handoff needs a buffer to hand over to. The
    // evidence that nothing was posted is the empty queue below.
    engine->stopCartVoice (-1, 3);
    engine->cancelHandoff (-1, 3);
    engine->reattachVoiceEpoch (-1, 3);
    engine->setVoiceGainForInstance (-1, 3, -6.0f);
    engine->postHandoff (2, 3, nullptr, 480);
    engine->postHandoff (-1, 3, buffer.get(), 480);
    EXPECT_TRUE (drain (*engine).empty());

    // There is still no buffer, but the planner cue index is 4 instead of -1, and that is enough
    // for the trigger to be posted.
    EXPECT_TRUE (engine->triggerCart (1, nullptr, 0, 0, 0, false, 0, 0, -1, 0, 0, false, 4, 0, false, 0, false));
    EXPECT_TRUE (engine->setCartRouting (6, -3, true));
    EXPECT_TRUE (engine->setVoiceGain (6, -6.0f));
    engine->setVoiceGainForInstance (3, 9, 0.0f);
    // A crossfade of 0 frames is accepted, unlike a null buffer or a negative voice index.
    engine->postHandoff (3, 9, buffer.get(), 0);
    EXPECT_TRUE (engine->setMasterGain (0.25f));
    EXPECT_TRUE (engine->setPhoneGain (0.5f));
    EXPECT_TRUE (engine->setCartLooping (6, true));
    EXPECT_TRUE (engine->bumpSetEpoch());

    const auto posted = drain (*engine);
    // The indices below follow the order of the nine posts above, so a post added between them
    // shifts every later index.
    ASSERT_EQ (posted.size(), 9u);
    EXPECT_EQ (posted[0].type, triggerCartCommand);
    EXPECT_EQ (posted[0].plannerCueIndex, 4);
    EXPECT_EQ (posted[1].type, setCartRoutingCommand);
    EXPECT_EQ (posted[1].outputBus, 0);
    EXPECT_EQ (posted[1].cueToHeadphones, 1);
    EXPECT_EQ (posted[2].type, setVoiceGainCommand);
    EXPECT_FLOAT_EQ (posted[2].gain, 0.5011872f);
    EXPECT_EQ (posted[3].type, setVoiceGainIdentityCommand);
    EXPECT_EQ (posted[3].voiceIndex, 3);
    EXPECT_EQ (posted[3].voiceGeneration, 9);
    EXPECT_EQ (posted[3].gain, 1.0f);
    EXPECT_EQ (posted[4].type, postHandoffCommand);
    EXPECT_EQ (posted[4].buffer, buffer.get());
    EXPECT_EQ (posted[5].masterGain, 0.25f);
    // Each kind of gain travels in its own field: moving the master leaves the command's cart gain
    // at 1.
    EXPECT_EQ (posted[5].gain, 1.0f);
    EXPECT_EQ (posted[6].phoneGain, 0.5f);
    EXPECT_EQ (posted[7].type, setCartLoopingCommand);
    EXPECT_EQ (posted[7].loop, 1);
    EXPECT_EQ (posted[8].type, bumpSetEpochCommand);
    EXPECT_EQ (posted[8].cartId, -1);

    // Types 1 to 18 have a name and the first number past them yields null. Adding a command type
    // moves both bounds.
    for (int type = 1; type <= 18; ++type)
        EXPECT_NE (engineCommandName (type), nullptr) << type;
    EXPECT_EQ (engineCommandName (19), nullptr);
}

TEST (EngineCommandQueueTest, CommandsOfOneBlockRunInPostingOrderBeforeRendering)
{
    auto buffer = makeConstantBuffer (48000, 0.5f, 0.5f);
    auto rig = std::make_unique<MixerRig> (2);

    rig->post (trigger (1, buffer.get()));
    rig->render (64);
    // The generation tells two runs in the same voice slot apart, where the slot index alone would
    // look unchanged.
    const auto firstRun = rig->voice (0).generation.load();

    // A stop, then a trigger of the same cart: the cart plays a new run, and
    // this very block already carries its sound.
    rig->post (command (stopCartCommand, 1));
    rig->post (trigger (1, buffer.get()));
    // A trigger, then a stop of another cart: nothing is left of it.
    rig->post (trigger (2, buffer.get()));
    rig->post (command (stopCartCommand, 2));
    // Unknown types are ignored.
    rig->post (command ((EngineCommandType) 99, 1));
    // The output stage delays the block by its look-ahead.
    const auto& out = rig->render (64 + rig->latency());

    EXPECT_TRUE (rig->mixer.isCartPlaying (1));
    EXPECT_FALSE (rig->mixer.isCartActive (2));
    EXPECT_GT (rig->mixer.getCartPlayPosition (1), 0);
    EXPECT_NE (rig->voice (0).generation.load(), firstRun);
    // Index latency() holds the first frame rendered in this block; the frames before it still
    // carry earlier output. Finding 0.5 there shows that the new run starts at the block's first
    // frame.
    EXPECT_FLOAT_EQ (out[0][(size_t) rig->latency()], 0.5f);
    // The unknown type was taken out of the queue like the others, so it cannot block what comes
    // after it.
    EXPECT_EQ (rig->queue.waiting(), 0);
}

} // namespace
} // namespace tarvelo
