// The media library's flows on a real library in the test's own
// application-data folder: which uploads folder the setting gives, a library
// that cannot open, what a pad bound to an asset takes from the library, and
// the callback cleared at shutdown.
#include "app/library/MediaLibraryFlows.h"
#include "platform/AppDataPaths.h"

#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

class MediaLibraryFlowsTest : public ::testing::Test
{
protected:
    // The library is in the application-data folder, not a TempDir, so it is cleared on both sides
    // of a test: leftovers neither reach this test nor leave it.
    void SetUp() override { removeLibraryFiles(); }
    void TearDown() override { removeLibraryFiles(); }

    static juce::File root() { return platform::appDataRoot(); }
    static juce::File mediaDb() { return root().getChildFile ("media.db"); }

    static void removeLibraryFiles()
    {
        // SQLite keeps these side files next to the database. They go together with it, so that a
        // new database does not meet the journal of an old one. Recursive deletion also handles
        // the test that makes "media.db" a directory.
        for (const auto* suffix : { "", "-wal", "-shm", "-journal" })
            juce::File (mediaDb().getFullPathName() + suffix).deleteRecursively();
        root().getChildFile ("uploads").deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // Declared before the library and the flows, so it is already capturing when they are built
    // and is destroyed after them.
    CapturingLogger log;
    MediaLibrary library;
    MediaLibraryFlows flows { library };
};

// An empty setting and a relative path both lead to the default folder, but only the relative path
// is logged, because an empty setting is not a mistake.
TEST_F (MediaLibraryFlowsTest, TheUploadsSettingChoosesTheFolderOnlyWhenItIsAFullPath)
{
    TempDir own;
    const auto defaultUploads = root().getChildFile ("uploads/media");
    const struct
    {
        juce::String setting;
        juce::File uploads;
        bool logged;
    } cases[] = {
        { {}, defaultUploads, false },
        { own.file ("show media").getFullPathName(), own.file ("show media"), false },
        { "relative/media", defaultUploads, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        // Each case opens its own library, so the fixture's stays closed and nothing carries over
        // from the case before.
        MediaLibrary fresh;
        MediaLibraryFlows startup { fresh };
        ASSERT_TRUE (startup.openAtStartup (c.setting)) << fresh.getLastError();
        EXPECT_TRUE (fresh.isOpen());
        EXPECT_EQ (fresh.getUploadsDirectory(), c.uploads);
        EXPECT_TRUE (c.uploads.isDirectory());
        // The log is shared by the cases, and the message for an empty setting is the beginning of
        // the one for a relative path. The relative case therefore belongs last.
        EXPECT_EQ (log.contains ("MediaLibrary: ignoring a mediaUploadsPath that is not a full path: " + c.setting), c.logged);
        // Closed before the files are deleted, so the database is not removed under an open
        // connection.
        EXPECT_TRUE (fresh.close());
        removeLibraryFiles();
    }
}

// Text where "media.db" should be: the log keeps SQLite's reason, the
// operator is told once with the file and the reason, and the file stays as
// it was.
TEST_F (MediaLibraryFlowsTest, ALibraryFileThatIsNotADatabaseIsToldOnceAndLeftAsItIs)
{
    ASSERT_TRUE (root().createDirectory());
    // 22 is the length of the text, without a terminating zero, so reading the file back gives
    // exactly the same string.
    ASSERT_TRUE (mediaDb().replaceWithData ("this is not a database", 22));
    juce::StringArray notices;
    EXPECT_FALSE (flows.openAtStartup ({}, [&] (const juce::String& text) { notices.add (text); }));
    EXPECT_FALSE (library.isOpen());
    EXPECT_TRUE (log.contains ("MediaLibrary open failed: Could not open " + mediaDb().getFullPathName()
                               + ": file is not a database"))
        << log.lines().joinIntoString ("\n");
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "The Media Library could not be read (file is not a database): \""
                               + mediaDb().getFullPathName()
                               + "\" was left as it is; the program goes on without the library.");
    EXPECT_EQ (mediaDb().loadFileAsString(), "this is not a database");
}

TEST_F (MediaLibraryFlowsTest, ALibraryThatCannotOpenIsLoggedAndLeftClosed)
{
    // A directory where the file should be makes the open itself fail, which gives a different
    // reason in the log than a file with the wrong content.
    ASSERT_TRUE (mediaDb().createDirectory());
    EXPECT_FALSE (flows.openAtStartup ({}));
    EXPECT_FALSE (library.isOpen());
    EXPECT_TRUE (log.contains ("MediaLibrary open failed: Could not open " + mediaDb().getFullPathName()
                               + ": database not open"))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (mediaDb().isDirectory());
}

// Covers the lookups a pad makes, including unknown and empty ids. Length and hot cue signal
// "nothing there" differently: -1 for the length, found = false for the cue.
TEST_F (MediaLibraryFlowsTest, APadsAssetGivesItsLengthAndItsActivatedHotCue)
{
    ASSERT_TRUE (flows.openAtStartup ({}));
    const auto asset = MediaLibrary::newAssetId();
    const auto silent = MediaLibrary::newAssetId();
    ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db)
    {
        // 90500 ms must come back as 90.5 seconds. The second asset has a length of 0, which
        // counts as unknown and gives -1.
        return db.exec ("INSERT INTO media_assets (id, title, duration_ms, source_path_key) VALUES ('" + asset
                        + "', 'A', 90500, 'a'), ('" + silent + "', 'B', 0, 'b')");
    }));
    // The rows were written with plain SQL, past the library's own methods, so it has to load them
    // before the lengths can be asked for.
    ASSERT_TRUE (library.reloadAssets());
    // A hot cue and a plain marker: a pad that names the plain marker's
    // identity finds no hot cue.
    MediaCueMarkerRow hot, plain;
    hot.mediaAssetId = plain.mediaAssetId = asset;
    hot.markerType = MediaCueMarkerRow::hotCueType;
    hot.positionSeconds = 4.5;
    hot.hotIndex = 2;
    plain.markerType = 0;
    plain.positionSeconds = 7.0;
    ASSERT_TRUE (library.insertCueMarkerIfFree (hot));
    ASSERT_TRUE (library.insertCueMarkerIfFree (plain));

    const struct
    {
        juce::String assetId;
        double seconds;
    } lengths[] = { { asset, 90.5 }, { silent, -1.0 }, { "media_000000000000", -1.0 }, { {}, -1.0 } };
    for (const auto& c : lengths)
        EXPECT_EQ (flows.assetDurationSeconds (c.assetId), c.seconds) << c.assetId;

    const struct
    {
        juce::String assetId, uid;
        bool found;
        // Asset and uid must both match: the hot cue's own uid is not found under the other asset,
        // nor under an empty id.
        double position;
    } cues[] = { { asset, hot.uid, true, 4.5 }, { asset, plain.uid, false, 0.0 }, { asset, "gone", false, 0.0 },
                 { silent, hot.uid, false, 0.0 }, { {}, hot.uid, false, 0.0 } };
    for (const auto& c : cues)
    {
        SCOPED_TRACE (c.assetId + " " + c.uid);
        const auto cue = flows.findHotCue (c.assetId, c.uid);
        // Keeps "no such cue" apart from "could not look", which is what the closed library
        // reports below.
        EXPECT_FALSE (cue.readFailed);
        EXPECT_EQ (cue.found, c.found);
        EXPECT_EQ (cue.positionSeconds, c.position);
    }

    // Without a library the markers cannot be read, and it says so.
    ASSERT_TRUE (library.close());
    EXPECT_TRUE (flows.findHotCue (asset, hot.uid).readFailed);
    EXPECT_EQ (flows.assetDurationSeconds (asset), -1.0);
}

TEST_F (MediaLibraryFlowsTest, AfterShutdownsFirstStepTheLibraryCallsNothingBack)
{
    ASSERT_TRUE (flows.openAtStartup ({}));
    juce::StringArray called;
    library.setMediaChangedCallback ([&] (const juce::String& assetId) { called.add (assetId); });

    MediaLibrary::CueMetaRow row;
    row.mediaKey = "asset:media_000000000001";
    row.assetId = "media_000000000001";
    row.srcFrames = 48000;
    row.srcRate = 48000.0;
    row.channels = 2;
    ASSERT_TRUE (library.publishCueMeta (row, {}, true));
    // Proves that the callback works before it is detached; without this the silence afterwards
    // would show nothing.
    EXPECT_EQ (called, juce::StringArray ("media_000000000001"));

    flows.detachFromController();
    row.mediaKey = "asset:media_000000000002";
    row.assetId = "media_000000000002";
    // Publishing still succeeds after detaching: the callback is gone, but the library stays open
    // and writable.
    ASSERT_TRUE (library.publishCueMeta (row, {}, true));
    EXPECT_EQ (called.size(), 1);
}

} // namespace
} // namespace tarvelo
