// Verifying packaged media beside sha256sum over the same files (goal: the
// verification takes at most 1.3 times as long), and the peak memory that
// writing and verifying one large entry adds (goal: under 1/16 of the entry).
//
// The media total defaults to 1 GiB; TARVELO_BENCH_PACKAGE_MIB sets another
// size. The files, the package and the large entry are made once, in a
// temporary folder removed at the end.
#include "packages/PackageChecksums.h"
#include "packages/ZipArchiveWriter.h"

#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

namespace
{
using namespace tarvelo;

std::int64_t benchMediaBytes()
{
    const auto* text = std::getenv ("TARVELO_BENCH_PACKAGE_MIB");
    const auto mib = text != nullptr ? std::atoll (text) : 1024;
    return (std::int64_t) juce::jmax<long long> (8, mib) * 1024 * 1024;
}

long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Incompressible bytes, written in 1 MiB blocks.
void writeNoiseFile (const juce::File& file, std::int64_t size, int seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (1 << 20);
    juce::FileOutputStream out (file);
    out.truncate();
    for (std::int64_t written = 0; written < size; written += (std::int64_t) block.getSize())
    {
        random.fillBitsRandomly (block.getData(), block.getSize());
        out.write (block.getData(), (size_t) juce::jmin<std::int64_t> ((std::int64_t) block.getSize(), size - written));
    }
}

// A media tree (eight files), its checksum manifest beside them, and the
// package holding both.
struct PackagedMedia
{
    test::TempDir dir;
    juce::File tree = dir.file ("tree");
    juce::File package = dir.file ("media.tarvelopkg");

    PackagedMedia()
    {
        const auto total = benchMediaBytes();
        std::vector<PackageEntry> entries;
        for (int i = 0; i < 8; ++i)
        {
            const auto path = "media/assets/take-" + juce::String (i) + ".wav";
            const auto file = tree.getChildFile (path);
            file.getParentDirectory().createDirectory();
            writeNoiseFile (file, total / 8, i + 1);
            entries.push_back ({ path, file, {} });
        }
        const auto manifest = buildChecksumManifest (entries, {});
        tree.getChildFile (checksumManifestEntryPath).create();
        tree.getChildFile (checksumManifestEntryPath).replaceWithText (manifest, false, false, "\n");

        ZipArchiveWriter writer (package);
        for (const auto& entry : entries)
            writer.addFileEntry (entry.entryPath, entry.sourceFile, ZipArchiveWriter::Compression::stored);
        writer.addEntry (checksumManifestEntryPath, { manifest.toRawUTF8(), manifest.getNumBytesAsUTF8() },
                         ZipArchiveWriter::Compression::deflate);
        if (! writer.finish())
            std::abort();
    }
};

PackagedMedia& packagedMedia()
{
    static PackagedMedia media;
    return media;
}

// Each iteration verifies the package and, as the baseline, runs
// sha256sum -c over the same files on disk; the ratio is of the two totals.
void BM_VerifyPackagedMediaBesideSha256sum (benchmark::State& state)
{
    auto& media = packagedMedia();
    double verifyMs = 0.0, sha256sumMs = 0.0;
    for (auto _ : state)
    {
        auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = verifyPackageChecksums (media.package, nullptr, {});
        verifyMs += juce::Time::getMillisecondCounterHiRes() - started;
        if (result.status != ChecksumVerification::Status::Verified)
            state.SkipWithError ("the package did not verify");

        started = juce::Time::getMillisecondCounterHiRes();
        const auto run = test::runCommand ({ "sh", "-c", "cd \"$1\" && sha256sum --quiet -c checksums/files.sha256", "sh",
                                             media.tree.getFullPathName().toStdString() },
                                           true, 3600000);
        sha256sumMs += juce::Time::getMillisecondCounterHiRes() - started;
        if (run.exitCode != 0)
            state.SkipWithError ("sha256sum -c failed");
    }
    state.counters["verify_ms"] = verifyMs / (double) state.iterations();
    state.counters["sha256sum_ms"] = sha256sumMs / (double) state.iterations();
    state.counters["ratio"] = verifyMs / juce::jmax (1.0, sha256sumMs);
    state.counters["goal_at_most"] = 1.3;
}

// One entry of the whole media size, written from a file and verified: the
// peak resident memory this adds, as a fraction of the entry.
void BM_PeakMemoryOfOneLargeEntry (benchmark::State& state)
{
    test::TempDir dir;
    const auto size = benchMediaBytes();
    const auto source = dir.file ("large.wav");
    writeNoiseFile (source, size, 99);
    const auto before = peakResidentKiB();
    for (auto _ : state)
    {
        const auto package = dir.file ("large.tarvelopkg");
        std::vector<PackageEntry> entries { { "media/assets/large.wav", source, {} } };
        const auto manifest = buildChecksumManifest (entries, {});
        ZipArchiveWriter writer (package);
        writer.addFileEntry ("media/assets/large.wav", source, ZipArchiveWriter::Compression::stored);
        writer.addEntry (checksumManifestEntryPath, { manifest.toRawUTF8(), manifest.getNumBytesAsUTF8() },
                         ZipArchiveWriter::Compression::deflate);
        if (! writer.finish()
            || verifyPackageChecksums (package, nullptr, {}).status != ChecksumVerification::Status::Verified)
            state.SkipWithError ("the large package did not verify");
        package.deleteFile();
    }
    const auto grownBytes = (double) (peakResidentKiB() - before) * 1024.0;
    state.counters["peak_rss_growth_fraction"] = grownBytes / (double) size;
    state.counters["goal_below"] = 1.0 / 16.0;
}
} // namespace

// The memory figure first: the peak a process reached can only grow, so it is
// taken before anything else has raised it.
BENCHMARK (BM_PeakMemoryOfOneLargeEntry)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_VerifyPackagedMediaBesideSha256sum)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_MAIN();
