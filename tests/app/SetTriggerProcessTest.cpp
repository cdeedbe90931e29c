// The real program under Xvfb on a JACK dummy server of the test's own, with
// two Sets in its Sets folder and a Set trigger (ctrl + F5) stored for the
// second in its settings file: with the first Set open, chords that are not
// the trigger's do nothing, and Ctrl+F5 typed through the X server opens the
// second Set. The Sets registry and the program's log say which Set opened.
#include "AppTestSupport.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "sets/SetTriggerBinding.h"
#include "sets/SetsRegistry.h"

#include "support/XScreen.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class SetTriggerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("xdotool")
            || ! haveProgram ("sqlite3"))
            GTEST_SKIP() << "needs Xvfb, jackd, xdotool and sqlite3";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        ASSERT_TRUE (server.start());

        // A first start: nothing left by an earlier test of this process.
        app::appDataRoot().deleteRecursively();
        diagnosticsFolder().deleteRecursively();
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        idA = writeSet (setA, "Show A");
        idB = writeSet (setB, "Show B");
        SetsRegistry registry;
        ASSERT_TRUE (registry.open (app::appDataRoot().getChildFile ("sets.db")));
        registry.registerOpenedInPlace (setA, idA, "Show A", {});
        registry.registerOpenedInPlace (setB, idB, "Show B", {});

        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "JACK");
        state.setAttribute ("audioOutputDeviceName", "system");
        state.setAttribute ("audioInputDeviceName", "");
        ASSERT_TRUE (store.setString (settings_key::audioDeviceState, state.toString()));
        ASSERT_TRUE (store.setString (settings_key::setTriggers, setTriggersToJson ({ { idB, "ctrl + F5", 0, -1 } })));
    }

    static juce::String writeSet (const juce::File& file, const juce::String& name)
    {
        SetModel model;
        model.resetToNewSet();
        model.displayName = name;
        model.renameBank (0, name);
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (model));
        EXPECT_TRUE (store.close());
        return model.stableSetId;
    }

    static bool pollProgram (const std::function<bool()>& condition, int timeoutMs = 120000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
        return condition();
    }

    bool start (const juce::File& launchSet)
    {
        return app.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                            builtExecutable ("tarvelo").getFullPathName().toStdString(),
                            launchSet.getFullPathName().toStdString() },
                          { "DISPLAY=" + display.display(),
                            "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    static juce::File diagnosticsFolder() { return isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics"); }

    juce::String programLog() const
    {
        return stderrFile.loadFileAsString() + diagnosticsFolder().getChildFile ("tarvelo-debug.log").loadFileAsString();
    }

    int linesStartingWith (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (programLog()))
            n += line.startsWith (prefix) ? 1 : 0;
        return n;
    }

    // The Set's switch got through its deferred steps.
    bool switchedTo (const juce::File& set) const
    {
        const auto lines = juce::StringArray::fromLines (programLog());
        juce::String generation;
        for (const auto& line : lines)
            if (line.startsWith ("[set-switch] gen=") && line.endsWith ("phase=begin file=" + set.getFullPathName()))
                generation = line.fromFirstOccurrenceOf ("gen=", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (generation.isEmpty())
            return false;
        for (const auto& line : lines)
            if (line.startsWith ("[set-switch] deferred gen=" + generation + " "))
                return true;
        return false;
    }

    juce::String lastOpenedAt (const juce::String& stableSetId) const
    {
        const auto result = runCommand ({ "sqlite3", "-batch",
                                          app::appDataRoot().getChildFile ("sets.db").getFullPathName().toStdString(),
                                          "SELECT last_opened_at FROM sets WHERE stable_set_id = '"
                                              + stableSetId.toStdString() + "';" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::String (result.output).trim();
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    bool xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        return runCommand (args, true, 20000).exitCode == 0;
    }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    juce::File setA { app::appDataRoot().getChildFile ("sets/Show A.tarvelo") };
    juce::File setB { app::appDataRoot().getChildFile ("sets/Show B.tarvelo") };
    juce::String idA, idB;
    ChildProcess app;
};

} // namespace

TEST_F (SetTriggerProcessTest, CtrlF5OpensTheSetItIsStoredForAndOtherChordsDoNothing)
{
    ASSERT_TRUE (start (setA));
    ASSERT_TRUE (pollProgram ([&] { return switchedTo (setA); })) << programLog();
    std::optional<TopLevelWindow> main;
    ASSERT_TRUE (pollProgram ([&]
    {
        for (const auto& w : listTopLevelWindows (display.display(), app.pid()))
            if (w.name == "Tarvelo" && w.width == 1280 && w.height == 800)
                main = w;
        return main.has_value();
    })) << programLog();
    EXPECT_EQ (lastOpenedAt (idB), "");
    const auto openedA = lastOpenedAt (idA);
    EXPECT_NE (openedA, "");
    screenshot ("set-trigger-a-open.png"); // each Set's first Bank is named after it

    // The chords that only look like the trigger's, then the trigger itself.
    // Keys arrive in order: once the trigger's load is logged, the others
    // were handled before it.
    // The operator clicks into the window first (there is no window manager
    // to hand it the keyboard): on the strip along its top, where no control
    // reacts to a click.
    ASSERT_TRUE (runCommand (xdotoolAt (main->x + main->width / 2, main->y + 8, { "click", "1" })).exitCode == 0);
    ASSERT_TRUE (xdotool ({ "key", "--delay", "60", "ctrl+shift+F5", "shift+F5", "F5", "ctrl+alt+F5", "ctrl+F6" }));
    ASSERT_TRUE (xdotool ({ "key", "ctrl+F5" }));

    ASSERT_TRUE (pollProgram ([&] { return switchedTo (setB); })) << programLog();
    EXPECT_EQ (linesStartingWith ("[set.trigger] load "), 1) << programLog();
    EXPECT_TRUE (programLog().contains ("[set.trigger] load stableSetId=" + idB + " file=" + setB.getFullPathName()));
    const auto openedB = lastOpenedAt (idB);
    EXPECT_NE (openedB, "");
    EXPECT_GT (openedB, openedA);
    screenshot ("set-trigger-b-open.png");

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (60000), 0) << programLog();
}
