// The media library's start-up and shutdown flows on a real library in the
// test's own application-data folder: which uploads folder the setting
// gives, a library that cannot open, and the callback cleared at shutdown.
#include "app/MediaLibraryFlows.h"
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
    void SetUp() override { removeLibraryFiles(); }
    void TearDown() override { removeLibraryFiles(); }

    static juce::File root() { return platform::appDataRoot(); }
    static juce::File mediaDb() { return root().getChildFile ("media.db"); }

    static void removeLibraryFiles()
    {
        for (const auto* suffix : { "", "-wal", "-shm", "-journal" })
            juce::File (mediaDb().getFullPathName() + suffix).deleteRecursively();
        root().getChildFile ("uploads").deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    CapturingLogger log;
    MediaLibrary library;
    MediaLibraryFlows flows { library };
};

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
        MediaLibrary fresh;
        MediaLibraryFlows startup { fresh };
        ASSERT_TRUE (startup.openAtStartup (c.setting)) << fresh.getLastError();
        EXPECT_TRUE (fresh.isOpen());
        EXPECT_EQ (fresh.getUploadsDirectory(), c.uploads);
        EXPECT_TRUE (c.uploads.isDirectory());
        EXPECT_EQ (log.contains ("MediaLibrary: ignoring a mediaUploadsPath that is not a full path: " + c.setting), c.logged);
        EXPECT_TRUE (fresh.close());
        removeLibraryFiles();
    }
}

TEST_F (MediaLibraryFlowsTest, ALibraryThatCannotOpenIsLoggedAndLeftClosed)
{
    ASSERT_TRUE (mediaDb().createDirectory());
    EXPECT_FALSE (flows.openAtStartup ({}));
    EXPECT_FALSE (library.isOpen());
    EXPECT_TRUE (log.contains ("MediaLibrary open failed: Could not open " + mediaDb().getFullPathName()
                               + ": database not open"))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (mediaDb().isDirectory());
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
    EXPECT_EQ (called, juce::StringArray ("media_000000000001"));

    flows.detachFromController();
    row.mediaKey = "asset:media_000000000002";
    row.assetId = "media_000000000002";
    ASSERT_TRUE (library.publishCueMeta (row, {}, true));
    EXPECT_EQ (called.size(), 1);
}

} // namespace
} // namespace tarvelo
