// The program's JACK device type on a real JACK server with the dummy driver
// that stops answering under a playing device (SIGSTOP: no cycles, no
// answers, its socket still there): the device's close returns without the
// server, nothing opens while it is stopped, and once it runs again a device
// opens under the program's client name and plays. The same for the server
// stopped while a device registers or connects its ports, and for the JACK
// MIDI clients (an input, the output steps) let go of while it is stopped,
// and for the output steps stopped at their port's registration.
#include "platform/JackAudioDeviceType.h"
#include "platform/JackClientLock.h"
#include "platform/MidiInputs.h"
#include "platform/MidiOutputOps.h"

#include "support/CapturingLogger.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

// In a namespace of their own: a test file of the same unity batch keeps
// helpers of these names.
namespace tarvelo::test::stopped_server
{
namespace
{
// How long the server stays stopped at most: only a close that waits for it
// for good comes near, and the server then runs again so that it returns.
constexpr int stoppedAtMostMs = 60000;

struct BlockCounter final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

juce::BigInteger stereo()
{
    juce::BigInteger bits;
    bits.setRange (0, 2, true);
    return bits;
}

// The "system" device, opened; null when it is not listed or does not open.
std::unique_ptr<juce::AudioIODevice> openedSystemDevice (platform::JackAudioDeviceType& type)
{
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    if (device != nullptr && device->open ({}, stereo(), 48000.0, 256).isNotEmpty())
        device.reset();
    return device;
}

// The server stopped while this lives, and running again at its end, or
// once the most it may stay stopped has passed (which the test then tells).
// Without `stopNow`, something else stops it meanwhile.
class StoppedServer final
{
public:
    explicit StoppedServer (pid_t serverPid, bool stopNow = true) : pid (serverPid)
    {
        if (stopNow)
            ::kill (pid, SIGSTOP);
        resumer = std::thread ([this]
        {
            std::unique_lock<std::mutex> hold (mutex);
            if (! resume.wait_for (hold, std::chrono::milliseconds (stoppedAtMostMs), [this] { return resumeWanted; }))
                resumedAtTheLimit.store (true);
            ::kill (pid, SIGCONT);
        });
    }
    ~StoppedServer()
    {
        {
            const std::lock_guard<std::mutex> hold (mutex);
            resumeWanted = true;
        }
        resume.notify_all();
        resumer.join();
    }

    bool stoppedForTooLong() const noexcept { return resumedAtTheLimit.load(); }

private:
    const pid_t pid;
    std::mutex mutex;
    std::condition_variable resume;
    bool resumeWanted = false; // under the mutex
    std::atomic<bool> resumedAtTheLimit { false };
    std::thread resumer;

    StoppedServer (const StoppedServer&) = delete;
    StoppedServer& operator= (const StoppedServer&) = delete;
};

class JackStoppedServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
    }

    std::string serverPorts() const { return runCommand ({ "jack_lsp", "-s", server.name() }).output; }

    // Waits (pumping messages) until no port of a client whose name holds
    // the text is on the server: a client let go of is closed once the
    // server answers again.
    bool waitUntilNoPortOf (const std::string& clientName)
    {
        return pumpUntil ([&] { return serverPorts().find (clientName) == std::string::npos; });
    }

    JackServer server;
    juce::ScopedJuceInitialiser_GUI gui;
    platform::JackAudioDeviceType type { "Tarvelo" };
};
} // namespace

TEST_F (JackStoppedServerTest, AClosingDeviceLetsGoOfItsClientAndOpensAgainUnderItsNameOnceTheServerRuns)
{
    BlockCounter callback;
    auto device = openedSystemDevice (type);
    ASSERT_NE (device, nullptr);
    device->start (&callback);
    ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));

    {
        const StoppedServer stopped (server.pid());
        // What the recovery watchdog does with a device whose callbacks
        // stalled: it stops and closes it.
        device->stop();
        device.reset();
        EXPECT_FALSE (stopped.stoppedForTooLong()) << "the close waited for the stopped server";
        // No device opens meanwhile, and nothing waits for the server.
        EXPECT_TRUE (openedSystemDevice (type) == nullptr);
        EXPECT_TRUE (openedSystemDevice (type) == nullptr);
        EXPECT_FALSE (stopped.stoppedForTooLong()) << "a look at the stopped server waited for it";
    }

    // Running again: the client let go of is closed, and the device opens
    // again under the program's name.
    std::unique_ptr<juce::AudioIODevice> again;
    ASSERT_TRUE (pumpUntil ([&]
    {
        if (again == nullptr)
            again = openedSystemDevice (type);
        return again != nullptr;
    }));
    const int before = callback.blocks.load();
    again->start (&callback);
    EXPECT_TRUE (pumpUntil ([&] { return callback.blocks.load() > before + 10; }));
    const auto ports = serverPorts();
    EXPECT_NE (ports.find ("Tarvelo:out_1"), std::string::npos) << ports;
    EXPECT_EQ (ports.find ("Tarvelo-0"), std::string::npos) << ports;
    again->stop();
    again->close();
}

namespace
{
// A client of the test that stops the server (SIGSTOP) the moment the
// program's device has its first port: registered (which the server tells
// of only at the activation, so a thread of the test looks for it in the
// server's graph), or connected (told by the server). The requests the
// device makes after that one meet a stopped server. Closed only once the
// server runs again.
class ServerStopperAtTheDevice final
{
public:
    enum class At { registration, connection }; // of the device's ports

    ServerStopperAtTheDevice (pid_t serverPid, At at) : pid (serverPid)
    {
        startJackThreadsInTime();
        jack_status_t status {};
        client = jack_client_open ("stopper", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        if (at == At::connection)
            jack_set_port_connect_callback (client, onConnection, this);
        if (jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
            return;
        }
        if (at == At::registration)
            watcher = std::thread ([this]
            {
                while (! stopped.load() && ! watcherQuit.load())
                    if (jack_port_by_name (client, "Tarvelo:out_1") != nullptr)
                        stopServer();
            });
    }

    ~ServerStopperAtTheDevice()
    {
        watcherQuit.store (true);
        if (watcher.joinable())
            watcher.join();
        if (client == nullptr)
            return;
        jack_deactivate (client);
        jack_client_close (client);
    }

    bool isOpen() const noexcept { return client != nullptr; }
    bool hasStopped() const noexcept { return stopped.load(); }

private:
    // libjack's notification thread, or the watcher.
    void stopServer()
    {
        if (! stopped.exchange (true))
            ::kill (pid, SIGSTOP);
    }
    void stopAtDevicePort (jack_port_id_t id)
    {
        const jack_port_t* port = jack_port_by_id (client, id);
        if (port != nullptr && juce::String (jack_port_name (port)).startsWith ("Tarvelo:"))
            stopServer();
    }
    static void onConnection (jack_port_id_t a, jack_port_id_t, int connected, void* arg)
    {
        if (connected != 0)
            static_cast<ServerStopperAtTheDevice*> (arg)->stopAtDevicePort (a);
    }

    const pid_t pid;
    jack_client_t* client = nullptr;
    std::atomic<bool> stopped { false };
    std::atomic<bool> watcherQuit { false };
    std::thread watcher;
};

// A step of a device's opening that the server stops in the middle of.
struct PortStep
{
    const char* name;
    ServerStopperAtTheDevice::At at;
};

const PortStep portSteps[] = {
    { "PortRegistration", ServerStopperAtTheDevice::At::registration },
    { "PortConnection", ServerStopperAtTheDevice::At::connection },
};

// Many channels, so that the server stops well before the device's last
// registration or connection.
constexpr int manyChannels = 32;

class JackStoppedServerPortsTest : public ::testing::TestWithParam<PortStep>
{
protected:
    void SetUp() override
    {
        if (! JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
    }

    static juce::BigInteger allChannels()
    {
        juce::BigInteger bits;
        bits.setRange (0, manyChannels, true);
        return bits;
    }

    JackServer server { JackServer::Options { .playbackChannels = manyChannels } };
    juce::ScopedJuceInitialiser_GUI gui;
    platform::JackAudioDeviceType type { "Tarvelo" };
};
} // namespace

TEST_P (JackStoppedServerPortsTest, ADeviceOpeningWhenTheServerStopsIsLetGoOfAndOpensAgainOnceItRuns)
{
    type.scanForDevices();
    ServerStopperAtTheDevice stopper (server.pid(), GetParam().at);
    ASSERT_TRUE (stopper.isOpen());
    {
        // Resumes the server at its end; the stopper stops it.
        const StoppedServer stopped (server.pid(), false);
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
        ASSERT_NE (device, nullptr);
        const auto error = device->open ({}, allChannels(), 48000.0, 256);
        EXPECT_TRUE (stopper.hasStopped());
        EXPECT_TRUE (error.isNotEmpty()) << "the device opened on a stopped server";
        device.reset();
        EXPECT_FALSE (stopped.stoppedForTooLong()) << "the device's opening waited for the stopped server";
    }

    // Running again: the client let go of is closed, and a device opens
    // again under the program's name and plays.
    BlockCounter callback;
    std::unique_ptr<juce::AudioIODevice> again;
    ASSERT_TRUE (pumpUntil ([&]
    {
        if (again == nullptr)
            again = openedSystemDevice (type);
        return again != nullptr;
    }));
    again->start (&callback);
    EXPECT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));
    const auto ports = runCommand ({ "jack_lsp", "-s", server.name() }).output;
    EXPECT_NE (ports.find ("Tarvelo:out_1"), std::string::npos) << ports;
    EXPECT_EQ (ports.find ("Tarvelo-0"), std::string::npos) << ports;
    again->stop();
    again->close();
}

INSTANTIATE_TEST_SUITE_P (Steps, JackStoppedServerPortsTest, ::testing::ValuesIn (portSteps),
                          [] (const ::testing::TestParamInfo<PortStep>& info) { return std::string (info.param.name); });

namespace
{
constexpr const char* midiInClient = "Tarvelo-midi-in";
constexpr const char* midiOutClient = "Tarvelo-feedback";

// An input of the program's JACK MIDI layer, listening to the controller.
struct ListeningInput
{
    explicit ListeningInput (const JackMidiController& controller)
        : source ("jack:" + juce::String (controller.outputPortName()))
    {
        inputs->scan();
        opened = inputs->openInput (source, [this] (const juce::MidiMessage& m)
        {
            if (m.isNoteOn())
                notes.fetch_add (1);
        });
    }

    const juce::String source;
    std::atomic<int> notes { 0 };
    std::unique_ptr<platform::MidiInputs> inputs = platform::makeJackMidiInputs (midiInClient);
    bool opened = false;
};

// The program's JACK MIDI output steps, opened to the controller's input.
struct OpenedOutput
{
    explicit OpenedOutput (const JackMidiController& controller)
    {
        platform::MidiEndpointId id;
        opened = ops->apartmentInit() && id.setText (controller.inputPortName()) && ops->outputOpenStart (id)
              && ops->outputOpenStatus() == platform::IWinRtOps::completed && ops->outputOpenTake();
    }

    std::unique_ptr<platform::IWinRtOps> ops = platform::makeJackMidiOutputOps (midiOutClient);
    bool opened = false;
};

// How a JACK MIDI client of the program is let go of while its server is
// stopped: what goes, in which order.
struct MidiLetGo
{
    const char* name;
    bool output;      // the output steps, else an input
    bool closedFirst; // the input or output is closed before its client goes
};

const MidiLetGo midiLetGos[] = {
    { "InputClosedThenItsLayer", false, true },
    { "InputLayerWithItsInputOpen", false, false },
    { "OutputClosedThenItsSteps", true, true },
    { "OutputStepsWithTheirOutputOpen", true, false },
};

class JackStoppedServerMidiTest : public JackStoppedServerTest, public ::testing::WithParamInterface<MidiLetGo>
{
};
} // namespace

TEST_P (JackStoppedServerMidiTest, TheMidiClientIsLetGoOfWithoutTheServerAndMidiWorksOnceItRunsAgain)
{
    const auto& letGo = GetParam();
    // The controller of the test lives until the server runs again: its
    // own close would wait for the stopped server.
    JackMidiController controller ("pads", true);
    ASSERT_TRUE (controller.isOpen());
    {
        std::unique_ptr<ListeningInput> input;
        std::unique_ptr<OpenedOutput> output;
        if (letGo.output)
        {
            output = std::make_unique<OpenedOutput> (controller);
            ASSERT_TRUE (output->opened);
        }
        else
        {
            input = std::make_unique<ListeningInput> (controller);
            ASSERT_TRUE (input->opened);
            ASSERT_TRUE (pumpUntil ([&] { return controller.outputConnectionCount() == 1; }));
        }

        const StoppedServer stopped (server.pid());
        if (letGo.closedFirst)
        {
            if (output != nullptr)
                output->ops->outputClose();
            else
                input->inputs->closeInput (input->source);
        }
        output.reset();
        input.reset();
        EXPECT_FALSE (stopped.stoppedForTooLong()) << "the MIDI client waited for the stopped server";
    }

    // Running again: the client let go of is closed, and MIDI goes through
    // a new one.
    ASSERT_TRUE (waitUntilNoPortOf (letGo.output ? midiOutClient : midiInClient)) << serverPorts();
    if (letGo.output)
    {
        OpenedOutput again (controller);
        ASSERT_TRUE (again.opened);
        EXPECT_TRUE (pumpUntil ([&]
        {
            again.ops->outputSend (0x90, 60, 100);
            return ! controller.received().empty();
        }));
        again.ops->outputClose();
    }
    else
    {
        ListeningInput again (controller);
        ASSERT_TRUE (again.opened);
        EXPECT_TRUE (pumpUntil ([&]
        {
            if (controller.sentCount() == 0)
                controller.sendNoteOn (60, 1);
            return again.notes.load() > 0;
        }));
        again.inputs->closeInput (again.source);
    }
}

INSTANTIATE_TEST_SUITE_P (LetGo, JackStoppedServerMidiTest, ::testing::ValuesIn (midiLetGos),
                          [] (const ::testing::TestParamInfo<MidiLetGo>& info) { return std::string (info.param.name); });

namespace
{
// A client of the test that stops the server (SIGSTOP) once the program's
// MIDI output client has opened, before the registration of its port: the
// server tells of the client's arrival during its open, and libjack lets
// no open or close of the process begin until that open returned (the
// close of no client waits for it, and does nothing else). It is also told
// of the ports the output's client registers while it is active: the one
// its close registers to hold libjack's thread. Closed only once the server
// runs again.
class ServerStopperAtTheOutput final
{
public:
    explicit ServerStopperAtTheOutput (pid_t serverPid) : pid (serverPid)
    {
        startJackThreadsInTime();
        jack_status_t status {};
        client = jack_client_open ("stopper", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        jack_set_client_registration_callback (client, onClient, this);
        jack_set_port_registration_callback (client, onPort, this);
        if (jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    ~ServerStopperAtTheOutput()
    {
        if (client == nullptr)
            return;
        jack_deactivate (client);
        jack_client_close (client);
    }

    bool isOpen() const noexcept { return client != nullptr; }
    bool hasStopped() const noexcept { return stopped.load(); }
    bool wasToldOfClosingPort() const noexcept { return closingPortTold.load(); }
    // Read from the server's graph, without asking it.
    bool seesPort (const std::string& name) const { return jack_port_by_name (client, name.c_str()) != nullptr; }

private:
    // libjack's notification thread.
    static void onClient (const char* name, int registered, void* arg)
    {
        auto* self = static_cast<ServerStopperAtTheOutput*> (arg);
        if (registered == 0 || std::string (name) != midiOutClient || ! self->armed.exchange (false))
            return;
        // One wake of this thread away, where the output's registration is
        // a thread's start away (the test checks where it landed).
        jack_client_close (nullptr);
        ::kill (self->pid, SIGSTOP);
        self->stopped.store (true);
    }
    static void onPort (jack_port_id_t id, int registered, void* arg)
    {
        auto* self = static_cast<ServerStopperAtTheOutput*> (arg);
        const jack_port_t* port = jack_port_by_id (self->client, id);
        if (registered != 0 && port != nullptr && std::string (jack_port_name (port)) == std::string (midiOutClient) + ":closing")
            self->closingPortTold.store (true);
    }

    const pid_t pid;
    jack_client_t* client = nullptr;
    std::atomic<bool> armed { true };
    std::atomic<bool> stopped { false };
    std::atomic<bool> closingPortTold { false };
};
} // namespace

TEST_F (JackStoppedServerTest, AMidiOutputStoppedAtItsPortRegistrationClosesWithoutHoldingTheJackLockAndOpensAgain)
{
    // The controller and the stopper live until the server runs again.
    JackMidiController controller ("pads", true);
    ASSERT_TRUE (controller.isOpen());
    ServerStopperAtTheOutput stopper (server.pid());
    ASSERT_TRUE (stopper.isOpen());
    {
        const CapturingLogger log;
        // Resumes the server at its end; the stopper stops it.
        const StoppedServer stopped (server.pid(), false);
        auto ops = platform::makeJackMidiOutputOps (midiOutClient);
        EXPECT_FALSE (ops->apartmentInit()) << "the output opened on a stopped server";
        ASSERT_TRUE (stopper.hasStopped());
        // The registration met the stopped server: the output's client was
        // let go of, and the server never had its port.
        ASSERT_TRUE (log.contains ("[midi] JACK server not answering: the output client is let go"));
        ASSERT_FALSE (stopper.seesPort (std::string (midiOutClient) + ":feedback_out"))
            << "the server stopped only after the output's port was registered";
        ops.reset();
        EXPECT_FALSE (stopped.stoppedForTooLong()) << "the output's opening waited for the stopped server";
    }

    // Running again: the registration returns, and the client let go of is
    // closed under the lock of the process's JACK clients, which the next
    // JACK call of another thread (the message thread's, say) then waits
    // for no longer than for a server's answer.
    ASSERT_TRUE (pumpUntil ([&] { return stopper.wasToldOfClosingPort(); }));
    std::atomic<bool> lockTaken { false };
    std::thread call ([&]
    {
        const platform::JackClientLock lock;
        lockTaken.store (true);
    });
    EXPECT_TRUE (pumpUntil ([&] { return lockTaken.load(); }, platform::JackClientLock::serverAnswerWaitMs))
        << "the close of the client let go of held the lock";
    call.join();

    // And the output opens again under its name, and sends.
    ASSERT_TRUE (waitUntilNoPortOf (midiOutClient)) << serverPorts();
    OpenedOutput again (controller);
    ASSERT_TRUE (again.opened);
    EXPECT_TRUE (pumpUntil ([&]
    {
        again.ops->outputSend (0x90, 60, 100);
        return ! controller.received().empty();
    }));
    const auto ports = serverPorts();
    EXPECT_NE (ports.find (std::string (midiOutClient) + ":feedback_out"), std::string::npos) << ports;
    again.ops->outputClose();
}

} // namespace tarvelo::test::stopped_server
