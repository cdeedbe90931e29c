// The real program under Xvfb on a JACK dummy server of the test's own,
// closed while its waveform backfill works through long files of the Media
// Library: three long assets on three pads, the peaks of two deleted from
// "media.db" before the start. The Trim page of the first pad's editor asks
// for its peaks, then the second's; once the first asset's rebuilt peaks are
// stored and the second's decode has begun, SIGTERM with that editor still
// open. The program exits 0,
// the running decode ends at the stop and stores nothing, "media.db" passes
// SQLite's integrity check, and every asset holds either all three rows of
// the current format for its file (the rebuilt or the untouched ones) or none.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "CueEditorLayout.h"
#include "ui/editor/CartEditorComponent.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class AnalysisShutdownProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
        // At the device's 48 kHz stereo none of the long files fits the 512
        // MiB cache: they are never decoded whole into memory.
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setInt (settings_key::cacheBudgetMaxMB, 512));
    }

    // The three rows of an asset as "format:fingerprint", by resolution.
    juce::String rowsOf (const juce::String& asset) const
    {
        return sqliteAnswer (mediaDb, "SELECT group_concat(format_version || ':' || fingerprint, ',') FROM (SELECT * FROM "
                                      "media_waveforms WHERE media_asset_id = '" + asset + "' ORDER BY resolution);");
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
    TempDir media;
    juce::File mediaDb;
};
} // namespace

TEST_F (AnalysisShutdownProcessTest, ClosingDuringTheWaveformBackfillExitsCleanlyAndLeavesWholeRows)
{
    // 10 minutes at 8 kHz, 65 at 16 kHz and 1 at 8 kHz, mono. The close
    // comes right after the second decode began, and the shutdown stops the
    // backfill early: a decode of 13 times the first one's frames is still
    // running then, on a loaded machine too. (65 minutes is near the longest
    // file whose detail peaks fit their budget.)
    const double rates[] = { 8000.0, 16000.0, 8000.0 };
    const double minutes[] = { 10.0, 65.0, 1.0 };
    juce::StringArray assets, fingerprints;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        mediaDb = library.getDatabaseFile();
        for (int i = 0; i < 3; ++i)
        {
            const auto file = media.file ("long-" + juce::String (i) + ".wav");
            const auto frames = (juce::int64) (rates[i] * 60.0 * minutes[i]);
            ASSERT_TRUE (writeWav (file, rates[i], 1, frames, sine (220.0 + 110.0 * i, rates[i], 0.5f)));
            const auto id = library.importFile (file, {});
            ASSERT_TRUE (id.isNotEmpty()) << library.getLastError();
            assets.add (id);
        }
    }
    for (const auto& asset : assets)
    {
        fingerprints.add (rowsOf (asset));
        ASSERT_EQ (juce::StringArray::fromTokens (fingerprints.strings.getLast(), ",", "").size(), 3) << fingerprints.strings.getLast();
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (sqliteRun (mediaDb, "DELETE FROM media_waveforms WHERE media_asset_id = '" + assets[i] + "';"));

    const auto setFile = app::appDataRoot().getChildFile ("sets").getChildFile ("Long Show.tarvelo");
    {
        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Long Show";
        for (int i = 0; i < 3; ++i)
        {
            auto& cart = model.getOrCreateCart (0, i);
            cart.name = "Long " + juce::String (i);
            cart.filePath = media.file ("long-" + juce::String (i) + ".wav").getFullPathName();
            cart.mediaAssetId = assets[i];
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
    }

    // The long files and their analysis above needed no turn on the machine.
    ASSERT_TRUE (program.prepare());
    ASSERT_TRUE (server.start());
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    // Where the editor's Trim tab and Cancel button are, laid out here as the
    // program lays them out.
    CartEditorContext context;
    CartEditorComponent layout (context);
    const int trimTab = layout.getTabNames().indexOf ("Trim");
    ASSERT_GE (trimTab, 0);
    const auto trimAt = cueEditorTabCentre (trimTab);
    const auto cancelAt = layout.getCancelButton().getBounds().getCentre();

    // Alt+click opens a pad's editor; its Trim page asks for the peaks.
    const auto openTrimPage = [&] (int slot)
    {
        ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), slot, 4), "alt"));
        std::optional<TopLevelWindow> window;
        ASSERT_TRUE (pollProgramUntil ([&] { return (window = program.findCueEditor()).has_value(); })) << program.log();
        ASSERT_TRUE (program.click (juce::Point<int> (window->x, window->y) + trimAt));
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[waveform] backfill started asset=" + assets[slot]); }))
            << program.log();
        ASSERT_TRUE (program.click (juce::Point<int> (window->x, window->y) + cancelAt));
        ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); })) << "Cancel closes the editor";
    };
    ASSERT_NO_FATAL_FAILURE (openTrimPage (0));
    // The second pad's editor stays open to the close: its page's polling
    // stores what the backfill finished.
    ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 1, 4), "alt"));
    std::optional<TopLevelWindow> window;
    ASSERT_TRUE (pollProgramUntil ([&] { return (window = program.findCueEditor()).has_value(); })) << program.log();
    ASSERT_TRUE (program.click (juce::Point<int> (window->x, window->y) + trimAt));
    program.screenshot ("analysis-shutdown-trim-page.png");
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains ("[waveform] backfill stored asset=" + assets[0])
               && log.contains ("[waveform] backfill started asset=" + assets[1]);
    })) << program.log();
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();

    // The second decode ended at the stop, and nothing of it was stored.
    EXPECT_EQ (linesWith ("[waveform] backfill stopped asset=" + assets[1]), 1)
        << "the second decode was not running at the close\n" << program.log();
    EXPECT_EQ (sqliteAnswer (mediaDb, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ (rowsOf (assets[0]), fingerprints[0]) << "rebuilt: all three rows, for the same file";
    EXPECT_EQ (rowsOf (assets[1]), "") << "stopped: none";
    EXPECT_EQ (rowsOf (assets[2]), fingerprints[2]) << "untouched";
}
