// A folder import into the media library beside FFmpeg doing the work every
// import must do, on the same files in the same run: a mixed folder of 14
// files (a 10-minute WAV first, then WAVs, FLACs and MP3s of 20 to 90 s)
// dropped on the Media Library through the program's own import flows (the
// import gate, the folder scan, the parallel staging into a real media.db,
// the commit turns on the message thread), beside
// `ffmpeg -af ebur128=peak=true` decoding and measuring each file, one after
// another. Every round starts from an empty library.
//
// Targets: the folder import at most 2x FFmpeg's time; and the files behind
// the long one not held back by it: the import's own trace counts the staged
// files that waited for an earlier one before they could be committed
// ("orderedHoldJobs", the longest wait "maxOrderedHoldMs"), and none should;
// the line also names the first and the last file queued for its commit,
// and the long one should not be the first.
#include "app/library/ImportGate.h"
#include "app/library/LibraryImportFlows.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "library/ParallelStageRunner.h"
#include "library/WatchedFolders.h"

#include "app/RecordingMessageBoxes.h"
#include "app/SetSessionRig.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include "support/BenchTimesReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace tarvelo;

namespace
{
constexpr double longSeconds = 600.0;
constexpr double targetRatio = 2.0;

struct FolderImportFixture
{
    tarvelo::test::TempDir dir;
    juce::File folder = dir.file ("Show Folder");
    juce::File longFile = folder.getChildFile ("00 long bed.wav");
    int fileCount = 0;
    bool ready = false;

    FolderImportFixture()
    {
        folder.createDirectory();
        const auto tone = [] (double hz, double rate)
        {
            return [hz, rate] (int c, juce::int64 i)
            {
                return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (c == 0 ? 1.0 : 1.5) * (double) i / rate)
                       + 0.05f * (float) std::sin ((double) i * 0.0007);
            };
        };
        ready = tarvelo::test::writeWav (longFile, 48000.0, 2, (juce::int64) (longSeconds * 48000.0), tone (220.0, 48000.0));
        fileCount = 1;
        // Thirteen more: WAVs at 44.1 and 48 kHz, FLACs, MP3s made from WAVs.
        for (int i = 1; i <= 13 && ready; ++i)
        {
            const double seconds = 20.0 + 5.0 * i;
            const double rate = i % 2 == 0 ? 48000.0 : 44100.0;
            const auto stem = juce::String (i).paddedLeft ('0', 2) + " cue";
            const auto frames = (juce::int64) (seconds * rate);
            if (i % 3 == 1)
            {
                ready = tarvelo::test::writeWav (folder.getChildFile (stem + ".wav"), rate, 2, frames, tone (300.0 + 20 * i, rate));
            }
            else if (i % 3 == 2)
            {
                ready = tarvelo::test::writeFlac (folder.getChildFile (stem + ".flac"), rate, 2, frames, tone (300.0 + 20 * i, rate));
            }
            else
            {
                const auto wav = dir.file (stem + ".wav");
                ready = tarvelo::test::writeWav (wav, rate, 2, frames, tone (300.0 + 20 * i, rate))
                        && tarvelo::test::ffmpegConvert (wav, folder.getChildFile (stem + ".mp3"), { "-b:a", "192k" });
            }
            ++fileCount;
        }
        if (! ready)
            std::fprintf (stderr, "could not make the folder (is ffmpeg installed?)\n");
    }
};

FolderImportFixture& fixture()
{
    static FolderImportFixture f;
    return f;
}

// What the last drop's trace said of the staged files that waited for an
// earlier file before they could be committed.
int heldJobs = -1;
double longestHoldMs = -1.0;
// The list positions of the first and the last file queued for its commit
// (the long file is at 0).
int firstQueuedIndex = -1, lastQueuedIndex = -1;

double traceFigure (const juce::String& line, const juce::String& key)
{
    const auto at = line.indexOf (" " + key + "=");
    return at < 0 ? -1.0 : line.substring (at + key.length() + 2).upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

// The folder dropped on the Media Library, as the program's library panel
// hands it to its import flows; back once the import gate is free again.
void BM_FolderDropOnTheLibrary (benchmark::State& state)
{
    auto& f = fixture();
    if (! f.ready)
    {
        state.SkipWithError ("no folder");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        app::appDataRoot().deleteRecursively();
        int imported = 0;
        {
            tarvelo::test::SetSessionRig rig;
            auto& library = rig.getMediaLibrary();
            if (! library.open (app::appDataRoot()))
                state.SkipWithError ("open failed");
            WatchedFolders watched;
            watched.setDatabase (&library);
            ImportGate gate;
            ImportProgressBadge badge;
            std::unique_ptr<MessageBoxes> boxes = std::make_unique<tarvelo::test::RecordingMessageBoxes> (
                std::make_shared<tarvelo::test::RecordingMessageBoxes::Log>());
            std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<tarvelo::test::ScriptedFileChoosers>();
            LibraryImportFlows flows (LibraryImportFlows::Services { { library, gate, badge, rig.getSetModel(),
                                                                       rig.getSetsRegistry(), watched,
                                                                       rig.getSettingsStore(), boxes },
                                                                     rig.getSetHistory(),
                                                                     choosers },
                                      LibraryImportFlows::Callbacks {});
            auto* messages = juce::MessageManager::getInstance();
            tarvelo::test::CapturingLogger log;
            state.ResumeTiming();

            flows.handleLibraryDrop ({ f.folder.getFullPathName() }, {}, {});
            while (gate.isBusy())
                messages->runDispatchLoopUntil (1);

            state.PauseTiming();
            imported = (int) library.getAssetCount();
            for (const auto& line : log.lines())
                if (line.startsWith ("[import.perf]") && line.contains (" event=summary "))
                {
                    heldJobs = (int) traceFigure (line, "orderedHoldJobs");
                    longestHoldMs = traceFigure (line, "maxOrderedHoldMs");
                    firstQueuedIndex = (int) traceFigure (line, "firstStageReadyIndex");
                    lastQueuedIndex = (int) traceFigure (line, "lastStageReadyIndex");
                }
            gate.cancelJoinAndDeliver();
            watched.setDatabase (nullptr);
        }
        if (imported != f.fileCount)
            state.SkipWithError ("not every file was imported");
        app::appDataRoot().deleteRecursively();
        state.ResumeTiming();
    }
}

void BM_FfmpegDecodeAndEbur128Baseline (benchmark::State& state)
{
    auto& f = fixture();
    if (! f.ready)
    {
        state.SkipWithError ("no folder");
        return;
    }
    for (auto _ : state)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (f.folder, false, "*", juce::File::findFiles))
        {
            const auto r = tarvelo::test::runCommand ({ "ffmpeg", "-nostats", "-hide_banner", "-i",
                                                        entry.getFile().getFullPathName().toStdString(), "-af",
                                                        "ebur128=peak=true", "-f", "null", "-" },
                                                      true, 600000);
            if (r.exitCode != 0)
                state.SkipWithError ("ffmpeg failed");
        }
    }
}

BENCHMARK (BM_FolderDropOnTheLibrary)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (BM_FfmpegDecodeAndEbur128Baseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

void printFolderImportSummary (const tarvelo::bench::BenchTimesReporter& times)
{
    const double drop = times.milliseconds ("BM_FolderDropOnTheLibrary");
    const double ffmpeg = times.milliseconds ("BM_FfmpegDecodeAndEbur128Baseline");
    const double ratio = ffmpeg > 0 ? drop / ffmpeg : 0.0;
    std::printf ("\nfolder of %d files, a %.0f s WAV first: dropped on the library %8.1f ms   ffmpeg decode + "
                 "ebur128 %8.1f ms   %.2fx ffmpeg's time (target at most %.1fx; %d physical cores here): %s\n",
                 fixture().fileCount, longSeconds, drop, ffmpeg, ratio, targetRatio, stageMachineCores(),
                 ratio > 0 && ratio <= targetRatio ? "met" : "MISSED");
    std::printf ("files behind the long one: %d staged files waited for an earlier one, the longest %.1f ms; "
                 "the first file queued for its commit was #%d, the last #%d (the long one is #0): %s\n",
                 heldJobs, longestHoldMs, firstQueuedIndex, lastQueuedIndex,
                 heldJobs == 0 && firstQueuedIndex != 0 ? "not held back" : "HELD BACK");
}
} // namespace

int main (int argc, char** argv)
{
    tarvelo::test::isolateProcessEnvironment();
    const juce::ScopedJuceInitialiser_GUI gui;
    tarvelo::bench::BenchTimesReporter::runSpecified (argc, argv, printFolderImportSummary);
    return 0;
}
