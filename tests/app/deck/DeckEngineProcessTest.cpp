// The real program under Xvfb on a JACK dummy server of the test's own, over
// a media library that holds a run order of two tracks and a settings file
// that keeps the deck in one-at-a-time mode ("O"): the program starts as a
// JACK client, builds its deck controller in that mode with streaming on,
// reads the run order, and quits on SIGTERM with exit code 0, leaving the
// run order and the setting as they were.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
juce::File mediaDb() { return app::appDataRoot().getChildFile ("media.db"); }

juce::String runOrderDump()
{
    const auto r = runCommand ({ "sqlite3", mediaDb().getFullPathName().toStdString(), ".dump deck_queue" });
    return r.exitCode == 0 ? juce::String (r.output) : "<error " + juce::String (r.output) + ">";
}

juce::String storedSettingText (const char* key)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    return store.getString (key, "<none>");
}

juce::String jackPorts()
{
    const auto r = runCommand ({ "jack_lsp" });
    return r.exitCode == 0 ? juce::String (r.output) : juce::String();
}
} // namespace

TEST (DeckEngineProcessTest, StartsOverARunOrderInOneAtATimeModeAndQuitsLeavingBothAsTheyWere)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "jack_lsp" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    JackServer server;
    ASSERT_TRUE (server.start()); // JACK_DEFAULT_SERVER, inherited by the program

    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() },
                     { settings_key::deckExclusivityMode, "O" } });
    {
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
    }
    const auto seed = runCommand (
        { "sqlite3", mediaDb().getFullPathName().toStdString(),
          "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key) VALUES "
          "('media_00000000a001', 'Opener', '/music/opener.wav', 2, '/music/opener.wav'), "
          "('media_00000000a002', 'Closer', '/music/closer.wav', 2, '/music/closer.wav');"
          "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES "
          "(7, 0, 'media_00000000a002', 'Closer', 181000), (9, 1, 'media_00000000a001', 'Opener', 95000);"
          "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '9') "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value;" });
    ASSERT_EQ (seed.exitCode, 0) << seed.output;
    const auto before = runOrderDump();
    ASSERT_TRUE (before.contains ("'Closer'") && before.contains ("'Opener'")) << before;

    const auto setFile = app::appDataRoot().getChildFile ("sets").getChildFile ("Deck Show.tarvelo");
    ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
    {
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Deck Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    ASSERT_TRUE (program.waitForMainWindow().has_value()) << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] controller mode=O streaming=on"); }))
        << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=2"); })) << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return jackPorts().containsIgnoreCase ("tarvelo"); }))
        << jackPorts() << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); }))
        << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    EXPECT_EQ (runOrderDump(), before);
    EXPECT_EQ (storedSettingText (settings_key::deckExclusivityMode), "O");
}
