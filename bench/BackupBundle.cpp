// The backup bundle over a whole application-data tree: the export, the
// preview (the bundle verified against its checksums and staged, as the
// Backup page's "Restore" does before it shows anything) and the restore
// into a second, empty tree, each beside the command line's way with the same
// files: sha256sum over every file, then cp -r of the tree. Each case
// reports its bytes per second, its time as a multiple of that baseline and
// the peak resident memory it reached beside the process's idle figure.
//
// The tree: two Sets saved by the Set store, media.db made by the media
// library, media files of incompressible bytes and the optimisation cache's
// small files. Its size comes from the environment:
//   TARVELO_BENCH_BACKUP_MEDIA_MIB    media total, default 256
//   TARVELO_BENCH_BACKUP_CACHE_FILES  cache files, default 7000
//   TARVELO_BENCH_BACKUP_SPARSE_MIB   one sparse media file (holes only) of
//                                     this size, default none
// The full-size run: MEDIA_MIB=2048, CACHE_FILES=70000, SPARSE_MIB=4608
// (2 GiB of media, 70,000 cache files and a sparse 4.5 GiB file). The sparse
// file is written into the bundle, the staging and the restored tree in full,
// so that run needs about 25 GiB free. Everything lives in one folder under
// $TMPDIR (else /tmp), removed at the end.
//
// Two runs with the default figures (2026-12-17, RelWithDebInfo, a machine
// of 6 cores shared with other sessions' builds and tests, load average 6
// and 11; about 290 MiB in 7,019 files; mean of two iterations):
//   sha256sum + cp -r   1429 ms   202 MiB/s   (sha256sum 1103 ms, cp 326 ms)
//                       1974 ms   146 MiB/s
//   export              2600 ms   111 MiB/s    1.8x the baseline
//                       3668 ms    79 MiB/s    1.9x
//   preview             9409 ms    31 MiB/s    6.6x
//                      28642 ms    10 MiB/s   14.5x
//   restore            36665 ms   7.9 MiB/s   25.7x
//                      63311 ms   4.6 MiB/s   32.1x
//   peak RSS: idle 16 MiB; export 33 MiB, preview and restore 31 MiB.
// The preview and the restore wait mostly on the disk: every staged file is
// synced as it is written, and every restored file and its folder as it is
// renamed into place, so on a busy disk their times swing the most.
#include "library/MediaLibrary.h"
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupRestore.h"
#include "platform/FolderWalk.h"

#include "support/BackupBundleFixtures.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

std::int64_t environmentFigure (const char* name, std::int64_t fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoll (text) : fallback;
}

// The process's peak resident size before the first case, in KiB.
std::int64_t& idlePeakKiB()
{
    static std::int64_t kib = 0;
    return kib;
}

// Incompressible bytes, written in blocks of at most 1 MiB.
bool writeBenchNoiseFile (const juce::File& file, std::int64_t size, int seed)
{
    file.getParentDirectory().createDirectory();
    juce::Random random (seed);
    juce::MemoryBlock block ((size_t) juce::jmin<std::int64_t> (1 << 20, juce::jmax<std::int64_t> (1, size)));
    // A new file rather than a truncated one: JUCE's truncate() also syncs
    // it to disk, which a tree of many small files cannot afford.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    for (std::int64_t written = 0; written < size; written += (std::int64_t) block.getSize())
    {
        random.fillBitsRandomly (block.getData(), block.getSize());
        if (! out.write (block.getData(), (size_t) juce::jmin<std::int64_t> ((std::int64_t) block.getSize(), size - written)))
            return false;
    }
    return true;
}

// A file of `size` bytes that is one hole.
bool writeSparseFile (const juce::File& file, std::int64_t size)
{
    file.getParentDirectory().createDirectory();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate (fd, (off_t) size) == 0;
    return ::close (fd) == 0 && sized;
}

double millisecondsSince (std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
}

// The application-data tree, the bundle made from it and the places the
// cases write to, all in one folder removed when the fixture goes.
class BackupBenchTree
{
public:
    BackupBenchTree()
    {
        ready = folder != juce::File() && build();
        if (! ready)
            std::fprintf (stderr, "could not build the tree under %s\n", folder.getFullPathName().toRawUTF8());
    }

    ~BackupBenchTree()
    {
        plan.reset();
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isReady() const { return ready; }
    std::int64_t treeBytes() const { return bytes; }
    int treeFiles() const { return files; }
    const juce::File& bundle() const { return bundleFile; }

    bool exportBundle (juce::String& error)
    {
        const auto temporaries = bb::makeExportTemporaries (bundleFile, stagingRoot, {});
        bb::ExportResult result;
        bundleWritten = bb::exportBundle (bundleFile, temporaries, snapshot, {}, result, error, nullptr, {}, {});
        return bundleWritten;
    }

    // The bundle, exported now when no case has written it yet.
    bool ensureBundle (juce::String& error) { return bundleWritten || exportBundle (error); }

    bool preview (bb::ImportPlan& built, juce::String& error)
    {
        return bb::buildImportPlan (bundleFile, bb::backupImportStagingFolderFor (stagingRoot, {}), built, error, nullptr,
                                    {}, {});
    }

    // One staged plan kept for every restore: a restore copies from the
    // staging and leaves it as it was.
    const bb::ImportPlan* restorablePlan (juce::String& error)
    {
        if (plan == nullptr && ensureBundle (error))
        {
            auto built = std::make_unique<bb::ImportPlan>();
            if (preview (*built, error))
                plan = std::move (built);
        }
        return plan.get();
    }

    // A fresh, empty tree for a restore to fill.
    bb::RestoreTargets freshRestoreTargets()
    {
        const auto root = restoreRoot.getChildFile ("tree-" + juce::String (++restoreCount));
        bb::RestoreTargets targets;
        targets.setsFolder = root.getChildFile ("Sets");
        targets.mediaDatabaseFile = root.getChildFile ("app/media.db");
        targets.mediaFilesFolder = root.getChildFile ("app/uploads/media");
        targets.optimisationCacheFolder = root.getChildFile ("app/cache");
        targets.applySettings = [] (const bb::SettingsValues&) { return true; };
        return targets;
    }

    void clearRestores() { restoreRoot.deleteRecursively(); }

    // The baseline's two halves over the same tree, each a child process.
    bool runSha256sum (double& milliseconds) const
    {
        return runTimed ({ "sh", "-c", "cd \"$1\" && find . -type f -print0 | xargs -0 sha256sum > /dev/null", "sh",
                           profile.getFullPathName().toStdString() },
                         milliseconds);
    }

    bool runCopy (double& milliseconds) const
    {
        copyRoot.deleteRecursively();
        return runTimed ({ "cp", "-r", profile.getFullPathName().toStdString(), copyRoot.getFullPathName().toStdString() },
                         milliseconds);
    }

    void clearCopy() const { copyRoot.deleteRecursively(); }

private:
    // A fresh folder under $TMPDIR, else /tmp; none when it cannot be made.
    static juce::File makeBenchFolder()
    {
        const auto* tmp = std::getenv ("TMPDIR");
        auto pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tarvelo-bench-backup-XXXXXX";
        const char* made = ::mkdtemp (pattern.data());
        return made != nullptr ? juce::File (made) : juce::File();
    }

    static bool runTimed (const std::vector<std::string>& command, double& milliseconds)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto run = test::runCommand (command, true, 4 * 3600 * 1000);
        milliseconds = millisecondsSince (started);
        if (run.exitCode != 0)
            std::fprintf (stderr, "%s failed: %s\n", command.front().c_str(), run.output.c_str());
        return run.exitCode == 0;
    }

    bool build()
    {
        const auto appData = profile.getChildFile ("app");
        {
            MediaLibrary library;
            if (! library.open (appData))
            {
                std::fprintf (stderr, "media library: %s\n", library.getLastError().toRawUTF8());
                return false;
            }
            snapshot.mediaDatabaseFile = library.getDatabaseFile();
            snapshot.mediaFilesFolder = library.getUploadsDirectory();
        }
        snapshot.optimisationCacheFolder = appData.getChildFile ("cache");
        stagingRoot = appData.getChildFile ("staging");
        if (! stagingRoot.createDirectory())
            return false;

        for (const auto& [id, name] : { std::pair { "bench-set-morning", "Morning Show" }, std::pair { "bench-set-news", "News" } })
        {
            const auto file = profile.getChildFile ("Sets").getChildFile (juce::String (name) + ".tarvelo");
            test::writeBackupTestSet (file, id, name, 24, 12);
            if (! file.existsAsFile())
                return false;
            snapshot.sets.push_back ({ file, id, name, {} });
        }
        snapshot.settingsValues.set ("audio.processingPreset", "broadcast");
        snapshot.settingsValues.set ("sidebar.state", "open");

        // Media in files of 16 MiB, in the library's folders of one asset each.
        const auto mediaBytes = juce::jmax<std::int64_t> (1, environmentFigure ("TARVELO_BENCH_BACKUP_MEDIA_MIB", 256)) << 20;
        constexpr std::int64_t mediaFileBytes = 16 << 20;
        for (std::int64_t offset = 0, n = 0; offset < mediaBytes; offset += mediaFileBytes, ++n)
            if (! writeBenchNoiseFile (snapshot.mediaFilesFolder.getChildFile ("asset-" + juce::String (n) + "/take.wav"),
                                       juce::jmin (mediaFileBytes, mediaBytes - offset), (int) n + 1))
                return false;
        if (const auto sparseBytes = environmentFigure ("TARVELO_BENCH_BACKUP_SPARSE_MIB", 0) << 20; sparseBytes > 0)
            if (! writeSparseFile (snapshot.mediaFilesFolder.getChildFile ("asset-long/recording.wav"), sparseBytes))
                return false;

        // The cache's three files a key: samples, waveform and metadata.
        const auto cacheFiles = environmentFigure ("TARVELO_BENCH_BACKUP_CACHE_FILES", 7000);
        for (std::int64_t i = 0; i < cacheFiles; ++i)
        {
            const auto key = juce::String::toHexString ((juce::int64) (0x5eed000000000000LL + i / 3)).paddedLeft ('0', 16);
            const auto& cache = snapshot.optimisationCacheFolder;
            const auto meta = cache.getChildFile ("meta/" + key + ".json");
            const bool written
                = i % 3 == 0   ? writeBenchNoiseFile (cache.getChildFile ("audio/" + key + ".pcm"), 12 * 1024, (int) i)
                  : i % 3 == 1 ? writeBenchNoiseFile (cache.getChildFile ("waveforms/" + key + ".wf"), 2 * 1024, (int) i)
                               : meta.getParentDirectory().createDirectory().wasOk()
                                     && meta.replaceWithText (R"({"rate":48000,"frames":)" + juce::String (i * 4800) + "}");
            if (! written)
                return false;
        }

        platform::forEachFileBelow (profile, [this] (const platform::FileBelow& below)
        {
            bytes += below.bytes;
            ++files;
        });
        return true;
    }

    juce::File folder = makeBenchFolder();
    juce::File profile = folder.getChildFile ("profile");
    juce::File bundleFile = folder.getChildFile ("backups/profile.tarvelopkg");
    juce::File restoreRoot = folder.getChildFile ("restored");
    juce::File copyRoot = folder.getChildFile ("copied");
    juce::File stagingRoot;
    bb::Snapshot snapshot;
    std::unique_ptr<bb::ImportPlan> plan;
    std::int64_t bytes = 0;
    int files = 0, restoreCount = 0;
    bool ready = false, bundleWritten = false;
};

std::unique_ptr<BackupBenchTree>& benchTreeHolder()
{
    static std::unique_ptr<BackupBenchTree> tree;
    return tree;
}

BackupBenchTree& benchTree()
{
    auto& tree = benchTreeHolder();
    if (tree == nullptr)
        tree = std::make_unique<BackupBenchTree>();
    return *tree;
}

// Milliseconds of one sha256sum plus cp -r of the tree: the baseline case's
// mean, or one run made now when that case was filtered out.
double& baselineMilliseconds()
{
    static double ms = 0.0;
    return ms;
}

double baselineForRatio()
{
    auto& ms = baselineMilliseconds();
    if (ms <= 0.0)
    {
        double hashing = 0.0, copying = 0.0;
        if (benchTree().runSha256sum (hashing) && benchTree().runCopy (copying))
            ms = hashing + copying;
        benchTree().clearCopy();
    }
    return ms;
}

// The case's own peak beside the idle figure, its throughput and, for the
// bundle's cases, its time as a multiple of the baseline's.
void reportCaseFigures (benchmark::State& state, double totalMs, bool peakRestarted, bool againstBaseline)
{
    const auto peakKiB = processStatusKiB ("VmHWM:");
    state.counters["idle_rss_MiB"] = (double) idlePeakKiB() / 1024.0;
    state.counters["peak_rss_MiB"] = (double) peakKiB / 1024.0;
    state.counters["peak_over_idle_MiB"] = (double) (peakKiB - idlePeakKiB()) / 1024.0;
    if (! peakRestarted)
        state.counters["peak_is_since_start"] = 1;
    state.counters["files"] = benchTree().treeFiles();
    state.SetBytesProcessed (benchTree().treeBytes() * (std::int64_t) state.iterations());
    if (againstBaseline)
        state.counters["x_baseline"] = totalMs / (double) state.iterations() / juce::jmax (1.0, baselineForRatio());
}

void BM_Sha256sumAndCpBaseline (benchmark::State& state)
{
    auto& tree = benchTree();
    if (! tree.isReady())
        return state.SkipWithError ("no tree");
    const bool restarted = resetPeakResidentSize();
    double hashingMs = 0.0, copyingMs = 0.0;
    for (auto _ : state)
    {
        double hashing = 0.0, copying = 0.0;
        if (! tree.runSha256sum (hashing) || ! tree.runCopy (copying))
            state.SkipWithError ("sha256sum or cp failed");
        state.SetIterationTime ((hashing + copying) / 1000.0);
        hashingMs += hashing;
        copyingMs += copying;
        tree.clearCopy();
    }
    baselineMilliseconds() = (hashingMs + copyingMs) / (double) state.iterations();
    state.counters["sha256sum_ms"] = hashingMs / (double) state.iterations();
    state.counters["cp_ms"] = copyingMs / (double) state.iterations();
    reportCaseFigures (state, hashingMs + copyingMs, restarted, false);
}

// Times `work` alone in each iteration, `before` and `after` (may be empty)
// running untimed around it; a failure's text ends the case. The case's
// figures follow.
void timeBundleCase (benchmark::State& state, const std::function<void()>& before,
                     const std::function<juce::String()>& work, const std::function<void()>& after)
{
    const bool restarted = resetPeakResidentSize();
    double totalMs = 0.0;
    for (auto _ : state)
    {
        if (before)
            before();
        const auto started = std::chrono::steady_clock::now();
        const auto failure = work();
        const auto ms = millisecondsSince (started);
        if (failure.isNotEmpty())
            state.SkipWithError (failure.toRawUTF8());
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
        if (after)
            after();
    }
    reportCaseFigures (state, totalMs, restarted, true);
}

void BM_ExportBundle (benchmark::State& state)
{
    auto& tree = benchTree();
    if (! tree.isReady())
        return state.SkipWithError ("no tree");
    timeBundleCase (
        state, [&tree] { tree.bundle().deleteFile(); },
        [&tree]
        {
            juce::String error;
            return tree.exportBundle (error) ? juce::String() : "export failed: " + error;
        },
        {});
    state.counters["bundle_MiB"] = (double) tree.bundle().getSize() / (1024.0 * 1024.0);
}

void BM_PreviewBundle (benchmark::State& state)
{
    auto& tree = benchTree();
    juce::String error;
    if (! tree.isReady() || ! tree.ensureBundle (error))
        return state.SkipWithError (("no bundle: " + error).toRawUTF8());
    bb::ImportPlan plan;
    timeBundleCase (
        state, {},
        [&tree, &plan]
        {
            juce::String failure;
            return tree.preview (plan, failure) ? juce::String() : "preview failed: " + failure;
        },
        [&plan] { plan.discardStaging(); });
}

void BM_RestoreBundle (benchmark::State& state)
{
    auto& tree = benchTree();
    juce::String error;
    const auto* plan = tree.isReady() ? tree.restorablePlan (error) : nullptr;
    if (plan == nullptr)
        return state.SkipWithError (("no staged plan: " + error).toRawUTF8());
    timeBundleCase (
        state, {},
        [&tree, plan]
        {
            bb::ImportResult result;
            juce::String failure;
            return bb::applyImportPlan (*plan, tree.freshRestoreTargets(), result, failure, {})
                       ? juce::String()
                       : "restore failed: " + failure;
        },
        [&tree] { tree.clearRestores(); });
}
} // namespace

// The baseline first, so that the bundle's cases compare against the figure
// this run measured; each case restarts the peak before it begins.
BENCHMARK (BM_Sha256sumAndCpBaseline)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK (BM_ExportBundle)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK (BM_PreviewBundle)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK (BM_RestoreBundle)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);

int main (int argc, char** argv)
{
    tarvelo::test::isolateProcessEnvironment();
    idlePeakKiB() = processStatusKiB ("VmHWM:");
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchTreeHolder().reset();
    return 0;
}
