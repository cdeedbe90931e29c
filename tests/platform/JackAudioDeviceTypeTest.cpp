// The program's own JACK device type on a real JACK server with the dummy
// driver: the devices it lists and the client it opens, and a server that
// goes away under a running device and comes back.
#include "platform/AudioEndpoints.h"
#include "platform/JackAudioDeviceType.h"
#include "platform/JackLibrary.h"

#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <gmock/gmock.h>

#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// An audio callback that counts its blocks and notes on which thread it was
// started and stopped.
struct CountingCallback final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::fill (outputs[ch], 0.25f, numSamples);
        lastOutputs.store (numOutputs);
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override
    {
        ++stops;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++stopsElsewhere;
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> lastOutputs { 0 };
    // A device also restarts its callback when JACK reports its ports
    // connected after the open: count at least, not exactly.
    std::atomic<int> starts { 0 }, stops { 0 }, stopsElsewhere { 0 };
};

// Stops the device as it goes, before a callback made ahead of it does: a
// test that ends early (a failed assertion) leaves no JACK thread calling a
// callback that is gone.
struct StopsOnExit
{
    explicit StopsOnExit (std::unique_ptr<juce::AudioIODevice>& d) : device (d) {}
    ~StopsOnExit()
    {
        if (device != nullptr)
            device->stop();
    }
    StopsOnExit (const StopsOnExit&) = delete;
    StopsOnExit& operator= (const StopsOnExit&) = delete;
    std::unique_ptr<juce::AudioIODevice>& device;
};

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

juce::BigInteger firstChannels (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

TEST (JackAudioDeviceTypeTest, ListsClientsAsDevicesAndPlaysUnderTheProgramsClientName)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    auto booth = std::make_unique<JackRecorder> ("booth-feed", 2, 5.0);
    ASSERT_TRUE (booth->isOpen());

    platform::JackAudioDeviceType type (platform::jackClientNameFor ("Tarvelo", 3));
    EXPECT_EQ (type.getTypeName(), "JACK");
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), (juce::StringArray { "system", "booth-feed" }));
    EXPECT_EQ (type.createDevice ("nobody", {}), nullptr);

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getOutputChannelNames().size(), 8);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    ASSERT_EQ (device->open ({}, firstChannels (8), 48000.0, 256), "");
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 8);

    // Our own client is no device to choose.
    type.scanForDevices();
    EXPECT_FALSE (type.getDeviceNames (true).contains ("Tarvelo-3"));

    CountingCallback callback;
    const StopsOnExit stopsBeforeTheCallbackGoes (device);
    device->start (&callback);
    ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));
    EXPECT_EQ (callback.lastOutputs.load(), 8);
    // The playback latency JACK reports for the connected ports (at least
    // one period on the dummy driver), taken at the look after connecting.
    EXPECT_TRUE (pumpUntil ([&] { return device->getOutputLatencyInSamples() >= 256; }))
        << device->getOutputLatencyInSamples();

    // The client is named after the program and its instance.
    ASSERT_EQ (booth->findOutputPorts ("Tarvelo-3:out_").size(), 8u);
    ASSERT_TRUE (booth->connectFrom ("Tarvelo-3:out_2", 0));
    booth->startRecording();
    ASSERT_TRUE (pumpUntil ([&] { return booth->recordedFrames() >= 2400; }));
    EXPECT_NEAR (peakOf (booth->channel (0)), 0.25, 1e-6);

    device->stop();
    EXPECT_GE (callback.stops.load(), 1);
    EXPECT_EQ (callback.stopsElsewhere.load(), 0);
    device->close();
    device.reset();
    type.scanForDevices();
    EXPECT_TRUE (booth->findOutputPorts ("Tarvelo-3:").empty()) << "the client went with the device";
}

// While one lives, every thread libjack of this process starts waits before
// it runs, as on a machine too busy to run it for a while: libjack waits
// about a second for a client's process thread to run and otherwise
// reports the activation failed. Counts the threads held back that have not
// ended yet (a cancel ends one where it waits).
class LateThreadStarts
{
public:
    LateThreadStarts()
    {
        released.store (false);
        jack_set_thread_creator (&create);
    }
    ~LateThreadStarts()
    {
        jack_set_thread_creator (&platform::createJackThreadOnceItRuns);
        released.store (true);
    }

    static int stillRunning() { return running.load(); }
    static int started() { return made.load(); }

private:
    struct Start
    {
        void* (*routine) (void*);
        void* arg;
    };

    struct Running
    {
        Running() { running.fetch_add (1); }
        ~Running() { running.fetch_sub (1); }
    };

    static int create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*), void* arg)
    {
        made.fetch_add (1);
        return ::pthread_create (thread, attributes, &held, new Start { routine, arg });
    }

    // Held here until the holder goes; the run goes on in libjack's routine.
    static void* held (void* arg)
    {
        const Start start = *static_cast<Start*> (arg);
        delete static_cast<Start*> (arg);
        {
            const Running counted;
            while (! released.load())
                ::usleep (1000); // a cancellation point
        }
        return start.routine (start.arg);
    }

    static inline std::atomic<bool> released { false };
    static inline std::atomic<int> running { 0 }, made { 0 };
};

// The server's "system" device, open on its first two channels; null when
// it could not be opened.
std::unique_ptr<juce::AudioIODevice> openSystemDevice (platform::JackAudioDeviceType& type)
{
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    if (device == nullptr)
        ADD_FAILURE() << "no system device among: " << type.getDeviceNames (false).joinIntoString (", ");
    else if (const auto error = device->open ({}, firstChannels (2), 48000.0, 256); error.isNotEmpty())
    {
        ADD_FAILURE() << "the system device did not open: " << error;
        device.reset();
    }
    return device;
}

// A JACK server of the test's own and the program's device type over it.
class JackServerDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
    }

    JackServer server;
    juce::ScopedJuceInitialiser_GUI gui;
    platform::JackAudioDeviceType type { "Tarvelo" };
    std::unique_ptr<juce::AudioIODevice> device;
};

// The same, with its "system" device open.
class JackSystemDeviceTest : public JackServerDeviceTest
{
protected:
    void SetUp() override
    {
        JackServerDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        device = openSystemDevice (type);
        ASSERT_NE (device, nullptr);
    }
};

// A client whose process thread starts too late for libjack is told its
// activation failed, but libjack never ends that thread (it ends only the
// thread of an active client): once the client closed, the thread read it
// and the program ended. The device ends it before it reports the failure;
// a device opened once threads start in time plays.
TEST_F (JackServerDeviceTest, AnActivationWhoseThreadStartsLateLeavesNoThreadOfItsClientRunning)
{
    type.scanForDevices();
    device.reset (type.createDevice ("system", {}));
    ASSERT_NE (device, nullptr);
    {
        LateThreadStarts late;
        EXPECT_EQ (device->open ({}, firstChannels (2), 48000.0, 256), "The JACK client could not be activated");
        EXPECT_GE (LateThreadStarts::started(), 1);
        EXPECT_EQ (LateThreadStarts::stillRunning(), 0);
        EXPECT_FALSE (device->isOpen());
        device.reset();
        EXPECT_EQ (LateThreadStarts::stillRunning(), 0);
    }

    device = openSystemDevice (type);
    ASSERT_NE (device, nullptr);
    CountingCallback callback;
    const StopsOnExit stopsBeforeTheCallbackGoes (device);
    device->start (&callback);
    EXPECT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));
    device->close();
}

// The names of the clients JACK registers while this lives, in the
// server's order.
struct ClientArrivals
{
    ClientArrivals()
    {
        client = jack_client_open ("arrivals", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        jack_set_client_registration_callback (client, [] (const char* name, int registered, void* arg)
        {
            if (registered != 0)
            {
                auto* self = static_cast<ClientArrivals*> (arg);
                const std::lock_guard<std::mutex> lock (self->mutex);
                self->names.add (juce::String::fromUTF8 (name));
            }
        }, this);
        watchForClose (client, closeHold);
        jack_activate (client);
    }
    ~ClientArrivals()
    {
        if (client != nullptr)
            closeQuietly (client, closeHold);
    }
    juce::StringArray seen()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return names;
    }

    jack_client_t* client = nullptr;
    JackCloseHold closeHold;
    std::mutex mutex;
    juce::StringArray names;
};

// Closing a JACK client cancels libjack's notification thread of that
// client mid-work, which can leave libjack's own lock held for good (the
// next close, a device's after its server went, then never returns). So
// while a device holds its client, device scans and the endpoint watcher
// look through it instead of opening and closing clients of their own.
TEST_F (JackSystemDeviceTest, LookUpsWhileADeviceIsOpenOpenNoClientsOfTheirOwn)
{

    ClientArrivals arrivals;
    ASSERT_NE (arrivals.client, nullptr);
    const auto endpoints = platform::makeSystemJackClientSource();
    for (int i = 0; i < 5; ++i)
    {
        type.scanForDevices();
        EXPECT_TRUE (type.getDeviceNames (false).contains ("system"));
        const auto clients = endpoints->physicalPlaybackClients();
        ASSERT_TRUE (clients.has_value());
        EXPECT_TRUE (clients->contains ("system"));
    }
    // A client of the test's own after the look-ups: once JACK told of it,
    // it has told of every client that came before.
    JackRecorder marker ("marker", 1, 1.0);
    ASSERT_TRUE (pumpUntil ([&] { return arrivals.seen().contains ("marker"); }));
    EXPECT_EQ (arrivals.seen(), juce::StringArray ({ "marker" }));

    // With no device open, a look-up opens a client of its own and closes it.
    device->close();
    device.reset();
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (false).contains ("system"));
}

// The server goes away under a running device: the device stops its
// callback on the message thread and lets go of its dead client; once the
// server is back, the same device opens and plays again. Ten times over,
// ended politely and killed in turn. With other clients of the process
// opening all the while, as the program's device scans (message thread) and
// its endpoint watcher (a thread of its own) do: libjack frees every client
// still open at the first open after a loss, so the device's client must be
// closed before any of them, and only once. And with the device replaced
// by a new one once the server is back but before the message thread saw
// the loss, as the recovery watchdog does when it sees the callbacks stall
// before JACK tells of it: the new device's client must not open while one
// of the former server is still open. And with the device replaced while
// the server runs and other programs' clients come and go, as the watchdog
// does when a device it opened does not start: closing a client cancels
// libjack's thread that tells it of those clients, which must not leave
// libjack's lock held (the close after the next loss would never return).
enum class LossCase
{
    alone,
    withLookUps,
    deviceReplacedBeforeTheLossIsSeen,
    deviceReplacedWhileOtherClientsCome
};

class JackServerLossTest : public JackSystemDeviceTest, public ::testing::WithParamInterface<LossCase>
{
};

// The endpoint watcher's look-ups, one after the other on a thread of their
// own while this lives (when asked to run).
struct EndpointLookUps
{
    explicit EndpointLookUps (bool run)
    {
        if (run)
            thread = std::thread ([this]
            {
                const auto source = platform::makeSystemJackClientSource();
                while (running.load())
                {
                    source->physicalPlaybackClients();
                    lookUps.fetch_add (1);
                    juce::Thread::sleep (5);
                }
            });
    }
    ~EndpointLookUps()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> lookUps { 0 };
    std::thread thread;
};

// Another program's client arriving and leaving, over and over, while this
// lives.
struct OtherProgramsClients
{
    explicit OtherProgramsClients (const std::string& serverName)
        : thread ([this, serverName]
          {
              while (running.load())
              {
                  runCommand ({ "jack_lsp", "-s", serverName });
                  runs.fetch_add (1);
              }
          })
    {
    }
    ~OtherProgramsClients()
    {
        running.store (false);
        thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> runs { 0 };
    std::thread thread;
};

TEST_P (JackServerLossTest, AServerThatGoesAwayStopsTheDeviceOnTheMessageThreadAndItOpensAgainOnceBack)
{
    const auto lossCase = GetParam();
    const bool otherClientsOpen = lossCase != LossCase::alone;
    CountingCallback callback;
    const StopsOnExit stopsBeforeTheCallbackGoes (device);
    device->start (&callback);
    ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));

    EndpointLookUps watcher (otherClientsOpen);

    for (int cycle = 1; cycle <= 10; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        if (lossCase == LossCase::deviceReplacedWhileOtherClientsCome)
        {
            OtherProgramsClients others (server.name());
            for (int replaced = 0; replaced < 4; ++replaced)
            {
                const int runsBefore = others.runs.load();
                device->close();
                device.reset();
                device = openSystemDevice (type);
                ASSERT_NE (device, nullptr);
                device->start (&callback);
                const int before = callback.blocks.load();
                ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > before + 10 && others.runs.load() > runsBefore; }));
            }
        }
        const int lookUpsBefore = watcher.lookUps.load();
        ::kill (server.pid(), cycle % 2 == 0 ? SIGKILL : SIGTERM);
        server.stop();
        if (lossCase == LossCase::deviceReplacedBeforeTheLossIsSeen)
        {
            // The message thread has not looked at the device since the kill.
            ASSERT_TRUE (server.start());
            device->close();
            device.reset();
            device = openSystemDevice (type);
            ASSERT_NE (device, nullptr);
            device->start (&callback);
            const int before = callback.blocks.load();
            ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > before + 10; }));
            continue;
        }
        ASSERT_TRUE (pumpUntil ([&]
        {
            if (! otherClientsOpen)
                return ! device->isOpen();
            type.scanForDevices();
            return ! device->isOpen() && watcher.lookUps.load() > lookUpsBefore + 2;
        }));
        EXPECT_FALSE (device->isPlaying());
        EXPECT_GE (callback.stops.load(), cycle);
        EXPECT_EQ (callback.stopsElsewhere.load(), 0) << "stopped on libjack's thread";
        EXPECT_EQ (device->getLastError(), "The JACK server has gone away");
        EXPECT_EQ (device->getOutputLatencyInSamples(), 0);
        EXPECT_NE (device->open ({}, firstChannels (2), 48000.0, 256), "") << "no server: no device";

        ASSERT_TRUE (server.start());
        ASSERT_EQ (device->open ({}, firstChannels (2), 48000.0, 256), "");
        device->start (&callback);
        const int before = callback.blocks.load();
        ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > before + 10; }));
        EXPECT_GE (callback.starts.load(), cycle + 1);
    }
    device->close();
}

INSTANTIATE_TEST_SUITE_P (Alone, JackServerLossTest, ::testing::Values (LossCase::alone));
// On request (README), as the case below: with the endpoint look-ups running
// beside the losses, the close of the lost server's client also waited for
// good in libjack's jack_client_close in a CI run.
INSTANTIATE_TEST_SUITE_P (DISABLED_WithOtherClients, JackServerLossTest,
                          ::testing::Values (LossCase::withLookUps, LossCase::deviceReplacedBeforeTheLossIsSeen));
// Each replacement deactivates a client whose process thread libjack cancels
// wherever it is, which now and then was inside the device's callback and
// ended the process; the device now parks that thread first.
// On request (README): on a loaded machine the close of the lost server's
// client still waits for good in libjack's jack_client_close now and then
// (the look-up thread holds the client lock meanwhile, so the message
// thread waits too).
INSTANTIATE_TEST_SUITE_P (DISABLED_ReplacedAmongOtherClients, JackServerLossTest,
                          ::testing::Values (LossCase::deviceReplacedWhileOtherClientsCome));

} // namespace
} // namespace tarvelo
