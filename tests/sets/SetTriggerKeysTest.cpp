// Set triggers fired by real X key events (XTest through xdotool) on this
// process's own display: the bindings come from "set.triggers" in a real
// settings file, the main window's key handler walks them, and a chord
// fires the Set whose stored key names it by the chord rule.
#include "settings/SettingsTestSupport.h"
#include "model/SetModel.h"
#include "sets/SetTriggerStore.h"
#include "support/TestEnvironment.h"
#include "support/XKeyboard.h"
#include "ui/UiTest.h"
#include "ui/keyboard/MainWindowKeyHandler.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// Forwards its key events to the handler, as the main component does.
class TriggerKeyHost final : public juce::Component
{
public:
    explicit TriggerKeyHost (MainWindowKeyHandler& h) : handler (h) { setWantsKeyboardFocus (true); }

    bool keyPressed (const juce::KeyPress& key) override { return handler.keyPressed (key); }
    bool keyStateChanged (bool) override
    {
        handler.keyStateChanged();
        return false;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }

private:
    MainWindowKeyHandler& handler;
};

class SetTriggerKeysTest : public test::UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }

    test::TempDir dir;
    std::unique_ptr<test::SettingsInstance> settings;
    std::unique_ptr<SetTriggerStore> triggers;
    SetModel model;
    MainWindowKeyHandler handler { model };
    std::unique_ptr<TriggerKeyHost> host;
    std::vector<std::string> fired;

    void SetUp() override
    {
        UiTest::SetUp();
        if (! test::haveProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";

        // As another instance or an operator left them; "insert" is the
        // sentinel that marks the end of each step's events.
        const auto folder = dir.file ("appdata");
        test::writeSettingsFile (folder, { { "set.triggers",
                                             R"([{"set": "set-a", "key": "ctrl + A", "ch": 0, "note": -1},)"
                                             R"( {"set": "set-f5", "key": "Ctrl+F5", "ch": 0, "note": -1},)"
                                             R"( {"set": "set-shift-f6", "key": "shift + F6", "ch": 0, "note": -1},)"
                                             R"( {"set": "set-left", "key": "cursor left", "ch": 0, "note": -1},)"
                                             R"( {"set": "set-note", "key": "", "ch": 0, "note": 40},)"
                                             R"( {"set": "set-pad", "key": "numpad 5", "ch": 0, "note": -1},)"
                                             R"( {"set": "sentinel", "key": "insert", "ch": 0, "note": -1}])" } });
        settings = std::make_unique<test::SettingsInstance> (folder);
        triggers = std::make_unique<SetTriggerStore> (settings->store, nullptr);
        triggers->loadSetTriggers();
        ASSERT_EQ (triggers->getBindings().size(), 7u);

        model.resetToNewSet();
        handler.actions.getSetTriggerKeys = [this] { return triggers->getSetTriggerKeys(); };
        handler.actions.fireSetTrigger = [this] (int i) { fired.push_back (triggers->stableSetIdAt (i).toStdString()); };

        host = std::make_unique<TriggerKeyHost> (handler);
        host->setBounds (100, 100, 400, 200);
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

    std::vector<std::string> keys (const std::vector<std::string>& args)
    {
        fired.clear();
        EXPECT_TRUE (test::xdotool (args));
        EXPECT_TRUE (test::xdotool ({ "key", "Insert" }));
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return ! fired.empty() && fired.back() == "sentinel"; }, 60000));
        auto got = fired;
        if (! got.empty() && got.back() == "sentinel")
            got.pop_back();
        return got;
    }
};

TEST_F (SetTriggerKeysTest, RealChordsFireTheSetWhoseStoredKeyNamesThem)
{
    struct Step
    {
        const char* what;
        std::vector<std::string> xdotoolArgs;
        std::vector<std::string> want;
    };
    const Step steps[] = {
        { "Ctrl+A", { "key", "ctrl+a" }, { "set-a" } },
        { "Ctrl+Shift+A: Shift is carried by the letter", { "key", "ctrl+shift+a" }, { "set-a" } },
        { "A alone, Alt+A", { "key", "a", "alt+a" }, {} },
        { "Ctrl+F5 against the stored Ctrl+F5", { "key", "ctrl+F5" }, { "set-f5" } },
        { "F5 and Shift+Ctrl+F5 are other chords", { "key", "F5", "ctrl+shift+F5" }, {} },
        { "Shift+F6 and F6", { "key", "shift+F6", "F6" }, { "set-shift-f6" } },
        { "cursor left", { "key", "Left", "Right" }, { "set-left" } },
        { "a held trigger key fires once", { "keydown", "ctrl+a", "keydown", "ctrl+a", "keyup", "ctrl+a" }, { "set-a" } },
    };
    for (const auto& step : steps)
        EXPECT_EQ (keys (step.xdotoolArgs), step.want) << step.what;

    // JUCE's X11 handler delivers keypad digits as plain digits: the stored
    // "numpad 5" is reached by no key of this platform (README).
    EXPECT_EQ (keys ({ "key", "KP_5", "5" }), std::vector<std::string> {});
    EXPECT_EQ (triggers->stableSetIdForChord (juce::KeyPress (juce::KeyPress::numberPad5)), "set-pad");
}

} // namespace
} // namespace tarvelo
