// The main window's key handling against a model and a recording of what it
// asked the owner to do. Which keys are down is the test's own table here;
// KeyboardWindowTest drives the same handler with real X events.
#include "CartwallFixtures.h"
#include "KeyPresses.h"
#include "ui/keyboard/MainWindowKeyHandler.h"

#include <gmock/gmock.h>

#include <set>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace test::keys;
using Shortcut = MainWindowKeyHandler::AppShortcut;

class MainWindowKeyHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        model.resetToNewSet();
        auto& a = test::placeCart (model, 0, 3, "A pad");
        a.hotkey = "A";
        auto& f5 = test::placeCart (model, 0, 5, "Shift F5 pad");
        f5.hotkey = "shift + F5";
        auto& ctrlA = test::placeCart (model, 0, 9, "Ctrl A pad");
        ctrlA.hotkey = "ctrl + A";
        test::placeCart (model, 0, 0, "Top left");
        test::placeCart (model, 1, 6, "Other Bank").hotkey = "A";

        auto& acts = handler.actions;
        acts.cancelActiveDrag = [this] {
            const bool was = dragRunning;
            dragRunning = false;
            if (was)
                add ("cancelDrag");
            return was;
        };
        acts.stopAllCueVoices = [this] { add ("stopAll"); };
        acts.panicStop = [this] { add ("panic"); };
        acts.handleDiagnosticsShortcut = [this] (const KP& k) {
            if (! k.getModifiers().isCtrlDown())
                return false;
            add ("f12");
            return true;
        };
        acts.runAppShortcut = [this] (Shortcut s) { add ("shortcut " + std::to_string ((int) s)); };
        acts.getSetTriggerKeys = [this] { return setTriggerKeys; };
        acts.fireSetTrigger = [this] (int i) { add ("setTrigger " + std::to_string (i)); };
        acts.getActiveBankIndex = [this] { return activeBank; };
        acts.firePadFromHotkey = [this] (int b, int s) { add ("hotkey " + std::to_string (b) + "," + std::to_string (s)); };
        acts.triggerAndSelectPad = [this] (int b, int s) { add ("positional " + std::to_string (b) + "," + std::to_string (s)); };
        acts.releasePad = [this] (int b, int s) { add ("release " + std::to_string (b) + "," + std::to_string (s)); };
        acts.setActiveBank = [this] (int i) {
            activeBank = i;
            add ("bank " + std::to_string (i));
        };
        acts.stepActiveBank = [this] (int d) { add ("step " + std::to_string (d)); };
        acts.areHotkeysEnabled = [this] { return hotkeysEnabled; };
        acts.currentHotkeyLayout = [this]() -> const PadKeyLayout& { return layouts.current (model.keyboard); };
        handler.isKeyDown = [this] (int code) { return down.count (foldedKeyCode (code)) > 0; };
    }

    void add (const std::string& line) { log.push_back (line); }

    // A key goes down (the first press and each auto-repeat) and up, as the
    // framework reports them: the key state changes, then the press arrives.
    bool press (KP k)
    {
        down.insert (foldedKeyCode (k.getKeyCode()));
        handler.keyStateChanged();
        return handler.keyPressed (k);
    }
    bool repeat (KP k) { return handler.keyPressed (k); }
    void release (KP k)
    {
        down.erase (foldedKeyCode (k.getKeyCode()));
        handler.keyStateChanged();
    }
    std::vector<std::string> take() { return std::exchange (log, {}); }

    SetModel model;
    MainWindowKeyHandler handler { model };
    HotkeyLayoutChoice layouts;
    std::vector<std::string> log;
    std::set<int> down;
    juce::StringArray setTriggerKeys;
    int activeBank = 0;
    bool hotkeysEnabled = true;
    bool dragRunning = false;
};

TEST_F (MainWindowKeyHandlerTest, HeldPadKeyFiresOnceAndReleasesOnce)
{
    for (const auto& pressed : { key ('a'), key ('A', shift) })
    {
        EXPECT_TRUE (press (pressed));
        EXPECT_TRUE (repeat (pressed));
        EXPECT_TRUE (repeat (pressed));
        EXPECT_THAT (take(), ElementsAre ("hotkey 0,3"));
        release (pressed);
        EXPECT_THAT (take(), ElementsAre ("release 0,3"));
        EXPECT_THAT (handler.getHeldPadKeys(), IsEmpty());
    }

    // Another key going up leaves a held key alone.
    press (key ('a'));
    press (key ('x'));
    release (key ('x'));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,3", "positional 0,13"));
    // Shift+A while a is held is the same key: not fired again.
    EXPECT_TRUE (repeat (key ('A', shift)));
    EXPECT_THAT (take(), IsEmpty());
    release (key ('a'));
    EXPECT_THAT (take(), ElementsAre ("release 0,3"));
}

TEST_F (MainWindowKeyHandlerTest, WhichKeyFiresWhat)
{
    struct Case
    {
        const char* what;
        KP pressed;
        bool used;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        { "own hotkey of the active Bank wins over the positional key", key ('a'), true, { "hotkey 0,3" } },
        { "Shift+F5 pad does not fire on F5 (F5 is consumed: no fifth Bank)", key (KP::F5Key), true, {} },
        { "Shift+F5 fires it", key (KP::F5Key, shift), true, { "hotkey 0,5" } },
        { "Ctrl+A fires only the Ctrl+A pad", key ('a', ctrl), true, { "hotkey 0,9" } },
        { "Ctrl+Q: no pad of its own, no positional key", key ('q', ctrl), false, {} },
        { "Alt+F1 selects no Bank", key (KP::F1Key, alt), false, {} },
        { "Shift+Q may fire a positional key", key ('Q', shift), true, { "positional 0,0" } },
        { "positional key of an empty pad still fires its slot", key ('w'), true, { "positional 0,1" } },
        { "unbound letter", key ('m'), false, {} },
        { "F1", key (KP::F1Key), true, { "bank 0" } },
        { "F13 is nothing", key (KP::F13Key), false, {} },
        { "Space stops all", key (KP::spaceKey), true, { "stopAll" } },
        { "Escape without a drag is panic", key (KP::escapeKey), true, { "panic" } },
        { "Ctrl+F12 goes to the diagnostics shortcut", key (KP::F12Key, ctrl), true, { "f12" } },
        { "plain F12 selects Bank 12's slot (none here, consumed)", key (KP::F12Key), true, {} },
        { "Ctrl+S", key ('s', ctrl), true, { "shortcut 0" } },
        { "Ctrl+Shift+S", key ('S', ctrl | shift), true, { "shortcut 1" } },
        { "Ctrl+Alt+S is no shortcut and no Bank key", key ('s', ctrl | alt), false, {} },
        { "Ctrl+N", key ('n', ctrl), true, { "shortcut 2" } },
        { "Ctrl+Shift+N", key ('N', ctrl | shift), true, { "shortcut 2" } },
        { "Ctrl+O", key ('o', ctrl), true, { "shortcut 3" } },
        { "Ctrl+Alt+Shift+I", key ('I', ctrl | alt | shift), true, { "shortcut 4" } },
        { "Ctrl+Alt+Shift+D", key ('D', ctrl | alt | shift), true, { "shortcut 5" } },
        { "Ctrl+D alone", key ('d', ctrl), false, {} },
    };
    for (const auto& c : cases)
    {
        activeBank = 0;
        EXPECT_EQ (press (c.pressed), c.used) << c.what;
        release (c.pressed);
        auto got = take();
        got.erase (std::remove_if (got.begin(), got.end(), [] (const std::string& l) { return l.rfind ("release", 0) == 0; }),
                   got.end());
        EXPECT_EQ (got, c.want) << c.what;
    }
}

TEST_F (MainWindowKeyHandlerTest, BankKeysAndPaging)
{
    while ((int) model.banks.size() < 14)
        model.addBank();

    // F1 to F12 select Banks 1 to 12 of 14.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_TRUE (press (key (KP::F1Key + i)));
        release (key (KP::F1Key + i));
        EXPECT_THAT (take(), ElementsAre ("bank " + std::to_string (i)));
    }

    // Bank 2 takes F1 for itself: Bank 1 answers to no function key.
    model.banks[1].keyboardKey = KP::F1Key;
    press (key (KP::F1Key));
    press (key (KP::F2Key));
    EXPECT_THAT (take(), ElementsAre ("bank 1"));
    release (key (KP::F1Key));
    release (key (KP::F2Key));

    // Page Up on the first Bank does nothing; Page Down is the owner's clamped step.
    activeBank = 0;
    EXPECT_TRUE (press (key (KP::pageUpKey)));
    activeBank = 13;
    EXPECT_TRUE (press (key (KP::pageUpKey)));
    EXPECT_TRUE (press (key (KP::pageDownKey)));
    EXPECT_THAT (take(), ElementsAre ("bank 12", "step 1"));

    // The active Bank's own pads answer to their hotkeys; others do not.
    activeBank = 1;
    press (key ('a'));
    EXPECT_THAT (take(), ElementsAre ("hotkey 1,6"));
}

TEST_F (MainWindowKeyHandlerTest, EscapeCancelsARunningDragBeforeAnyPanic)
{
    dragRunning = true;
    EXPECT_TRUE (press (key (KP::escapeKey)));
    release (key (KP::escapeKey));
    EXPECT_TRUE (press (key (KP::escapeKey)));
    EXPECT_THAT (take(), ElementsAre ("cancelDrag", "panic"));
}

TEST_F (MainWindowKeyHandlerTest, SetTriggersFireOncePerHold)
{
    setTriggerKeys = { "", "ctrl + F7", "A" };
    EXPECT_TRUE (press (key (KP::F7Key, ctrl)));
    EXPECT_TRUE (repeat (key (KP::F7Key, ctrl)));
    // A Set trigger's key comes before a pad's hotkey.
    EXPECT_TRUE (press (key ('a')));
    EXPECT_THAT (take(), ElementsAre ("setTrigger 1", "setTrigger 2"));
    release (key (KP::F7Key));
    EXPECT_EQ (handler.getHeldSetTriggerKeys().size(), 1u);
    release (key ('a'));
    EXPECT_THAT (handler.getHeldSetTriggerKeys(), IsEmpty());
    EXPECT_THAT (take(), IsEmpty());
}

TEST_F (MainWindowKeyHandlerTest, FocusLeavingTheWindowReleasesHeldPadsAndTheNextPressFires)
{
    test::placeCart (model, 0, 13, "X pad");
    setTriggerKeys = { "F7" };
    press (key ('a'));
    press (key ('x'));
    press (key (KP::F7Key));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,3", "positional 0,13", "setTrigger 0"));

    // Focus moved to a child: its key events still come here, nothing is
    // released, but held Set-trigger keys are forgotten.
    handler.focusLost();
    EXPECT_THAT (take(), IsEmpty());
    EXPECT_EQ (handler.getHeldPadKeys().size(), 2u);
    EXPECT_THAT (handler.getHeldSetTriggerKeys(), IsEmpty());

    // Focus left the window: the key-ups go elsewhere and the key table keeps
    // saying "down", so both pads are released now...
    handler.releaseAllHeldPadKeys();
    EXPECT_THAT (take(), ElementsAre ("release 0,3", "release 0,13"));
    EXPECT_THAT (handler.getHeldPadKeys(), IsEmpty());

    // ...and the next press fires, though the stale table still says "down".
    EXPECT_TRUE (press (key ('a')));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,3"));
}

TEST_F (MainWindowKeyHandlerTest, ReleaseOnlyForAPadThatStillExists)
{
    press (key ('a'));
    model.removeCart (0, 3);
    release (key ('a'));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,3"));
    EXPECT_THAT (handler.getHeldPadKeys(), IsEmpty());

    // A Set switch forgets held keys: the key-up releases nothing, even
    // where the new Set has a pad at the same place.
    press (key (KP::F5Key, shift));
    handler.forgetHeldPadKeys();
    release (key (KP::F5Key, shift));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,5"));

    // With hotkeys off an unbound letter passes on; a pad's own key still fires.
    hotkeysEnabled = false;
    EXPECT_FALSE (press (key ('q')));
    EXPECT_TRUE (press (key (KP::F5Key, shift)));
    EXPECT_THAT (take(), ElementsAre ("hotkey 0,5"));
}

} // namespace
} // namespace tarvelo
