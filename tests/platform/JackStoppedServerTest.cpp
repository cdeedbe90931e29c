// The program's JACK device type on a real JACK server with the dummy driver
// that stops answering under a playing device (SIGSTOP: no cycles, no
// answers, its socket still there): the device's close returns without the
// server, nothing opens while it is stopped, and once it runs again a device
// opens under the program's client name and plays.
#include "platform/JackAudioDeviceType.h"

#include "support/JackServer.h"
#include "support/TestEnvironment.h"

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
class StoppedServer final
{
public:
    explicit StoppedServer (pid_t serverPid) : pid (serverPid)
    {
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

} // namespace tarvelo::test::stopped_server
