/*
 * Drives AudioEngine the way an audio device would: fake devices call its callback block by block
 * while the test posts commands and reads status. Some tests open a fake device through the
 * engine's own device manager, others hand the engine to a FakeAudioDevice directly and control
 * each start, block and stop. Posted commands wait in a queue until a block runs, so a test
 * renders before it checks a voice. Device events come back through the message loop, which has to
 * be pumped first. Sample buffers are created before the engine so that they outlive the voices
 * that pin them.
 */
#include "EngineTestSupport.h"
#include "support/RealTimeGuard.h"

#include <gmock/gmock.h>

#include <thread>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Describes one fake device; the defaults give a device that opens. A non-empty openError makes
// the open fail with that text.
FakeAudioDevice::Traits fakeTraits (const juce::String& name, int outputs, double rate = 48000.0, int block = 480,
                                int latency = 96, const juce::String& openError = {})
{
    FakeAudioDevice::Traits s;
    s.name = name;
    s.outputs = outputs;
    s.sampleRate = rate;
    s.blockSize = block;
    s.outputLatency = latency;
    s.openError = openError;
    return s;
}

// An engine whose device manager knows only the fake device type.
struct FakeDeviceEngine
{
    // The raw pointer is taken before the move, because the device manager owns the type
    // afterwards. It stays usable for as long as the engine, and with it the manager, lives.
    explicit FakeDeviceEngine (std::vector<FakeAudioDevice::Traits> devices)
    {
        auto fake = std::make_unique<FakeDeviceType> (std::move (devices));
        type = fake.get();
        engine->deviceManager.addAudioDeviceType (std::move (fake));
    }

    // Valid only once a device has been created, since it dereferences the last one the type made.
    FakeAudioDevice& device() { return *type->lastCreated; }

    // Declared first so that JUCE's message thread exists before the engine is built and until
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
    FakeDeviceType* type = nullptr;
};

TEST (AudioEngineTest, WithoutADeviceTheEngineReportsNothingOpen)
{
    auto engine = std::make_unique<AudioEngine>();
    EXPECT_EQ (engine->getCurrentDeviceName(), "No device");
    EXPECT_EQ (engine->getOutputLatencyMs(), 0.0);
    EXPECT_EQ (engine->getOutputPairCount(), 1);
    // The engine reports a rate of 48000 even with no device, while the decks below report 0 until
    // one starts. Code that needs to know whether a device runs can't tell from this rate.
    EXPECT_EQ (engine->getSampleRate(), 48000.0);
    EXPECT_EQ (engine->getBlockSize(), 0);
    EXPECT_EQ (engine->getCallbackCount(), 0u);
    for (auto& tap : engine->auxTaps)
        EXPECT_EQ (tap.load(), nullptr);
    // Both decks wait, disabled and at unit gain, for the first device start.
    for (auto& deck : engine->deckPlayers)
    {
        EXPECT_EQ (deck.getSampleRate(), 0.0);
        EXPECT_FALSE (deck.isStreamingEnabled());
        EXPECT_EQ (deck.getOutputGain(), 1.0f);
        EXPECT_EQ (deck.getTrackGain(), 1.0f);
    }
}

TEST (AudioEngineTest, OpensTheSavedDeviceStartsAndPlays)
{
    auto sine = makeSineBuffer (48000, 1000.0, 48000.0, 0.5f);   // outlives the voices that pin it
    // The channel counts cover the rounding of output pairs: 8 channels give 4 pairs, 7 give 3
    // because the odd channel is left out, and 1 still counts as one pair.
    FakeDeviceEngine rig ({ fakeTraits ("Fake 8", 8), fakeTraits ("Fake 7", 7), fakeTraits ("Fake 1", 1) });
    std::vector<juce::String> events;
    rig.engine->onDeviceRate = [&] (double rate) { events.push_back ("rate " + juce::String (rate)); };
    rig.engine->onDeviceAboutToStart = [&] { events.push_back ("started"); };
    rig.engine->onDeviceOpenFailed = [&] (const juce::String& e) { events.push_back ("failed " + e); };

    rig.engine->initialise (savedDeviceState ("Fake", "Fake 8").get());
    EXPECT_EQ (rig.engine->getCurrentDeviceName(), "Fake 8");
    EXPECT_EQ (rig.engine->getSampleRate(), 48000.0);
    EXPECT_EQ (rig.engine->getBlockSize(), 480);
    // One block plus the device's own latency: (480 + 96) / 48000 s = 12 ms.
    EXPECT_DOUBLE_EQ (rig.engine->getOutputLatencyMs(), 12.0);
    EXPECT_EQ (rig.engine->getOutputPairCount(), 4);
    // The callbacks are delivered by the message loop, so nothing is in the list until it is
    // pumped. The rate must arrive before the start, and no failure may be mixed in.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return events.size() >= 2; }));
    EXPECT_THAT (events, testing::ElementsAre ("rate 48000", "started"));

    ASSERT_TRUE (rig.engine->triggerCart (3, sine.get(), 0.0f, 0, 0, false, 0, 0, -1, 1, 0, false, -1, 0, false, 0, false));
    const auto& out = rig.device().process (480);
    EXPECT_EQ (rig.engine->getCallbackCount(), 1u);
    EXPECT_TRUE (rig.engine->isCartPlaying (3));
    // The limiter looks ahead by its window and delays the output by as much, so source frame 12
    // comes out at 12 + delay. At 1000 Hz a period is 48 frames; frame 12 is a quarter of it,
    // where a sine that starts at zero peaks, so silence can't pass for a match.
    const int delay = rig.engine->cartMixer.limiter.getWindow();
    EXPECT_FLOAT_EQ (out[2][(size_t) (12 + delay)], sine->audio.getSample (0, 12)) << "Headphones on channels 3/4";
    // The same frame on the first output pair is silent, which shows that the cart went to its own
    // bus alone.
    EXPECT_EQ (out[0][(size_t) (12 + delay)], 0.0f);

    for (auto [name, pairs] : { std::pair { "Fake 7", 3 }, std::pair { "Fake 1", 1 } })
    {
        // Starts from the current setup and changes only the name, so the switch goes through the
        // same manager while the engine stays attached. An empty result string means that the
        // device opened.
        auto setup = rig.engine->deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = name;
        ASSERT_TRUE (rig.engine->deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        EXPECT_EQ (rig.engine->getOutputPairCount(), pairs) << name;
    }

    // Closing the device also puts the reported name back to the text used when none is open.
    rig.engine->shutdownAudio();
    EXPECT_TRUE (rig.engine->isShuttingDown());
    EXPECT_EQ (rig.engine->getCurrentDeviceName(), "No device");
}

TEST (AudioEngineTest, AnOpenFailureIsReportedAndTheEngineStaysUsable)
{
    FakeDeviceEngine rig ({ fakeTraits ("Broken", 2, 48000.0, 256, 0, "device is busy") });
    juce::String failure;
    rig.engine->onDeviceOpenFailed = [&] (const juce::String& e) { failure = e; };
    rig.engine->initialise (savedDeviceState ("Fake", "Broken").get());
    // The failure is reported through the message loop, not from inside initialise, so the text is
    // still to come when initialise returns.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return failure.isNotEmpty(); }));
    EXPECT_EQ (failure, "device is busy");
    EXPECT_EQ (rig.engine->getCurrentDeviceName(), "No device");
    EXPECT_EQ (rig.engine->getOutputLatencyMs(), 0.0);
    // True means that the command was queued; no device is there to run it yet.
    EXPECT_TRUE (rig.engine->stopAll()) << "commands wait for the next device";
}

TEST (AudioEngineTest, DeviceRestartAtANewRateResetsBufferVoicesAndDropsTaps)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto buffer = makeConstantBuffer (48000, 0.1f, 0.1f);
    auto engine = std::make_unique<AudioEngine>();
    FakeAudioDevice first (fakeTraits ("A", 2, 48000.0, 256));
    // The second argument is a bit mask of output channels: 3 selects channels 0 and 1, as 0xff
    // selects all eight in later tests.
    first.open ({}, 3, 48000.0, 256);
    first.start (engine.get());

    // Counts calls, not frames, and accepts all it is offered by returning the full frame count.
    struct NullTap final : IAuxOutputTap
    {
        int write (const float*, const float*, int frames) noexcept override { ++writes; return frames; }
        int writes = 0;
    } tap;
    // The engine is given a bare pointer and doesn't own the tap. The start of the second device
    // clears the slot again.
    engine->auxTaps[2].store (&tap);
    engine->triggerCart (1, buffer.get(), 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, -1, 0, false, 0, false);
    first.process (4096);
    // 4096 frames are far more than the 256 the device was opened with, yet they fit into one
    // sub-block and make one write.
    EXPECT_EQ (tap.writes, 1);
    first.process (10000);
    // The 10000 frames add two writes, 1 + 2 = 3, so a sub-block holds at least 5000 frames but
    // fewer than 10000.
    EXPECT_EQ (tap.writes, 3) << "a long block feeds the tap per sub-block";
    EXPECT_TRUE (engine->isCartPlaying (1));
    first.stop();
    // A block size of 0 stands for a stopped device, the same value as before the first start.
    EXPECT_EQ (engine->getBlockSize(), 0);

    FakeAudioDevice second (fakeTraits ("B", 2, 44100.0, 512));
    second.open ({}, 3, 44100.0, 512);
    second.start (engine.get());
    EXPECT_EQ (engine->getSampleRate(), 44100.0);
    EXPECT_EQ (engine->getBlockSize(), 512);
    EXPECT_EQ (engine->auxTaps[2].load(), nullptr);
    // The buffer was made for 48000 Hz and can't play at 44100, so its voice is reset and gives
    // back its pin as soon as the device starts, before any block is rendered.
    EXPECT_FALSE (engine->isCartActive (1));
    EXPECT_EQ (buffer->pinCount.load(), 0);
    EXPECT_EQ (engine->deckPlayers[0].getSampleRate(), 44100.0);
    EXPECT_EQ (engine->deckPlayers[1].getBlockSize(), 512);
    second.stop();
}

// What waits in the queue when a device starts was posted while no device
// ran, or just before the last one went: its presses never sound (nobody
// heard them when they were made), the rest of it runs in posting order, on
// the audio thread without a heap call or a lock.
TEST (AudioEngineTest, PressesLeftWaitingAcrossADeviceStopNeverSoundTheRestOfTheQueueRuns)
{
    // Long enough to be still playing at the end of the test, so the only thing that can move its
    // voice out of the playing state is the Stop All.
    auto bed = makeConstantBuffer (480000, 0.2f, 0.2f);
    auto pad = makeConstantBuffer (48000, 0.3f, 0.3f);
    auto engine = std::make_unique<AudioEngine>();
    FakeAudioDevice device (fakeTraits ("A", 2, 48000.0, 256));
    device.open ({}, 3, 48000.0, 256);
    device.start (engine.get());
    ASSERT_TRUE (engine->isDeviceRunning());
    // Each press carries its own request id and a fade-out of 2400. The fade matters: a voice
    // without one is freed at once when stopped, and the stopping state checked below would never
    // be seen.
    auto press = [&] (std::int32_t cart, SampleBuffer& buffer, std::uint64_t requestId)
    {
        return engine->triggerCart (cart, &buffer, 0.0f, 0, 2400, false, 0, 0, -1, 0, 0, false, -1, 0, false,
                                    requestId, false);
    };
    ASSERT_TRUE (press (1, *bed, 1));
    device.process (256);
    ASSERT_TRUE (engine->isCartPlaying (1));
    TriggerCompletion completion;
    // Takes the completion of press 1 off the queue, so that a completion found later could only
    // belong to one of the dropped presses.
    ASSERT_TRUE (engine->popTriggerCompletion (completion));

    // A press taken in just before the device goes; then, while none runs,
    // more presses, a fader move and a Stop All.
    ASSERT_TRUE (press (2, *pad, 2));
    device.stop();
    EXPECT_FALSE (engine->isDeviceRunning());
    ASSERT_TRUE (press (3, *pad, 3));
    ASSERT_TRUE (engine->setMasterGain (0.5f));
    ASSERT_TRUE (engine->stopAll());
    // Posted after the Stop All on purpose. If this pad stays silent too, it is because the press
    // was dropped and not because the Stop All caught it.
    ASSERT_TRUE (press (4, *pad, 4));

    device.start (engine.get());
    EXPECT_TRUE (engine->isDeviceRunning());
    // Kept outside the guard so that the fake device's own preparation isn't counted against the
    // engine.
    device.prepareBlock (256);
    {
        ScopedRealTimeGuard guard;
        device.runBlock();
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
    for (const std::int32_t cart : { 2, 3, 4 })
        EXPECT_FALSE (engine->isCartActive (cart)) << cart;
    EXPECT_EQ (pad->pinCount.load(), 0);
    // Presses 2, 3 and 4. The first was posted while the device still ran but no block took it in,
    // so it counts as stale like the other two.
    EXPECT_EQ (engine->cartMixer.staleTriggersDropped.load(), 3u);
    EXPECT_EQ (engine->cartMixer.lastTriggerRequestId.load(), 4u) << "the launches they stood for are settled";
    EXPECT_FALSE (engine->popTriggerCompletion (completion));
    // The fader move sat between dropped presses and still applies, so only triggers are discarded
    // from the waiting queue.
    EXPECT_EQ (engine->cartMixer.masterGain.load(), 0.5f);
    EXPECT_EQ (engine->cartMixer.voices[0].state.load(), MixerVoice::stopping)
        << "the Stop All reached the pad that played before";

    // A press once the device is back sounds in the next block.
    ASSERT_TRUE (press (5, *pad, 5));
    device.process (256);
    EXPECT_TRUE (engine->isCartPlaying (5));
    EXPECT_EQ (engine->cartMixer.staleTriggersDropped.load(), 3u);
    device.stop();
    // Pad 5 still plays here and holds a pin on its buffer. Letting go comes after the stop, when
    // no callback can be using the voices.
    engine->releaseAllVoiceSources();
}

TEST (AudioEngineTest, StopAndErrorArriveOnTheMessageThreadOnlyWhileTheEngineLives)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = std::make_unique<AudioEngine>();
    juce::String error;
    bool stopped = false;
    engine->onDeviceError = [&] (const juce::String& e) { error = e; };
    engine->onDeviceStopped = [&] { stopped = true; };

    FakeAudioDevice device (fakeTraits ("A", 2));
    device.open ({}, 3, 48000.0, 256);
    device.start (engine.get());
    // Error and stop are raised back to back, before the message loop runs, so both are pending
    // when the checks below begin.
    device.reportError ("driver went away");
    device.stop();
    EXPECT_EQ (engine->getBlockSize(), 0);
    EXPECT_TRUE (error.isEmpty()) << "posted, not called on the device's thread";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return error.isNotEmpty() && stopped; }));
    EXPECT_EQ (error, "driver went away");

    // Without a callback set nothing happens; after the engine is gone a
    // posted call does not touch it.
    engine->onDeviceError = nullptr;
    engine->audioDeviceError ("ignored");
    bool lateCall = false;
    engine->onDeviceStopped = [&] { lateCall = true; };
    engine->audioDeviceStopped();
    // The stop call above is still queued when the engine goes, since nothing has pumped the loop
    // in between. That is the case under test: the message runs later and must find the engine
    // gone.
    engine.reset();
    int ticks = 0;
    // There is no condition to wait for, so the predicate counts its own calls and ends the
    // pumping on the 21st, which gives the late message time to run.
    pumpMessagesUntil ([&] { return ++ticks > 20; });
    EXPECT_FALSE (lateCall);
}

// The audio thread is the test's own thread here, calling the device
// callback as a device would, while this thread posts commands, edits the
// routing and reads status. Run under ThreadSanitizer, it finds races.
TEST (AudioEngineTest, CallbacksOnAnotherThreadWhileTheMessageThreadPostsAndReads)
{
    std::vector<std::unique_ptr<SampleBuffer>> buffers;
    for (int i = 0; i < 4; ++i)
        buffers.push_back (makeSineBuffer (24000, 220.0 * (i + 1), 48000.0, 0.2f));
    // Only a head buffer produces a voice start notice, so one of the four must be a head for the
    // notice loop below to have work.
    buffers[3]->isHead = true;

    auto engine = std::make_unique<AudioEngine>();
    FakeAudioDevice device (fakeTraits ("A", 8, 48000.0, 256));
    device.open ({}, 0xff, 48000.0, 256);
    device.start (engine.get());

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        while (running.load())
            device.process (256);
    });

    // Waits for the given number of further callbacks, counted from now. The deadline turns a
    // stuck audio thread into a failed check instead of a hang.
    auto waitForCallbacks = [&] (std::uint64_t count)
    {
        const auto target = engine->getCallbackCount() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (engine->getCallbackCount() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return engine->getCallbackCount() >= target;
    };

    std::vector<VoiceSnapshot> snapshots;
    std::uint64_t requestId = 1;
    // The different moduli keep carts, buffers, buses and modes from lining up, so the rounds run
    // through many combinations.
    for (int round = 0; round < 200; ++round)
    {
        const auto cart = round % 12;
        engine->triggerCart (cart, buffers[(size_t) round % 4].get(), -6.0f, round % 3 * 5, 20, round % 5 == 0,
                             round % 4, 0, -1, round % 6, round % 3, round % 2 == 0, -1, 0, false, requestId++,
                             round % 17 == 0);
        engine->setVoiceGain ((cart + 5) % 12, -3.0f);
        if (round % 7 == 0)
            engine->stopCart ((cart + 3) % 12);
        if (round % 25 == 0)
            engine->bumpSetEpoch();
        if (round % 30 == 0)
            engine->stopAll();
        engine->busRouting.setBus (round % 6, (round % 4) * 2, 1 + round % 2, round % 9 != 0);
        engine->cartMixer.outputChannelMode = round % 11 == 0 ? 1 : 0;
        engine->cartMixer.testTone.enabled = round % 13 == 0;
        engine->cartMixer.deckBus = round % 2;

        TriggerCompletion completion;
        // The audio thread may have given the voice to another run by the time these commands
        // arrive. The generation sent along lets the mixer ignore them in that case.
        while (engine->popTriggerCompletion (completion))
        {
            engine->setVoiceGainForInstance (completion.voiceIndex, completion.generation, -1.0f);
            engine->postHandoff (completion.voiceIndex, completion.generation, buffers[0].get(), 64);
        }
        TriggerOutcome outcome;
        // The empty body is enough: popping drains the queue so that new outcomes find room.
        while (engine->popAudioThreadNotice (outcome)) {}
        VoiceStartNotice notice;
        while (engine->popVoiceStartNotice (notice))
            engine->stopCartVoice (notice.voiceIndex, notice.generation);
        snapshots.clear();
        engine->collectVoiceSnapshots (snapshots);
        engine->getLatestStartedVoice();
        engine->isCartPlaying (cart);
        engine->getCartPlayPosition (cart);
        // Lets the audio thread catch up every tenth round. Without it this loop could fill the
        // command queue, and the check for zero dropped commands would fail.
        if (round % 10 == 0)
        {
            ASSERT_TRUE (waitForCallbacks (1));
        }
    }
    engine->panic();
    // Two callbacks, not one: the first to be counted may already have been under way when the
    // panic was posted. The second means that a whole block has run since, so the panic was
    // carried out and the pins are back.
    ASSERT_TRUE (waitForCallbacks (2));
    running = false;
    audio.join();
    device.stop();

    EXPECT_EQ (engine->getDroppedCommands(), 0u);
    for (auto& b : buffers)
        EXPECT_EQ (b->pinCount.load(), 0);
}

TEST (AudioEngineRealTimeTest, RenderingNeverAllocatesLocksOrWrites)
{
    auto full = makeIndexBuffer (96000);
    auto head = makeIndexBuffer (4800);
    head->isHead = true;
    auto sine = makeSineBuffer (48000, 440.0, 48000.0, 0.5f);

    auto engine = std::make_unique<AudioEngine>();
    FakeAudioDevice device (fakeTraits ("A", 8, 48000.0, 256));
    device.open ({}, 0xff, 48000.0, 256);
    device.start (engine.get());

    // Writes nothing and takes no lock itself, so whatever the guard counts comes from the engine.
    // It reads the last frame, so frames must be at least 1.
    struct QuietTap final : IAuxOutputTap
    {
        int write (const float* l, const float*, int frames) noexcept override
        {
            sum += l[frames - 1];
            return frames;
        }
        float sum = 0.0f;
    } tap;
    engine->auxTaps[0].store (&tap);
    engine->auxTaps[3].store (&tap);
    engine->cartMixer.testTone.target = 2;
    engine->cartMixer.testTone.level = 0.1f;
    engine->cartMixer.testTone.enabled = true;
    device.process (16); // the first block outside the guard: nothing is measured here

    long allocations = 0, locks = 0, writes = 0;
    // Only runBlock is measured. The counts are read while the guard is still in scope and summed
    // over all blocks.
    auto renderGuarded = [&] (int frames)
    {
        device.prepareBlock (frames);
        ScopedRealTimeGuard guard;
        device.runBlock();
        allocations += guard.allocations();
        locks += guard.locks();
        writes += guard.writes();
    };

    // 64 voices with fades, loops, ducking, cue sends, groups and One at a Time.
    for (int v = 0; v < 64; ++v)
        engine->triggerCart (v, v % 2 == 0 ? full.get() : sine.get(), -3.0f, 10, 50, v % 3 == 0, v % 4, 100, -1,
                             v % 6, v % 3, v % 5 == 0, -1, 0, false, (std::uint64_t) v + 1, false);
    renderGuarded (256);
    engine->triggerCart (100, head.get(), 0.0f, 0, 0, false, 0, 0, -1, 0, 1, false, 2, 0, false, 500, true);
    // This block has to run before the hand-over is posted, because the latest started voice isn't
    // known until the trigger was carried out.
    renderGuarded (256);
    engine->postHandoff (engine->getLatestStartedVoice().voiceIndex, engine->getLatestStartedVoice().voiceGeneration,
                         full.get(), 128);
    engine->setMasterGain (0.8f);
    engine->setPhoneGain (0.7f);
    engine->setCartLooping (2, true);
    engine->setCartRouting (4, 3, true);
    engine->setVoiceGain (6, -12.0f);
    // 10000 frames force the split into sub-blocks, so that path is measured too, with the
    // commands above taken in the same callback.
    renderGuarded (10000);
    for (int i = 0; i < 300; ++i)   // overflows the outcome and notice queues
        engine->triggerCart (200 + i, i % 2 == 0 ? head.get() : sine.get(), 0, 0, 0, false, 0, 0, -1, 0, 0, false, -1,
                             0, false, 0, false);
    renderGuarded (256);
    engine->stopAll();
    engine->bumpSetEpoch();
    engine->releaseGrantVoices();
    engine->postPlannerHostFence();
    renderGuarded (512);
    engine->panic();
    renderGuarded (64);
    device.stop();

    EXPECT_EQ (allocations, 0) << "heap calls on the audio thread";
    EXPECT_EQ (locks, 0) << "mutex locks on the audio thread";
    EXPECT_EQ (writes, 0) << "write(2) calls on the audio thread";
    // Seven blocks were rendered; the check makes sure that the zeros above don't come from an
    // engine that never ran.
    EXPECT_GT (engine->getCallbackCount(), 5u);

    // The guard itself sees what it should.
    long probeAllocations = 0, probeLocks = 0;
    {
        std::mutex m;
        ScopedRealTimeGuard probe;
        // Calls the allocation functions directly, since a compiler may remove an unused new and
        // delete expression pair. The guard counts the release as well, hence at least 2.
        void* p = ::operator new (64);
        ::operator delete (p);
        m.lock();
        m.unlock();
        probeAllocations = probe.allocations();
        probeLocks = probe.locks();
    }
    EXPECT_GE (probeAllocations, 2);
    // Locks are seen only where the hooks reach the C library, so elsewhere the count says
    // nothing. The expected 1 is the lock; the unlock isn't counted.
    if (realTimeHooksCoverLibc())
    {
        EXPECT_EQ (probeLocks, 1);
    }
}

} // namespace
} // namespace tarvelo
