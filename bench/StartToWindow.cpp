// How soon the main window maps: the built program started on a Set of four
// Banks (two pads, the deck's run order holding a 10-minute track) under an
// Xvfb display of its own, its device a JACK dummy server, with its full
// 3000 ms splash. Windows are read with xdotool every 10 ms: the splash is
// the 480 x 320 "Tarvelo" window, the main window the 1280 x 800 one.
//
// Per run: process start to the main window mapped, and the splash's end
// (its window gone) to the main window mapped. Five starts on one profile
// after a first one that made it (warm), and three on fresh profiles (the
// first start of each). Goal: the window within 500 ms of the splash's end
// warm, 1500 ms on a fresh profile; each figure is printed as median, min
// and max beside its goal.
#include "ProgramBench.h"


#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace
{
using namespace tarvelo;
using Clock = std::chrono::steady_clock;

constexpr int warmRuns = 5, freshRuns = 3;
constexpr double warmGoalMs = 500.0, freshGoalMs = 1500.0;

// The viewable "Tarvelo" windows of `pid`, as their sizes "WxH".
std::vector<std::string> viewableWindowSizes (const std::string& display, pid_t pid)
{
    std::vector<std::string> sizes;
    const auto found = test::runCommand ({ "env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--pid",
                                           std::to_string (pid), "--name", "^Tarvelo$" },
                                         false, 5000);
    for (const auto& id : juce::StringArray::fromLines (juce::String (found.output)))
    {
        if (id.trim().isEmpty())
            continue;
        // The splash may be gone by now: xdotool's error about it goes with
        // its output (no size read), not onto the bench's own.
        const auto geometry = test::runCommand ({ "env", "DISPLAY=" + display, "xdotool", "getwindowgeometry", "--shell",
                                                  id.trim().toStdString() },
                                                true, 5000);
        const auto text = juce::String (geometry.output);
        const auto value = [&text] (const char* key)
        { return text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim(); };
        sizes.push_back ((value ("WIDTH=") + "x" + value ("HEIGHT=")).toStdString());
    }
    return sizes;
}

struct StartTimes
{
    double mainMs = -1.0, splashGoneMs = -1.0;
};

// One start: the times from the process start, -1 for what never came.
StartTimes timeOneStart (const bench::ProgramProfile& profile, const std::string& display)
{
    StartTimes times;
    test::ChildProcess child;
    const auto started = Clock::now();
    if (! bench::startProgram (child, profile, display, { "TARVELO_FORCE_NO_GL=1" }))
        return times;
    bool splashSeen = false;
    while (Clock::now() - started < std::chrono::seconds (60))
    {
        const auto sizes = viewableWindowSizes (display, child.pid());
        const double at = std::chrono::duration<double, std::milli> (Clock::now() - started).count();
        const bool splash = std::find (sizes.begin(), sizes.end(), "480x320") != sizes.end();
        const bool main = std::find (sizes.begin(), sizes.end(), "1280x800") != sizes.end();
        splashSeen = splashSeen || splash;
        if (splashSeen && ! splash && times.splashGoneMs < 0.0)
            times.splashGoneMs = at;
        if (main)
        {
            times.mainMs = at;
            if (times.splashGoneMs < 0.0)
                times.splashGoneMs = at;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // The Set opens before the program is ended, so that the next start
    // finds a used profile.
    bench::waitForLogLine (profile, "[set-switch] deferred gen=", 60);
    child.signal (SIGTERM);
    child.wait (60000);
    return times;
}

void report (benchmark::State& state, const char* name, const std::vector<double>& figures, double goal)
{
    const auto spread = bench::spreadOf (figures);
    state.counters[std::string (name) + "_median_ms"] = spread.median;
    const auto goalText = goal > 0.0 ? "goal <= " + std::to_string ((int) goal) + " ms" : std::string ("(the splash's 3000 ms included)");
    std::printf ("%-28s median %7.0f ms (min %7.0f, max %7.0f) over %zu runs   %s\n", name, spread.median,
                 spread.minimum, spread.maximum, figures.size(), goalText.c_str());
}

void BM_StartToMainWindow (benchmark::State& state)
{
    bench::ProgramBenchRig rig;
    if (const auto missing = rig.start(); ! missing.empty())
        return state.SkipWithError (missing.c_str());
    const auto& display = rig.display;
    const auto& media = rig.media;

    for (auto _ : state)
    {
        std::vector<double> warmTotal, warmAfterSplash, freshTotal, freshAfterSplash;
        for (int run = 0; run < freshRuns; ++run)
        {
            test::TempDir home;
            const bench::ProgramProfile profile { home.path() };
            if (! bench::writeProgramProfile (profile, media))
                return state.SkipWithError ("could not write the profile");
            const auto times = timeOneStart (profile, display.display());
            if (times.mainMs < 0.0)
                return state.SkipWithError ("no main window");
            freshTotal.push_back (times.mainMs);
            freshAfterSplash.push_back (times.mainMs - times.splashGoneMs);
        }
        test::TempDir home;
        const bench::ProgramProfile profile { home.path() };
        if (! bench::writeProgramProfile (profile, media) || timeOneStart (profile, display.display()).mainMs < 0.0)
            return state.SkipWithError ("the first start failed");
        for (int run = 0; run < warmRuns; ++run)
        {
            const auto times = timeOneStart (profile, display.display());
            if (times.mainMs < 0.0)
                return state.SkipWithError ("no main window");
            warmTotal.push_back (times.mainMs);
            warmAfterSplash.push_back (times.mainMs - times.splashGoneMs);
        }
        report (state, "warm_start_to_window", warmTotal, 0.0);
        report (state, "warm_splash_end_to_window", warmAfterSplash, warmGoalMs);
        report (state, "fresh_start_to_window", freshTotal, 0.0);
        report (state, "fresh_splash_end_to_window", freshAfterSplash, freshGoalMs);
    }
}
BENCHMARK (BM_StartToMainWindow)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
