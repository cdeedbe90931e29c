// The deck on the real engine: a JACK server of the test's own (dummy driver,
// four playback channels), the engine's two deck players driven by the deck
// controller, and a recording client on the Master ports. A 440 Hz track on
// the first player crossfades over 4 s into an 880 Hz track on the second;
// where the two tones are equally loud each is about 3 dB down. With the
// deck's bus set to Headphones it plays on ports 3 and 4 instead.
#include "deck/StreamDeckController.h"

#include "audio/engine/AudioEngine.h"

#include "support/JackServer.h"
#include "support/SoxFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvelo;
using namespace tarvelo::deck;
using namespace tarvelo::test;

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

// The level of one frequency in a window of samples (Goertzel), as the
// amplitude of that sine.
double toneLevel (const std::vector<float>& s, size_t from, size_t length, double hz, double rate)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const double coefficient = 2.0 * std::cos (w);
    double q1 = 0.0, q2 = 0.0;
    for (size_t i = from; i < from + length; ++i)
    {
        const double q0 = coefficient * q1 - q2 + (double) s[i];
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - q1 * q2 * coefficient;
    return 2.0 * std::sqrt (std::max (0.0, power)) / (double) length;
}

// The level of one frequency over a stretch of steady playing: the loudest of
// its windows. A cycle the JACK server drops on a busy machine leaves a gap
// in the recording that lowers a window, never raises it.
double steadyLevel (const std::vector<float>& s, size_t from, size_t to, size_t window, double hz, double rate)
{
    double level = 0.0;
    for (size_t at = from; at + window <= to; at += 480)
        level = std::max (level, toneLevel (s, at, window, hz, rate));
    return level;
}
} // namespace

TEST (DeckEngineJackTest, CrossfadeFromOnePlayerToTheOtherIsEqualPower)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer::Options options;
    options.playbackChannels = 4;
    JackServer server (options);
    ASSERT_TRUE (server.start());

    TempDir dir;
    const auto low = dir.file ("low.wav");
    const auto high = dir.file ("high.wav");
    ASSERT_TRUE (soxSine (low, 48000.0, 48000 * 12, 440.0));
    ASSERT_TRUE (soxSine (high, 48000.0, 48000 * 12, 880.0));

    const juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "");
    engine.initialise (&state);
    ASSERT_TRUE (pumpUntil ([&] {
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() == 4;
    }));

    for (auto& player : engine.deckPlayers)
        player.setStreamingEnabled (true);
    StreamDeckController controller (engine.deckPlayers[0]);
    controller.setSecondaryDeck (&engine.deckPlayers[1]);

    JackRecorder recorder ("deck-recorder", 4, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (recorder.connectFrom ("Tarvelo:out_" + std::to_string (i + 1), i));

    controller.load (low);
    ASSERT_TRUE (pumpUntil ([&] {
        controller.tick();
        return controller.viewState().state == DeckLoadState::Ready;
    }));
    controller.togglePlayPause();
    ASSERT_TRUE (pumpUntil ([&] { return engine.deckPlayers[0].getPublishedFrame() > 24000; }));
    ASSERT_TRUE (controller.prepareNext (high));
    ASSERT_TRUE (pumpUntil ([&] {
        controller.tick();
        return controller.pollNextReady();
    }));

    recorder.startRecording();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.recordedFrames() >= 9600; }));
    const auto began = recorder.recordedFrames();
    ASSERT_TRUE (controller.startTransition (4.0, 0.0, true));
    ASSERT_TRUE (pumpUntil ([&] {
        controller.tick();
        return ! controller.isCrossfading();
    }));
    const auto ended = recorder.recordedFrames();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.recordedFrames() >= ended + 9600; }));
    recorder.stopRecording();
    const auto left = recorder.channel (0);
    // The fade's 4 s as recorded. A busy machine's server may skip some of
    // the recorder's cycles, which then are not in the recording at all, so
    // positions are taken from the recording's own frame count at the
    // fade's start and end, and its length is only bounded below.
    ASSERT_GT (ended - began, (size_t) (3.0 * 48000)) << "a fade far shorter than the 4 s asked for";

    constexpr size_t window = 2400; // 50 ms: 22 and 44 whole periods
    const auto lowFull = steadyLevel (left, 0, 9600, window, 440.0, 48000.0);
    const auto highFull = steadyLevel (left, left.size() - 9600, left.size(), window, 880.0, 48000.0);
    ASSERT_NEAR (lowFull, 0.5, 0.05) << "the outgoing track at full level before the fade";
    ASSERT_NEAR (highFull, 0.5, 0.05) << "the incoming track at full level after it";

    // Where the two tones are equally loud. A window holding a gap in the
    // recording (a cycle the JACK server dropped on a busy machine: both tones
    // fall silent at once) is passed over; an equal-power fade keeps the sum
    // of the two powers at 1 throughout, so a window well below it is such a
    // gap. A linear fade (a sum near 0.5 mid-way) would still be found out:
    // its first window past the gap rule lies far from the middle.
    size_t crossing = 0;
    int gaps = 0;
    for (size_t from = 0; from + window <= left.size(); from += 480)
    {
        const auto h = toneLevel (left, from, window, 880.0, 48000.0) / highFull;
        const auto l = toneLevel (left, from, window, 440.0, 48000.0) / lowFull;
        if (h * h + l * l < 0.8)
        {
            ++gaps;
            continue;
        }
        if (h >= l)
        {
            crossing = from;
            break;
        }
    }
    RecordProperty ("windowsWithAGap", gaps);
    ASSERT_GT (crossing, 0u);
    const auto lowDb = juce::Decibels::gainToDecibels (toneLevel (left, crossing, window, 440.0, 48000.0) / lowFull);
    const auto highDb = juce::Decibels::gainToDecibels (toneLevel (left, crossing, window, 880.0, 48000.0) / highFull);
    EXPECT_NEAR (lowDb, -3.0, 1.0);
    EXPECT_NEAR (highDb, -3.0, 1.0);
    // Halfway through the fade, as recorded.
    EXPECT_NEAR ((double) crossing + window / 2.0, (double) (began + ended) / 2.0, 0.25 * 48000.0);
    EXPECT_LT (steadyLevel (recorder.channel (2), left.size() - 9600, left.size(), window, 880.0, 48000.0), 0.001)
        << "nothing on the Headphones ports while the deck plays on Master";

    // Listening on the headphones: the deck moves to their pair, ports 3 and 4.
    engine.cartMixer.deckBus = 1;
    const auto moved = engine.getCallbackCount();
    ASSERT_TRUE (pumpUntil ([&] { return engine.getCallbackCount() > moved + 4; }));
    recorder.startRecording();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.recordedFrames() >= 9600; }));
    recorder.stopRecording();
    const auto master = recorder.channel (0);
    const auto phones = recorder.channel (2);
    ASSERT_GE (phones.size(), window);
    EXPECT_NEAR (steadyLevel (phones, 0, phones.size(), window, 880.0, 48000.0), 0.5, 0.05);
    EXPECT_NEAR (steadyLevel (recorder.channel (3), 0, phones.size(), window, 880.0, 48000.0), 0.5, 0.05);
    EXPECT_LT (steadyLevel (master, 0, master.size(), window, 880.0, 48000.0), 0.001);
}
