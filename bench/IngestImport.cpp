// The ingest side of the media library: the loudness gate over a 10-minute
// stereo WAV beside FFmpeg's own loudness meter doing the same work
// (ebur128 with true peak), and a batch of 100 thirty-second files imported
// with the default parallel staging beside the same batch one file at a time.
//
// Targets: the gate at least as fast as FFmpeg's meter; the batch 2.5x the
// sequential import on a machine with 4 or more cores.
#include "analysis/IngestLoudnessGate.h"
#include "library/ImportService.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include "support/BenchTimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace tarvelo;

namespace
{
// At 48 kHz this makes 600 x 48000 = 28,800,000 frames per channel in the long file.
constexpr double longSeconds = 600.0;
// Sets how many files the fixture writes and how many runBatch demands back as imported, so the
// two cannot drift apart.
constexpr int batchFiles = 100;
constexpr double batchSeconds = 30.0;
constexpr double batchTargetRatio = 2.5;

// `dir` has to stay the first member: longWav's initialiser calls dir.file(), and members are
// initialised in the order they are declared.
struct IngestFixture
{
    tarvelo::test::TempDir dir;
    juce::File longWav = dir.file ("long.wav");
    juce::Array<juce::File> batch;

    IngestFixture()
    {
        // Channel 0 carries 440 Hz and the other 660 Hz, each with a slow sine on top that repeats
        // about every 8976 frames, near 5 Hz. The sum never passes 0.35, so the signal cannot
        // clip.
        const auto tone = [] (int c, juce::int64 i)
        {
            return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 440.0 : 660.0) * (double) i / 48000.0)
                   + 0.05f * (float) std::sin ((double) i * 0.0007);
        };
        if (! tarvelo::test::writeWav (longWav, 48000.0, 2, (juce::int64) (longSeconds * 48000.0), tone))
            std::fprintf (stderr, "could not write the long file\n");
        for (int i = 0; i < batchFiles; ++i)
        {
            // Three-digit padding gives file000.wav to file099.wav, so order by name matches order
            // by index.
            const auto f = dir.file ("batch/file" + juce::String (i).paddedLeft ('0', 3) + ".wav");
            f.getParentDirectory().createDirectory();
            // The pitch rises 1 Hz per file, from 220 Hz to 319 Hz, so no two files in the batch
            // hold the same tone.
            if (! tarvelo::test::writeWav (f, 44100.0, 2, (juce::int64) (batchSeconds * 44100.0), tarvelo::test::sine (220.0 + i, 44100.0)))
                std::fprintf (stderr, "could not write %s\n", f.getFullPathName().toRawUTF8());
            batch.add (f);
        }
    }
};

IngestFixture& fixture()
{
    // Built on the first call and then shared. Each benchmark calls fixture() before its timed
    // loop, which keeps the writing of the files out of the figures.
    static IngestFixture f;
    return f;
}

void BM_IngestGate (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        // Format registration and opening the reader are timed along with the gate, as ffmpeg also
        // has to open the file in the baseline.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f.longWav));
        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            break;
        }
        const auto result = runIngestLoudnessGate (*reader, reader->lengthInSamples, {});
        if (! result.loudnessValid)
            state.SkipWithError ("the gate did not measure the file");
        benchmark::DoNotOptimize (result);
    }
}

void BM_FfmpegEbur128Baseline (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        // The time covers a whole ffmpeg process: start, decode and filter. The null muxer
        // discards the output, so no encoded file is written.
        const auto r = tarvelo::test::runCommand ({ "ffmpeg", "-nostats", "-hide_banner", "-i",
                                                    f.longWav.getFullPathName().toStdString(), "-af",
                                                    "ebur128=peak=true", "-f", "null", "-" },
                                                  true, 600000);
        if (r.exitCode != 0)
            state.SkipWithError ("ffmpeg failed");
    }
}

// Only importFiles is meant to be timed: library set-up and the checks sit between PauseTiming and
// ResumeTiming. Every iteration starts with a new library in its own folder, so nothing carries
// over from the last import.
void runBatch (benchmark::State& state, bool sequential)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Held by pointer so that reset() below can end the folder while the timer is paused, not
        // at the end of the scope.
        auto root = std::make_unique<tarvelo::test::TempDir>();
        MediaLibrary library;
        if (! library.open (root->file ("Tarvelo")))
            state.SkipWithError ("open failed");
        ImportService service (library);
        ImportService::BatchOptions options;
        options.sequential = sequential;
        state.ResumeTiming();

        const auto result = service.importFiles (f.batch, {}, CancelToken(), {}, options);

        state.PauseTiming();
        if (result.imported != batchFiles)
            state.SkipWithError ("not every file was imported");
        // The library closes before the folder that holds its files goes away.
        library.close();
        root.reset();
        state.ResumeTiming();
    }
}

void BM_ImportBatchParallel (benchmark::State& state) { runBatch (state, false); }
void BM_ImportBatchSequentialBaseline (benchmark::State& state) { runBatch (state, true); }

// Wall time is needed here: by default the CPU column counts the main thread alone, missing
// ffmpeg's child process and any worker threads.
BENCHMARK (BM_IngestGate)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_FfmpegEbur128Baseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_ImportBatchParallel)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (BM_ImportBatchSequentialBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

// Looks each figure up by its benchmark's function name, so renaming a benchmark means changing
// the string here too.
void printIngestImportSummary (const tarvelo::bench::BenchTimesReporter& times)
{
    const double gate = times.milliseconds ("BM_IngestGate"), ffmpeg = times.milliseconds ("BM_FfmpegEbur128Baseline");
    std::printf ("\ngate over %.0f s of stereo  %8.1f ms   ffmpeg ebur128 %8.1f ms   %.2fx ffmpeg's speed: %s\n",
                 longSeconds, gate, ffmpeg, gate > 0 ? ffmpeg / gate : 0.0, gate <= ffmpeg ? "met" : "MISSED");
    const double parallel = times.milliseconds ("BM_ImportBatchParallel");
    const double sequential = times.milliseconds ("BM_ImportBatchSequentialBaseline");
    const int cores = stageMachineCores();
    // With 10000 ms one at a time and 4000 ms in parallel the ratio is 2.50x, which just counts as
    // met. The verdict uses the same 2.5 whatever the core count; cores and workers are printed
    // only to help read it.
    std::printf ("%d files of %.0f s            %8.1f ms   one at a time  %8.1f ms   %.2fx (target %.1fx on 4 "
                 "cores; %d physical here, %d stage workers): %s\n",
                 batchFiles, batchSeconds, parallel, sequential, parallel > 0 ? sequential / parallel : 0.0,
                 batchTargetRatio, cores, parallelStageWorkerCount (batchFiles, {}, cores),
                 parallel > 0 && sequential / parallel >= batchTargetRatio ? "met" : "MISSED");
}
} // namespace

int main (int argc, char** argv)
{
    tarvelo::bench::BenchTimesReporter::runSpecified (argc, argv, printIngestImportSummary);
    return 0;
}
