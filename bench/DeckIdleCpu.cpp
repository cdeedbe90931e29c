// What the idle program costs: the built program started under an Xvfb
// display of its own on a JACK dummy server, its Set of four Banks open (two
// pads, one of five minutes), the deck in the right sidebar with a 10-minute
// track in its run order, nothing playing. Once the Set is open and the
// program has settled (the window in which its start-up work ends is not
// counted), the CPU time it used over 30 s (/proc/<pid>/stat, user +
// system, in percent of one core) and its memory then (smaps_rollup: the
// resident set, the private pages, and the resident part of the software GL
// driver's mappings). The busiest threads are printed beside the figure.
//
// Three ways of drawing the deck: its GL surfaces on (kept on Xvfb's
// software renderer with TARVELO_DECK_GL_SOFTWARE=1, as users run them on a
// GPU), the program's defaults (for a software renderer the message thread
// paints the deck), and the surfaces forced off (TARVELO_FORCE_NO_GL=1: the
// GL driver is then never loaded). Then with the surfaces on and the window
// minimised (as a window manager does it: the test display runs none).
// Goals: under 2 % of one core with the surfaces on, under 0.5 % minimised;
// private memory within the cache budget (512 MiB here) plus 100 MB. The
// JACK client's own thread wakes at the server's period whatever the program
// does: bench/JackBareClient prints what a bare client costs on the same
// server, alone and with the periods this program keeps (the heartbeat, a
// JUCE timer, the stall watchdog) waking for nothing.
#include "ProgramBench.h"

#include "support/ProcessThreads.h"
#include "support/XScreen.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace
{
using namespace tarvelo;
using Clock = std::chrono::steady_clock;

constexpr double idleSeconds = 30.0;
constexpr double cpuGoalPercent = 2.0;
constexpr double minimisedGoalPercent = 0.5;
constexpr double privateGoalMiB = 512.0 + 100.0 * 1.0e6 / (1024.0 * 1024.0);
constexpr double mib = 1024.0 * 1024.0;

// Percent of one core the process used over `seconds`; the threads' use too.
double cpuPercentOver (pid_t pid, double seconds, std::vector<test::ThreadUse>& threads)
{
    const auto before = test::sampleThreads (pid);
    const auto ticksBefore = test::processCpuTicks (pid);
    const auto from = Clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto ticksAfter = test::processCpuTicks (pid);
    const double elapsed = std::chrono::duration<double> (Clock::now() - from).count();
    threads = test::threadUseBetween (before, test::sampleThreads (pid), elapsed);
    if (ticksBefore < 0 || ticksAfter < 0)
        return -1.0;
    return 100.0 * (double) (ticksAfter - ticksBefore) / (double) test::clockTicksPerSecond() / elapsed;
}

void measureIdleProgram (benchmark::State& state, const char* name, std::vector<std::string> environment, bool minimise = false)
{
    bench::ProgramBenchRig rig;
    if (const auto missing = rig.start(); ! missing.empty())
        return state.SkipWithError (missing.c_str());
    test::TempDir home;
    const bench::ProgramProfile profile { home.path() };
    if (! bench::writeProgramProfile (profile, rig.media))
        return state.SkipWithError ("could not write the profile");
    const auto& display = rig.display;

    for (auto _ : state)
    {
        test::ChildProcess child;
        if (! bench::startProgram (child, profile, display.display(), environment))
            return state.SkipWithError ("the program did not start");
        if (! bench::waitForLogLine (profile, "[set-switch] deferred gen="))
            return state.SkipWithError ("the Set never opened");
        // Settled: a 5 s window in which the program used under 5 % of a
        // core (its start-up work, the deck track's analysis, is done).
        std::vector<test::ThreadUse> threads;
        for (int attempt = 0; attempt < 24 && cpuPercentOver (child.pid(), 5.0, threads) > 5.0; ++attempt) {}

        if (minimise)
        {
            if (test::minimiseWindowsOf (display.display(), (long) child.pid()) < 1)
                return state.SkipWithError ("the program's window could not be minimised");
            cpuPercentOver (child.pid(), 3.0, threads);
        }
        const double cpu = cpuPercentOver (child.pid(), idleSeconds, threads);
        const auto memory = test::processMemoryOf (child.pid());
        const auto glResident = test::residentBytesOfMappings (child.pid(), "swrast")
                              + test::residentBytesOfMappings (child.pid(), "libLLVM")
                              + test::residentBytesOfMappings (child.pid(), "libgallium");
        if (cpu < 0.0 || ! memory.valid)
            return state.SkipWithError ("the program ended");
        state.counters["cpu_percent_of_one_core"] = cpu;
        state.counters["rss_MiB"] = (double) memory.rss / mib;
        state.counters["private_MiB"] = (double) memory.privateBytes / mib;
        state.counters["gl_driver_MiB"] = (double) glResident / mib;
        std::printf ("%-24s cpu %5.2f %% of one core (goal < %.1f %%)  rss %6.1f MiB  private %6.1f MiB (goal < %.0f MiB)"
                     "  GL driver resident %5.1f MiB\n",
                     name, cpu, minimise ? minimisedGoalPercent : cpuGoalPercent, (double) memory.rss / mib,
                     (double) memory.privateBytes / mib,
                     privateGoalMiB, (double) glResident / mib);
        threads.resize (std::min<size_t> (threads.size(), 6));
        std::printf ("%s", test::describeThreadUse (threads).c_str());
        child.signal (SIGTERM);
        child.wait (60000);
    }
}

void BM_IdleDeckGlOn (benchmark::State& state) { measureIdleProgram (state, "deck GL on", { "TARVELO_DECK_GL_SOFTWARE=1" }); }
void BM_IdleDeckDefaults (benchmark::State& state) { measureIdleProgram (state, "deck at defaults", {}); }
void BM_IdleDeckGlForcedOff (benchmark::State& state) { measureIdleProgram (state, "deck GL forced off", { "TARVELO_FORCE_NO_GL=1" }); }
void BM_IdleDeckMinimised (benchmark::State& state)
{
    measureIdleProgram (state, "deck GL on, minimised", { "TARVELO_DECK_GL_SOFTWARE=1" }, true);
}
BENCHMARK (BM_IdleDeckGlOn)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_IdleDeckDefaults)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_IdleDeckGlForcedOff)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_IdleDeckMinimised)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
