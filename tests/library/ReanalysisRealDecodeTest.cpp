// The re-analysis coordinator over a real media library: files made by sox
// (WAV and FLAC, mono and stereo) imported into a real media.db, decoded
// again on the coordinator's workers and published by the test thread into
// the database, with the waveform provider's backfill thread beside them.
// Run in the ThreadSanitizer tree too (the decode of WAV and FLAC is JUCE's,
// which that tree instruments).
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"
#include "analysis/MediaReanalysisCoordinator.h"
#include "analysis/WaveformProvider.h"
#include "library/MediaLibraryLookup.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class ReanalysisRealDecodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (root())) << library.getLastError();
    }

    // A sox tone imported into the library; its stored waveform rows are
    // deleted, so only the re-analysis can bring them back.
    juce::String importTone (const juce::String& name, double seconds, int rate, int channels, double freq)
    {
        const auto file = dir.file ("sources/" + name);
        file.getParentDirectory().createDirectory();
        if (! soxTone (file, seconds, rate, channels, freq))
            return {};
        const auto id = library.importFile (file, {});
        if (id.isEmpty())
            return {};
        fingerprints.set (id, rows ("fingerprint", id));
        return library.deleteWaveforms (id) ? id : juce::String();
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::String sql (const juce::String& query) const { return sqliteAnswer (root().getChildFile ("media.db"), query); }
    // One column of an asset's waveform rows, in resolution order, joined by ",".
    juce::String rows (const juce::String& column, const juce::String& id) const
    {
        return sql ("SELECT group_concat(" + column + ", ',') FROM (SELECT " + column
                    + " FROM media_waveforms WHERE media_asset_id = '" + id + "' ORDER BY resolution);");
    }

    MediaReanalysisCoordinator::Callbacks callbacks()
    {
        MediaReanalysisCoordinator::Callbacks c;
        c.enumerateAssets = [this] { return ids; };
        c.resolveFile = [this] (const juce::String& id) { return resolvePlayableMediaFile (library, id); };
        c.decode = [] (const juce::File& file, const std::function<bool()>& shouldStop)
        { return MediaLibrary::decodeForReanalysis (file, shouldStop); };
        c.publish = [this] (const juce::String& id, const RecomputedAnalysis& a) {
            published.add (id);
            if (onPublish)
                onPublish();
            return library.applyRecomputedAnalysis (id, a);
        };
        c.invalidate = [this] (const juce::String& id) { provider.invalidate (id); };
        return c;
    }

    void pumpUntilFinished (MediaReanalysisCoordinator& c)
    {
        ASSERT_TRUE (waitUntil ([&] {
            c.pump();
            return ! c.isRunning();
        }, 300000));
    }

    TempDir dir;
    MediaLibrary library;
    WaveformProvider provider { library, [this] (const juce::String& id) { return resolvePlayableMediaFile (library, id); } };
    juce::StringArray ids, published;
    juce::StringPairArray fingerprints;
    std::function<void()> onPublish;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
};
} // namespace

TEST_F (ReanalysisRealDecodeTest, EveryDecodableFileGetsItsRowsBackAndAMissingCopyIsSkipped)
{
    struct Source
    {
        const char* name;
        int rate, channels;
    };
    const Source sources[] = { { "stereo44.wav", 44100, 2 }, { "mono48.wav", 48000, 1 }, { "stereo48.flac", 48000, 2 },
                               { "mono22.flac", 22050, 1 }, { "stereo32.wav", 32000, 2 } };
    for (const auto& s : sources)
    {
        ids.add (importTone (s.name, 2.0, s.rate, s.channels, 330.0 + ids.size() * 110.0));
        ASSERT_TRUE (ids[ids.size() - 1].isNotEmpty()) << s.name << ": " << library.getLastError();
    }
    const auto gone = importTone ("gone.wav", 1.0, 44100, 2, 220.0);
    ASSERT_TRUE (gone.isNotEmpty());
    // Neither the library's copy nor the source it came from is left.
    ASSERT_TRUE (resolvePlayableMediaFile (library, gone).deleteFile());
    ASSERT_TRUE (dir.file ("sources/gone.wav").deleteFile());
    ASSERT_FALSE (resolvePlayableMediaFile (library, gone).existsAsFile());
    ids.add (gone);
    // The provider asks for one of them meanwhile: its backfill thread runs
    // beside the workers.
    EXPECT_FALSE (provider.getWaveform (ids[0], 0).valid);

    MediaReanalysisCoordinator c (callbacks(), 0, 3, {});
    ASSERT_TRUE (c.start (cancel));
    pumpUntilFinished (c);
    const auto counts = c.getCounts();
    EXPECT_TRUE (counts.finished);
    EXPECT_FALSE (counts.cancelled);
    EXPECT_EQ (counts.total, 6);
    EXPECT_EQ (counts.analyzed, 5);
    EXPECT_EQ (counts.skippedMissing, 1);
    EXPECT_EQ (counts.failed, 0);
    EXPECT_EQ (c.getStats().decodeCount, 5);
    EXPECT_LE (c.getStats().peakInFlight, c.getMaxInFlight());
    ASSERT_TRUE (provider.getBackfillQueue().waitUntilIdle (120000));

    // The fresh rows stay after the coordinator's invalidate: three of the
    // current format per file, fingerprinting the same copy as the import's.
    for (int i = 0; i < 5; ++i)
    {
        const auto& id = ids[i];
        EXPECT_EQ (rows ("format_version", id), "3,3,3") << sources[i].name;
        EXPECT_EQ (rows ("fingerprint", id), fingerprints[id]) << sources[i].name;
        const juce::String rate (sources[i].rate);
        EXPECT_EQ (rows ("sample_rate", id), rate + "," + rate + "," + rate) << sources[i].name;
        EXPECT_EQ (sql ("SELECT duration_ms FROM media_waveforms WHERE media_asset_id = '" + id + "' LIMIT 1;"), "2000");
        EXPECT_TRUE (provider.getWaveform (id, 2).valid) << sources[i].name;
    }
    EXPECT_EQ (rows ("format_version", gone), "");
}

TEST_F (ReanalysisRealDecodeTest, ACancelAfterTheFirstPublishLeavesTheRestUntouchedAndTheCoordinatorReusable)
{
    for (int i = 0; i < 8; ++i)
    {
        ids.add (importTone ("tone" + juce::String (i) + ".wav", 4.0, 44100, 2, 200.0 + 50.0 * i));
        ASSERT_TRUE (ids[i].isNotEmpty()) << library.getLastError();
    }
    onPublish = [this] { cancel->store (true); };
    MediaReanalysisCoordinator c (callbacks(), 2, 2, {});
    ASSERT_TRUE (c.start (cancel));
    pumpUntilFinished (c);
    const auto counts = c.getCounts();
    EXPECT_TRUE (counts.cancelled);
    EXPECT_TRUE (counts.finished);
    EXPECT_EQ (counts.analyzed, published.size());
    EXPECT_GE (published.size(), 1);
    EXPECT_LE (published.size(), c.getMaxInFlight());
    // Rows came back exactly for what was published.
    for (const auto& id : ids)
        EXPECT_EQ (rows ("format_version", id).isNotEmpty(), published.contains (id)) << id;

    // A second run with a fresh flag analyses everything.
    onPublish = nullptr;
    published.clear();
    cancel = std::make_shared<std::atomic<bool>> (false);
    ASSERT_TRUE (c.start (cancel));
    pumpUntilFinished (c);
    EXPECT_EQ (c.getCounts().analyzed, 8);
    EXPECT_FALSE (c.getCounts().cancelled);
    for (const auto& id : ids)
        EXPECT_EQ (rows ("format_version", id), "3,3,3") << id;
}

TEST_F (ReanalysisRealDecodeTest, DestroyingTheCoordinatorWhileWorkersDecodeJoinsThemAndPublishesNothing)
{
    for (int i = 0; i < 4; ++i)
    {
        ids.add (importTone ("long" + juce::String (i) + ".wav", 8.0, 44100, 2, 300.0 + 40.0 * i));
        ASSERT_TRUE (ids[i].isNotEmpty()) << library.getLastError();
    }
    {
        MediaReanalysisCoordinator c (callbacks(), 0, 2, {});
        ASSERT_TRUE (c.start (cancel));
        c.pump();
    }
    EXPECT_TRUE (published.isEmpty());
    for (const auto& id : ids)
        EXPECT_EQ (rows ("format_version", id), "") << id;
}

// Closing while hour-long files are decoded: each decode ends at the stop,
// within a block, instead of at the end of its file.
TEST_F (ReanalysisRealDecodeTest, DestroyingTheCoordinatorStopsHourLongDecodesWithinABlock)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 2; ++i)
    {
        files.add (dir.file ("hour" + juce::String (i) + ".wav"));
        ASSERT_TRUE (writeLongSparseWav (files.getReference (i), 48000.0, 2, (juce::int64) 3600 * 48000, 48000));
        ids.add ("hour" + juce::String (i));
    }
    std::atomic<int> finished { 0 }, stoppedEarly { 0 };
    auto c = callbacks();
    c.resolveFile = [files] (const juce::String& id) { return files[id.getTrailingIntValue()]; };
    c.decode = [&] (const juce::File& file, const std::function<bool()>& shouldStop)
    {
        auto d = MediaLibrary::decodeForReanalysis (file, shouldStop);
        stoppedEarly += d.status == 2 && shouldStop() ? 1 : 0;
        ++finished;
        return d;
    };
    auto coordinator = std::make_unique<MediaReanalysisCoordinator> (std::move (c), 0, 2,
                                                                      MediaReanalysisCoordinator::Budgets {});
    ASSERT_TRUE (coordinator->start (cancel));
    // Both workers are reading their files.
    ASSERT_TRUE (waitUntil ([&] { return processHasFileOpen (0, files[0]) && processHasFileOpen (0, files[1]); }));
    coordinator.reset();
    EXPECT_EQ (finished.load(), 2);
    EXPECT_EQ (stoppedEarly.load(), 2) << "a decode ran on to the end of its file";
    EXPECT_TRUE (published.isEmpty());
}
