// The floor under every idle figure of a JACK program: a bare JACK client
// (two output ports writing silence, nothing else) on the same dummy server
// the whole-program benchmarks use (48 kHz, 256-frame period). libjack wakes
// its process thread once a period whatever the client does, so no program
// on this server idles below this figure; bench/DeckIdleCpu's minimised
// figure is read against it. 30 s of /proc/self/task/*/stat.
#include "support/JackServer.h"
#include "support/ProcessThreads.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

void BM_BareJackClientIdle (benchmark::State& state)
{
    if (! test::JackServer::available())
        return state.SkipWithError ("needs jackd");
    test::JackServer server;
    if (! server.start())
        return state.SkipWithError ("no JACK server");
    jack_client_t* client = jack_client_open ("bare-client", JackNoStartServer, nullptr);
    if (client == nullptr)
        return state.SkipWithError ("no JACK client");
    outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, writeSilence, nullptr);
    if (outputs[0] == nullptr || outputs[1] == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        return state.SkipWithError ("the client did not start");
    }
    jack_connect (client, "bare-client:out_1", "system:playback_1");
    jack_connect (client, "bare-client:out_2", "system:playback_2");

    for (auto _ : state)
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
        std::printf ("bare JACK client       cpu %5.2f %% of one core (%d frames at %d Hz: %.1f periods a second)\n",
                     cpu, server.options().period, server.options().sampleRate,
                     (double) server.options().sampleRate / server.options().period);
        auto busiest = use;
        busiest.resize (std::min<size_t> (busiest.size(), 3));
        std::printf ("%s", test::describeThreadUse (busiest).c_str());
    }
    jack_deactivate (client);
    jack_client_close (client);
}
} // namespace

BENCHMARK (BM_BareJackClientIdle)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
