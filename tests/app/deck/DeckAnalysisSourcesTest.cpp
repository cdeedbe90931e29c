// The deck's playback steps over the main component's waveform provider: a
// track imported with a silent second before its music has an audible range
// that starts there, read from the overview peaks the import stored.
#include "app/deck/DeckAnalysisSources.h"
#include "library/MediaLibraryLookup.h"

#include "../library/ImportFixtures.h"
#include "../library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (DeckAnalysisSourcesTest, SkipSilenceFindsTheMusicInTheStoredOverviewPeaks)
{
    if (! haveImportTools() || ! haveLibraryTools())
        GTEST_SKIP() << "needs sox and sqlite3";
    TempDir dir;
    MediaLibrary library;
    ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
    const auto source = dir.file ("late start.wav");
    // Without dither: the silent second holds exact zeros.
    const auto made = runCommand ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", toolPath (source), "synth", "3",
                                    "sine", "440", "vol", "0.5", "pad", "1", "0" });
    ASSERT_EQ (made.exitCode, 0);
    const auto asset = library.importFile (source, {});
    ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();

    WaveformProvider provider (library, [&library] (const juce::String& id) {
        return resolvePlayableMediaFile (library, id);
    });
    WaveformDeckPeaks peaks (provider);
    const auto buckets = peaks.overviewPeaks (asset);
    ASSERT_EQ (buckets.size(), 2048u);
    const auto range = deck::DeckPlaylistPlayback::audibleRangeFromPeaks (buckets, 4.0);
    EXPECT_NEAR (range.start, 1.0, 0.01);
    EXPECT_NEAR (range.end, 4.0, 0.01);

    EXPECT_TRUE (peaks.overviewPeaks ("media_unknown").empty());
}
