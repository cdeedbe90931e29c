// The main window's keys and a tool window's shortcuts driven by real X key
// events (XTest through xdotool) on this process's own Xvfb display: JUCE
// fills its key-state table only from such events, so held keys, releases
// and focus changes are seen here as in the running program.
#include "CartwallFixtures.h"
#include "UiTest.h"
#include "support/TestEnvironment.h"
#include "support/XKeyboard.h"
#include "ui/chrome/DetachedWindowShortcuts.h"
#include "ui/keyboard/MainWindowKeyHandler.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the main component: forwards its key and focus events to
// the handler as the main component does.
class KeyHost final : public juce::Component
{
public:
    explicit KeyHost (MainWindowKeyHandler& h) : handler (h) { setWantsKeyboardFocus (true); }

    bool keyPressed (const juce::KeyPress& key) override { return handler.keyPressed (key); }
    bool keyStateChanged (bool) override
    {
        handler.keyStateChanged();
        return false;
    }
    void focusLost (FocusChangeType) override { handler.focusLost(); }
    // Called for the component itself too, whenever focus enters or leaves
    // it or any child.
    void focusOfChildComponentChanged (FocusChangeType) override
    {
        if (! hasKeyboardFocus (true))
            handler.releaseAllHeldPadKeys();
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }

private:
    MainWindowKeyHandler& handler;
};

// A tool window with a text field, as the cue pad editor has.
class ToolWindow final : public juce::Component
{
public:
    ToolWindow()
    {
        addAndMakeVisible (field);
        setSize (300, 120);
    }
    void resized() override { field.setBounds (10, 10, 280, 30); }

    juce::TextEditor field;
};

class KeyboardWindowTest : public test::UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }

    void SetUp() override
    {
        UiTest::SetUp();
        if (! test::haveProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";

        model.resetToNewSet();
        while ((int) model.banks.size() < 14)
            model.addBank();
        test::placeCart (model, 0, 3, "Piano bed").hotkey = "A";
        model.banks[1].keyboardKey = 'Q'; // never reached with Ctrl held

        auto& acts = handler.actions;
        acts.cancelActiveDrag = [this] { return std::exchange (dragRunning, false) && add ("cancelDrag"); };
        acts.stopAllCueVoices = [this] { add ("stopAll"); };
        acts.panicStop = [this] { add ("panic"); };
        acts.getSetTriggerKeys = [] { return juce::StringArray { "insert" }; }; // the sentinel
        acts.fireSetTrigger = [this] (int) { add ("sentinel"); };
        acts.getActiveBankIndex = [this] { return activeBank; };
        acts.firePadFromHotkey = [this] (int b, int s) { add ("press " + pad (b, s)); };
        acts.triggerAndSelectPad = [this] (int b, int s) { add ("positional " + pad (b, s)); };
        acts.releasePad = [this] (int b, int s) { add ("release " + pad (b, s)); };
        acts.setActiveBank = [this] (int i) {
            activeBank = i;
            add ("bank " + std::to_string (i));
        };
        acts.stepActiveBank = [this] (int d) { add ("step " + std::to_string (d)); };
        acts.areHotkeysEnabled = [] { return true; };
        acts.currentHotkeyLayout = []() -> const PadKeyLayout& { return findPadKeyLayoutPreset ("qwerty"); };

        host = std::make_unique<KeyHost> (handler);
        host->setBounds (100, 100, 500, 300);
        host->addToDesktop (0);
        host->setVisible (true);
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return host->isShowing(); }, 60000));
        ASSERT_TRUE (test::focusForKeys (*host));
    }

    void TearDown() override
    {
        host.reset();
        UiTest::TearDown();
    }

    static std::string pad (int b, int s) { return std::to_string (b) + "," + std::to_string (s); }
    bool add (const std::string& line)
    {
        log.push_back (line);
        return true;
    }

    // Sends the keys, then the sentinel Insert; once the sentinel arrived every
    // earlier event has been handled. Returns what the keys did.
    std::vector<std::string> keys (const std::vector<std::string>& args)
    {
        log.clear();
        if (! args.empty())
        {
            EXPECT_TRUE (test::xdotool (args));
        }
        EXPECT_TRUE (test::xdotool ({ "key", "Insert" }));
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return ! log.empty() && log.back() == "sentinel"; }, 60000));
        auto got = log;
        if (! got.empty() && got.back() == "sentinel")
            got.pop_back();
        return got;
    }

    SetModel model;
    MainWindowKeyHandler handler { model };
    std::unique_ptr<KeyHost> host;
    std::vector<std::string> log;
    int activeBank = 0;
    bool dragRunning = false;
};

TEST_F (KeyboardWindowTest, RealKeyEvents)
{
    struct Step
    {
        const char* what;
        std::vector<std::string> xdotoolArgs;
        std::vector<std::string> want;
    };
    std::vector<std::string> f1ToF12 { "key" }, banks;
    for (int i = 1; i <= 12; ++i)
    {
        f1ToF12.push_back ("F" + std::to_string (i));
        if (i != 2) // the second Bank has a key of its own
            banks.push_back ("bank " + std::to_string (i - 1));
    }

    const Step steps[] = {
        { "a held with auto-repeat fires once; key-up releases once",
          { "keydown", "a", "keydown", "a", "keydown", "a", "keyup", "a" }, { "press 0,3", "release 0,3" } },
        { "Shift+A fires the pad of A", { "keydown", "shift+a", "keyup", "shift+a" }, { "press 0,3", "release 0,3" } },
        { "Ctrl+A fires nothing and selects no Bank", { "key", "ctrl+a", "key", "ctrl+q" }, {} },
        { "a positional key", { "key", "w" }, { "positional 0,1" } },
        { "the second Bank's own key", { "key", "q" }, { "bank 1" } },
        { "F1 to F12 with 14 Banks; F2 selects nothing", f1ToF12, banks },
        { "Page Up from Bank 12, Page Up on Bank 1, Page Down", { "key", "Prior", "F1", "Prior", "Next" },
          { "bank 10", "bank 0", "step 1" } },
        { "Space stops all", { "key", "space" }, { "stopAll" } },
    };
    for (const auto& step : steps)
        EXPECT_EQ (keys (step.xdotoolArgs), step.want) << step.what;

    dragRunning = true;
    EXPECT_THAT (keys ({ "key", "Escape", "Escape" }), ElementsAre ("cancelDrag", "panic"));
    EXPECT_THAT (handler.getHeldPadKeys(), IsEmpty());
}

TEST_F (KeyboardWindowTest, FocusLossReleasesAHeldPianoPadAndTheNextPressFires)
{
    ToolWindow other;
    other.setTopLeftPosition (700, 100);
    other.addToDesktop (0);
    other.setVisible (true);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return other.isShowing(); }, 60000));

    ASSERT_TRUE (test::xdotool ({ "keydown", "a" }));
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return log == std::vector<std::string> { "press 0,3" }; }));

    // Another window takes the focus while a is still down; its key-up goes
    // there, never to the host.
    ASSERT_TRUE (test::focusForKeys (other.field));
    EXPECT_TRUE (test::runMessageLoopUntil ([this] { return log.size() >= 2; }, 60000));
    EXPECT_THAT (log, ElementsAre ("press 0,3", "release 0,3"));
    ASSERT_TRUE (test::xdotool ({ "keyup", "a" }));

    ASSERT_TRUE (test::focusForKeys (*host));
    EXPECT_THAT (keys ({ "keydown", "a", "keyup", "a" }), ElementsAre ("press 0,3", "release 0,3"));
}

TEST_F (KeyboardWindowTest, ToolWindowSaveShortcutsAndItsLifetime)
{
    auto tool = std::make_unique<ToolWindow>();
    tool->setTopLeftPosition (700, 100);
    tool->addToDesktop (0);
    tool->setVisible (true);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return tool->isShowing(); }, 60000));

    std::vector<std::string> toolLog;
    int gone = 0;
    LifetimeBoundDetachedWindowShortcutAttachment::attach (
        *tool, [&] { toolLog.push_back ("save"); }, [&] { toolLog.push_back ("saveAs"); },
        [&] (const juce::KeyPress& key) {
            toolLog.push_back ("f12");
            return key.getModifiers().isCtrlDown();
        },
        {}, [&] { ++gone; });

    ASSERT_TRUE (test::focusForKeys (tool->field));
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+s", "ctrl+shift+s", "ctrl+F12", "x" }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return tool->field.getText() == "x"; }, 60000));
    // The shortcuts never typed into the field.
    EXPECT_THAT (toolLog, ElementsAre ("save", "saveAs", "f12"));

    tool.reset();
    EXPECT_EQ (gone, 1);
}

} // namespace
} // namespace tarvelo
