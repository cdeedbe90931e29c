// The cue pad editor in the real main component: opening and retargeting
// it, Save, Cancel and Clear Pad, applying an edit to the Set, a Set
// switch with the editor open, and the pin on the buffer it draws.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "XWindowProbe.h"
#include "app/shell/MainComponent.h"
#include "app/support/WorkerPools.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryLookup.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetHistoryLog.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/AudioCuePage.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/editor/TriggersCuePage.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tarvelo;

namespace
{
class CuePadEditorFlowsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MainComponent> main;
    juce::File audioFile;
    juce::File setFile;

    void SetUp() override
    {
        test::ignoreXErrorsInThisProcess();
        audioFile = dir.file ("tone.wav");
        ASSERT_TRUE (test::writeWav (audioFile, test::deviceRate, 2, 48000 * 3, test::sine (440.0, test::deviceRate)));
        main = std::make_unique<MainComponent> (juce::File());
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        ASSERT_TRUE (test::pumpMessagesUntil ([this]
        {
            return ! main->getSetSession().switching.isSetSwitchInProgress() && main->getSetSession().switching.isSetFileOpen();
        }));
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        model().resetToNewSet();
        setFile = dir.file ("show.tarvelo");
    }

    void TearDown() override { main.reset(); }

    SetModel& model() { return main->parts().setModel; }
    CuePadEditorFlows& flows() { return main->parts().cuePadEditor; }
    CartEditorComponent& editor() { return *flows().getEditor(); }

    Cart& pad (int bank, int slot, const juce::String& name = {})
    {
        auto& cart = model().getOrCreateCart (bank, slot);
        cart.filePath = audioFile.getFullPathName();
        cart.name = name;
        return cart;
    }

    // The model as a Set file, opened as the program opens one.
    void openAsSet()
    {
        {
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (store.save (model()));
        }
        main->getSetSession().switching.loadSetFile (setFile, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (test::pumpMessagesUntil ([&]
        {
            return main->getSetSession().switching.getOpenSetFile() == setFile && ! main->getSetSession().switching.isSetSwitchInProgress();
        }));
    }

    // The Set as its file holds it now.
    std::unique_ptr<SetModel> onDisk()
    {
        auto read = std::make_unique<SetModel>();
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadOnly));
        EXPECT_TRUE (store.loadInto (*read));
        return read;
    }

    juce::StringArray historyDetails()
    {
        juce::StringArray rows;
        SQLiteDatabase db;
        if (! db.openReadOnly (setFile))
            return rows;
        auto q = db.prepare ("SELECT details_json FROM set_history_logs WHERE event_type = 'cue.settings_updated' ORDER BY id;");
        while (q.step())
            rows.add (q.columnText (0));
        return rows;
    }

    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
};
} // namespace

TEST_F (CuePadEditorFlowsTest, EditOpensOneWindowOnALoadedPadAndRetargetsItToTheNext)
{
    pad (0, 0, "Intro");
    pad (0, 1, "");
    model().getOrCreateCart (0, 2); // no file
    openAsSet();

    main->parts().bankActions.editSlot (0, 2);
    EXPECT_FALSE (flows().isOpen()) << "a pad without a file opens nothing";

    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    auto* window = flows().getWindow();
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Cue Settings \xe2\x80\x94 Intro"));
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (editor().getTabNames().joinIntoString (","), "Appearance,Cue Pad,Audio,Trim,Triggers");

    // On the Trim page with a clear staged, the next pad retargets the same
    // window: the page stays, the clear does not.
    editor().selectPage (3);
    editor().setClearStaged (true);
    main->parts().bankActions.editSlot (0, 1);
    EXPECT_EQ (flows().getWindow(), window);
    EXPECT_EQ (window->getName(), "Cue Settings");
    EXPECT_EQ (editor().getWorkingCart().slot, 1);
    EXPECT_EQ (editor().getSelectedPage(), 3);
    EXPECT_FALSE (editor().isClearStaged());
    EXPECT_EQ (editor().getClearPadButton().getButtonText(), "Clear Pad");

    // Firing a pad retargets an open editor too.
    main->parts().bankActions.retargetEditorToPad (0, 0);
    EXPECT_EQ (editor().getWorkingCart().slot, 0);

    editor().cancelAndClose();
    EXPECT_FALSE (flows().isOpen());
    pump();
    EXPECT_EQ (flows().getWindow(), nullptr);
    main->parts().bankActions.retargetEditorToPad (0, 1);
    EXPECT_FALSE (flows().isOpen()) << "retargeting never opens the editor";
}

TEST_F (CuePadEditorFlowsTest, ApplyCopiesTheEditRecordsItAndSavesAtOnce)
{
    auto& cart = pad (0, 0, "Intro");
    const int id = cart.id;
    openAsSet();
    auto head = std::make_unique<SampleBuffer>();
    head->isHead = true;
    main->parts().sampleCache.storeHead (id, std::move (head));

    // Colour only: no head retired, no "old_name", in the file at once.
    main->parts().bankActions.editSlot (0, 0);
    auto edited = editor().getWorkingCart();
    edited.colour = 0xff123456;
    edited.filePath = "/elsewhere.wav"; // never copied
    // The pad's own analysis may land meanwhile (the preload measures it):
    // the edit's copy of the flag never replaces the pad's.
    const bool analysisBefore = model().findCartById (id)->analysisValid;
    edited.analysisValid = ! analysisBefore;
    flows().applyEdit (edited);
    EXPECT_NE (main->parts().sampleCache.findHead (id), nullptr);
    EXPECT_EQ (model().findCartById (id)->colour, 0xff123456u);
    EXPECT_EQ (model().findCartById (id)->filePath, audioFile.getFullPathName());
    EXPECT_EQ (model().findCartById (id)->analysisValid, analysisBefore);
    EXPECT_EQ (onDisk()->findCartById (id)->colour, 0xff123456u);
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    auto details = historyDetails();
    ASSERT_EQ (details.size(), 1);
    EXPECT_FALSE (details[0].contains ("old_name")) << details[0];
    EXPECT_EQ (juce::JSON::parse (details[0])["cue_name"].toString(), "Intro") << details[0];

    // A new trim start and name on a playing pad: the head goes, the voice
    // plays on.
    engine.playingCarts.insert (id);
    edited.trimStartMs = 1200;
    edited.name = "Outro";
    engine.posted.clear();
    flows().applyEdit (edited);
    EXPECT_EQ (main->parts().sampleCache.findHead (id), nullptr);
    for (const auto& command : engine.posted)
        EXPECT_NE (command.type, stopCartCommand);
    EXPECT_EQ (onDisk()->findCartById (id)->trimStartMs, 1200);
    details = historyDetails();
    ASSERT_EQ (details.size(), 2);
    const auto last = juce::JSON::parse (details[1]);
    EXPECT_EQ (last["old_name"].toString(), "Intro") << details[1];
    EXPECT_EQ (last["new_name"].toString(), "Outro") << details[1];
}

TEST_F (CuePadEditorFlowsTest, AHotkeyIsTakenFromOtherPadsOfTheSameBankOnly)
{
    pad (0, 3);
    pad (0, 7).hotkey = "ctrl + F1";
    pad (0, 8).hotkey = "CTRL + F1"; // written differently, the same key press
    pad (0, 9).hotkey = "F2";
    pad (1, 0).hotkey = "ctrl + F1";
    openAsSet();

    main->parts().bankActions.editSlot (0, 3);
    auto edited = editor().getWorkingCart();
    edited.hotkey = "ctrl + F1";
    flows().applyEdit (edited);
    EXPECT_EQ (model().findCart (0, 3)->hotkey, "ctrl + F1");
    EXPECT_EQ (model().findCart (0, 7)->hotkey, "");
    EXPECT_EQ (model().findCart (0, 8)->hotkey, "");
    EXPECT_EQ (model().findCart (0, 9)->hotkey, "F2");
    EXPECT_EQ (model().findCart (1, 0)->hotkey, "ctrl + F1");

    // The same hotkey again clears nothing.
    model().findCart (0, 7)->hotkey = "ctrl + F1";
    flows().applyEdit (edited);
    EXPECT_EQ (model().findCart (0, 7)->hotkey, "ctrl + F1");
}

// One rule for "the same key": a pair the key handler would confuse (it
// fires the first of them for either) is a conflict on the Triggers page and
// Save takes the key from the other pad; a pair it tells apart is neither.
TEST_F (CuePadEditorFlowsTest, SaveTakesAHotkeyFromAnotherPadExactlyWhenFiringWouldConfuseThem)
{
    const struct { const char* other; const char* saved; bool confused; } pairs[] = {
        { "A", "shift + A", true },           // Shift does not count for a character
        { "shift + A", "a", true },
        { "A", "A", true },
        { "1", "numpad 1", false },           // the number pad's keys are keys of their own
        { "numpad 1", "numpad 1", true },
        { "F5", "F5", true },
        { "F5", "shift + F5", false },        // for function keys it does
        { "shift + F5", "shift + F5", true },
        { "ctrl + A", "A", false },
        { "ctrl + A", "ctrl + shift + A", true },
        { "alt + F2", "ctrl + F2", false },
    };
    pad (0, 3);
    pad (0, 7);
    openAsSet();
    main->parts().bankActions.editSlot (0, 3);

    for (const auto& p : pairs)
    {
        SCOPED_TRACE (juce::String (p.other) + " / " + p.saved);
        model().findCart (0, 3)->hotkey = {};
        model().findCart (0, 7)->hotkey = p.other;

        // How the main window's keys treat them: the saved chord pressed
        // fires pad 7 exactly when the two are confused.
        MainWindowKeyHandler keys (model());
        int fired = -1;
        keys.actions.getActiveBankIndex = [] { return 0; };
        keys.actions.firePadFromHotkey = [&fired] (int, int slot) { fired = slot; };
        const auto press = parseStoredKey (p.saved);
        keys.triggerCartByHotkey (press, press.getKeyCode());
        EXPECT_EQ (fired == 7, p.confused);

        // The Triggers page names the conflict by the same rule...
        const auto* target = model().findCart (0, 3);
        const auto warning = main->parts().keyboard.describeCuePadHotkeyConflict (p.saved, target->id);
        EXPECT_EQ (warning.contains ("another Cue Pad"), p.confused) << warning;

        // ... and Save keeps only one of them bound.
        auto edited = editor().getWorkingCart();
        edited.hotkey = p.saved;
        flows().applyEdit (edited);
        EXPECT_EQ (model().findCart (0, 3)->hotkey, p.saved);
        EXPECT_EQ (model().findCart (0, 7)->hotkey, p.confused ? juce::String() : juce::String (p.other));
    }
}

TEST_F (CuePadEditorFlowsTest, SaveCancelAndClearPadReachTheSetInTheirOrder)
{
    pad (0, 0, "Intro");
    pad (0, 1, "Other");
    openAsSet();

    // Save: the name typed on the Appearance page reaches the model, the
    // editor closes.
    main->parts().bankActions.editSlot (0, 0);
    auto* appearance = dynamic_cast<AppearanceCuePage*> (editor().getPage (0));
    ASSERT_NE (appearance, nullptr);
    appearance->getNameEditor().setText ("Station Jingle", true);
    EXPECT_EQ (model().findCart (0, 0)->name, "Intro") << "nothing reaches the Set before Save";
    editor().getSaveButton().triggerClick();
    pump();
    EXPECT_FALSE (flows().isOpen());
    EXPECT_EQ (model().findCart (0, 0)->name, "Station Jingle");

    // Cancel throws the edit away.
    main->parts().bankActions.editSlot (0, 0);
    editor().getWorkingCartForEditing().name = "Thrown away";
    editor().getCancelButton().triggerClick();
    pump();
    EXPECT_FALSE (flows().isOpen());
    EXPECT_EQ (model().findCart (0, 0)->name, "Station Jingle");

    // Clear Pad clears the pad where it is now, after a move.
    main->parts().bankActions.editSlot (0, 1);
    const int id = editor().getWorkingCart().id;
    main->parts().bankActions.movePad (0, 1, 0, 5);
    main->parts().bankActions.movePad (0, 5, 1, 2);
    EXPECT_EQ (editor().getWorkingCart().bankId, model().banks[1].id) << "the editor follows its pad's Bank";
    editor().getClearPadButton().triggerClick();
    pump();
    EXPECT_EQ (editor().getClearPadButton().getButtonText(), "Undo Clear Pad");
    editor().getSaveButton().triggerClick();
    pump();
    EXPECT_EQ (model().findCartById (id), nullptr);
    EXPECT_NE (model().findCart (0, 0), nullptr) << "only the edited pad goes";
    EXPECT_EQ (onDisk()->findCartById (id), nullptr) << "saved at once";
}

TEST_F (CuePadEditorFlowsTest, ASetSwitchClosesTheEditorAndItsCopyNeverReachesTheNextSet)
{
    pad (0, 0, "Set A pad");
    openAsSet();
    const auto otherSet = dir.file ("other.tarvelo");
    {
        SetModel other;
        other.resetToNewSet();
        auto& cart = other.getOrCreateCart (0, 0);
        cart.name = "Set B pad";
        cart.filePath = audioFile.getFullPathName();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (otherSet, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (other));
    }

    main->parts().bankActions.editSlot (0, 0);
    auto stale = editor().getWorkingCart();
    stale.name = "Edited in Set A";
    main->getSetSession().switching.loadSetFile (otherSet, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (test::pumpMessagesUntil ([&]
    {
        return main->getSetSession().switching.getOpenSetFile() == otherSet && ! main->getSetSession().switching.isSetSwitchInProgress();
    }));
    EXPECT_FALSE (flows().isOpen());

    // A Save that still arrives for the old Set's copy changes nothing.
    ASSERT_NE (model().findCartById (stale.id), nullptr);
    flows().applyEdit (stale);
    flows().clearEditedPad (stale);
    EXPECT_FALSE (flows().applyRoutingLive (stale));
    EXPECT_EQ (model().findCartById (stale.id)->name, "Set B pad");
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (otherSet, SQLiteSetStore::OpenMode::ReadOnly));
    SetModel read;
    ASSERT_TRUE (store.loadInto (read));
    ASSERT_NE (read.findCartById (stale.id), nullptr);
    EXPECT_EQ (read.findCartById (stale.id)->name, "Set B pad");
}

TEST_F (CuePadEditorFlowsTest, TheShownBufferStaysPinnedUntilTheEditorLetsItGo)
{
    const int id = pad (0, 0, "Intro").id;
    openAsSet();
    auto* full = main->parts().sampleCache.getOrDecodeFull (id, audioFile);
    ASSERT_NE (full, nullptr);

    main->parts().bankActions.editSlot (0, 0);
    ASSERT_EQ (flows().getShownBuffer(), full);
    EXPECT_EQ (editor().getShownAudio().samples, &full->audio);
    EXPECT_TRUE (full->isInUse());
    EXPECT_FALSE (full->isPinned()) << "the editor's pin does not count as playing";
    auto* trim = editor().findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    EXPECT_EQ (trim->getWaveformView().getAudio().samples, &full->audio);
    EXPECT_EQ (trim->getWaveformView().getAudio().overviewMin, &full->overviewMin);

    // Evicted while shown: the reaper keeps it until the editor closes.
    main->parts().sampleCache.evict (id);
    for (int i = 0; i < 4; ++i)
        main->parts().sampleCache.reapRetiredBuffers (1000 + (std::uint64_t) i);
    EXPECT_TRUE (full->isInUse());
    editor().repaint();
    editor().cancelAndClose();
    EXPECT_TRUE (full->isInUse()) << "the closing window is deleted on the next message";
    // The cache's disk writer may still hold its own short reader pin.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! full->isInUse(); }));
    EXPECT_EQ (flows().getShownBuffer(), nullptr);

    // Pointed at a pad with nothing in memory, the editor lets the buffer go.
    const int otherId = pad (0, 1, "Other").id;
    auto* again = main->parts().sampleCache.getOrDecodeFull (id, audioFile);
    ASSERT_NE (again, nullptr);
    main->parts().bankActions.editSlot (0, 0);
    EXPECT_TRUE (again->isInUse());
    main->parts().sampleCache.evict (otherId); // should the preload have decoded it
    main->parts().bankActions.editSlot (0, 1);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! again->isInUse(); }));
    EXPECT_EQ (flows().getShownBuffer(), nullptr);
    EXPECT_FALSE (editor().getShownAudio().hasSamples());
}

TEST_F (CuePadEditorFlowsTest, AutoTrimUsesTheShownSamplesAtOnceAndReadsTheFileOtherwise)
{
    // One second of silence, then two of tone.
    const auto file = dir.file ("late.wav");
    ASSERT_TRUE (test::writeWav (file, test::deviceRate, 2, 48000 * 3,
                                 test::concat (test::silence(), 48000, test::sine (440.0, test::deviceRate))));
    // The library knows the file's length, so the editor does without its
    // samples.
    auto& library = main->parts().mediaLibrary;
    ASSERT_TRUE (library.isOpen()) << library.getLastError();
    const auto assetId = MediaLibrary::newAssetId();
    ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db)
    {
        return db.exec ("INSERT INTO media_assets (id, title, original_source_path, duration_ms, sample_rate, channels, "
                        "source_path_key) VALUES ('" + assetId + "', 'Late', '/" + assetId + ".wav', 3000, 48000, 2, '/"
                        + assetId + ".wav')");
    }));
    ASSERT_TRUE (library.reloadAssets());
    auto& resident = pad (0, 0, "Resident");
    resident.filePath = file.getFullPathName();
    auto& onDiskOnly = pad (0, 1, "On disk");
    onDiskOnly.filePath = file.getFullPathName();
    onDiskOnly.mediaAssetId = assetId;
    const int residentId = resident.id;
    const int onDiskId = onDiskOnly.id;
    openAsSet();
    ASSERT_NE (main->parts().sampleCache.getOrDecodeFull (residentId, file), nullptr);

    for (const int slot : { 0, 1 })
    {
        SCOPED_TRACE (slot);
        // The preload may have decoded the second pad meanwhile.
        main->parts().sampleCache.evict (onDiskId);
        main->parts().bankActions.editSlot (0, slot);
        auto* trim = editor().findPlaybackPage();
        ASSERT_NE (trim, nullptr);
        EXPECT_EQ (trim->getWaveformView().getAudio().hasSamples(), slot == 0);
        ASSERT_FALSE (trim->getAutoTrimButton().getToggleState());
        trim->getAutoTrimButton().onClick();
        if (slot == 0)
        {
            EXPECT_GT (editor().getWorkingCart().trimStartMs, 0) << "found at once in the samples in memory";
        }
        // (The pages may be rebuilt meanwhile: the editor's copy stays.)
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return editor().getWorkingCart().trimStartMs > 0; }));
        EXPECT_NEAR (editor().getWorkingCart().trimStartMs, 992, 10);
        EXPECT_EQ (editor().getWorkingCart().trimEndMs, -1);
        EXPECT_TRUE (editor().findPlaybackPage()->getAutoTrimButton().getToggleState());
        editor().cancelAndClose();
        pump();
    }
}

TEST_F (CuePadEditorFlowsTest, AReadOnlySetShowsOnlyCancelAndChangesNothing)
{
    pad (0, 0, "Intro");
    openAsSet();
    main->parts().bankActions.editSlot (0, 0);
    EXPECT_TRUE (editor().getSaveButton().isVisible());

    auto status = main->parts().instanceStatus.getModel().getStatus();
    status.mode = InstanceMode::readOnly;
    main->parts().instanceStatus.getModel().setStatus (status);
    main->parts().instanceStatus.refresh();
    EXPECT_FALSE (editor().isEditingAllowed());
    EXPECT_FALSE (editor().getSaveButton().isVisible());
    EXPECT_FALSE (editor().getClearPadButton().isVisible());
    EXPECT_EQ (editor().getCancelButton().getBounds(), editor().getSaveButton().getBounds());
}

TEST_F (CuePadEditorFlowsTest, AWriteDuringALiveRoutingChangeNeverStoresTheRoutingCancelTakesBack)
{
    const int id = pad (0, 0, "Intro").id;
    openAsSet();
    main->parts().bankActions.editSlot (0, 0);
    editor().selectPage (2);
    auto* audio = dynamic_cast<AudioCuePage*> (editor().getPage (2));
    ASSERT_NE (audio, nullptr);
    audio->getRoutingSelector().setRoute ({ 1, false }, true); // Phone, heard at once
    EXPECT_TRUE (editor().isRoutingPending());

    // Another edit meanwhile, and its auto-save.
    ASSERT_TRUE (model().renameBank (0, "Saved meanwhile"));
    main->getSetSession().saving.markDirty();
    main->getSetSession().saving.flushPendingAutoSave();
    EXPECT_EQ (onDisk()->banks.front().name, "Saved meanwhile");
    EXPECT_EQ (onDisk()->findCartById (id)->outputBus, 0);
    EXPECT_EQ (model().findCartById (id)->outputBus, 0);

    editor().cancelAndClose();
    EXPECT_EQ (model().findCartById (id)->outputBus, 0);

    // Saved, the routing reaches the Set and its file.
    main->parts().bankActions.editSlot (0, 0);
    dynamic_cast<AudioCuePage*> (editor().getPage (2))->getRoutingSelector().setRoute ({ 1, false }, true);
    editor().save();
    pump();
    EXPECT_EQ (model().findCartById (id)->outputBus, 1);
    EXPECT_EQ (model().findCartById (id)->routingMode, 1);
    EXPECT_EQ (onDisk()->findCartById (id)->outputBus, 1);
}

// Save with the Audio page untouched keeps every pad's bus, Matrix buses
// from a Bank package among them; only an override that is exactly the
// routing the pad inherits is stored as inherited (the bus stays). A card
// the operator picks is stored against the inherited routing bus by bus.
TEST_F (CuePadEditorFlowsTest, SaveKeepsEveryRoutingItWasNotAskedToChange)
{
    struct Row
    {
        int bankBus;             // -1: the Bank inherits the Set's (Master)
        int mode, bus;           // the pad's routing before
        int chosenCard;          // -1: none; 0 Master, 1 Phone
        int expectedMode, expectedBus;
    };
    std::vector<Row> rows;
    for (const int bankBus : { -1, 0, 1, 3 })
        for (const int mode : { 0, 1 })
            for (int bus = 0; bus < outputBusCount; ++bus)
            {
                const int inherited = bankBus < 0 ? 0 : bankBus;
                const bool sameAsInherited = mode == 1 && bus == inherited;
                rows.push_back ({ bankBus, mode, bus, -1, sameAsInherited ? 0 : mode, bus });
            }
    // Picked on the page.
    rows.push_back ({ 3, 0, 3, 0, 1, 0 });   // Master under a Matrix 2 Bank: an override
    rows.push_back ({ 2, 1, 4, 0, 1, 0 });   // Matrix 3 override to Master under a Matrix 1 Bank
    rows.push_back ({ -1, 1, 5, 0, 0, 0 });  // Matrix 4 to Master, the Set's routing: inherited
    rows.push_back ({ 3, 1, 2, 1, 1, 1 });   // to Phone
    rows.push_back ({ 1, 1, 4, 1, 0, 1 });   // to Phone, the Bank's routing: inherited

    const int id = pad (0, 0, "Routed").id;
    openAsSet();
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("bank bus " + juce::String (row.bankBus) + ", pad mode " + juce::String (row.mode) + " bus "
                      + juce::String (row.bus) + ", card " + juce::String (row.chosenCard));
        auto& bank = *model().findBank (0);
        bank.defaultRoutingMode = row.bankBus < 0 ? 0 : 1;
        bank.defaultOutputBus = row.bankBus < 0 ? 0 : row.bankBus;
        bank.defaultCueToHeadphones = false;
        auto& cart = *model().findCartById (id);
        cart.routingMode = row.mode;
        cart.outputBus = row.bus;
        cart.cueToHeadphones = false;

        main->parts().bankActions.editSlot (0, 0);
        ASSERT_TRUE (flows().isOpen());
        editor().selectPage (2);
        auto* audio = dynamic_cast<AudioCuePage*> (editor().getPage (2));
        ASSERT_NE (audio, nullptr);
        auto& selector = audio->getRoutingSelector();
        // A Matrix bus selects neither card.
        const int shownBus = row.mode == 1 ? row.bus : (row.bankBus < 0 ? 0 : row.bankBus);
        EXPECT_EQ (selector.getMasterCard().selected, shownBus == 0);
        EXPECT_EQ (selector.getPhoneCard().selected, shownBus == 1);
        if (row.chosenCard >= 0)
        {
            auto& card = row.chosenCard == 0 ? selector.getMasterCard() : selector.getPhoneCard();
            card.onClick();
        }
        editor().save();
        pump();
        EXPECT_EQ (model().findCartById (id)->routingMode, row.expectedMode);
        EXPECT_EQ (model().findCartById (id)->outputBus, row.expectedBus);
        const auto stored = onDisk();
        EXPECT_EQ (stored->findCartById (id)->routingMode, row.expectedMode);
        EXPECT_EQ (stored->findCartById (id)->outputBus, row.expectedBus);
    }
}

TEST_F (CuePadEditorFlowsTest, TheTriggersPageRefusesApplicationKeysAndSetTriggerKeys)
{
    pad (0, 0, "Intro");
    openAsSet();
    SetTriggerBinding trigger;
    trigger.stableSetId = "another-set";
    trigger.key = "F9";
    ASSERT_TRUE (main->getSetSession().triggers.getSetTriggers().saveSetTriggerBinding (trigger));

    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    const auto& isReserved = editor().noteBind.isReservedKey;
    ASSERT_TRUE (isReserved != nullptr);
    EXPECT_TRUE (isReserved ("ctrl + S"));
    EXPECT_TRUE (isReserved ("ctrl + shift + S"));
    EXPECT_FALSE (isReserved ("ctrl + alt + S"));
    EXPECT_TRUE (isReserved ("F9")) << "a Set trigger's key";
    EXPECT_FALSE (isReserved ("F5"));
    // MIDI learn and the note-conflict line go through the MIDI flows; the
    // key conflict line names what else the key does.
    EXPECT_TRUE (editor().noteBind.beginNoteLearn != nullptr);
    EXPECT_TRUE (editor().noteBind.cancelNoteLearn != nullptr);
    EXPECT_TRUE (editor().noteBind.describeNoteConflict != nullptr);
    // The Triggers page was built before they arrived: its MIDI Learn is on.
    auto* triggers = dynamic_cast<TriggersCuePage*> (editor().getPage (editor().getTabNames().indexOf ("Triggers")));
    ASSERT_NE (triggers, nullptr);
    EXPECT_TRUE (triggers->getMidiTile().getLearnButton().isEnabled());
    const auto& conflict = editor().noteBind.describeKeyConflict;
    ASSERT_TRUE (conflict != nullptr);
    const int padId = model().findCart (0, 0)->id;
    EXPECT_EQ (conflict ("F9", padId), "This key loads a Set, so this pad won't fire.");
    EXPECT_EQ (conflict ("F1", padId), "This key is also a Bank focus key; this pad takes priority.");
    EXPECT_EQ (conflict ("ctrl + F1", padId), "");
    editor().cancelAndClose();
    pump();
}

TEST_F (CuePadEditorFlowsTest, APadNotInMemoryShowsItsStoredPeaksAndMissingOnesAreRebuilt)
{
    auto& library = main->parts().mediaLibrary;
    const auto assetId = library.importFile (audioFile, {});
    ASSERT_TRUE (assetId.isNotEmpty()) << library.getLastError();
    ASSERT_TRUE (library.deleteWaveforms (assetId));
    // Another connection holds the library's write lock until the first
    // poll, so a backfill of the rows, whoever asks for it first and however
    // fast its decode is, waits to store them: that poll finds none.
    sqlite3* holder = nullptr;
    ASSERT_EQ (sqlite3_open (library.getDatabaseFile().getFullPathName().toRawUTF8(), &holder), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    auto& cart = pad (0, 0, "Long");
    cart.mediaAssetId = assetId;
    const int id = cart.id;
    openAsSet();

    // The full buffer is not in memory and the rows are gone: "Generating
    // waveform..." until the backfill stored new ones, then their peaks.
    main->parts().sampleCache.evict (id);
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    auto* trim = editor().findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    ASSERT_TRUE (editor().getWaveformPoll().isWaiting());
    // A preload may have brought the full buffer back since: it goes again,
    // as before every poll below.
    main->parts().sampleCache.evict (id);
    editor().getWaveformPollForTesting().pollOnce();
    EXPECT_EQ (trim->getWaveformView().getAudio().overviewMin, nullptr);
    EXPECT_EQ (trim->getWaveformView().getMessage(), "Generating waveform...");
    sqlite3_exec (holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close (holder);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        main->parts().sampleCache.evict (id);
        editor().getWaveformPollForTesting().pollOnce();
        return trim->getWaveformView().getAudio().overviewMin != nullptr;
    }));
    // The backfill stores the overview before the detail row: a poll between
    // the two shows the overview and keeps waiting. Once the detail row is
    // stored, the next poll shows it and the wait ends.
    WaveformRow row;
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return library.readWaveform (assetId, 2, row); }));
    EXPECT_EQ (row.formatVersion, 3);
    main->parts().sampleCache.evict (id);
    editor().getWaveformPollForTesting().pollOnce();
    const auto& shown = trim->getWaveformView().getAudio();
    EXPECT_FALSE (shown.hasSamples());
    EXPECT_EQ (shown.overviewMin->size(), 450u); // the detail peaks: 150 bins a second, 3 s
    EXPECT_NEAR (shown.lengthSeconds, 3.0, 0.01);
    EXPECT_TRUE (trim->getWaveformView().getMessage().isEmpty());
    EXPECT_FALSE (editor().getWaveformPoll().isWaiting());
}

TEST_F (CuePadEditorFlowsTest, PeaksThatCannotBeRebuiltEndInWaveformUnavailableAfter48Polls)
{
    auto& library = main->parts().mediaLibrary;
    const auto assetId = library.importFile (audioFile, {});
    ASSERT_TRUE (assetId.isNotEmpty()) << library.getLastError();
    ASSERT_TRUE (library.deleteWaveforms (assetId));
    // The library's copy no longer decodes: the backfill has nothing to store.
    const auto copy = resolvePlayableMediaFile (library, assetId);
    ASSERT_TRUE (copy.existsAsFile());
    ASSERT_TRUE (copy.replaceWithText ("not audio"));
    auto& cart = pad (0, 0, "Broken");
    cart.mediaAssetId = assetId;
    const int id = cart.id;
    openAsSet();

    main->parts().sampleCache.evict (id);
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    auto* trim = editor().findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    auto& poll = editor().getWaveformPollForTesting();
    for (int i = 0; i < WaveformPoll::maxTicks; ++i)
    {
        ASSERT_TRUE (poll.isWaiting()) << i;
        main->parts().sampleCache.evict (id);
        poll.pollOnce();
        if (i + 1 < WaveformPoll::maxTicks)
        {
            EXPECT_EQ (trim->getWaveformView().getMessage(), "Generating waveform...") << i;
        }
    }
    EXPECT_FALSE (poll.isWaiting());
    EXPECT_EQ (trim->getWaveformView().getMessage(), "Waveform unavailable.");
    EXPECT_EQ (trim->getWaveformView().getAudio().overviewMin, nullptr);
    WaveformRow row;
    EXPECT_FALSE (library.readWaveform (assetId, 2, row));

    // The rest of the editor still works: a rename reaches the Set.
    editor().getWorkingCartForEditing().name = "Renamed";
    editor().save();
    pump();
    EXPECT_FALSE (flows().isOpen());
    EXPECT_EQ (model().findCartById (id)->name, "Renamed");
}

namespace
{
// The editor's flows over the main component's own services, with the
// status line handed to them as the main component hands it.
class CuePadEditorStatusTest : public CuePadEditorFlowsTest
{
protected:
    SetHistoryLog history;
    std::unique_ptr<CuePadEditorFlows> statusFlows;

    void SetUp() override
    {
        CuePadEditorFlowsTest::SetUp();
        auto parts = main->parts();
        CuePadEditorFlows::Callbacks callbacks;
        callbacks.clearPad = [this] (int bankIndex, int slot) { main->parts().bankActions.clearSlot (bankIndex, slot, true); };
        callbacks.refreshPadsFromModel = [this] { main->parts().padStatus.refreshPadsFromModel(); };
        callbacks.showStatusMessage = [this] (const juce::String& text) { main->showStatusMessage (text); };
        statusFlows = std::make_unique<CuePadEditorFlows> (
            CuePadEditorFlows::Services { parts.setModel, main->getSetSession(), parts.sampleCache, parts.preloadFlows,
                                          parts.cartwall, history, parts.mediaLibrary, parts.pools.autoTrim },
            engine, std::move (callbacks));
    }

    void TearDown() override
    {
        statusFlows.reset();
        CuePadEditorFlowsTest::TearDown();
    }

    juce::File toneFile (int hz)
    {
        const auto file = dir.file ("tone" + juce::String (hz) + ".wav");
        if (! file.existsAsFile())
            EXPECT_TRUE (test::writeWav (file, test::deviceRate, 2, 4800, test::sine (hz, test::deviceRate)));
        return file;
    }

    Cart& tonePad (int bank, int slot, int hz, const juce::String& name = {})
    {
        auto& cart = model().getOrCreateCart (bank, slot);
        cart.filePath = toneFile (hz).getFullPathName();
        cart.name = name;
        return cart;
    }

    // Opens the editor on the pad, lets `edit` change its working copy and
    // presses Save.
    void saveInEditor (int bank, int slot, const std::function<void (Cart&)>& edit)
    {
        statusFlows->editSlot (bank, slot);
        ASSERT_TRUE (statusFlows->isOpen());
        edit (statusFlows->getEditor()->getWorkingCartForEditing());
        statusFlows->getEditor()->getSaveButton().triggerClick();
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! statusFlows->isOpen(); }));
    }

    juce::String status() { return main->parts().statusLine.current(); }
};
} // namespace

// Save takes the key from the other pads of the Bank, and the status line
// names them after the Set's auto-save has spoken: the first one and how
// many more.
TEST_F (CuePadEditorStatusTest, SaveSaysWhichPadsItTookTheHotkeyFrom)
{
    struct Other
    {
        int bank, slot;
        const char* hotkey;
    };
    struct Row
    {
        const char* what;
        juce::String editedName, firstOtherName;
        std::vector<Other> others;
        juce::String saved, status; // empty: nothing said of a hotkey
    };
    const Row rows[] = {
        { "one other pad", {}, {}, { { 0, 1, "Q" } }, "Q", "Hotkey Q moved to \"tone700\" from \"tone500\"" },
        { "three other pads, with Shift or not", {}, {}, { { 0, 1, "Q" }, { 0, 2, "shift + Q" }, { 0, 3, "q" } }, "Q",
          "Hotkey Q moved to \"tone700\" from \"tone500\" + 2 more" },
        { "named pads, a chord with a modifier", "Jingle", "Station ID", { { 0, 1, "ctrl + F1" } }, "ctrl + F1",
          "Hotkey ctrl + F1 moved to \"Jingle\" from \"Station ID\"" },
        { "no pad holds the key", {}, {}, {}, "Q", {} },
        { "only a pad of another Bank holds the key", {}, {}, { { 1, 0, "Q" } }, "Q", {} },
    };
    tonePad (0, 0, 700);
    tonePad (0, 1, 500);
    tonePad (0, 2, 600);
    tonePad (0, 3, 800);
    tonePad (1, 0, 900);
    openAsSet();
    test::CapturingLogger log;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        for (auto [bank, slot] : { std::pair { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 0 } })
            model().findCart (bank, slot)->hotkey = {};
        model().findCart (0, 0)->name = row.editedName;
        model().findCart (0, 1)->name = row.firstOtherName;
        for (const auto& other : row.others)
            model().findCart (other.bank, other.slot)->hotkey = other.hotkey;

        saveInEditor (0, 0, [&] (Cart& cart) { cart.hotkey = row.saved; });
        EXPECT_EQ (model().findCart (0, 0)->hotkey, row.saved);
        if (row.status.isNotEmpty())
        {
            EXPECT_EQ (status(), row.status);
            EXPECT_FALSE (main->getSetSession().saving.isSetModified()) << "saved at once, as before";
        }
        else
        {
            EXPECT_FALSE (status().startsWith ("Hotkey")) << status();
        }
    }
    // The log line stays as it was.
    EXPECT_TRUE (log.contains ("[cue-pad] hotkey override: cleared 3 other pad(s) for chord=Q"));
    EXPECT_EQ (model().findCart (1, 0)->hotkey, "Q") << "another Bank's pad keeps its key";
}

// The pad's Bank was deleted while its editor was open: Save closes the
// editor, and the status line and the log say the edits were not saved.
TEST_F (CuePadEditorStatusTest, SaveOfAPadDeletedMeanwhileSaysTheEditsWereNotSaved)
{
    tonePad (0, 0, 500, "Intro");
    tonePad (1, 2, 700, "Sting");
    openAsSet();
    test::CapturingLogger log;

    statusFlows->editSlot (1, 2);
    ASSERT_TRUE (statusFlows->isOpen());
    const int id = statusFlows->getEditor()->getWorkingCart().id;
    ASSERT_TRUE (main->parts().bankActions.deleteBank (1));
    ASSERT_EQ (model().findCartById (id), nullptr);

    auto& working = statusFlows->getEditor()->getWorkingCartForEditing();
    working.audio.gainState = InheritState::override;
    working.audio.gainOverrideDb = -6.0f;
    statusFlows->getEditor()->getSaveButton().triggerClick();
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! statusFlows->isOpen(); }));

    EXPECT_EQ (status(), "\"Sting\" was not saved: its cue pad was deleted");
    EXPECT_TRUE (log.contains ("[cue-editor] apply skipped: cartId=" + juce::String (id)
                               + " no longer exists (its cue pad was deleted); the edits were not saved"));
    EXPECT_EQ (model().findCartById (id), nullptr) << "no pad comes back";
    EXPECT_EQ (model().findCart (0, 0)->name, "Intro");
}
