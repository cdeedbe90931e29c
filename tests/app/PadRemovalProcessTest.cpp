// The real program under Xvfb on a JACK dummy server of the test's own,
// started on a Set whose first two pads play a WAV: Ctrl+Alt+click on the
// first pad empties it, and the auto-saved Set file no longer holds it but
// records its removal in the Set's history.
#include "AppTestSupport.h"
#include "app/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartwallView.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int waitForProgramMs = 120000;

class PadRemovalProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("xdotool") || ! haveProgram ("sqlite3"))
            GTEST_SKIP() << "needs Xvfb, jackd, xdotool and sqlite3";
        ASSERT_TRUE (slot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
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

        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore settings (properties);
        juce::XmlElement device ("DEVICESETUP");
        device.setAttribute ("deviceType", "JACK");
        device.setAttribute ("audioOutputDeviceName", "system");
        device.setAttribute ("audioInputDeviceName", "");
        ASSERT_TRUE (settings.setString (settings_key::audioDeviceState, device.toString()));
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = waitForProgramMs)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > until)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return true;
    }

    juce::String log() const
    {
        return stderrFile.loadFileAsString()
               + isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").loadFileAsString();
    }

    juce::String query (const std::string& sql) const
    {
        const auto r = runCommand ({ "sqlite3", setFile.getFullPathName().toStdString(), sql }, true);
        return r.exitCode == 0 ? juce::String (r.output).trim() : juce::String ("<error> ") + r.output;
    }

    bool xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        return runCommand (args, true, 20000).exitCode == 0;
    }

    // Where the program draws a pad of Bank 1: its main window is 1280 x 800
    // at (320, 140) and lays the cart wall out as the layout says.
    juce::Point<int> firstBankPad (int padSlot)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        SetModel model;
        model.resetToNewSet();
        CartwallView wall (model);
        wall.setPanelCount (4);
        for (int p = 0; p < CartwallView::numPanels; ++p)
        {
            wall.getPanel (p).setBankIndex (p);
            wall.getPanel (p).setGridSize (model.banks[(size_t) p].gridRows, model.banks[(size_t) p].gridCols);
        }
        MainLayoutInput input;
        input.bounds = { 0, 0, 1280, 800 };
        input.bankCount = 4;
        const auto area = layoutMainWindow (input).cartwall + juce::Point<int> (320, 140);
        wall.setBounds (area.withZeroOrigin());
        auto* pad = wall.getPanel (0).getPad (padSlot);
        return area.getPosition() + wall.getLocalArea (pad, pad->getLocalBounds()).getCentre();
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    MachineSlot slot { "app-process", 1 };
    XvfbDisplay display;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir scratch;
    juce::File wav { scratch.file ("opener.wav") };
    juce::File stderrFile { scratch.file ("stderr.txt") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Removal Show.tarvelo") };
    ChildProcess app;
};

} // namespace

TEST_F (PadRemovalProcessTest, CtrlAltClickOnALoadedPadEmptiesItAndTheSetFileRecordsTheRemoval)
{
    const auto program = builtExecutable ("tarvelo").getFullPathName().toStdString();
    ASSERT_TRUE (app.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"", program,
                              setFile.getFullPathName().toStdString() },
                            { "DISPLAY=" + display.display(),
                              "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() }));
    ASSERT_TRUE (waitFor ([&]
    {
        bool shown = false;
        for (const auto& w : listTopLevelWindows (display.display(), app.pid()))
            shown = shown || (w.viewable && w.name == "Tarvelo" && w.width == 1280);
        return shown && log().contains ("[set-switch] deferred gen=");
    })) << log();
    ASSERT_EQ (query ("SELECT count(*) FROM carts;"), "2");
    screenshot ("pad-removal-before.png");

    const auto at = firstBankPad (0);
    ASSERT_TRUE (xdotool ({ "mousemove", "--sync", std::to_string (at.x), std::to_string (at.y) }));
    ASSERT_TRUE (xdotool ({ "keydown", "ctrl+alt", "click", "1", "keyup", "ctrl+alt" }));

    // Auto-saved once the edits are quiet: the pad is gone from the file and
    // its removal is in the Set's history.
    ASSERT_TRUE (waitFor ([&] { return query ("SELECT count(*) FROM carts;") == "1"; })) << log();
    EXPECT_EQ (query ("SELECT name || '|' || slot FROM carts;"), "Closer|1");
    const auto removed = query ("SELECT event_message || '|' || details_json FROM set_history_logs"
                                " WHERE event_type = 'cue.removed';");
    EXPECT_TRUE (removed.startsWith ("Opener|{")) << removed;
    EXPECT_TRUE (removed.contains ("\"slot_index\": 0")) << removed;
    EXPECT_TRUE (removed.contains ("\"media_filename\": \"opener.wav\"")) << removed;
    screenshot ("pad-removal-after.png");

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (waitForProgramMs), 0) << log();
}
