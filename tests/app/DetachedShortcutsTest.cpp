// The save shortcuts and F12 typed as real X keys into a tool window of the
// main component (the Set history): they reach the main component as long as
// the window lives.
#include "AppTestSupport.h"
#include "XWindowProbe.h"

#include "app/shell/MainComponent.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XKeyboard.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
juce::Component* desktopWindowNamed (const juce::String& name)
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == name)
            return c;
    return nullptr;
}
} // namespace

TEST (DetachedShortcutsTest, SaveAndHeldF12ReachTheMainComponentFromAToolWindow)
{
    if (! test::haveProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    ASSERT_TRUE (test::ensureGuiSession (true)); // keys typed at the server: a display of our own
    test::ignoreXErrorsInThisProcess();
    MainComponent main ({});
    main.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    main.setVisible (true);
    main.getSetSession().opening.runDeferredStartupRestore();
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        return ! main.getSetSession().switching.isSetSwitchInProgress() && main.getSetSession().switching.isSetFileOpen();
    }));
    juce::StringArray statuses;
    main.parts().statusLine.setObserver ([&] (const StatusLine::Update& u) { statuses.add (u.notification); });

    main.parts().windowChrome.showSetHistoryView();
    juce::Component* history = nullptr;
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return (history = desktopWindowNamed ("Set History")) != nullptr; }));
    ASSERT_TRUE (test::focusForKeys (*history));

    // Ctrl+S saves the open Set; Ctrl+Alt+S is the window's own.
    main.getSetSession().saving.markDirty();
    // Only the keys may save here: the auto-save would clear the mark
    // whenever typing the keys takes longer than its delay.
    main.getSetSession().saving.getAutoSaveDebouncer().stopTimer();
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+alt+s" }));
    test::runMessageLoopFor (300);
    EXPECT_TRUE (main.getSetSession().saving.isDirty()) << "Ctrl+Alt+S saves nothing";
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+s" }));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! main.getSetSession().saving.isDirty(); }));

    // A held Ctrl+F12 (a second key-down before the key-up) toggles once.
    const bool stopBefore = main.parts().diagnosticsShortcut.isRightClickStopEnabled();
    ASSERT_TRUE (test::xdotool ({ "keydown", "ctrl" }));
    ASSERT_TRUE (test::xdotool ({ "keydown", "F12" }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main.parts().diagnosticsShortcut.isRightClickStopEnabled() != stopBefore; }));
    ASSERT_TRUE (test::xdotool ({ "keydown", "F12" }));
    test::runMessageLoopFor (300);
    ASSERT_TRUE (test::xdotool ({ "keyup", "F12" }));
    ASSERT_TRUE (test::xdotool ({ "keyup", "ctrl" }));
    // The key-up comes after the repeated key-down, so once the latch is
    // released the repeat has been seen too.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! main.parts().diagnosticsShortcut.isDiagnosticsShortcutLatched(); }))
        << "released with the key";
    test::runMessageLoopFor (300);
    EXPECT_NE (main.parts().diagnosticsShortcut.isRightClickStopEnabled(), stopBefore) << "toggled once, not back";

    // Once the window is gone its listener answers nothing: the same keys in
    // the main window save once.
    delete history;
    main.getSetSession().saving.markDirty();
    main.getSetSession().saving.getAutoSaveDebouncer().stopTimer(); // as above: only the keys save
    const auto savesBefore = statuses.size();
    ASSERT_TRUE (test::focusForKeys (main));
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+s" }));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! main.getSetSession().saving.isDirty(); }));
    test::runMessageLoopFor (300);
    EXPECT_EQ (statuses.size() - savesBefore, 1) << statuses.joinIntoString ("|");
}
