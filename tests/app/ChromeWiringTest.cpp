// The window chrome wired to the main component: the toolbar's stops, knobs,
// layout and File menu, the now-playing strip fed by the heartbeat, the title
// bar's menu, and the status line reaching the status bar.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "XWindowProbe.h"

#include "app/shell/AppPaths.h"
#include "app/pads/CuePadEditorFlows.h"
#include "deck/PreviewPlayerService.h"
#include "app/shell/MainComponent.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetFileNames.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Runs the whole main component inside the test process, with a fake voice engine and scripted
// file choosers in place of the real ones. The tests call the handlers behind buttons, knobs and
// menus, then read the outcome from the commands the engine was posted, the settings store, the
// model or the components' own state. What is driven by the heartbeat shows only after a call to
// heartbeat(), and what is asynchronous only after the message loop has run. Two tests destroy the
// component and build it again to see what it takes from the stored settings; that second one has
// neither the fake engine nor the scripted choosers.
class ChromeWiringTest : public ::testing::Test
{
protected:
    // Declared first, so JUCE is initialised before the other members are built and shut down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::unique_ptr<MainComponent> main;
    // Not owned: SetUp hands the object to the main component, so this pointer must not be used
    // after main is reset.
    test::ScriptedFileChoosers* choosers = nullptr;

    // The display has to exist before the main component is built. The engine and the choosers are
    // swapped in before a test can trigger a sound or a dialog, and the model starts as a new Set
    // with no file behind it.
    void SetUp() override
    {
        // Dialogs open here: a display (the shared one, else an own Xvfb).
        ASSERT_TRUE (test::ensureGuiSession());
        test::ignoreXErrorsInThisProcess();
        main = std::make_unique<MainComponent> (juce::File());
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        auto scripted = std::make_unique<test::ScriptedFileChoosers>();
        choosers = scripted.get();
        main->setFileChoosers (std::move (scripted));
        main->parts().setModel.resetToNewSet();
    }

    // Destroys the component while the engine it was given still exists. After a SetUp that failed
    // early the pointer is null and the reset does nothing.
    void TearDown() override { main.reset(); }

    // Saves the model as it stands to a file in the temporary folder and passes the open store on
    // to the main component. Changes meant to be in that file have to be made before the call.
    void openAsSet()
    {
        auto store = std::make_unique<SQLiteSetStore>();
        ASSERT_TRUE (store->open (dir.file ("Chrome Show.tarvelo"), SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store->save (main->parts().setModel));
        main->showLoadedSetForTesting (std::move (store));
    }

    // Returns the command types in the order they were posted and empties the list, so the next
    // check counts from zero.
    std::vector<std::int32_t> takePosted()
    {
        std::vector<std::int32_t> types;
        for (const auto& command : engine.posted)
            types.push_back (command.type);
        engine.posted.clear();
        return types;
    }

    juce::String storedSetting (const char* key)
    {
        return main->parts().settingsStore.getString (key, "<none>");
    }
};
} // namespace

TEST_F (ChromeWiringTest, ToolbarControlsReachTheEngineTheSettingsAndTheCartWall)
{
    const auto wav = dir.file ("Opening Theme.wav");
    ASSERT_TRUE (test::writeWav (wav, test::deviceRate, 2, 96000, test::sine (440.0, test::deviceRate)));
    auto& cart = main->parts().setModel.getOrCreateCart (0, 0);
    cart.filePath = wav.getFullPathName();
    cart.name = "Opening Theme";
    openAsSet();
    auto& toolbar = main->parts().toolbar;

    // What plays shows in the now-playing strip at the next tick; a click on
    // the strip stops that very voice.
    main->parts().cueLaunch.launchCart (*main->parts().setModel.findCartById (cart.id), false);
    // The trigger is made to play in voice 3, the index the stop command must carry further down.
    engine.executeLastTrigger (3, true);
    // Halfway through the 96000 frames: one second played, two in total and one left, which gives
    // the text "0:01.0 / 0:02.0 / 0:01.0".
    engine.voices.back().position = 48000;
    main->heartbeat();
    const auto& strip = toolbar.getNowPlaying();
    EXPECT_TRUE (strip.active);
    EXPECT_EQ (strip.title, "Opening Theme");
    EXPECT_EQ (strip.timesText(), "0:01.0 / 0:02.0 / 0:01.0");
    // Drops the launch's own commands, so that the single command counted next is the strip's
    // stop.
    engine.posted.clear();
    toolbar.onNowPlayingClicked();
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted[0].type, stopCartVoiceCommand);
    EXPECT_EQ (engine.posted[0].voiceIndex, 3);

    // The fake engine now reports no voice. strip is a reference into the toolbar, so after the
    // heartbeat it shows the new state without being fetched again.
    engine.voices.clear();
    engine.playingCarts.clear();
    main->heartbeat();
    EXPECT_FALSE (strip.active) << "nothing plays: the strip clears";
    engine.posted.clear();
    toolbar.onNowPlayingClicked();
    EXPECT_TRUE (engine.posted.empty()) << "no voice shown, nothing to stop";

    // Stop stops the cue pads and the preview.
    auto* preview = dynamic_cast<PreviewPlayerService*> (main->parts().cuePadEditor.getPreview().getPlayer());
    ASSERT_NE (preview, nullptr);
    // With a synchronous load the preview is already playing when load() returns, and its state
    // can be checked on the next line.
    preview->setUseAsyncLoad (false);
    preview->load (wav, true);
    ASSERT_EQ (preview->getPreviewState(), PreviewState::Playing);
    // triggerClick() only posts the click, so the message loop must run before the command
    // arrives. Panic is pressed after Stop's command is in, which fixes the order compared below.
    toolbar.getStopButton().triggerClick();
    test::runMessageLoopUntil ([&] { return ! engine.posted.empty(); }, 5000);
    EXPECT_EQ (preview->getPreviewState(), PreviewState::Stopped);
    toolbar.getPanicButton().triggerClick();
    test::runMessageLoopUntil ([&] { return engine.posted.size() >= 2; }, 5000);
    EXPECT_EQ (takePosted(), (std::vector<std::int32_t> { stopAllCartsCommand, panicCommand }));

    // A synchronous notification runs the knob's listeners before setValue() returns, so the
    // stored volume can be read at once.
    toolbar.getMasterKnob().setValue (0.5, juce::sendNotificationSync);
    toolbar.getPhoneKnob().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (storedSetting (settings_key::masterVolume).getDoubleValue(), 0.5);
    EXPECT_EQ (storedSetting (settings_key::phoneVolume).getDoubleValue(), 0.25);

    toolbar.selectCartwallLayout (1);
    EXPECT_EQ (main->parts().cartwall.getPanelCount(), 1);
    EXPECT_EQ (storedSetting (settings_key::cartWallLayout), "1");
    toolbar.handleFileMenuResult (8);
    EXPECT_EQ (main->parts().cartwall.getPanelCount(), 2);

    // A stored volume and layout come back into the knobs and buttons.
    main.reset();
    // The toolbar and strip references died with the first component, so these checks go through
    // main again. Layout buttons count from zero: index 1 is the button of layout 2.
    main = std::make_unique<MainComponent> (juce::File());
    EXPECT_EQ (main->parts().toolbar.getMasterKnob().getValue(), 0.5);
    EXPECT_EQ (main->parts().toolbar.getPhoneKnob().getValue(), 0.25);
    EXPECT_EQ (main->parts().toolbar.getCartwallLayout(), 2);
    EXPECT_TRUE (main->parts().toolbar.getLayoutButton (1).active);
}

TEST_F (ChromeWiringTest, FileMenuAndTitleMenuReachTheSetOperations)
{
    auto& toolbar = main->parts().toolbar;
    // Without a Set file the history has nothing to show.
    toolbar.handleFileMenuResult (14);
    // SetUp fills the model but opens no file, so the history item answers with a status message
    // instead of a window.
    EXPECT_EQ (main->parts().statusBar.shownStatusText(), "Open a Set first to view its history.");

    main->getSetSession().opening.runDeferredStartupRestore(); // a new untitled Set in its own file
    // Both conditions are needed: before the switch begins none is in progress either, but no Set
    // file is open yet.
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        return ! main->getSetSession().switching.isSetSwitchInProgress() && main->getSetSession().switching.isSetFileOpen();
    }));
    int saveAsPrompts = 0;
    // The replacement prompt counts its calls and never invokes the callback, so no file is saved
    // under a new name. One call is due from the toolbar's menu and one from the title bar's.
    main->getSetSession().saving.setSaveAsPrompt ([&] (const juce::String&, const juce::File&,
                                                std::function<void (const SaveSetAsDialog::Result&)>)
    { ++saveAsPrompts; });
    toolbar.handleFileMenuResult (4);
    main->parts().titleBar.menuItemSelected (4, 0);
    EXPECT_EQ (saveAsPrompts, 2);

    toolbar.handleFileMenuResult (2); // Open: the file dialog, cancelled
    test::runMessageLoopUntil ([&] { return ! choosers->isShowing(); }, 5000);
    EXPECT_EQ (choosers->requests.size(), 1u);

    // "Import bank..." in the File menu and on a Bank tab open the one
    // package chooser, which routes Set and Bank packages alike;
    toolbar.handleFileMenuResult (11);
    // Each chooser must have closed before the next is asked for, so that the requests are
    // recorded one by one in a known order.
    test::runMessageLoopUntil ([&] { return ! choosers->isShowing(); }, 5000);
    main->parts().bankTabs.onImportBank (0);
    test::runMessageLoopUntil ([&] { return ! choosers->isShowing(); }, 5000);
    // "Import BSI Stinger bank..." opens the ".stg" chooser.
    toolbar.handleFileMenuResult (12);
    test::runMessageLoopUntil ([&] { return ! choosers->isShowing(); }, 5000);
    // Stops the test before the indexing below if a request is absent. Index 0 is the Open dialog
    // from above.
    ASSERT_EQ (choosers->requests.size(), 4u);
    EXPECT_EQ (choosers->requests[1].title, "Import Package");
    EXPECT_EQ (choosers->requests[2].title, "Import Package");
    EXPECT_EQ (choosers->requests[3].title, "Import BSI/Stinger Bank");

    // The name is written straight into the model, so the Set is marked dirty by hand to give Save
    // something to do.
    main->parts().setModel.displayName = "Renamed Show";
    main->getSetSession().saving.markDirty();
    toolbar.handleFileMenuResult (3);
    test::runMessageLoopUntil ([&] { return ! main->getSetSession().saving.isDirty(); }, 10000);
    EXPECT_FALSE (main->getSetSession().saving.isDirty()) << main->parts().statusLine.current();

    toolbar.handleFileMenuResult (14);
    juce::Component* history = nullptr;
    // The window is looked up by name among the desktop's components, since the menu handler
    // returns no pointer to it.
    test::runMessageLoopUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "Set History")
                history = c;
        return history != nullptr;
    }, 5000);
    ASSERT_NE (history, nullptr);
    // The test removes the window itself, so that it does not stay on the desktop after the main
    // component is gone.
    delete history;
}

// The title bar says which Set is on air: "Tarvelo", an em dash and the open
// Set's display name, and follows the name as it changes.
TEST_F (ChromeWiringTest, TheTitleBarNamesTheOpenSet)
{
    // The em dash is spelled as its three UTF-8 bytes and wrapped in CharPointer_UTF8, which tells
    // JUCE how to decode them.
    const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (TitleBarComponent::titleTextFor ({}), "Tarvelo");
    // A name of nothing but spaces counts as no name, so no dangling dash is shown.
    EXPECT_EQ (TitleBarComponent::titleTextFor ("  "), "Tarvelo");
    EXPECT_EQ (TitleBarComponent::titleTextFor ("Morning Show"), "Tarvelo " + dash + " Morning Show");

    main->parts().setModel.displayName = "Evening News";
    openAsSet();
    EXPECT_EQ (main->parts().titleBar.getTitleLabel().getText(), "Tarvelo " + dash + " Evening News");

    main->parts().setModel.displayName = "Late News";
    // Assigning displayName notifies nobody; marking the Set clean is the step after which the
    // title must show the new name.
    main->getSetSession().saving.markClean();
    EXPECT_EQ (main->parts().titleBar.getTitleLabel().getText(), "Tarvelo " + dash + " Late News");
}

TEST_F (ChromeWiringTest, NewSetAsDraftFromTheFileMenuAndTheSetsListOpensADraftTheListShows)
{
    main->getSetSession().opening.runDeferredStartupRestore();
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        return ! main->getSetSession().switching.isSetSwitchInProgress() && main->getSetSession().switching.isSetFileOpen();
    }));
    // Drafts may already be in the folder, so the final check compares against this count: one
    // more for each of the two menu routes.
    const auto draftsBefore = draftsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo");
    auto& list = main->parts().setsList;
    // Checked first because calling an empty std::function would throw.
    ASSERT_TRUE (list.onNewSetAsDraft != nullptr) << "the Sets list's menu offers it";

    // True only if the file has a row and that row is tagged as a draft; a file listed without the
    // tag gives false.
    const auto isListed = [&] (const juce::File& file)
    {
        for (const auto& row : list.getRows())
            if (row.file == file)
                return row.isDraft;
        return false;
    };
    for (const auto& [how, run] : std::vector<std::pair<const char*, std::function<void()>>> {
             { "the toolbar's File menu", [&] { main->parts().toolbar.handleFileMenuResult (20); } },
             { "the Sets list's menu", [&] { list.onNewSetAsDraft(); } } })
    {
        SCOPED_TRACE (how);
        // Read anew in each round, so the second draft must differ from the first and not just
        // from the startup Set.
        const auto before = main->getSetSession().switching.getOpenSetFile();
        run();
        const auto draft = main->getSetSession().switching.getOpenSetFile();
        ASSERT_NE (draft, before);
        EXPECT_TRUE (isDraftSetFile (draft)) << draft.getFullPathName();
        EXPECT_TRUE (draft.existsAsFile());
        EXPECT_EQ (main->parts().statusLine.current(), "New draft");
        // The draft is open as soon as run() returns, but its row may come later, so the message
        // loop runs for up to ten seconds.
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return isListed (draft); }, 10000)) << "listed, tagged Draft";
    }
    EXPECT_EQ (draftsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo"), draftsBefore + 2);
}

TEST_F (ChromeWiringTest, StatusMessagesAndTheAudioStatusReachTheStatusBar)
{
    main->showStatusMessage ("Saved \"Chrome Show\"");
    auto& bar = main->parts().statusBar;
    EXPECT_EQ (bar.shownStatusText(), "Saved \"Chrome Show\"");
    EXPECT_TRUE (bar.isNotificationTimerRunning());
    main->showStatusMessage ("Second");
    EXPECT_EQ (bar.messageQueue.pending.size(), 1u) << "waits behind the first";
    // A quiet status replaces the current text but is not queued, so the one waiting message is
    // still "Second".
    main->parts().statusLine.apply ({ "Quiet", {}, true });
    EXPECT_EQ (main->parts().statusLine.current(), "Quiet");
    EXPECT_EQ (bar.messageQueue.pending.size(), 1u) << "remembered, not flashed";

    main->heartbeat();
    EXPECT_EQ (bar.statusText, "Quiet") << "the heartbeat writes the remembered status";
    EXPECT_EQ (bar.instanceText, main->parts().instanceStatus.getTexts().instanceText);

    // The rest of the snapshot: the Set's pads and slots, the device, the
    // silent output's level, no clip, and the preset's figure (every named
    // preset has its cue-pad gain stage off).
    auto& model = main->parts().setModel;
    // One pad in each of two Banks of a Set that had none, hence the count of 2 below.
    model.getOrCreateCart (0, 0);
    model.getOrCreateCart (1, 3);
    // The slots of all Banks are added up, rows times columns: two Banks of 4 by 5, for example,
    // would give 40.
    int slots = 0;
    for (const auto& bank : model.banks)
        slots += bank.gridRows * bank.gridCols;
    // The bar holds values copied at a heartbeat, so the new pads are not counted until the next
    // one.
    main->heartbeat();
    EXPECT_EQ (bar.cuePadCount, 2);
    EXPECT_EQ (bar.padSlotCount, slots);
    EXPECT_EQ (bar.deviceName, main->parts().audioEngine.getCurrentDeviceName());
    EXPECT_EQ (bar.outputLevelDb, -120.0f);
    EXPECT_FALSE (bar.clipIndicated);
    EXPECT_EQ (bar.processingPresetFigure, -120.0f);
}

TEST_F (ChromeWiringTest, TheStoredSidebarStateDocksAndCollapsesTheSidebarsAtStartUp)
{
    EXPECT_FALSE (main->parts().sidebar.isDockedOnRight());
    EXPECT_TRUE (main->parts().sidebar.isVisible());
    EXPECT_EQ (main->parts().sidebar.getX(), 0);
    EXPECT_EQ (main->parts().sidebar.getWidth(), 236);

    // The old component is gone before the settings are written, and the new one reads them while
    // it is built.
    main.reset();
    test::storeSettings ({ { settings_key::sidebarState, "right" }, { settings_key::sidebarCollapsed, "1" } });
    main = std::make_unique<MainComponent> (juce::File());
    auto& sidebar = main->parts().sidebar;
    EXPECT_TRUE (sidebar.isDockedOnRight()) << "the older key's \"right\" means swapped";
    EXPECT_TRUE (sidebar.isCollapsed());
    // Collapsed, the sidebar is a strip 28 wide at the right edge of a 1280 by 800 window: x is
    // 1252, and the height is 744 after 30 above and 26 below.
    EXPECT_EQ (sidebar.getBounds(), juce::Rectangle<int> (1280 - 28, 30, 28, 800 - 30 - 26));
    EXPECT_EQ (sidebar.getCollapseButton().iconId, 25);
}

TEST_F (ChromeWiringTest, TheOneMessageBoxIsTheProgramsOwnDialog)
{
    const auto boxes = makeWindowMessageBoxes();
    boxes->show (MessageBoxes::Icon::warning, "Save Disabled", "This instance is playback-only.");
    CustomConfirmDialog* dialog = nullptr;
    // The dialog is recognised by the type of its window's content, so a window with any other
    // content leaves the pointer null and the loop goes on.
    test::runMessageLoopUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                dialog = dynamic_cast<CustomConfirmDialog*> (window->getContentComponent());
        return dialog != nullptr;
    }, 5000);
    ASSERT_NE (dialog, nullptr) << "not the framework's alert window";
    ASSERT_EQ (dialog->getButtons().size(), 1u);
    EXPECT_EQ (dialog->getButtons()[0]->getButtonText(), "OK");
    test::savePicture (test::paintComponent (*dialog), "app", "message-box-warning");
    // The click closes the dialog through the message loop, so dialog must not be used after this.
    // The loop below runs until no dialog window is left on the desktop.
    dialog->getButtons()[0]->triggerClick();
    test::runMessageLoopUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return false;
        return true;
    }, 5000);
}

TEST_F (ChromeWiringTest, TheWindowInEveryTheme)
{
    main->showStatusMessage ("Loaded \"Chrome Show\"");
    for (const auto* theme : builtInThemes())
    {
        // The theme becomes current first, then the look-and-feel and the chrome take their
        // colours from it, and only then is the window painted.
        theme->makeCurrent();
        main->parts().lookAndFeel.applyThemeColours();
        main->parts().windowChrome.refreshChromeThemeColours();
        const auto image = test::paintComponent (*main);
        // Only the part of the id after its last dot goes into the picture's name: an id ending in
        // ".dark" gives "main-window-dark".
        test::savePicture (image, "app", "main-window-" + theme->id.fromLastOccurrenceOf (".", false, false));
        // The three sample points lie in the title bar, in the bar along the bottom edge and in
        // the sidebar on the left, away from the areas' borders.
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (640, 10), theme->titleBarBackground)) << theme->id;
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (900, 790), theme->barBackground)) << theme->id;
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (100, 500), theme->panelBackground)) << theme->id;
    }
    // The current theme is shared by the whole process, so the dark one is put back for the tests
    // that follow.
    builtInDarkTheme().makeCurrent();
}
