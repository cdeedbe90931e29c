// The real program under Xvfb on a JACK dummy server of the test's own: a
// looped pad (a looped cue never plays from a head) on a long file of the
// media library whose bytes are still being written (a named pipe no one
// writes yet). Its whole-file decode is under way for as long as the pipe
// stays unwritten: a click on the pad then says its file "is still
// loading", not that it "could not be read". Once the file is written, a
// click plays it.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class PadStillLoadingProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        ASSERT_TRUE (writeWav (written, deviceRate, 2, (juce::int64) (bedSeconds * deviceRate), sine (440.0, deviceRate, 0.5f)));
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        // The library knows the file's length, as it does of every asset it
        // imported.
        juce::File mediaDb;
        {
            MediaLibrary library;
            ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
            mediaDb = library.getDatabaseFile();
        }
        ASSERT_TRUE (sqliteRun (mediaDb, assetInsertSql (asset, pipe.getFullPathName(), 2, -200.0, 0.0,
                                                         (int) (bedSeconds * 1000))));
        set = writeListedSet ("Loading Show", [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Bed";
            cart.filePath = pipe.getFullPathName();
            cart.mediaAssetId = asset;
            cart.playback.behaviorState = InheritState::override;
            cart.playback.behaviorOverride = CartBehavior::looped;
        });
        ASSERT_TRUE (set.existsAsFile());
    }

    static constexpr double bedSeconds = 90.0;
    const juce::String asset { "media_0000stillload" };
    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    juce::File written { media.file ("written.wav") };
    juce::File pipe { media.file ("bed.wav") };
    juce::File set;
};
} // namespace

TEST_F (PadStillLoadingProcessTest, AClickWhileTheLongFileIsStillBeingDecodedSaysItIsStillLoading)
{
    const auto window = program.startOnSet (set);
    ASSERT_TRUE (window.has_value());
    const auto pad = padCentre (*window, 0, 1);
    ASSERT_TRUE (program.click (pad));
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[status] \"Bed\" did not play: its file \"bed.wav\" is still loading");
    }, 30000)) << program.log();
    program.screenshot ("pad-still-loading.png");
    EXPECT_FALSE (program.log().contains ("could not be read")) << program.log();

    // The file is written: a writer opens the pipe (the decodes waiting to
    // open it go on, and then wait for its bytes), the whole file takes the
    // pipe's place, and the writer leaves (those decodes end at the pipe's
    // end, and the next one reads the file).
    const int pipeWriter = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (pipeWriter, 0);
    const bool replaced = ::rename (written.getFullPathName().toRawUTF8(), pipe.getFullPathName().toRawUTF8()) == 0;
    ::close (pipeWriter);
    ASSERT_TRUE (replaced);
    JackRecorder recorder ("still-loading-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    EXPECT_TRUE (program.clickUntilHeard (pad, recorder, (long) (deviceRate / 4))) << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
