// The real program under Xvfb on a JACK dummy server of the test's own,
// driven as an operator does: a cue pad whose file is too long for the
// sample cache plays from its head and the file behind it, and the file is
// cut short on disk while the pad plays. The pad sounds the audio the file
// still holds and then nothing (never a held level where the file ends),
// and the status line names the file and says why it stopped. One row per
// sample format: an 8-bit file (whose unread bytes would read as full-scale
// DC) and a 16-bit one (whose would read as silence).
#include "settings/SettingsKeys.h"

#include "support/JackServer.h"
#include "support/SoxFixtures.h"
#include "support/TestEnvironment.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int longPadSeconds = 600;    // far past the smallest cache budget once decoded
constexpr double fileRate = 8000.0;
constexpr double keptSeconds = 10.0;   // what the file holds after the cut
constexpr double toneHz = 440.0;

struct CutFormat
{
    const char* name;
    int bits;
};
const CutFormat cutFormats[] { { "eight-bit", 8 }, { "sixteen-bit", 16 } };

class StreamedFileCutProcessTest : public ::testing::TestWithParam<CutFormat>
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sox", "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        longFile = scratch.file (juce::String ("long-") + GetParam().name + ".wav");
        ASSERT_TRUE (runTool ({ "sox", "-n", "-r", juce::String (fileRate, 0), "-c", "1", "-b", juce::String (GetParam().bits),
                                longFile.getFullPathName(), "synth", juce::String (longPadSeconds), "sine",
                                juce::String (toneHz), "vol", "0.5" }).isNotEmpty());
        const auto frameBytes = (juce::int64) GetParam().bits / 8;
        dataOffset = longFile.getSize() - (juce::int64) (longPadSeconds * fileRate) * frameBytes;
        ASSERT_GT (dataOffset, 0);
        cutSize = dataOffset + (juce::int64) (keptSeconds * fileRate) * frameBytes;

        set = writeSetFile (scratch.file ("cut.tarvelo"), [&] (SetModel& model)
        {
            auto& pad = model.getOrCreateCart (0, 0);
            pad.name = "Long";
            pad.filePath = longFile.getFullPathName();
            pad.hotkey = "F";
            longId = pad.id;
        });
        ASSERT_TRUE (program.prepareOnJack (server));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        // No processing, so the pad reaches the ports at its own level; the
        // smallest cache budget, so its whole file is never decoded and a
        // press plays its head and then the file.
        storeStartSettings ("system", [] (AppSettingsStore& store)
        {
            ASSERT_TRUE (store.setString (settings_key::processingPreset, "0"));
            ASSERT_TRUE (store.setString (settings_key::cacheBudgetMaxMB, "1"));
            ASSERT_TRUE (store.setString (settings_key::cartWallLayout, "1"));
        });
    }

    void startAndSettle()
    {
        ASSERT_TRUE (program.start ({ set.getFullPathName().toStdString() }));
        mainWindow = program.waitForMainWindow();
        ASSERT_TRUE (mainWindow.has_value()) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto log = program.log();
            return log.contains ("[status] Loaded")
                && log.contains ("[hotstart] head installed cartId=" + juce::String (longId) + " ")
                && log.contains ("reason=longer-than-budget cartId=" + juce::String (longId) + " ");
        })) << program.log();
    }

    void pressKey (const std::string& key)
    {
        const auto window = std::to_string (mainWindow->id);
        ASSERT_TRUE (program.xdotool ({ "windowfocus", "--sync", window }));
        ASSERT_TRUE (program.xdotool ({ "key", key }));
    }

    // The first status line that names the cut file, empty while none does.
    juce::String statusNamingTheFile() const
    {
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            if (line.contains ("[status]") && line.contains (longFile.getFileName()))
                return line;
        return {};
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File longFile, set;
    juce::int64 dataOffset = 0, cutSize = 0;
    int longId = -1;
    std::optional<TopLevelWindow> mainWindow;
};
} // namespace

TEST_P (StreamedFileCutProcessTest, APadWhoseFileIsCutWhileItPlaysStopsAtTheCutAndTheStatusLineNamesTheFile)
{
    ASSERT_NO_FATAL_FAILURE (startAndSettle());
    JackRecorder recorder ("cut-recorder", 2, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutputs ("Tarvelo", 2, programWaitMs)) << program.log();
    recorder.startRecording();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 4800; }));

    ASSERT_NO_FATAL_FAILURE (pressKey ("f"));
    ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0), recorder.recordedFrames() - 2400) >= 0.2; }, 30000))
        << "the pad is heard\n" << program.log();
    const auto heardAt = recorder.recordedFrames();

    // Cut while it plays, well before the frames it has reached.
    ASSERT_EQ (::truncate (longFile.getFullPathName().toRawUTF8(), (off_t) cutSize), 0);

    // The pad plays out what the file still holds, then nothing: no held
    // level on either channel.
    const auto quietFor = [&] (size_t frames)
    {
        const auto n = recorder.recordedFrames();
        return n > heardAt + frames && peakOf (recorder.channel (0), n - frames) < 0.01
               && peakOf (recorder.channel (1), n - frames) < 0.01;
    };
    const bool quiet = pollProgramUntil ([&] { return quietFor ((size_t) deviceRate); }, 60000);
    EXPECT_TRUE (quiet) << "still sounding after the cut: peak "
                        << peakOf (recorder.channel (0), recorder.recordedFrames() - 4800) << "\n" << program.log();
    if (quiet)
    {
        const auto left = recorder.channel (0);
        const auto right = recorder.channel (1);
        size_t onset = 0;
        while (onset < left.size() && std::abs (left[onset]) < 0.01f)
            ++onset;
        size_t last = left.size();
        while (last > onset && std::abs (left[last - 1]) < 0.01f && std::abs (right[last - 1]) < 0.01f)
            --last;
        const double heardSeconds = (double) (last - onset) / deviceRate;
        EXPECT_NEAR (heardSeconds, keptSeconds, 0.5) << "the pad sounded for " << heardSeconds << " s";
        std::cout << GetParam().name << ": heard " << heardSeconds << " s of the " << keptSeconds << " s left" << std::endl;
    }

    // The operator is told which file, and why.
    ASSERT_TRUE (pollProgramUntil ([&] { return statusNamingTheFile().isNotEmpty(); }, 60000)) << program.log();
    EXPECT_TRUE (statusNamingTheFile().contains ("shorter than when it was loaded")) << statusNamingTheFile();
    std::cout << statusNamingTheFile() << std::endl;
    // The pad shows the failed mark.
    EXPECT_TRUE (program.log().contains ("[preload] file cut short, pad marked failed cartId=" + juce::String (longId) + " "))
        << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

INSTANTIATE_TEST_SUITE_P (Formats, StreamedFileCutProcessTest, ::testing::ValuesIn (cutFormats),
                          [] (const auto& info) { return juce::String (info.param.name).replace ("-", "_").toStdString(); });
