// The real program under Xvfb on a JACK dummy server of the test's own,
// started on a Set whose first two pads play a WAV: Ctrl+Alt+click on the
// first pad empties it, and the auto-saved Set file no longer holds it but
// records its removal in the Set's history.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class PadRemovalProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());

        ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 2, sine (440.0, 44100.0)));
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Removal Show";
        for (int i = 0; i < 2; ++i)
        {
            auto& cart = model.getOrCreateCart (0, i);
            cart.name = i == 0 ? "Opener" : "Closer";
            cart.filePath = wav.getFullPathName();
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        store.close();

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    juce::String query (const juce::String& sql) const { return querySqlite (setFile, sql); }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir scratch;
    juce::File wav { scratch.file ("opener.wav") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Removal Show.tarvelo") };
};

} // namespace

TEST_F (PadRemovalProcessTest, CtrlAltClickOnALoadedPadEmptiesItAndTheSetFileRecordsTheRemoval)
{
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    ASSERT_EQ (query ("SELECT count(*) FROM carts;"), "2");
    program.screenshot ("pad-removal-before.png");

    ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4), "ctrl+alt"));

    // Auto-saved once the edits are quiet: the pad is gone from the file and
    // its removal is in the Set's history.
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT count(*) FROM carts;") == "1"; })) << program.log();
    EXPECT_EQ (query ("SELECT name || '|' || slot FROM carts;"), "Closer|1");
    const auto removed = query ("SELECT event_message || '|' || details_json FROM set_history_logs"
                                " WHERE event_type = 'cue.removed';");
    EXPECT_TRUE (removed.startsWith ("Opener|{")) << removed;
    EXPECT_TRUE (removed.contains ("\"slot_index\": 0")) << removed;
    EXPECT_TRUE (removed.contains ("\"media_filename\": \"opener.wav\"")) << removed;
    program.screenshot ("pad-removal-after.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
