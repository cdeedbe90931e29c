// The keyboard of the real main component in a window on this process's own
// Xvfb display, driven by X key events, with the controller's cue voices
// replaced by the fake engine: what each key posts to the engine.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"

#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XKeyboard.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

class KeyboardShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession (true)) << "no X display";
        if (! test::haveProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";

        {
            juce::ApplicationProperties properties;
            properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
            AppSettingsStore store (properties);
            ASSERT_TRUE (store.setString (settings_key::hotkeyMode, "positional"));
        }
        const auto file = dir.file ("bed.wav");
        ASSERT_TRUE (test::writeWav (file, test::deviceRate, 2, 24000, test::sine (440.0, test::deviceRate)));

        main = std::make_unique<MainComponent> (juce::File());
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        // The start-up restore opens a new Set first; the pads go into that one.
        ASSERT_TRUE (test::runMessageLoopUntil (
            [this] { return main->getSetSession().switching.isSetFileOpen() && ! main->getSetSession().switching.isSetSwitchInProgress(); }, 30000));
        auto& model = main->parts().setModel;

        auto& piano = model.getOrCreateCart (0, 3);
        piano.filePath = file.getFullPathName();
        piano.hotkey = "A";
        piano.playback.playModeState = InheritState::override;
        piano.playback.playModeOverride = CartPlayMode::piano;
        pianoId = piano.id;
        auto& topLeft = model.getOrCreateCart (0, 0); // the positional key q
        topLeft.filePath = file.getFullPathName();
        topLeftId = topLeft.id;

        main->setBounds (40, 40, 1000, 700);
        main->addToDesktop (0);
        main->setVisible (true);
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return main->isShowing(); }, 60000));
        ASSERT_TRUE (test::focusForKeys (*main));
    }

    void TearDown() override { main.reset(); }

    // "trigger <cart id>" or "stop <cart id>" for each command posted so far.
    std::vector<std::string> posted() const
    {
        std::vector<std::string> lines;
        for (const auto& command : engine.posted)
        {
            if (command.type == triggerCartCommand)
                lines.push_back ("trigger " + std::to_string (command.cartId));
            else if (command.type == stopCartCommand)
                lines.push_back ("stop " + std::to_string (command.cartId));
        }
        return lines;
    }

    bool waitForPosted (size_t count)
    {
        return test::runMessageLoopUntil ([this, count] { return posted().size() >= count; }, 15000);
    }

    std::string trigger (int id) const { return "trigger " + std::to_string (id); }
    std::string stop (int id) const { return "stop " + std::to_string (id); }

    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::unique_ptr<MainComponent> main;
    int pianoId = -1, topLeftId = -1;
};
} // namespace

TEST_F (KeyboardShellTest, AHeldPianoPadPlaysOnceAndStopsOnKeyUp)
{
    // Auto-repeat of a, then q as a marker that every earlier key was handled.
    ASSERT_TRUE (test::xdotool ({ "keydown", "a", "keydown", "a", "keydown", "a", "key", "q" }));
    ASSERT_TRUE (waitForPosted (2));
    EXPECT_EQ (posted(), (std::vector<std::string> { trigger (pianoId), trigger (topLeftId) }));

    ASSERT_TRUE (test::xdotool ({ "keyup", "a" }));
    ASSERT_TRUE (waitForPosted (3));
    EXPECT_EQ (posted().back(), stop (pianoId));
}

TEST_F (KeyboardShellTest, FocusLeavingTheWindowStopsAHeldPianoPadAndTheNextPressPlays)
{
    juce::TextEditor elsewhere;
    elsewhere.setBounds (1200, 40, 300, 40);
    elsewhere.addToDesktop (0);
    elsewhere.setVisible (true);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return elsewhere.isShowing(); }, 60000));

    ASSERT_TRUE (test::xdotool ({ "keydown", "a" }));
    ASSERT_TRUE (waitForPosted (1));

    ASSERT_TRUE (test::focusForKeys (elsewhere));
    ASSERT_TRUE (waitForPosted (2));
    EXPECT_EQ (posted().back(), stop (pianoId));
    ASSERT_TRUE (test::xdotool ({ "keyup", "a" }));

    ASSERT_TRUE (test::focusForKeys (*main));
    // Let the window manager's focus events settle first: a focus change that
    // lands while the key is down is itself a focus loss.
    test::runMessageLoopFor (500);
    ASSERT_TRUE (test::xdotool ({ "keydown", "a", "keyup", "a" }));
    ASSERT_TRUE (waitForPosted (4));
    EXPECT_EQ (posted(), (std::vector<std::string> { trigger (pianoId), stop (pianoId), trigger (pianoId), stop (pianoId) }));
}
