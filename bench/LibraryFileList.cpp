// The Media Library panel's file list over 20,000 assets: a rebuild with a
// search text, and one paint of a 30-row viewport.
//
// Targets: the rebuild within 2 x a plain loop that lower-cases and searches
// the same titles and file names; the paint within 1.5 x the same paint over
// 100 assets (only the rows inside the clip are drawn).
#include "library/MediaLibrary.h"
#include "library/views/FileListView.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

using namespace tarvelo;
using library_widget_detail::FileListView;

namespace
{
constexpr int rowsInView = 30;

struct ListFixture
{
    tarvelo::test::TempDir dir;
    MediaLibrary library;
    FileListView list;

    explicit ListFixture (int count)
    {
        library.open (dir.file ("Tarvelo"));
        for (int i = 0; i < count; ++i)
        {
            MediaLibrary::Asset asset;
            asset.id = "media_" + juce::String (i);
            asset.title = (i % 7 == 0 ? "Big Kick " : "Track ") + juce::String (i);
            asset.originalFilename = "track_" + juce::String (i) + ".wav";
            asset.codec = i % 2 == 0 ? "wav" : "mp3";
            asset.durationMs = 1000 * (i % 600);
            library.appendCachedAsset (asset);
        }
        list.setLibrary (&library);
        list.setSize (300, 10);
    }
};

// Both lists, built at their first use and ended in main() while JUCE's GUI
// session still runs: ended by the exit handlers instead, after the statics
// of JUCE's and the program's code they touch, the session's shutdown met
// a freed object and the program died of SIGSEGV after printing.
struct ListFixtures
{
    ListFixture big { 20000 };
    ListFixture small { 100 };
};
std::unique_ptr<ListFixtures> fixtures;

ListFixture& fixture (int count)
{
    if (fixtures == nullptr)
        fixtures = std::make_unique<ListFixtures>();
    return count == 100 ? fixtures->small : fixtures->big;
}

void BM_RebuildWithSearch (benchmark::State& state)
{
    auto& f = fixture (20000);
    f.list.setSearchText ("kick 1");
    for (auto _ : state)
    {
        f.list.rebuild();
        benchmark::DoNotOptimize (f.list.getRows().data());
    }
}
BENCHMARK (BM_RebuildWithSearch)->Unit (benchmark::kMillisecond);

void BM_PlainSearchLoop (benchmark::State& state)
{
    auto& f = fixture (20000);
    const juce::String search ("kick 1");
    for (auto _ : state)
    {
        const auto assets = f.library.getAssets();
        int found = 0;
        for (const auto& asset : assets)
            found += asset.title.toLowerCase().contains (search) || asset.originalFilename.toLowerCase().contains (search);
        benchmark::DoNotOptimize (found);
    }
}
BENCHMARK (BM_PlainSearchLoop)->Unit (benchmark::kMillisecond);

void BM_PaintViewport (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
    f.list.setSearchText ({});
    f.list.rebuild();
    f.list.setSize (300, f.list.getHeight());
    juce::Image image (juce::Image::ARGB, 300, 24 * rowsInView, true);
    const int top = (int) state.range (0) == 100 ? 0 : 24 * 9000;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setOrigin (0, -top);
        g.reduceClipRegion (0, top, 300, 24 * rowsInView);
        f.list.paint (g);
    }
}
BENCHMARK (BM_PaintViewport)->Arg (100)->Arg (20000)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixtures.reset();
    return 0;
}
