// The floor under every idle figure of a JACK program: a bare JACK client
// (two output ports writing silence, nothing else) on the same dummy server
// the whole-program benchmarks use (48 kHz, 256-frame period). libjack wakes
// its process thread once a period whatever the client does, so no program
// on this server idles below this figure; bench/DeckIdleCpu's minimised
// figure is read against it. 30 s of /proc/self/task/*/stat.
//
// The second figure adds, to the same bare client, the periods the program
// keeps whatever it does, each waking for nothing: the message loop woken by
// the heartbeat's 30 Hz kernel timer (the program's own ticker, an empty
// tick), one slow juce::Timer (JUCE's timer thread then wakes at least ten
// times a second) and a thread woken every 100 ms as the stall watchdog is.
// No work is done at any wake and no display is polled, so no program that
// keeps these periods on this machine idles below it.
#include "platform/MessageThreadTicker.h"
#include "support/JackServer.h"
#include "support/ProcessThreads.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace
{
using namespace tarvelo;

jack_port_t* outputs[2] {};

int writeSilence (jack_nframes_t frames, void*)
{
    for (auto* port : outputs)
        std::memset (jack_port_get_buffer (port, frames), 0, sizeof (float) * frames);
    return 0;
}

// A bare client on `server` writing silence to two ports wired to the
// dummy playback; null when it did not start (`why` says why).
jack_client_t* startBareClient (const char*& why)
{
    jack_client_t* client = jack_client_open ("bare-client", JackNoStartServer, nullptr);
    why = "no JACK client";
    if (client == nullptr)
        return nullptr;
    outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, writeSilence, nullptr);
    if (outputs[0] == nullptr || outputs[1] == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        why = "the client did not start";
        return nullptr;
    }
    jack_connect (client, "bare-client:out_1", "system:playback_1");
    jack_connect (client, "bare-client:out_2", "system:playback_2");
    return client;
}

void stopBareClient (jack_client_t* client)
{
    jack_deactivate (client);
    jack_client_close (client);
}

// This process's use of one core over 30 s, after 3 s to settle, printed
// under `label` with its busiest threads; returned too.
double measureThisProcess (benchmark::State& state, const char* label, const test::JackServer& server)
{
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const auto before = test::sampleThreads (::getpid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (30));
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
    const auto use = test::threadUseBetween (before, test::sampleThreads (::getpid()), elapsed);
    double cpu = 0.0;
    for (const auto& thread : use)
        cpu += thread.cpuPercent;
    state.counters["cpu_percent_of_one_core"] = cpu;
    std::printf ("%-28s cpu %5.2f %% of one core (%d frames at %d Hz: %.1f periods a second)\n", label,
                 cpu, server.options().period, server.options().sampleRate,
                 (double) server.options().sampleRate / server.options().period);
    auto busiest = use;
    busiest.resize (std::min<size_t> (busiest.size(), 4));
    std::printf ("%s", test::describeThreadUse (busiest).c_str());
    return cpu;
}

// bench/DeckIdleCpu's goal for the minimised program.
constexpr double minimisedGoalPercent = 0.5;

// Runs `measure` (given the server) while a bare client plays on a JACK
// server of the bench's own.
template <typename Measure>
void withBareClient (benchmark::State& state, Measure&& measure)
{
    if (! test::JackServer::available())
        return state.SkipWithError ("needs jackd");
    test::JackServer server;
    if (! server.start())
        return state.SkipWithError ("no JACK server");
    const char* why = nullptr;
    auto* client = startBareClient (why);
    if (client == nullptr)
        return state.SkipWithError (why);
    measure (server);
    stopBareClient (client);
}

void BM_BareJackClientIdle (benchmark::State& state)
{
    withBareClient (state, [&state] (const test::JackServer& server)
    {
        for (auto _ : state)
            measureThisProcess (state, "bare JACK client", server);
    });
}

struct NothingTimer final : juce::Timer
{
    void timerCallback() override {}
};

// The program's kept periods beside the bare client, each waking for
// nothing (see the top of this file).
void BM_BareClientAndKeptPeriodsIdle (benchmark::State& state)
{
    withBareClient (state, [&state] (const test::JackServer& server)
    {
        // The message loop on a thread of its own (the benchmark holds this one).
        std::promise<juce::MessageManager*> loopStarted;
        std::thread loop ([&loopStarted] {
            auto* messages = juce::MessageManager::getInstance();
            {
                platform::MessageThreadTicker heartbeat ([] {});
                heartbeat.start (30);
                NothingTimer slowTimer;
                slowTimer.startTimer (2000);
                loopStarted.set_value (messages);
                messages->runDispatchLoop();
            }
            juce::MessageManager::deleteInstance();
        });
        auto* messages = loopStarted.get_future().get();

        std::mutex watchdogLock;
        std::condition_variable watchdogWake;
        bool stopWatchdog = false;
        std::thread watchdog ([&] {
            std::unique_lock<std::mutex> hold (watchdogLock);
            while (! watchdogWake.wait_for (hold, std::chrono::milliseconds (100), [&] { return stopWatchdog; })) {}
        });

        for (auto _ : state)
        {
            const auto floor = measureThisProcess (state, "bare client + kept periods", server);
            std::printf ("left for the program's own work under the minimised goal (%.1f %%): %.2f %% of one core\n",
                         minimisedGoalPercent, minimisedGoalPercent - floor);
        }

        {
            const std::lock_guard<std::mutex> hold (watchdogLock);
            stopWatchdog = true;
        }
        watchdogWake.notify_all();
        watchdog.join();
        messages->stopDispatchLoop();
        loop.join();
    });
}
} // namespace

BENCHMARK (BM_BareJackClientIdle)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_BareClientAndKeptPeriodsIdle)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
