/*
 * Checks the assembled MainComponent from outside: settings are put on disk, a component is built,
 * and the tests read its parts, the status line, the log files or the painted sidebar. Many tests
 * build a second component in the same body, because start-up is when the stored values are read.
 * The settings file and the other data under the application-data root are shared between such
 * components, so the first is destroyed in its own block before the file is changed for the next.
 * Two tests need no component: one drives the auto-save debouncer in real time, the other the
 * guarded shutdown steps. Work that JUCE delivers later is awaited by running the message loop up
 * to a limit.
 */
#include "AppTestSupport.h"
#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "app/support/GuardedStep.h"
#include "deck/views/RightSidebarComponent.h"
#include "deck/views/SidebarDeckComponent.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"

#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvelo;
using tarvelo::test::storeSettings;

namespace
{
// Writes settings into the user's settings file the way another instance
// would, before the main component reads them.
juce::File settingsFile()
{
    // Just builds the path from the application-data root on each call. Nothing is created or
    // opened, so tests can use it to write, delete or even replace the file.
    return app::appDataRoot().getChildFile ("Tarvelo.settings");
}

class MainComponentTest : public ::testing::Test
{
protected:
    // Being a fixture member, this is constructed before the test body and destroyed after it, so
    // JUCE's message manager outlives the components the body creates as locals.
    juce::ScopedJuceInitialiser_GUI juce;
};

// The first child of `parent` of this type, else nullptr.
template <typename ChildType>
ChildType* findChild (juce::Component& parent)
{
    // Looks at direct children and goes no deeper. A component nested further down has to be
    // searched for from its own parent, as the sidebar test does with the deck inside the right
    // sidebar.
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ChildType*> (child))
            return found;
    return nullptr;
}

// The deck sidebar as it looks: its place in the window, its arrow and its
// pixels, its collapse button at rest (a click leaves it flashed down).
struct DeckSidebarLook
{
    // Relative to the parent component, so two looks compare equal only if both the position and
    // the size agree.
    juce::Rectangle<int> bounds;
    // The collapse button's icon id, compared as a plain number.
    int arrow = 0;
    juce::Image picture;
};

// Copies everything into values, so a look can still be compared after the component it came from
// is destroyed. It changes the button's state as a side effect.
DeckSidebarLook lookOf (RightSidebarComponent& right)
{
    auto& button = right.getCollapseButton();
    // Has to come before the painting below; otherwise the picture would hold the pressed button
    // and differ from a sidebar that was never clicked.
    button.setState (juce::Button::buttonNormal);
    return { right.getBounds(), button.iconId, test::paintComponent (right) };
}

} // namespace

// Two starts in one test: the first finds no stored values and shows the defaults, the second
// finds one stored value for each of the same settings and must show those instead.
TEST_F (MainComponentTest, StartUpLoadersReadTheSettingsFileWithTheirDefaults)
{
    {
        // The block ends this component's life before the file is written, so the second component
        // is the one that reads the new values.
        MainComponent main ({});
        EXPECT_TRUE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
        // The preset id has a default even while hotkeys are off: the on/off state and the chosen
        // preset are separate settings.
        EXPECT_FALSE (main.parts().appSettings.areHotkeysEnabled());
        EXPECT_EQ (main.parts().appSettings.getHotkeyPresetId(), "qwerty");
        EXPECT_FALSE (main.parts().appSettings.getAllowMultipleInstances());
        EXPECT_EQ (main.parts().appSettings.getDefaultSetsFolder(), app::appDataRoot().getChildFile ("sets"));
        EXPECT_EQ (main.getWidth(), 1280);
        EXPECT_EQ (main.getHeight(), 800);
    }

    test::TempDir dir;
    // A nested path that nobody has created yet; the last checks depend on it being absent at
    // start.
    const auto setsFolder = dir.file ("shows/sets");
    storeSettings ({ { settings_key::rightClickStopEnabled, "0" },
                     { settings_key::hotkeyMode, "qwerty" },
                     { settings_key::hotkeyPresetId, "custom" },
                     { settings_key::allowMultipleInstances, "1" },
                     { settings_key::defaultSetsFolder, setsFolder.getFullPathName() } });

    MainComponent main ({});
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    EXPECT_TRUE (main.parts().appSettings.areHotkeysEnabled()); // the older "qwerty" means positional
    EXPECT_EQ (main.parts().appSettings.getHotkeyPresetId(), "custom");
    EXPECT_TRUE (main.parts().appSettings.getAllowMultipleInstances());
    EXPECT_EQ (main.parts().appSettings.getDefaultSetsFolder(), setsFolder);
    // Reading the setting must not create the folder. This check has to stay ahead of
    // ensureDefaultSetsFolder(), which returns the same path but makes the directory, including
    // the missing parent "shows".
    EXPECT_FALSE (setsFolder.exists());
    EXPECT_EQ (main.parts().appSettings.ensureDefaultSetsFolder(), setsFolder);
    EXPECT_TRUE (setsFolder.isDirectory());
}

// The first start must recover the whole entries, keep a byte-for-byte copy and report it; the
// second start must find a good file, and so neither report again nor make another copy.
TEST_F (MainComponentTest, ADamagedSettingsFileIsKeptAsideAndTheOperatorIsToldOnce)
{
    // Broken part-way: the values before the break are the operator's.
    const juce::String damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                 "  <VALUE name=\"allowMultipleInstances\" val=\"1\"/>\n"
                                 "  <VALUE name=\"hotkeys.presetId\" val=\"custom\"/>\n"
                                 "  <VALUE name=\"sidebar.sta";
    // No component has run yet in this test, so the folder is made here rather than relied upon.
    app::appDataRoot().createDirectory();
    // No UTF-16, no byte order mark and plain "\n" line ends, so the bytes on disk equal the
    // string and the kept copy can be compared with it exactly.
    ASSERT_TRUE (settingsFile().replaceWithText (damaged, false, false, "\n"));
    const auto debugLog = test::isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
    // Lists the folder afresh on each call, so the count after the second start is not a
    // remembered one.
    const auto copies = [] {
        return app::appDataRoot().findChildFiles (juce::File::findFiles, false, "Tarvelo.settings.damaged-*");
    };

    {
        MainComponent main ({});
        EXPECT_TRUE (main.parts().appSettings.getAllowMultipleInstances());
        EXPECT_EQ (main.parts().appSettings.getHotkeyPresetId(), "custom");
    }
    ASSERT_EQ (copies().size(), 1);
    EXPECT_EQ (copies()[0].loadFileAsString(), damaged);
    const auto log = debugLog.loadFileAsString();
    // Equal first and last positions mean the message does not occur twice. Both would also be -1
    // if it were missing, which is why the next check looks for the full text.
    EXPECT_EQ (log.indexOf ("[status] The settings file was damaged"), log.lastIndexOf ("[status] The settings file was damaged"));
    EXPECT_TRUE (log.contains ("[status] The settings file was damaged and was kept as \"" + copies()[0].getFileName()
                               + "\"; 2 settings could still be read and were kept."))
        << log;

    {
        MainComponent again ({});
        EXPECT_TRUE (again.parts().appSettings.getAllowMultipleInstances());
    }
    // This searches the whole log file, so it also requires that the first start's message is no
    // longer in it once the second start has run.
    EXPECT_FALSE (debugLog.loadFileAsString().contains ("The settings file was damaged"))
        << "the next start has nothing to say";
    EXPECT_EQ (copies().size(), 1);
    // These files are in the application-data folder and not in a TempDir, so nothing else in this
    // test would remove them before the next one starts.
    settingsFile().deleteFile();
    copies()[0].deleteFile();
}

// The default start comes first to show that the default folder is normally created; only then
// does its absence after the second start mean anything.
TEST_F (MainComponentTest, TheSampleCacheGoesWhereTheSettingSaysAndNothingIsMadeUnderTheDefault)
{
    {
        MainComponent main ({});
        EXPECT_EQ (main.parts().sampleCache.getCacheDirectory(), defaultMediaCacheFolder (app::appDataRoot()));
        EXPECT_TRUE (defaultMediaCacheFolder (app::appDataRoot()).getChildFile ("audio").isDirectory());
    }
    // Removes what the first component made. Without this the last check would find the old folder
    // and fail whatever the second component did.
    ASSERT_TRUE (defaultMediaCacheFolder (app::appDataRoot()).deleteRecursively());

    test::TempDir dir;
    storeSettings ({ { settings_key::mediaCachePath, dir.path().getFullPathName() } });
    MainComponent main ({});
    EXPECT_EQ (main.parts().sampleCache.getCacheDirectory(), dir.path());
    for (auto* sub : { "audio", "waveforms", "meta" })
        EXPECT_TRUE (dir.path().getChildFile (sub).isDirectory()) << sub;
    // The root of the default cache is checked, not just its subfolders, so even an empty default
    // folder would fail the test.
    EXPECT_FALSE (defaultMediaCacheFolder (app::appDataRoot()).exists());
}

// Covers three calls in a row: a stored change, a change whose write fails, and a change that is
// neither stored nor announced. The status line carries over from one to the next, which the last
// check uses.
TEST_F (MainComponentTest, RightClickStopIsStoredAndAFailedWriteKeepsTheOldValue)
{
    MainComponent main ({});
    // The first argument is the new value; the two flags after it ask for storing and announcing,
    // and are both off in the last call of this test.
    main.parts().diagnosticsShortcut.setRightClickStopEnabled (false, true, true);
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    EXPECT_EQ (main.parts().statusLine.current(), "Right-click cue stop disabled.");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("\"cue.rightClickStop.enabled\" val=\"0\""));

    // The settings file cannot be written any more.
    ASSERT_TRUE (settingsFile().deleteFile());
    // A directory under the file's own name makes the write fail without relying on file
    // permissions.
    ASSERT_TRUE (settingsFile().createDirectory());
    main.parts().diagnosticsShortcut.setRightClickStopEnabled (true, true, true);
    // The call asked for true, but the flag stays false: the value in memory must not get ahead of
    // what could be stored.
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    EXPECT_EQ (main.parts().statusLine.current(), "Couldn't save right-click cue stop setting.");

    // The failed write is on record in the diagnostics log (a slow write that
    // succeeded may be there too).
    const auto diagnostics = main.parts().runtime.diagnostics.getFile();
    // Reads the log again on each call and returns the first line that carries both marks, or an
    // empty string. Both must be on the same line, since a slow but successful write also logs
    // under settings.write.
    const auto failedRecord = [&]
    {
        juce::StringArray lines;
        lines.addLines (diagnostics.loadFileAsString());
        for (const auto& line : lines)
            if (line.contains ("name=settings.write") && line.contains ("result=failed"))
                return line;
        return juce::String();
    };
    auto* mm = juce::MessageManager::getInstance();
    // The record may arrive after the call returns, so the message loop runs in slices of 50 ms,
    // at most 400 of them (about 20 seconds), and stops as soon as the line is there.
    for (int i = 0; i < 400 && failedRecord().isEmpty(); ++i)
        mm->runDispatchLoopUntil (50);
    EXPECT_TRUE (failedRecord().contains ("key=cue.rightClickStop.enabled")) << diagnostics.loadFileAsString();

    // Not persisting, not announcing: only the flag changes.
    main.parts().diagnosticsShortcut.setRightClickStopEnabled (true, false, false);
    EXPECT_TRUE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    // Still the text of the failed write, which shows that the unannounced change left the status
    // line alone.
    EXPECT_EQ (main.parts().statusLine.current(), "Couldn't save right-click cue stop setting.");
}

// The shortcut is latched on the first press: repeats return true, so the key goes nowhere else,
// and a new toggle needs a keyStateChanged() with the key up in between.
TEST_F (MainComponentTest, HoldingF12TogglesOnceUntilTheKeyIsReleased)
{
    MainComponent main ({});
    const juce::KeyPress ctrlF12 (juce::KeyPress::F12Key, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress allF12 (juce::KeyPress::F12Key,
                                 juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier
                                                     | juce::ModifierKeys::shiftModifier),
                                 0);

    // Right-click stop starts enabled by default, so this press switches it off and sets the
    // latch.
    EXPECT_TRUE (main.keyPressed (ctrlF12));
    EXPECT_TRUE (main.keyPressed (ctrlF12)); // auto-repeat: swallowed
    EXPECT_TRUE (main.keyPressed (ctrlF12));
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    EXPECT_EQ (main.parts().statusLine.current(), "Right-click cue stop disabled.");
    EXPECT_TRUE (main.parts().diagnosticsShortcut.isDiagnosticsShortcutLatched());

    // Pressing again does not clear the latch; this call does. Each later press that should toggle
    // has such a call before it.
    main.keyStateChanged (false); // F12 is up again
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isDiagnosticsShortcutLatched());
    EXPECT_TRUE (main.keyPressed (allF12));
    // The combination with Alt and Shift switches a different flag. Right-click stop keeps the
    // value the Ctrl press gave it, so one combination must not also count as the other.
    EXPECT_TRUE (main.parts().diagnosticsShortcut.areHeadReadyRouteDiagnosticsOn());
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isRightClickStopEnabled());
    EXPECT_EQ (main.parts().statusLine.current(), "HeadReady route diagnostics ON.");

    main.keyStateChanged (false);
    EXPECT_TRUE (main.keyPressed (allF12));
    EXPECT_EQ (main.parts().statusLine.current(), "HeadReady route diagnostics OFF.");

    // Plain F12 toggles nothing; it is a Bank key, used even without a twelfth Bank.
    main.keyStateChanged (false);
    // Returns true although nothing toggles, and the latch stays clear, so a plain press cannot
    // block a following shortcut.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::F12Key)));
    EXPECT_FALSE (main.parts().diagnosticsShortcut.isDiagnosticsShortcutLatched());
    EXPECT_FALSE (main.parts().diagnosticsShortcut.areHeadReadyRouteDiagnosticsOn());
}

// Runs against the real timer. Two edits one second apart must give one save, counted from the
// second edit; afterwards the immediate path is checked with and without a pending save.
TEST_F (MainComponentTest, EditsSaveOnceAfterTheLastChangeHasSettled)
{
    int saves = 0;
    double savedAt = 0.0;
    // The callback captures locals by reference, so those are declared before the debouncer and
    // outlive it.
    AutoSaveDebouncer debouncer ([&]
    {
        ++saves;
        savedAt = juce::Time::getMillisecondCounterHiRes();
    });

    auto* mm = juce::MessageManager::getInstance();
    debouncer.startTimer (SetSaveFlows::autoSaveDelayMs);
    // This wait must stay shorter than autoSaveDelayMs, or the first edit would be saved before
    // the second one restarts the countdown.
    mm->runDispatchLoopUntil (1000);
    EXPECT_EQ (saves, 0);
    // Taken before the restart, so the measured gap includes the whole delay and cannot come out
    // too short because of the test itself.
    const auto secondEdit = juce::Time::getMillisecondCounterHiRes();
    debouncer.startTimer (SetSaveFlows::autoSaveDelayMs);
    // Waits at most 300 slices of 50 ms, about 15 seconds, and leaves at the first save.
    for (int i = 0; i < 300 && saves == 0; ++i)
        mm->runDispatchLoopUntil (50);
    // Keeps the loop running after the save, so that a second, unwanted one would have time to
    // show up in the count.
    mm->runDispatchLoopUntil (600);

    EXPECT_EQ (saves, 1);
    // JUCE's timer thread may fire a restarted timer up to one of its own
    // wake-ups early.
    EXPECT_GE (savedAt - secondEdit, SetSaveFlows::autoSaveDelayMs - 100.0);

    // A pending save can be run at once; nothing pending runs nothing.
    EXPECT_FALSE (debouncer.runNowIfPending());
    debouncer.startTimer (SetSaveFlows::autoSaveDelayMs);
    // Saves inside the call, without the message loop, and stops the timer; otherwise the same
    // edit would be saved again when the delay ran out.
    EXPECT_TRUE (debouncer.runNowIfPending());
    EXPECT_EQ (saves, 2);
    EXPECT_FALSE (debouncer.isTimerRunning());
}

// A failing step must report false and log its name while the caller carries on, so one broken
// shutdown step does not keep the later ones from running.
TEST (GuardedStepTest, AThrowingStepIsLoggedAndTheNextStepStillRuns)
{
    test::CapturingLogger log;
    std::vector<int> ran;
    EXPECT_TRUE (runGuardedStep ("shutdown", "first", [&] { ran.push_back (1); }));
    EXPECT_FALSE (runGuardedStep ("shutdown", "second", [&] { throw std::runtime_error ("device vanished"); }));
    // An int is not a std::exception and has no what(), so this step takes the "unknown exception"
    // path in the log.
    EXPECT_FALSE (runGuardedStep ("shutdown", "third", [&] { throw 42; }));
    EXPECT_TRUE (runGuardedStep ("shutdown", "fourth", [&] { ran.push_back (4); }));

    EXPECT_EQ (ran, (std::vector<int> { 1, 4 }));
    EXPECT_TRUE (log.contains ("[shutdown] step=second failed: device vanished"));
    EXPECT_TRUE (log.contains ("[shutdown] step=third failed: unknown exception"));
}

// Walks through the order of precedence: a pinned layout from the Set first, then the layout
// chosen in the settings. The lookup is repeated after each change, so a stale cached layout would
// fail.
TEST_F (MainComponentTest, PositionalLayoutFollowsTheSettingsAndAPinnedSetLayout)
{
    // Stored in capitals on purpose: the keys come back in lower case, so "ZYX" gives 'z' as its
    // first key.
    storeSettings ({ { settings_key::hotkeyPresetId, "custom" }, { settings_key::customHotkeyLayout, "ZYX" } });
    MainComponent main ({});
    EXPECT_EQ (main.parts().keyboard.currentHotkeyLayout().keys[0], 'z');

    // The open Set's own layout wins while it is pinned.
    main.parts().setModel.keyboard = { "mn", true };
    EXPECT_EQ (main.parts().keyboard.currentHotkeyLayout().keys[0], 'm');
    // Unpinning is enough to fall back to the settings. The Set's "mn" is still there but no
    // longer counts.
    main.parts().setModel.keyboard.pinned = false;
    main.parts().appSettings.setCustomHotkeyLayout ("uvw");
    EXPECT_EQ (main.parts().keyboard.currentHotkeyLayout().keys[0], 'u');

    main.parts().appSettings.setHotkeyPreset ("dvorak");
    EXPECT_EQ (main.parts().keyboard.currentHotkeyLayout().id, "dvorak");
}

// Only the bare numpad key loses its prefix: "numpad 7" shows as "7", while "ctrl + numpad 7"
// stays whole. "Ctrl+F5" shows that the modifier is put in lower case and the plus sign gets
// spaces.
TEST_F (MainComponentTest, APadShowsItsOwnHotkeyInItsShortForm)
{
    MainComponent main ({});
    const std::pair<const char*, const char*> cases[] {
        { "numpad 7", "7" }, { "ctrl + numpad 7", "ctrl + numpad 7" }, { "Ctrl+F5", "ctrl + F5" }, { "", "" },
    };
    for (const auto& [stored, shown] : cases)
    {
        Cart cart;
        cart.hotkey = stored;
        EXPECT_EQ (main.parts().padStatus.hotkeyLabelForPad (&cart, 0, 0), shown) << stored;
    }
    // A slot without a pad is passed as null and must give an empty label.
    EXPECT_EQ (main.parts().padStatus.hotkeyLabelForPad (nullptr, 0, 0), "");
}

// The deck sidebar stored collapsed starts as its arrow's click left it: the
// same strip (no deck control in it), the same arrow, and one click opens it.
TEST_F (MainComponentTest, ADeckSidebarStoredCollapsedStartsAsTheClickLeftItAndOneClickOpensIt)
{
    ASSERT_TRUE (test::ensureGuiSession()) << "no X display for GUI tests";
    // Declared outside the block so the look survives the first component and can be compared with
    // the second.
    DeckSidebarLook clicked;
    {
        MainComponent main ({});
        auto* right = findChild<RightSidebarComponent> (main);
        ASSERT_NE (right, nullptr);
        ASSERT_FALSE (right->isCollapsed());
        // JUCE delivers a triggered click later through the message loop, so the sidebar is still
        // open when this returns and the test has to wait for the flag.
        right->getCollapseButton().triggerClick();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return right->isCollapsed(); }, 5000));
        clicked = lookOf (*right);
    }
    // Written after the first component is gone, so nothing that component stores can replace the
    // value before the second start reads it.
    storeSettings ({ { settings_key::rightSidebarCollapsed, "1" } });

    MainComponent main ({});
    auto* right = findChild<RightSidebarComponent> (main);
    ASSERT_NE (right, nullptr);
    // Searched for inside the sidebar, since findChild() does not look below the direct children
    // of the main component.
    auto* deck = findChild<SidebarDeckComponent> (*right);
    ASSERT_NE (deck, nullptr);
    EXPECT_TRUE (right->isCollapsed());
    EXPECT_FALSE (deck->isVisible()) << "no deck control in the collapsed strip";
    const auto restored = lookOf (*right);
    EXPECT_EQ (restored.bounds, clicked.bounds);
    EXPECT_EQ (restored.arrow, clicked.arrow);
    EXPECT_TRUE (test::samePixels (restored.picture, clicked.picture)) << "the strip is drawn as after the click";

    bool clickHandled = false;
    // Wraps the handler already installed instead of replacing it. The capture copies the old
    // handler before the assignment, and it runs first, so once clickHandled is true the new state
    // has already been passed on and stored.
    right->onCollapsedChanged = [&clickHandled, stored = right->onCollapsedChanged] (bool collapsed)
    {
        stored (collapsed);
        clickHandled = true;
    };
    right->getCollapseButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return clickHandled; }, 5000));
    EXPECT_FALSE (right->isCollapsed()) << "one click opens it";
    EXPECT_TRUE (deck->isVisible());
    EXPECT_GT (right->getWidth(), clicked.bounds.getWidth());
    EXPECT_EQ (main.parts().settingsStore.getString (settings_key::rightSidebarCollapsed, "<none>"), "0");
}
