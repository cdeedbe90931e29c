// The real program under Xvfb on a JACK dummy server of the test's own,
// quitting while a media import still runs: files dropped on a pad by a
// file manager's drag (the test's own XDND source), the last of them a pipe
// whose writer never comes, so the import goes on for as long as the test
// wants. What the import placed so far and an edit made meanwhile are in the
// Set file once the program has gone, whether a quit signal ended it, its X
// server went away under it, or the operator closed the window and answered
// "Close Tarvelo?" while the pads were still being placed; after a quit the
// pipe leaves no pad, asset or staged copy.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"

#include "support/JackServer.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class QuitDuringWorkProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "sox", "mkfifo" });
            ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        setFile = writeListedSet ("Quit Show");
        ASSERT_TRUE (setFile.existsAsFile());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });
    }

    // A 4 s stereo tone made by sox.
    juce::File soxTone (const juce::String& name, int hz)
    {
        const auto file = scratch.file (name);
        const auto r = runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName().toStdString(),
                                     "synth", "4", "sine", std::to_string (hz), "vol", "0.5" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return file;
    }

    // A named pipe: its copy waits for a writer.
    juce::File pipe (const juce::String& name)
    {
        const auto file = scratch.file (name);
        EXPECT_EQ (runCommand ({ "mkfifo", file.getFullPathName().toStdString() }).exitCode, 0);
        return file;
    }

    // The program on the Set, with its deferred switch done: the main window.
    std::optional<TopLevelWindow> startOnSet()
    {
        if (! program.start ({ setFile.getFullPathName().toStdString() }))
            return std::nullopt;
        auto main = program.waitForMainWindow();
        if (! main.has_value()
            || ! pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); }))
            return std::nullopt;
        return main;
    }

    bool dropOnFirstPad (const TopLevelWindow& main, const std::vector<juce::File>& files)
    {
        std::vector<std::string> paths;
        for (const auto& f : files)
            paths.push_back (f.getFullPathName().toStdString());
        const auto pad = padCentre (ProgramUnderTest::boundsOf (main), 0, 1);
        XdndSource source (program.displayName());
        if (! source.isOpen() || ! source.dropFiles (main.id, pad.x, pad.y, paths))
        {
            ADD_FAILURE() << source.lastError();
            return false;
        }
        return true;
    }

    // The program holds `file` open (a pipe's copy waiting for its data).
    bool holdsOpen (const juce::File& file)
    {
        const auto fds = juce::File ("/proc/" + juce::String (program.process().pid()) + "/fd");
        for (const auto& fd : fds.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (fd.getLinkedTarget() == file)
                return true;
        return false;
    }

    // Writes `content` into the pipe `file` once the program reads it.
    void feedPipe (const juce::File& file, const juce::File& content)
    {
        int writer = -1;
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        })) << "the program never opened the pipe: " << std::strerror (errno) << "\n" << program.log();
        writeWholeFileInto (writer, content);
    }

    juce::String query (const juce::String& sql) const { return querySqlite (setFile, sql); }
    juce::String queryLibrary (const juce::String& sql) const
    {
        return querySqlite (app::appDataRoot().getChildFile ("media.db"), sql);
    }
    // The pads the import placed, as the Set's history records each at once
    // (the history is written beside the Set, not by its save).
    int padsPlaced() const
    {
        return query ("SELECT count(*) FROM set_history_logs WHERE event_type = 'cue.assigned';").getIntValue();
    }
    juce::String padsOnDisk() const
    {
        return query ("SELECT group_concat(slot || ':' || name, '|') FROM (SELECT slot, name FROM carts ORDER BY slot);");
    }
    juce::String bankNamesOnDisk() const
    {
        return query ("SELECT group_concat(name, '|') FROM (SELECT name FROM banks ORDER BY idx);");
    }

    // Every pad of the Set file holds an asset of the media library, which
    // holds no other: nothing the import took in is left without its pad.
    void expectEveryAssetOnAPad (int pads)
    {
        EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), juce::String (pads)) << program.log();
        for (const auto& id : juce::StringArray::fromLines (query ("SELECT media_asset_id FROM carts;")))
            EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets WHERE id = '" + id + "';"), "1") << id;
        EXPECT_EQ (app::appDataRoot().findChildFiles (juce::File::findFiles, true, "original*").size(), pads)
            << "a staged copy was left behind";
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir scratch;
    juce::File setFile;
};

// How the program is ended: a quit signal, or (no signal) its X server
// going away under it, after which Xlib ends the process at once.
struct ProgramEnd
{
    int quitSignal;
    const char* name;
};

void PrintTo (const ProgramEnd& end, std::ostream* out)
{
    *out << end.name;
}

// The pid of the X server of `display` (":N"), from the lock file it holds.
pid_t xServerOf (const std::string& display)
{
    return (pid_t) juce::File ("/tmp/.X" + display.substr (1) + "-lock").loadFileAsString().trim().getIntValue();
}

class EndDuringImportProcessTest : public QuitDuringWorkProcessTest, public ::testing::WithParamInterface<ProgramEnd>
{
};

} // namespace

// Two tones placed, the pipe still waiting, the first Bank renamed: the
// auto-save waits for the import, and the end of the program writes it all.
TEST_P (EndDuringImportProcessTest, ThePadsPlacedAndTheEditsMadeDuringTheImportAreWritten)
{
    const auto first = soxTone ("Tone A.wav", 440);
    const auto second = soxTone ("Tone B.wav", 880);
    const auto never = pipe ("Never Written.wav");
    const auto main = startOnSet();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (dropOnFirstPad (*main, { first, second, never })) << program.log();

    ASSERT_TRUE (pollProgramUntil ([&] { return padsPlaced() == 2 && holdsOpen (never); })) << program.log();
    ASSERT_TRUE (renameBankTab (program.displayName(), *main, 0, "Renamed")) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return query ("SELECT count(*) FROM set_history_logs WHERE event_type = 'bank.renamed';") == "1";
    })) << program.log();
    program.screenshot ("end-during-import-" + juce::String (GetParam().name) + ".png");
    // The import still runs: nothing of it is in the file yet.
    ASSERT_EQ (padsOnDisk(), "");
    ASSERT_TRUE (holdsOpen (never));

    if (GetParam().quitSignal != 0)
    {
        ASSERT_TRUE (program.process().signal (GetParam().quitSignal));
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    }
    else
    {
        const auto server = xServerOf (program.displayName());
        ASSERT_GT (server, 0);
        ASSERT_EQ (::kill (server, SIGKILL), 0);
        EXPECT_GE (program.process().wait (programWaitMs), 0) << "still running without its X server\n" << program.log();
    }
    EXPECT_EQ (padsOnDisk(), "0:Tone A|1:Tone B") << program.log();
    EXPECT_EQ (bankNamesOnDisk(), "Renamed|Bank 2|Bank 3|Bank 4");
    EXPECT_EQ (query ("PRAGMA integrity_check;"), "ok");
    if (GetParam().quitSignal != 0)
        expectEveryAssetOnAPad (2);
}

INSTANTIATE_TEST_SUITE_P (Ends, EndDuringImportProcessTest,
                          ::testing::Values (ProgramEnd { SIGTERM, "SIGTERM" }, ProgramEnd { SIGINT, "SIGINT" },
                                             ProgramEnd { SIGHUP, "SIGHUP" }, ProgramEnd { 0, "XServerEnds" }),
                          [] (const ::testing::TestParamInfo<ProgramEnd>& info) { return std::string (info.param.name); });

// The window is closed while the first file (a pipe) still waits for its
// data, with nothing placed yet: the question says the Set is saved. While
// it is up, the pipe's data comes and two pads are placed; the third file
// waits on. "Close Tarvelo" then ends the import and writes both pads.
TEST_F (QuitDuringWorkProcessTest, PadsPlacedWhileTheCloseQuestionIsUpAreWrittenWhenItIsAnswered)
{
    const auto slow = pipe ("Slow Tone.wav");
    const auto tone = soxTone ("Tone A.wav", 440);
    const auto never = pipe ("Never Written.wav");
    const auto slowContent = soxTone ("slow-content.wav", 990);
    const auto main = startOnSet();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (dropOnFirstPad (*main, { slow, tone, never })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return holdsOpen (slow); })) << program.log();
    ASSERT_EQ (padsPlaced(), 0);

    ASSERT_TRUE (sendDeleteWindow (program.displayName(), main->id));
    const auto question = waitForWindowTitled (program.displayName(), program.process().pid(), "Close Tarvelo?");
    ASSERT_TRUE (question.has_value()) << program.log();

    feedPipe (slow, slowContent);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (pollProgramUntil ([&] { return padsPlaced() == 2 && holdsOpen (never); })) << program.log();
    program.screenshot ("close-question-during-import.png");
    ASSERT_EQ (padsOnDisk(), "");

    juce::ScopedJuceInitialiser_GUI gui; // lays the question out here to find its button
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *question, closeTarveloQuestion(), 0))
        << program.log();
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    EXPECT_EQ (padsOnDisk(), "0:Slow Tone|1:Tone A") << program.log();
    EXPECT_EQ (query ("PRAGMA integrity_check;"), "ok");
    expectEveryAssetOnAPad (2);
}
