// The real program under Xvfb on a JACK dummy server of the test's own, with
// a Media Library that already holds another "kick.wav" under the path the
// package recorded: the package named on the command line is previewed
// (screenshot) and imported. The Set opens from its file beside the package,
// which holds its "set.imported_with_media" row; the media lie under
// "imported-media/by-key"; the kick pad's asset is the extracted file, not
// the library's other kick, and it plays the package's tone. The same package
// forwarded by a second start offers "Open Existing Set"; a copy with one
// byte of its Set changed (rewritten by Python's zipfile) shows the failure
// dialog, whose "Save Report..." writes the JSON report.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/SetPackageFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class SetPackageImportProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "ffmpeg", "jq", "python3" });
            ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
    }

    void tone (const juce::File& file, int frequency)
    {
        const auto result = writeLoudTone (file, frequency, 3, 48000);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    // A second start of the program with `file`: it hands the file to the
    // running one and ends.
    void forward (const juce::File& file)
    {
        ChildProcess second;
        ASSERT_TRUE (second.start ({ builtExecutable ("tarvelo").getFullPathName().toStdString(), file.getFullPathName().toStdString() },
                                   { "DISPLAY=" + program.displayName() }));
        EXPECT_GE (second.wait (programWaitMs), 0);
    }

    int linesWith (const juce::String& part) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            n += line.contains (part) ? 1 : 0;
        return n;
    }

    ProgramUnderTest program;
    JackServer server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir scratch;
    juce::File originalKick { scratch.file ("studio/kick.wav") };
    juce::File incoming { scratch.file ("incoming") };
    juce::File package { incoming.getChildFile ("Show Package.tarvelopkg") };
};
} // namespace

TEST_F (SetPackageImportProcessTest, APackageOnTheCommandLineIsPreviewedImportedAndPlaysItsOwnMedia)
{
    // This machine's library: another kick (880 Hz) under the package's original path.
    tone (originalKick, 880);
    juce::String libraryAssetId;
    juce::File mediaDb;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        mediaDb = library.getDatabaseFile();
        libraryAssetId = library.importFile (originalKick, {});
        ASSERT_TRUE (libraryAssetId.isNotEmpty()) << library.getLastError();
    }

    // The package, made elsewhere: its kick at that path was 440 Hz.
    tone (originalKick, 440);
    const auto sourceSet = scratch.file ("elsewhere/Show.tarvelo");
    SetPackageContents contents; // its descriptor names the Set it carries, as an export's does
    {
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Show";
        model.stableSetId = contents.stableSetId;
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Kick";
        cart.filePath = originalKick.getFullPathName();
        cart.mediaAssetId = "asset-from-elsewhere";
        cart.playback.playModeState = InheritState::override;
        cart.playback.playModeOverride = CartPlayMode::toggle;
        sourceSet.getParentDirectory().createDirectory();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (sourceSet, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    ASSERT_TRUE (runCommand ({ "sqlite3", sourceSet.getFullPathName().toStdString(), "PRAGMA wal_checkpoint(TRUNCATE);" }).exitCode == 0);
    incoming.createDirectory();
    contents.setFile = sourceSet;
    contents.includeMedia = true;
    contents.mediaPaths = { originalKick.getFullPathName() };
    juce::String error;
    ASSERT_TRUE (writeSetPackage (package, contents, error)) << error;
    tone (originalKick, 880); // back to this machine's own file

    ASSERT_TRUE (program.prepareOnJack (server));
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    ASSERT_TRUE (program.start ({ package.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();

    QuestionDialog preview { CustomConfirmDialog::information, "Import Tarvelo Package", "Package: Show Package.tarvelopkg",
                             { { "Import", {} }, { "Cancel", {} } } };
    auto window = waitForWindowTitled (program.displayName(), program.process().pid(), "Import Tarvelo Package");
    ASSERT_TRUE (window.has_value()) << program.log();
    program.screenshot ("set-package-import-preview.png");
    EXPECT_EQ (linesWith ("buttons=Import|Cancel"), 1) << program.log();
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *window, preview, 0));

    // Published beside the package, its history row inside, then opened.
    const auto imported = incoming.getChildFile ("Show.tarvelo");
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("Imported Show"); })) << program.log();
    EXPECT_EQ (querySqlite (imported, "SELECT count(*) FROM set_history_logs WHERE event_type = 'set.imported_with_media';"), "1");
    EXPECT_EQ (querySqlite (imported, "SELECT json_extract(details_json, '$.media_total_count') || ',' || "
                                      "json_extract(details_json, '$.media_copied_count') || ',' || "
                                      "json_extract(details_json, '$.media_registered_count') FROM set_history_logs "
                                      "WHERE event_type = 'set.imported_with_media';"),
               "1,1,1");
    const auto byKey = app::appDataRoot().getChildFile ("imported-media/by-key");
    const auto padPath = querySqlite (imported, "SELECT file_path FROM carts WHERE name = 'Kick';");
    EXPECT_TRUE (juce::File (padPath).isAChildOf (byKey)) << padPath;
    EXPECT_TRUE (juce::File (padPath).existsAsFile());
    const auto padAsset = querySqlite (imported, "SELECT media_asset_id FROM carts WHERE name = 'Kick';");
    EXPECT_NE (padAsset, libraryAssetId);
    EXPECT_EQ (querySqlite (mediaDb, "SELECT media_asset_id FROM media_variants WHERE file_path = '" + padPath + "' LIMIT 1;"),
               padAsset);
    EXPECT_EQ (querySqlite (mediaDb, "SELECT count(*) FROM media_assets;"), "2");
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("Loaded Set") || linesWith ("[set-switch]") > 0; }));

    // The kick pad plays the package's 440 Hz, not the library's 880 Hz.
    JackRecorder recorder ("set-package-recorder", 1, 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    const auto pad = padCentre (ProgramUnderTest::boundsOf (*main), 0, 4);
    recorder.startRecording();
    ASSERT_TRUE (program.clickUntilHeard (pad, recorder, (long) (test::deviceRate / 2))) << program.log();
    recorder.stopRecording();
    const auto samples = recorder.channel (0);
    size_t onset = 0;
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset + 9600, samples.size());
    EXPECT_NEAR (zeroCrossingFrequency (samples, test::deviceRate, onset + 2400, onset + 9600), 440.0, 440.0 * 0.03);
    program.click (pad);

    // Forwarded again by a second start: the Set is known now.
    forward (package);
    ASSERT_TRUE (pollProgramUntil ([&] { return linesWith ("[package.import] preview of") >= 2; })) << program.log();
    EXPECT_EQ (linesWith ("buttons=Open Existing Set|Import as New Copy|Cancel"), 1) << program.log();
    window = waitForWindowTitled (program.displayName(), program.process().pid(), "Import Tarvelo Package");
    ASSERT_TRUE (window.has_value());
    program.screenshot ("set-package-import-existing.png");
    QuestionDialog existing { CustomConfirmDialog::information, "Import Tarvelo Package", "Package: Show Package.tarvelopkg",
                              { { "Open Existing Set", {} }, { "Import as New Copy", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *window, existing, 2));

    // A copy whose Set entry has one byte changed: the failure dialog and its report.
    const auto tampered = incoming.getChildFile ("Tampered.tarvelopkg");
    const auto script = "import zipfile,sys\n"
                        "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                        "for i in src.infolist():\n"
                        "    data=bytearray(src.read(i.filename))\n"
                        "    if i.filename=='set-data/set.tarvelo': data[200]^=1\n"
                        "    dst.writestr(i.filename, bytes(data))\n"
                        "dst.close()\n";
    ASSERT_EQ (runCommand ({ "python3", "-c", script, package.getFullPathName().toStdString(),
                             tampered.getFullPathName().toStdString() }).exitCode, 0);
    forward (tampered);
    window = waitForWindowTitled (program.displayName(), program.process().pid(), "Package cannot be imported safely");
    ASSERT_TRUE (window.has_value()) << program.log();
    program.screenshot ("set-package-import-failure.png");
    EXPECT_TRUE (program.log().contains ("Package validation failed: category=checksum_mismatch")) << program.log();
    QuestionDialog failure { CustomConfirmDialog::warning, "Package cannot be imported safely", "Reason:",
                             { { "Copy Details", {} }, { "Save Report...", {} }, { "OK", {} } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *window, failure, 1));
    auto chooser = program.waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Save Validation Report"; });
    ASSERT_TRUE (chooser.has_value()) << program.log();
    const auto report = scratch.file ("reports/checked.json");
    report.getParentDirectory().createDirectory();
    ASSERT_TRUE (program.click ({ chooser->x + chooser->width / 2, chooser->y + chooser->height - 64 }));
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "20", report.getFullPathName().toStdString() }));
    ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (! report.existsAsFile())
            program.xdotool ({ "key", "Return" });
        return report.existsAsFile();
    }, 60000)) << program.log();
    auto jq = [&] (const std::string& filter)
    { return juce::String (runCommand ({ "jq", "-c", filter, report.getFullPathName().toStdString() }).output).trim(); };
    EXPECT_EQ (jq (".validation_status"), "\"failed\"");
    EXPECT_EQ (jq (".category"), "\"checksum_mismatch\"");
    EXPECT_EQ (jq ("keys_unsorted"),
               "[\"report_type\",\"exported_at\",\"app_version\",\"package_path\",\"package_type\",\"package_format_version\","
               "\"validation_status\",\"category\",\"severity\",\"user_message\",\"technical_message\",\"checked_file_count\","
               "\"missing_file_count\",\"mismatched_file_count\",\"invalid_entry_count\",\"affected_files\"]");
    EXPECT_EQ (jq (".affected_files"), "[\"set-data/set.tarvelo\"]");
    EXPECT_FALSE (incoming.getChildFile ("Tampered.tarvelo").exists());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
