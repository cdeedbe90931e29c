// The idle CPU of the whole program with its deck visible and no track
// loaded: the built program started under an Xvfb display of its own with a
// new home folder, and 8 s after its start-up was logged, the CPU time it
// used over 10 s (/proc/<pid>/stat, user + system), in percent of one core.
//
// Three ways of drawing the deck: its defaults (on a software GL renderer,
// as Xvfb has, the message thread paints it), its GL surfaces kept on the
// software renderer (TARVELO_DECK_GL_SOFTWARE=1), and the message thread
// forced (TARVELO_FORCE_NO_GL=1), the baseline. Goal: under 2 % of one
// core with the GL surfaces on.
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using namespace tarvelo;

// User + system clock ticks the process has used, -1 when it is gone.
long long cpuTicksOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (stat, text))
        return -1;
    // The fields after the command name, which may hold spaces.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stoll (field);
        if (index == 15)
        {
            stime = std::stoll (field);
            break;
        }
    }
    return utime + stime;
}

void measureIdleDeck (benchmark::State& state, const char* environment)
{
    const auto program = test::builtExecutable ("tarvelo");
    if (! program.existsAsFile() || ! test::XvfbDisplay::available())
        return state.SkipWithError ("needs the built program and Xvfb");
    test::XvfbDisplay display;
    if (! display.start())
        return state.SkipWithError ("no display");
    for (auto _ : state)
    {
        test::TempDir home;
        test::ChildProcess child;
        std::vector<std::string> env { "DISPLAY=" + display.display(), "HOME=" + home.path().getFullPathName().toStdString(),
                                       "XDG_CONFIG_HOME=" + home.file (".config").getFullPathName().toStdString(),
                                       "LP_NUM_THREADS=1" };
        if (*environment != 0)
            env.push_back (environment);
        if (! child.start ({ program.getFullPathName().toStdString() }, env, true))
            return state.SkipWithError ("the program did not start");
        const auto log = home.file ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (! log.loadFileAsString().contains ("[instance-status] Instance ") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! log.loadFileAsString().contains ("[instance-status] Instance "))
            return state.SkipWithError ("the program never finished starting");
        std::this_thread::sleep_for (std::chrono::seconds (8));

        const auto before = cpuTicksOf (child.pid());
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        const auto after = cpuTicksOf (child.pid());
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (before < 0 || after < 0)
            return state.SkipWithError ("the program ended");
        state.counters["cpu_percent_of_one_core"] =
            100.0 * (double) (after - before) / (double) ::sysconf (_SC_CLK_TCK) / seconds;
        state.counters["deck_gl"] = log.loadFileAsString().contains ("[deckgl] jog attached=1 live=1 shaders=1") ? 1 : 0;
        child.signal (SIGTERM);
        child.wait (60000);
    }
}

void BM_IdleDeckDefaults (benchmark::State& state) { measureIdleDeck (state, ""); }
void BM_IdleDeckGlKept (benchmark::State& state) { measureIdleDeck (state, "TARVELO_DECK_GL_SOFTWARE=1"); }
void BM_IdleDeckBaselineMessageThread (benchmark::State& state) { measureIdleDeck (state, "TARVELO_FORCE_NO_GL=1"); }
BENCHMARK (BM_IdleDeckDefaults)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_IdleDeckGlKept)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_IdleDeckBaselineMessageThread)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
