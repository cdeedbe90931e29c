// Reset Library in the real program under Xvfb on a JACK dummy server of the
// test's own, driven by X events (the settings window's Library tab, its
// Database tab, "Reset Library...", the question answered), over an uploads
// folder of thousands of copies, and at once a WAV dropped on a pad by the
// test's own XDND source. The drop either waits for the reset and lands,
// with its row in the new "media.db" and its copy on disk, or is refused
// with a message and leaves nothing behind (and then lands when dropped
// again after the reset); never a row without its file.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SettingsScreenTargets.h"

#include "app/library/ResetLibraryFlows.h"
#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
juce::String queryMediaLibrary (const juce::String& sql)
{
    return querySqlite (app::appDataRoot().getChildFile ("media.db"), sql);
}

// Every managed asset folder below the uploads folder ("YYYY/MM/media_…").
juce::StringArray assetFoldersBelow (const juce::File& uploads)
{
    juce::StringArray found;
    for (const auto& year : uploads.findChildFiles (juce::File::findDirectories, false))
        for (const auto& month : year.findChildFiles (juce::File::findDirectories, false))
            for (const auto& asset : month.findChildFiles (juce::File::findDirectories, false, "media_*"))
                found.add (asset.getFullPathName());
    found.sort (false);
    return found;
}

const QuestionDialog resetQuestion {
    CustomConfirmDialog::warning, "Reset Library?",
    "Clear media.db, sets.db, watched folders, Tarvelo uploaded copies, and optimisation cache.\n\n"
    "Original audio files and .tarvelo Set files will not be deleted. The open Set stays loaded, but "
    "Library-backed cues may need to be re-imported.",
    { { "Reset Library", std::nullopt }, { "Cancel", std::nullopt } }
};
} // namespace

TEST (ResetLibraryDropProcessTest, APadDropDuringAResetLandsAfterItOrIsRefusedAndLeavesNoRowWithoutItsFile)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    JackServer server;
    ASSERT_TRUE (server.start());
    app::appDataRoot().deleteRecursively();
    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

    // A large uploads tree: four thousand copies the reset has to delete.
    const auto uploads = app::appDataRoot().getChildFile ("uploads/media");
    const auto month = uploads.getChildFile ("2025/03");
    ASSERT_TRUE (month.createDirectory());
    const juce::MemoryBlock copyBytes (4096, true);
    for (int i = 0; i < 4000; ++i)
    {
        const auto asset = month.getChildFile ("media_" + juce::String::toHexString (0x100000000000LL + i));
        ASSERT_TRUE (asset.createDirectory());
        ASSERT_TRUE (asset.getChildFile ("original.wav").replaceWithData (copyBytes.getData(), copyBytes.getSize()));
    }
    const auto setFile = writeListedSet ("Reset Show");
    ASSERT_TRUE (setFile.existsAsFile());
    TempDir scratch;
    const auto dropped = scratch.file ("Dropped Tone.wav");
    ASSERT_TRUE (writeWav (dropped, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (660.0, deviceRate, 0.5f)));

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const auto bounds = ProgramUnderTest::boundsOf (*main);
    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());

    // Settings, the Library tab, its Database tab, "Reset Library...": the
    // clicks are repeated until the question shows (a loaded machine may lay
    // the window out after the first ones).
    ASSERT_TRUE (program.click (settingsButtonOnScreen (bounds)));
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    ASSERT_TRUE (program.waitForWindow (isSettingsWindow).has_value()) << program.log();
    const auto isResetQuestion = [] (const TopLevelWindow& w) { return w.name == "Reset Library?"; };
    std::optional<TopLevelWindow> question;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (const auto settings = program.findWindow (isSettingsWindow); settings && ! program.findWindow (isResetQuestion))
        {
            const juce::Point<int> origin (settings->x, settings->y);
            program.click (origin + settingsTabRow ("Library"));
            program.click (origin + libraryPageTab (2));
            program.click (origin + libraryResetButton());
        }
        question = program.waitForWindow (isResetQuestion, 3000);
        return question.has_value();
    })) << program.log();
    program.screenshot ("reset-library-question.png");

    // "Reset Library", and at once the drop on pad 5.
    ASSERT_TRUE (clickQuestionButton (program.displayName(), *question, resetQuestion, 0)) << program.log();
    const auto pad5 = padCentre (bounds, 5, 1);
    ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y, { dropped.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();

    const juce::String refusedLine = "[import.busy] source=cue-grid reason=library-reset action=denied";
    const juce::String assignedLine = "[cgd2b.assign] done assigned=";
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains (juce::String ("[status] ") + ResetLibraryFlows::doneText)
               && (log.contains (refusedLine) || log.contains (assignedLine));
    })) << program.log();
    program.screenshot ("reset-library-drop-outcome.png");
    const bool refused = program.log().contains (refusedLine);
    RecordProperty ("dropDuringReset", refused ? "refused" : "landed");

    if (refused)
    {
        // Told so, in words; the pad stays empty and the library holds no
        // row of the file.
        const auto box = waitForWindowTitled (program.displayName(), program.process().pid(), "Library Reset Running");
        ASSERT_TRUE (box.has_value()) << program.log();
        const QuestionDialog running { CustomConfirmDialog::warning, "Library Reset Running",
                                       "Reset Library is still running - import again once it has finished.",
                                       { { "OK", std::nullopt } } };
        ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *box, running, 0)) << program.log();
        EXPECT_FALSE (program.log().contains (assignedLine)) << program.log();
        EXPECT_EQ (queryMediaLibrary ("SELECT count(*) FROM media_assets;"), "0");
        EXPECT_EQ (querySqlite (setFile, "SELECT count(*) FROM carts;"), "0");

        // The reset is over: the same drop again lands.
        ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y, { dropped.getFullPathName().toStdString() }))
            << source.lastError() << "\n" << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (assignedLine); })) << program.log();
    }

    // Landed, after the reset: pad 5 holds it (as the auto-save wrote it),
    // through the one row of the new library, whose copy is on disk.
    EXPECT_TRUE (program.log().contains ("[cgd2b.assign] done assigned=1 failed=0")) << program.log();
    juce::String assetId;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        assetId = querySqlite (setFile, "SELECT media_asset_id FROM carts WHERE slot = 5;");
        return assetId.isNotEmpty() && ! assetId.startsWith ("<error>");
    })) << querySqlite (setFile, "SELECT slot, name, media_asset_id FROM carts;") << "\n" << program.log();
    EXPECT_EQ (queryMediaLibrary ("SELECT original_source_path FROM media_assets WHERE id = '" + assetId + "';"),
               dropped.getFullPathName());
    EXPECT_EQ (queryMediaLibrary ("SELECT count(*) FROM media_assets;"), "1");

    // Either way the library is whole: every row's copy on disk, every copy
    // on disk listed, none of the copies from before the reset left.
    EXPECT_EQ (queryMediaLibrary ("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ (queryMediaLibrary ("SELECT count(*) FROM media_assets a WHERE NOT EXISTS "
                                  "(SELECT 1 FROM media_variants v WHERE v.media_asset_id = a.id);"),
               "0");
    juce::StringArray listedFolders;
    for (const auto& line : juce::StringArray::fromLines (queryMediaLibrary ("SELECT file_path FROM media_variants;")))
    {
        if (line.isEmpty())
            continue;
        ASSERT_TRUE (juce::File::isAbsolutePath (line)) << line;
        const juce::File copy (line);
        EXPECT_TRUE (copy.existsAsFile()) << line << ": a row without its file";
        if (copy.isAChildOf (uploads))
            listedFolders.addIfNotAlreadyThere (copy.getParentDirectory().getFullPathName());
    }
    listedFolders.sort (false);
    EXPECT_EQ (assetFoldersBelow (uploads).joinIntoString ("\n"), listedFolders.joinIntoString ("\n"))
        << "copies on disk that no row lists, or rows whose folder is gone";
    EXPECT_TRUE (dropped.existsAsFile()) << "the dropped file itself is never touched";

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
