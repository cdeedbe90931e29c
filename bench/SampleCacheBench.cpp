// Disk sample cache: loading a cached 5-minute stereo .pcm file beside `cat`
// of the same file (target: at least 0.8× cat's speed), the content key
// beside `cat` of the source (no target), and a cache hit beside the full
// decode it replaces. The .pcm comparison runs twice: cold (the file dropped
// from the page cache before every run, as when a Set loads after a restart)
// and warm (as right after the cache wrote it). Warm, cat only copies pages
// into one small buffer while the reader must also fill 115 MB of fresh
// memory, which the system first has to clear: the reader fills a long
// file's two halves on two threads, so its CPU column counts only one.
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace tarvelo;

constexpr double deviceRate = 48000.0;
constexpr int fiveMinutes = 48000 * 300;

struct Fixture
{
    Fixture()
    {
        registerAudioFormatSet (formats);
        cache.setCacheDirectory (dir.file ("cache"));

        // A 5-minute 44.1 kHz stereo source and its cache entry at 48 kHz.
        test::writeWav (source, 44100.0, 2, 44100 * 300, test::whiteNoise (0.4f));
        auto decoded = loadCachedOrDecodeFull (cache, source, deviceRate, formats);
        key = decoded->cacheKey;
        pcm = mediaCacheAudioFile (cache.getCacheDirectory(), key);
        cache.storeFull (1, std::move (decoded));
        if (! test::waitUntil ([this] { return cache.diskWritesFinished() == 1; }, 120000)
            || pcm.getSize() != 24 + (juce::int64) fiveMinutes * 2 * 4)
            std::abort();
    }

    test::TempDir dir;
    juce::File source = dir.file ("source.wav");
    juce::AudioFormatManager formats;
    SampleCache cache;
    juce::String key;
    juce::File pcm;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Writes back and evicts the file's pages, so the next read comes from disk.
void dropFromPageCache (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

// `cat file > /dev/null`, as a process of its own.
void runCat (const juce::File& file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string path = file.getFullPathName().toStdString();
    char* argv[] = { const_cast<char*> ("cat"), const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawnp (&pid, "cat", &actions, nullptr, argv, environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy (&actions);
    int status = 0;
    waitpid (pid, &status, 0);
}

void BM_CatPcm (benchmark::State& state)
{
    auto& f = fixture();
    const bool cold = state.range (0) != 0;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            dropFromPageCache (f.pcm);
            state.ResumeTiming();
        }
        runCat (f.pcm);
    }
    state.SetBytesProcessed (state.iterations() * f.pcm.getSize());
}

void BM_ReadMediaCachePcm (benchmark::State& state)
{
    auto& f = fixture();
    const bool cold = state.range (0) != 0;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            dropFromPageCache (f.pcm);
            state.ResumeTiming();
        }
        SampleBuffer buffer; // a hit fills a fresh buffer every time
        if (! readMediaCachePcm (f.pcm, buffer, deviceRate))
            state.SkipWithError ("read failed");
        benchmark::DoNotOptimize (buffer.audio.getReadPointer (1)[fiveMinutes - 1]);
        state.PauseTiming(); // freeing the buffer is the reaper's work, not the load's
        buffer.audio.setSize (0, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * f.pcm.getSize());
}

void BM_CatSource (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        runCat (f.source);
    state.SetBytesProcessed (state.iterations() * f.source.getSize());
}

void BM_ComputeMediaCacheKey (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (computeMediaCacheKey (f.source));
    state.SetBytesProcessed (state.iterations() * f.source.getSize());
}

void BM_LoadCachedHit (benchmark::State& state)
{
    auto& f = fixture();
    juce::AudioFormatManager noFormats; // a hit needs no decoder at all
    for (auto _ : state)
        if (loadCachedOrDecodeFull (f.cache, f.source, deviceRate, noFormats) == nullptr)
            state.SkipWithError ("cache hit expected");
}

void BM_DecodeFull (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (decodeFullSampleBuffer (f.formats, f.source, deviceRate));
}

BENCHMARK (BM_CatPcm)->ArgName ("cold")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (BM_ReadMediaCachePcm)->ArgName ("cold")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (BM_CatSource)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (BM_ComputeMediaCacheKey)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (BM_LoadCachedHit)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (BM_DecodeFull)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// Prints the usual table, then the ratios against the baselines.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (auto& r : runs)
            if (r.run_type == Run::RT_Iteration)
                seconds[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)]
                    = r.GetAdjustedRealTime() / 1000.0; // ms → s
    }

    void printRatios() const
    {
        for (auto name : { "BM_CatPcm/cold:1", "BM_CatPcm/cold:0", "BM_ReadMediaCachePcm/cold:1", "BM_ReadMediaCachePcm/cold:0",
                           "BM_CatSource", "BM_ComputeMediaCacheKey", "BM_LoadCachedHit", "BM_DecodeFull" })
            if (seconds.count (name) == 0)
                return; // a filtered run: no ratios
        const auto mbps = [this] (const char* name, juce::int64 bytes) { return (double) bytes / 1.0e6 / seconds.at (name); };
        auto& f = fixture();
        for (auto temperature : { "cold", "warm" })
        {
            const auto arg = juce::String (temperature) == "cold" ? "/cold:1" : "/cold:0";
            const auto cat = std::string ("BM_CatPcm") + arg, read = std::string ("BM_ReadMediaCachePcm") + arg;
            std::printf ("%sreadMediaCachePcm, 5 min stereo (%.0f MB), %s: %.0f MB/s beside cat %.0f MB/s = %.2fx (target >= 0.80x)\n",
                         temperature[0] == 'c' ? "\n" : "", (double) f.pcm.getSize() / 1.0e6, temperature,
                         mbps (read.c_str(), f.pcm.getSize()), mbps (cat.c_str(), f.pcm.getSize()),
                         seconds.at (cat) / seconds.at (read));
        }
        std::printf ("computeMediaCacheKey (%.0f MB source): %.0f MB/s beside cat %.0f MB/s = %.2fx (no target)\n",
                     (double) f.source.getSize() / 1.0e6, mbps ("BM_ComputeMediaCacheKey", f.source.getSize()),
                     mbps ("BM_CatSource", f.source.getSize()),
                     seconds.at ("BM_CatSource") / seconds.at ("BM_ComputeMediaCacheKey"));
        std::printf ("cache hit (key + three files, no decoder) %.1f ms beside full decode and analysis %.1f ms\n",
                     seconds.at ("BM_LoadCachedHit") * 1000.0, seconds.at ("BM_DecodeFull") * 1000.0);
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
