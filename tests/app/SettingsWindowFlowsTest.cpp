// The Application Settings window on a real main component: one window at a
// time, its posted close (dropped when a newer window was opened), the
// values of the moment at each opening, the Keyboard page's changes stored
// at once, and the main component's teardown closing the window first so
// that callbacks kept elsewhere find nothing.
#include "AppTestSupport.h"

#include "app/shell/MainComponent.h"
#include "settings/SettingsKeys.h"
#include "library/views/LibraryOptimisationView.h"
#include "settings/views/AppearancePage.h"
#include "settings/views/HotkeyPage.h"
#include "settings/views/MaintenancePage.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LayoutHelpers.h"

#include "RecordingMessageBoxes.h"
#include "settings/views/AudioSettingsPage.h"
#include "settings/views/ProcessingPresetsView.h"

#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <csignal>
#include <sys/resource.h>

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
            [this] { return main->getSetSession().switching.isSetFileOpen() && ! main->getSetSession().switching.isSetSwitchInProgress(); }, 60000));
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
               (juce::StringArray { "Audio", "Instance", "Appearance", "Keyboard", "MIDI", "Library", "Backup", "Tools", "About" }));
    EXPECT_EQ (flows().getView()->getCurrentTabIndex(), 0) << "the window opens on Audio";
    auto* audioPage = dynamic_cast<AudioSettingsPage*> (flows().getView()->getPage ("Audio"));
    ASSERT_NE (audioPage, nullptr);
    EXPECT_EQ (audioPage->getShownTab(), 0) << "the Audio tab opens on its Device page";
    EXPECT_NE (dynamic_cast<AudioPage*> (audioPage->getSubPage (0)), nullptr);
    EXPECT_EQ (flows().getView()->getOutputRoutingPage(), audioPage->getSubPage (1));

    // The Library page: every control has its action.
    auto* library = dynamic_cast<LibraryOptimisationView*> (flows().getView()->getPage ("Library"));
    ASSERT_NE (library, nullptr);
    library->getDeleteOnRemoveToggle().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main->parts().appSettings.getMediaDeleteOnRemove(); }));
    EXPECT_EQ (stored (settings_key::mediaDeleteOnRemove), "1");
    for (auto* enabled : { &library->getReanalyzeButton(), &library->getResetButton(), &library->getCleanUpButton(),
                           &library->getUploadsBrowseButton(), &library->getSetsBrowseButton() })
        EXPECT_TRUE (enabled->isEnabled()) << enabled->getButtonText();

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

// A theme that could not be stored (here a folder where the settings file
// should be) is told with the settings file's path, and Save does not close the
// window as if it had saved; the old file stays as it was. Once the write
// goes through, Save closes.
TEST_F (SettingsWindowFlowsTest, ASettingThatCouldNotBeSavedIsToldAndSaveKeepsTheWindowOpen)
{
    const auto file = app::appDataRoot().getChildFile ("Tarvelo.settings");
    ASSERT_TRUE (main->parts().settingsStore.setString ("sidebar.state", "left"));
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    main->showSettingsMenu();
    ASSERT_NE (flows().getView(), nullptr);
    auto* appearance = dynamic_cast<AppearancePage*> (flows().getView()->getPage ("Appearance"));
    ASSERT_NE (appearance, nullptr);
    const auto current = currentTheme().id;
    juce::String other;
    for (const auto* theme : builtInThemes())
        if (theme->id != current)
            other = theme->id;
    ASSERT_TRUE (other.isNotEmpty());

    test::CapturingLogger log;
    // A folder where the settings file lies makes its save fail; the old
    // file waits aside and comes back whole.
    const auto aside = file.getSiblingFile ("Tarvelo.settings.aside");
    ASSERT_TRUE (file.moveFileTo (aside));
    ASSERT_TRUE (file.createDirectory());
    appearance->themeClicked (other);
    EXPECT_NE (stored (settings_key::themeId), other);
    ASSERT_TRUE (file.deleteRecursively());
    ASSERT_TRUE (aside.moveFileTo (file));
    EXPECT_EQ (file.loadFileAsString(), before);

    const auto told = [&log, &file]
    {
        int count = 0;
        for (const auto& line : log.lines())
            if (line.contains ("Settings not saved: could not write " + file.getFullPathName() + ": "))
                ++count;
        return count;
    };
    EXPECT_EQ (told(), 1) << log.lines().joinIntoString ("\n");

    // Save: told again, and the window stays (a call posted after the click
    // runs after any close the click posted).
    flows().getView()->getSaveButton().triggerClick();
    bool ran = false;
    juce::MessageManager::callAsync ([&ran] { ran = true; });
    ASSERT_TRUE (test::runMessageLoopUntil ([&ran] { return ran; }));
    EXPECT_NE (flows().getWindow(), nullptr) << "Save closed the window although the theme was not saved";
    EXPECT_EQ (told(), 2) << log.lines().joinIntoString ("\n");

    // The same choice once the disk takes it: stored, and Save closes.
    appearance->themeClicked (other);
    EXPECT_EQ (stored (settings_key::themeId), other);
    flows().getView()->getSaveButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return flows().getWindow() == nullptr; }));
    EXPECT_EQ (told(), 2);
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

// The Tools page's buttons are enabled exactly where their operation exists;
// the Library page measures the uploads folder on its worker; its Reset
// Library asks, then does its file work off the message thread and says
// when it is done.
TEST_F (SettingsWindowFlowsTest, ToolsButtonsFolderSizesAndResetLibraryThroughTheWindow)
{
    const auto uploads = main->parts().mediaLibrary.getUploadsDirectory();
    ASSERT_TRUE (uploads.getChildFile ("2026/01/media_0123456789ab/take.wav").create());
    juce::MemoryBlock bytes (3000, true);
    ASSERT_TRUE (uploads.getChildFile ("2026/01/media_0123456789ab/take.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    auto asked = std::make_shared<test::RecordingMessageBoxes::Log>();
    asked->answer = 0; // "Reset Library"
    main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (asked));

    main->showSettingsMenu();
    auto* view = flows().getView();
    ASSERT_NE (view, nullptr);
    auto* tools = dynamic_cast<MaintenancePage*> (view->getPage ("Tools"));
    ASSERT_NE (tools, nullptr);
    const juce::StringArray texts { "View Set History", "Recently Deleted Sets", "Storage Cleanup",
                                    "Repair Missing Media", "Export Diagnostics...", "Open Diagnostics Folder" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (tools->getButton (i).getButtonText(), texts[i]);
        EXPECT_TRUE (tools->getButton (i).isEnabled()) << texts[i];
    }
    EXPECT_FALSE (tools->getLoudnessFaultLabel().isVisible()) << "no loudness faults, no line";

    // This build names no update endpoint: a check cannot run, says so, and
    // starts no cooldown.
    auto* about = dynamic_cast<AboutPage*> (view->getPage ("About"));
    ASSERT_NE (about, nullptr);
    about->startUpdateCheck();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return about->getStatusLabel().getText() == update::failureLine; }));
    EXPECT_TRUE (about->getCheckButton().isEnabled());
    EXPECT_FALSE (about->getDownloadButton().isVisible());

    // The uploads size arrives from the page's worker.
    auto* library = dynamic_cast<LibraryOptimisationView*> (view->getPage ("Library"));
    ASSERT_NE (library, nullptr);
    const auto expected = "Clean up uploads (" + formatByteSize (3000) + ")";
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return library->getCleanUpButton().getButtonText() == expected; }))
        << library->getCleanUpButton().getButtonText();

    auto* resetFlows = flows().getResetLibrary();
    ASSERT_NE (resetFlows, nullptr);
    library->getResetButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! asked->shown.empty(); }));
    EXPECT_EQ (asked->shown[0].title, "Reset Library?");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        return main->parts().statusLine.current() == ResetLibraryFlows::doneText && ! resetFlows->isResetRunning();
    })) << main->parts().statusLine.current();
    EXPECT_FALSE (uploads.getChildFile ("2026/01/media_0123456789ab").exists());
    EXPECT_TRUE (main->parts().mediaLibrary.isOpen());
    EXPECT_TRUE (main->parts().setsRegistry.isOpen());
}

TEST_F (SettingsWindowFlowsTest, RestoreDefaultsTwiceThenCloseBringsTheAudioSettingsBack)
{
    // A state of the operator's own: dual mono, the Radio preset, Master on
    // channels 3/4 and the headphone bus switched on in the routing page.
    auto& audio = main->parts().audioSettings;
    audio.applyProcessingPreset (4);
    audio.setOutputChannelMode (7);
    EXPECT_EQ (audio.getOutputChannelMode(), 1) << "7 is clamped to dual mono";
    main->parts().audioEngine.busRouting.setBus (0, 2, 2, true);
    main->parts().audioEngine.busRouting.setBus (1, 2, 2, false);
    main->showSettingsMenu();
    auto* view = flows().getView();
    ASSERT_NE (view, nullptr);
    auto* routing = view->getOutputRoutingPage();
    ASSERT_NE (routing, nullptr);
    // Master on channels 3/4 (no device here offers that pair), stored by
    // the Headphones row's switch.
    routing->getRow (1)->getEnableSwitch().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return stored ("bus.0.start_channel") == "2"; }));
    EXPECT_EQ (stored ("bus.1.enabled"), "1");
    auto* presets = dynamic_cast<ProcessingPresetsView*> (
        dynamic_cast<AudioSettingsPage*> (view->getPage ("Audio"))->getSubPage (2));
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getCurrentPreset(), 4) << "the view starts from the preset in force";

    const auto audioKeys = [this]
    {
        juce::StringArray keys;
        auto* file = main->parts().settingsStore.getUserSettings();
        for (const auto& key : file->getAllProperties().getAllKeys())
            if (key.startsWith ("bus.") || key.startsWith ("audio.output") || key.startsWith ("audio.processing"))
                keys.add (key + "=" + file->getValue (key));
        keys.sort (false);
        return keys;
    };
    const auto before = audioKeys();
    ASSERT_TRUE (before.contains ("bus.0.start_channel=2")) << before.joinIntoString (", ");

    EXPECT_TRUE (view->getRestoreButton().isEnabled());
    view->getRestoreButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return view->areDefaultsRestored(); }));
    EXPECT_EQ (audio.getProcessingPreset(), 1);
    EXPECT_EQ (audio.getOutputChannelMode(), 0);
    EXPECT_FALSE (main->parts().audioEngine.busRouting.isEnabled (1));
    view->getRestoreButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return audio.isRestorePending() && ! audioKeys().contains ("bus.0.start_channel=2"); }));

    view->getCloseButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return flows().getWindow() == nullptr; }));
    EXPECT_FALSE (audio.isRestorePending());
    EXPECT_EQ (audio.getProcessingPreset(), 4);
    EXPECT_EQ (audio.getOutputChannelMode(), 1);
    EXPECT_EQ (audioKeys(), before);
}
