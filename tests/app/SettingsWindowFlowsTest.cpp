// The Application Settings window on a real main component: one window at a
// time, its posted close (dropped when a newer window was opened), the
// values of the moment at each opening, the Keyboard page's changes stored
// at once, and the main component's teardown closing the window first so
// that callbacks kept elsewhere find nothing.
#include "AppTestSupport.h"

#include "app/MainComponent.h"
#include "settings/SettingsKeys.h"
#include "library/views/LibraryOptimisationView.h"
#include "settings/views/HotkeyPage.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

using namespace tarvelo;

namespace
{
class SettingsWindowFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession()) << "no X display";
        // Each test starts from the default settings.
        app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
        main = std::make_unique<MainComponent> (juce::File());
        ASSERT_TRUE (test::runMessageLoopUntil (
            [this] { return main->getSetSession().isSetFileOpen() && ! main->getSetSession().isSetSwitchInProgress(); }, 60000));
    }

    void TearDown() override { main.reset(); }

    SettingsWindowFlows& flows() { return main->getSettingsWindow(); }

    HotkeyPage* keyboardPage()
    {
        auto* view = flows().getView();
        return view != nullptr ? dynamic_cast<HotkeyPage*> (view->getPage ("Keyboard")) : nullptr;
    }

    juce::String stored (const char* key) { return main->parts().settingsStore.getString (key, "<none>"); }

    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (SettingsWindowFlowsTest, OneWindowItsPostedCloseAndTheKeyboardSettersStoreAtOnce)
{
    main->showSettingsMenu();
    auto* first = flows().getWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Application Settings");
    main->showSettingsMenu();
    EXPECT_EQ (flows().getWindow(), first) << "a second request brings the same window forward";
    EXPECT_EQ (flows().getView()->getTabNames(),
               (juce::StringArray { "Audio", "Instance", "Appearance", "Keyboard", "Library", "MIDI" }));
    EXPECT_EQ (flows().getView()->getCurrentTabIndex(), 0) << "the window opens on Audio";
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (flows().getView()->getPage ("Audio")), nullptr)
        << "the Audio page is the engine's device selector";

    // The Library page: what has its action works, the rest is disabled.
    auto* library = dynamic_cast<LibraryOptimisationView*> (flows().getView()->getPage ("Library"));
    ASSERT_NE (library, nullptr);
    library->getDeleteOnRemoveToggle().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main->parts().appSettings.getMediaDeleteOnRemove(); }));
    EXPECT_EQ (stored (settings_key::mediaDeleteOnRemove), "1");
    EXPECT_TRUE (library->getReanalyzeButton().isEnabled());
    for (auto* disabled : { &library->getResetButton(), &library->getCleanUpButton(), &library->getUploadsBrowseButton(),
                            &library->getSetsBrowseButton() })
        EXPECT_FALSE (disabled->isEnabled()) << disabled->getButtonText();

    auto* page = keyboardPage();
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->getOffToggle().getToggleState());
    page->getPositionalToggle().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main->parts().appSettings.areHotkeysEnabled(); }));
    EXPECT_EQ (stored (settings_key::hotkeyMode), "positional");
    page->getLayoutList().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (stored (settings_key::hotkeyPresetId), "dvorak");
    EXPECT_EQ (main->parts().keyboard.currentHotkeyLayout().id, "dvorak");

    // Save posts the close: the window is still there when the click returns.
    flows().getView()->getSaveButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return flows().getWindow() == nullptr; }));
    EXPECT_EQ (flows().getView(), nullptr);

    // The next opening shows the values of that moment.
    main->showSettingsMenu();
    ASSERT_NE (keyboardPage(), nullptr);
    EXPECT_TRUE (keyboardPage()->getPositionalToggle().getToggleState());
    EXPECT_EQ (keyboardPage()->getLayoutList().getSelectedId(), 3);

    // Asked for again between a close request and its run: the posted close
    // still ends that window.
    main->closeAppSettingsWindow();
    main->showSettingsMenu();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return flows().getWindow() == nullptr; }));

    // A close posted for a window that is gone does not end a newer one.
    main->showSettingsMenu();
    main->closeAppSettingsWindow();
    flows().closeNow();
    main->showSettingsMenu();
    auto* newer = flows().getWindow();
    ASSERT_NE (newer, nullptr);
    test::runMessageLoopFor (200);
    EXPECT_EQ (flows().getWindow(), newer);
}

TEST_F (SettingsWindowFlowsTest, TheTeardownClosesTheWindowFirstAndKeptCallbacksFindNothing)
{
    main->showSettingsMenu();
    auto* page = keyboardPage();
    ASSERT_NE (page, nullptr);
    const auto setMode = page->onModeChanged;
    const auto setPreset = page->onPresetChanged;
    juce::Component::SafePointer<juce::Component> window (flows().getWindow());
    ASSERT_NE (window.getComponent(), nullptr);

    main.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
    setMode (HotkeyMode::Positional);
    setPreset ("azerty");

    MainComponent reopened ({});
    EXPECT_FALSE (reopened.parts().appSettings.areHotkeysEnabled());
    EXPECT_EQ (reopened.parts().appSettings.getHotkeyPresetId(), "qwerty");
}
