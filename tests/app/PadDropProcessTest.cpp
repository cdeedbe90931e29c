// The real program under Xvfb on a JACK dummy server of the test's own: a
// file manager's drag (the test's own XDND source) drops three WAVs of
// different tones, a text file and a folder on pad 5 of a 4 x 6 Bank whose
// pads 6 and 8 are taken. The WAVs land on pads 5, 7 and 9, one summary says
// what happened, the auto-saved Set file and "media.db" hold the pads and
// their assets, and a click on pad 7 plays pad 7's tone. A second drop while
// a file still stages is refused with "Import Already Running", and a quit
// while a dropped pipe waits for a writer that never comes ends at once.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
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
class PadDropProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "sox" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeWav (taken, deviceRate, 2, (juce::int64) deviceRate, sine (220.0, deviceRate, 0.5f)));
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Drop Show";
        ASSERT_EQ (model.banks[0].gridRows * model.banks[0].gridCols, 24);
        for (const int slot : { 6, 8 })
        {
            auto& cart = model.getOrCreateCart (0, slot);
            cart.name = "Taken " + juce::String (slot);
            cart.filePath = taken.getFullPathName();
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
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

    juce::String query (const juce::String& sql) const { return querySqlite (setFile, sql); }
    juce::String queryLibrary (const juce::String& sql) const
    {
        return querySqlite (app::appDataRoot().getChildFile ("media.db"), sql);
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File taken { scratch.file ("taken.wav") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Drop Show.tarvelo") };
};
} // namespace

TEST_F (PadDropProcessTest, FilesDroppedOnAPadFillTheFreePadsFromThereOnAndPlay)
{
    const auto low = soxTone ("Low Tone.wav", 440);
    const auto mid = soxTone ("Mid Tone.wav", 880);
    const auto high = soxTone ("High Tone.wav", 1320);
    const auto notes = scratch.file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    const auto folder = scratch.file ("a folder");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    const auto bounds = ProgramUnderTest::boundsOf (*main);
    const auto pad5 = padCentre (bounds, 5, 1);
    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y,
                                   { low.getFullPathName().toStdString(), mid.getFullPathName().toStdString(),
                                     notes.getFullPathName().toStdString(), folder.getFullPathName().toStdString(),
                                     high.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();

    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[cgd2b.assign] done assigned="); })) << program.log();
    EXPECT_TRUE (program.log().contains ("[status] Added 3 Cue Pads. 2 skipped (folders/non-audio).")) << program.log();
    EXPECT_TRUE (program.log().contains ("[cgd2b.assign] done assigned=3 failed=0 notAudio=2 stale=0 preflightSurplus=0 overflow=0"))
        << program.log();
    program.screenshot ("pad-drop-filled.png");

    // The auto-save wrote the pads; each holds its own library asset.
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT group_concat(slot) FROM (SELECT slot FROM carts ORDER BY slot);") == "5,6,7,8,9"; }))
        << query ("SELECT slot, name FROM carts;") << "\n" << program.log();
    EXPECT_EQ (query ("SELECT group_concat(name, '|') FROM (SELECT name FROM carts WHERE slot IN (5, 7, 9) ORDER BY slot);"),
               "Low Tone|Mid Tone|High Tone");
    for (const auto& [slot, source] : { std::pair { 5, low }, std::pair { 7, mid }, std::pair { 9, high } })
    {
        const auto assetId = query ("SELECT media_asset_id FROM carts WHERE slot = " + juce::String (slot) + ";");
        ASSERT_TRUE (assetId.isNotEmpty()) << slot;
        EXPECT_EQ (queryLibrary ("SELECT original_source_path FROM media_assets WHERE id = '" + assetId + "';"),
                   source.getFullPathName())
            << slot;
    }
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), "3");
    EXPECT_EQ (query ("SELECT count(*) FROM set_history_logs WHERE event_type = 'cue.assigned';"), "3");

    // A click on pad 7 plays the middle tone.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload] full installed"); })) << program.log();
    JackRecorder recorder ("drop-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    ASSERT_TRUE (program.click (padCentre (bounds, 7, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= (size_t) deviceRate && peakOf (recorder.channel (0)) > 0.3; }))
        << program.log();
    // The pitch is read from a window after the onset, which may come late
    // in the first second on a loaded machine: record past it.
    const auto heard = recorder.recordedFrames();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= heard + 12000; }));
    recorder.stopRecording();
    EXPECT_NEAR (frequencyAfterOnset (recorder.channel (0), deviceRate), 880.0, 30.0);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}

// The file manager hands over a file that is still being written (a named
// pipe, whose copy waits for its writer): while it stages, a second drop is
// refused with "Import Already Running" and changes nothing; once the file
// is complete the first drop ends as usual.
TEST_F (PadDropProcessTest, ASecondDropWhileAFileStillStagesIsRefused)
{
    const auto slow = scratch.file ("Slow Tone.wav");
    ASSERT_EQ (runCommand ({ "mkfifo", slow.getFullPathName().toStdString() }).exitCode, 0);
    const auto low = soxTone ("Low Tone.wav", 440);
    const auto other = soxTone ("Other Tone.wav", 660);
    const auto slowContent = soxTone ("slow-content.wav", 990);

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    const auto bounds = ProgramUnderTest::boundsOf (*main);
    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    const auto pad5 = padCentre (bounds, 5, 1);
    ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y,
                                   { slow.getFullPathName().toStdString(), low.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();

    // The staging copy now waits for the pipe's writer.
    int writer = -1;
    ASSERT_TRUE (pollProgramUntil ([&] {
        writer = ::open (slow.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    })) << "the program never opened the file: " << std::strerror (errno) << "\n" << program.log();

    const auto pad12 = padCentre (bounds, 12, 1);
    ASSERT_TRUE (source.dropFiles (main->id, pad12.x, pad12.y, { other.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] {
        return program.log().contains ("[import.busy] source=cue-grid reason=worker-busy action=denied count=1");
    })) << program.log();
    const auto busy = waitForWindowTitled (program.displayName(), program.process().pid(), "Import Already Running");
    ASSERT_TRUE (busy.has_value()) << program.log();
    program.screenshot ("pad-drop-import-already-running.png");
    juce::ScopedJuceInitialiser_GUI gui; // lays the dialog out here to find its button
    const QuestionDialog question { CustomConfirmDialog::warning, "Import Already Running",
                                    "Import already running - finish or cancel it first.", { { "OK", std::nullopt } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *busy, question, 0)) << program.log();

    // The file is complete: the first drop ends with both its files placed.
    writeWholeFileInto (writer, slowContent);
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[cgd2b.assign] done assigned="); })) << program.log();
    EXPECT_TRUE (program.log().contains ("[status] Added 2 Cue Pads.")) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT group_concat(slot) FROM (SELECT slot FROM carts ORDER BY slot);") == "5,6,7,8"; }))
        << query ("SELECT slot, name FROM carts;") << "\n" << program.log();
    EXPECT_EQ (query ("SELECT group_concat(name, '|') FROM (SELECT name FROM carts WHERE slot IN (5, 7) ORDER BY slot);"),
               "Slow Tone|Low Tone");
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), "2") << "the refused drop imported nothing";

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}

// A pipe whose writer never comes, dropped on a pad: the import waits for its
// data without holding anything else, and a quit ends it at once, leaving no
// pad, no asset and no staged copy behind.
TEST_F (PadDropProcessTest, AQuitWhileADroppedPipeWaitsForItsWriterEndsTheImport)
{
    const auto pipe = scratch.file ("Never Written.wav");
    ASSERT_EQ (runCommand ({ "mkfifo", pipe.getFullPathName().toStdString() }).exitCode, 0);

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    const auto pad5 = padCentre (ProgramUnderTest::boundsOf (*main), 5, 1);
    ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y, { pipe.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();

    // The program holds the pipe open for reading: its copy waits for data.
    const auto fds = juce::File ("/proc/" + juce::String (program.process().pid()) + "/fd");
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        for (const auto& fd : fds.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (fd.getLinkedTarget() == pipe)
                return true;
        return false;
    })) << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
    EXPECT_EQ (query ("SELECT count(*) FROM carts WHERE slot = 5;"), "0");
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), "0");
    EXPECT_TRUE (app::appDataRoot().findChildFiles (juce::File::findFiles, true, "original*").isEmpty())
        << "a staged copy was left behind";
}
