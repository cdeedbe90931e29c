// The Set and Bank settings dialogs' actions: the fixed order of a Save, the
// guards that keep a modeless dialog on the Set and the Bank it was opened
// for, writes into another Set file (refused while a live instance holds
// it), and the host window's generation-checked close.
#include "AppTestSupport.h"

#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "app/sets/SetSettingsFlows.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"
#include "ui/editor/SetSettingsHostWindow.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// A Set file written by the store, with this name and one Bank more than the
// default four.
juce::File writeSettingsTestSet (const juce::File& file, const juce::String& name)
{
    // The file comes from a real model and store, not a hand-made database, so the tests read and
    // write the same layout as the program.
    SetModel model;
    model.resetToNewSet();
    model.displayName = name;
    SQLiteSetStore store;
    // The steps run left to right and stop at the first failure, which gives back an empty
    // juce::File that existsAsFile() answers with false. close() is part of the condition so that
    // the store has let go of the file before a dialog reads it or writes into it.
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model) || ! store.close())
        return {};
    return file;
}

// The flows run on a real model and registry, while the host around them is a set of callbacks
// that write into one list. That single list lets a test compare the exact order of host calls as
// one joined string. Tests steer the host through openFile, refuseEdits and liveOwner, which the
// callbacks read at call time, not when they are installed.
class SetSettingsFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use
        // flows without checking it.
        ASSERT_TRUE (test::ensureGuiSession());
        model.resetToNewSet();
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
        SetSettingsCallbacks host;
        host.openSetFile = [this] { return openFile; };
        // The answer true means the edit is refused. The action text is recorded too, so a guarded
        // action leaves a "guard ..." entry in front of its own.
        host.blockIfNotWritable = [this] (const juce::String& action)
        {
            calls.add ("guard " + action);
            return refuseEdits;
        };
        // The fixed index 1 is what makes rows[1], and not the first row, the active one in the
        // Banks list.
        host.activeBankIndex = [] { return 1; };
        host.markDirty = [this] { calls.add ("dirty"); };
        host.refreshPadsFromModel = [this] { calls.add ("pads"); };
        host.saveSetAs = [this] { calls.add ("save as"); };
        host.autoSaveNow = [this] { calls.add ("save now"); };
        // Only the request is recorded and the model keeps the Bank, so the recorded indices all
        // refer to the same unshifted list.
        host.deleteBank = [this] (int index) { calls.add ("delete bank " + juce::String (index)); };
        // The grid is not changed here. When a test finds new gridRows in the model, the flows
        // stored them before or after this call.
        host.showBankGrid = [this] (int index, int rows, int cols)
        { calls.add ("grid " + juce::String (index) + " " + juce::String (rows) + "x" + juce::String (cols)); };
        // An empty string means that nobody else holds the file. Any other text refuses the write
        // and appears in the message as the owner's name.
        host.liveOtherOwnerOf = [this] (const juce::File&) { return liveOwner; };
        host.setDisplayNameForFile = [] (const juce::File& f) { return f.getFileNameWithoutExtension(); };
        host.isDraftSetFile = [] (const juce::File&) { return false; };
        host.showStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        host.refreshSetsList = [] {};
        flows = std::make_unique<SetSettingsFlows> (SetSettingsServices { model, registry }, std::move (host));
    }

    // Members are built in this order and destroyed in reverse: openFile needs dir for its path,
    // and flows works on model and registry, so it has to go before them.
    test::TempDir dir;
    SetModel model;
    SetsRegistry registry;
    std::unique_ptr<SetSettingsFlows> flows;
    juce::File openFile { dir.file ("open.tarvelo") };
    bool refuseEdits = false;
    juce::String liveOwner;
    juce::StringArray calls;
};
} // namespace

TEST (SettingsSaveOrderTest, TheBankDialogSavesInItsFixedOrderAndAStagedDeletionAlone)
{
    // The actions are built by hand, without flows or a model, so only the sequence inside
    // runBankSettingsSave is under test. The lambdas capture by reference, which lets a later
    // change of maySave take effect without new actions.
    juce::StringArray ran;
    bool maySave = true;
    BankSettingsActions actions;
    actions.maySave = [&] { ran.add ("may save"); return maySave; };
    actions.deleteBank = [&] { ran.add ("delete"); };
    actions.gridApply = [&] (int r, int c) { ran.add ("grid " + juce::String (r) + "x" + juce::String (c)); };
    actions.routing = [&] (int, int, bool) { ran.add ("routing"); };
    actions.audioDefaults = [&] (BankAudioDefaults) { ran.add ("audio"); };
    actions.colour = [&] (AutoColourMode, juce::uint32) { ran.add ("colour"); };
    actions.cuePadSettings = [&] (BankCartSettings) { ran.add ("cue pads"); };
    actions.trigger = [&] (int, int, int) { ran.add ("trigger"); };
    actions.saveNow = [&] { ran.add ("save now"); };

    BankSettingsEdits edits;
    // Only the grid is set, yet audio, colour and trigger are expected as well: these run on each
    // normal Save, while routing and cue pads wait for their touched flags.
    edits.rows = 3;
    edits.cols = 8;
    EXPECT_EQ (runBankSettingsSave (actions, edits), SettingsSaveOutcome::saved);
    EXPECT_EQ (ran.joinIntoString ("|"), "may save|grid 3x8|audio|colour|trigger|save now")
        << "routing and cue pad defaults only when chosen: applying them resets every pad of the Bank";
    ran.clear();
    // With both flags set, routing falls between grid and audio, and cue pads between colour and
    // trigger. The flags stay set for the next step.
    edits.routingTouched = edits.cuePadSettingsTouched = true;
    EXPECT_EQ (runBankSettingsSave (actions, edits), SettingsSaveOutcome::saved);
    EXPECT_EQ (ran.joinIntoString ("|"), "may save|grid 3x8|routing|audio|colour|cue pads|trigger|save now");
    ran.clear();
    // The grid and both touched flags are still staged, but a deletion replaces them all: there is
    // no sense in editing a Bank that is about to go. The final "save now" still follows.
    edits.deleteStaged = true;
    runBankSettingsSave (actions, edits);
    EXPECT_EQ (ran.joinIntoString ("|"), "may save|delete|save now");
    ran.clear();
    // The deletion is still staged here, so the lone "may save" shows that a refusal stops even
    // that, and that nothing is saved afterwards.
    maySave = false;
    EXPECT_EQ (runBankSettingsSave (actions, edits), SettingsSaveOutcome::refused);
    EXPECT_EQ (ran.joinIntoString ("|"), "may save");
}

TEST_F (SetSettingsFlowsTest, TheSetDialogActsOnlyWhileItsSetIsStillTheOneOpen)
{
    model.displayName = "Morning";
    // The file and the stable id given here tie the actions to one Set. The same object is used
    // below after the open Set has changed.
    auto actions = flows->makeSetSettingsActions (openFile, model.stableSetId);
    ASSERT_TRUE (actions.deleteBanks != nullptr) << "the open Set's dialog";
    const auto rowsAtOpening = actions.listBankRows();
    ASSERT_FALSE (rowsAtOpening.empty());
    // The name is trimmed before it is stored: "  Evening  " becomes "Evening". The edit goes into
    // the model and marks it dirty; the file is not written at this point.
    actions.renameSet ("  Evening  ");
    EXPECT_EQ (model.displayName, "Evening");
    EXPECT_TRUE (model.displayNameDirty);
    EXPECT_EQ (calls.joinIntoString ("|"), "dirty");

    // Another Set is opened while the dialog stays up.
    calls.clear();
    // Both halves of a Set switch are imitated: the host reports another path and the model holds
    // a new Set. The old actions still point at this same model object, so without their check the
    // calls below would change the new Set.
    openFile = dir.file ("other.tarvelo");
    model.resetToNewSet();
    model.displayName = "Other";
    const auto before = model.cartDefaults;
    actions.renameSet ("Renamed");
    actions.saveCuePadDefaults (SetCartDefaults { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi });
    actions.deleteBanks ({ rowsAtOpening[0] });
    EXPECT_FALSE (actions.mayEditSet());
    EXPECT_TRUE (actions.listBankRows().empty());
    EXPECT_EQ (model.displayName, "Other");
    EXPECT_EQ (model.cartDefaults, before);
    // Five actions were called but four messages are expected: listBankRows answers with an empty
    // list and reports nothing, because a dialog may ask for its rows without the user having done
    // anything.
    ASSERT_EQ (calls.size(), 4) << "rename, defaults, deletion and the guard";
    for (const auto& call : calls)
        EXPECT_EQ (call, "status " + juce::String (SetSettingsFlows::setChangedText));

    // A dialog for another Set file never writes into the Set that is open
    // now, though that very file was opened in the meantime.
    calls.clear();
    // At this moment the file is not the open one, so makeSetSettingsActions returns actions that
    // write into the file itself, without the ones that need the Banks in the model.
    const auto later = writeSettingsTestSet (dir.file ("later.tarvelo"), "Later");
    auto otherFileActions = flows->makeSetSettingsActions (later, {});
    EXPECT_TRUE (otherFileActions.deleteBanks == nullptr);
    EXPECT_TRUE (otherFileActions.listBankRows == nullptr) << "its Banks are not in the model";
    // Now the host reports this very file as open. Writing to it directly would change it behind
    // the model's back, so the action has to check again when it is called, not only when it was
    // made.
    openFile = later;
    otherFileActions.saveKeyboardOverride (SetKeyboardOverride { "q w e r", true });
    EXPECT_EQ (calls.joinIntoString ("|"), "status " + juce::String (SetSettingsFlows::setChangedText));
    // The file is read back past the flows. A default SetKeyboardOverride means that no override
    // was written, and the read still succeeds in that case.
    SetKeyboardOverride stored;
    juce::String error;
    ASSERT_TRUE (SQLiteSetStore::readKeyboardOverrideFromFile (later, stored, error)) << error;
    EXPECT_EQ (stored, SetKeyboardOverride {});
}

TEST_F (SetSettingsFlowsTest, BanksAreDeletedByTheirTokensHighestFirstAndListedWithTheActiveOne)
{
    // A new Set has four Banks; the fifth makes rows[4] exist.
    model.addBank();
    auto actions = flows->makeSetSettingsActions (openFile, model.stableSetId);
    const auto rows = actions.listBankRows();
    ASSERT_EQ (rows.size(), model.banks.size());
    EXPECT_TRUE (rows[1].isActive);
    EXPECT_EQ (rows[2].bankId, model.banks[2].id);
    EXPECT_EQ (rows[2].runtimeToken, model.banks[2].runtimeToken);

    // Marked in ascending order, as the dialog hands them over; one twice,
    // and one whose Bank is gone (no Bank has its token).
    auto gone = rows[0];
    // A token of 0 stands for a Bank that can no longer be found. The row keeps its old id, so a
    // lookup by id would still hit the first Bank and delete it.
    gone.runtimeToken = 0;
    // Rows 1, 4, gone and 1 again come out as 4, then 1: the unknown token and the repeat are
    // dropped without a message. The higher index goes first because each removal shifts the Banks
    // behind it; with 1 removed first, the Bank at 4 would sit at 3.
    actions.deleteBanks ({ rows[1], rows[4], gone, rows[1] });
    EXPECT_EQ (calls.joinIntoString ("|"), "delete bank 4|delete bank 1");
}

TEST_F (SetSettingsFlowsTest, BankDialogFollowsItsBankAndTouchesNoOtherOne)
{
    model.addBank(); // six Banks: two may go
    model.addBank();
    auto& target = model.banks[2];
    // Token and id are copied out now, because target refers to a place in the list, and after the
    // removal below that place holds another Bank.
    const auto token = target.runtimeToken;
    const auto targetId = target.id;
    auto actions = flows->makeBankSettingsActions (token);

    // A Bank before it goes: the dialog's Bank moves to index 1.
    ASSERT_TRUE (model.removeBank (1));
    // This is the Bank that moved into index 2, where the dialog's Bank was when the dialog
    // opened. A Save that remembered the index and not the token would change this one.
    const auto untouched = model.banks[2];
    BankSettingsEdits edits;
    edits.rows = 2;
    edits.cols = 3;
    edits.midiNote = 60;
    edits.audioDefaults.gainDb = -6.0f;
    ASSERT_EQ (runBankSettingsSave (actions, edits), SettingsSaveOutcome::saved);
    const auto* saved = model.findBankByRuntimeToken (token);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->id, targetId);
    EXPECT_EQ (saved->index, 1);
    EXPECT_EQ (saved->gridRows, 2);
    EXPECT_EQ (saved->midiNote, 60);
    EXPECT_EQ (saved->audioDefaults.gainDb, -6.0f);
    EXPECT_EQ (model.banks[2].gridRows, untouched.gridRows);
    EXPECT_EQ (model.banks[2].midiNote, untouched.midiNote);
    // The grid request carries the index found at the time of the Save, 1, and not the 2 from when
    // the dialog opened.
    EXPECT_TRUE (calls.contains ("grid 1 2x3"));

    // Its Bank deleted: a Save leaves every other Bank alone.
    calls.clear();
    // Index 1 is now the dialog's own Bank. Six Banks less two leaves four.
    ASSERT_TRUE (model.removeBank (1));
    const auto banksBefore = model.banks;
    // A new row count makes a stray write visible in the comparison below, even if it hit a Bank
    // with the earlier values.
    edits.rows = 5;
    // The actions themselves find that the token has no Bank and report it, so the result of the
    // Save is not looked at here; what counts is that the model stays as it was.
    runBankSettingsSave (actions, edits);
    ASSERT_EQ (model.banks.size(), banksBefore.size());
    for (size_t i = 0; i < banksBefore.size(); ++i)
    {
        EXPECT_EQ (model.banks[i].gridRows, banksBefore[i].gridRows);
        EXPECT_EQ (model.banks[i].midiNote, banksBefore[i].midiNote);
    }
    EXPECT_TRUE (calls.contains ("status " + juce::String (SetSettingsFlows::bankGoneText)));
    EXPECT_FALSE (calls.contains ("dirty"));

    // Another Set opened meanwhile has Banks with the same ids and indices,
    // but none of them is the dialog's.
    model.resetToNewSet();
    // The copy is taken after the reset, so any difference found below can only come from the
    // Save.
    const auto fresh = model.banks;
    runBankSettingsSave (actions, edits);
    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ (model.banks[i].gridRows, fresh[i].gridRows);
}

TEST_F (SetSettingsFlowsTest, AnotherSetFileIsWrittenAtOnceUnlessALiveInstanceHoldsIt)
{
    const auto file = writeSettingsTestSet (dir.file ("Late Show.tarvelo"), "Late Show");
    ASSERT_TRUE (file.existsAsFile());
    // No stable id is passed: the file is not the open Set and is addressed by its path.
    auto actions = flows->makeSetSettingsActions (file, {});
    const SetCartDefaults wanted { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::multi };

    // The refusal comes within the call itself: the message is checked without running the message
    // loop, and the file is read back to show that no write was started.
    liveOwner = "Studio B";
    actions.saveCuePadDefaults (wanted);
    EXPECT_EQ (calls.joinIntoString ("|"),
               "status Could not save Cue Pad defaults to Late Show (open in another instance: Studio B)");
    SetCartDefaults stored;
    juce::String error;
    ASSERT_TRUE (SQLiteSetStore::readSetCartDefaultsFromFile (file, stored, error)) << error;
    EXPECT_NE (stored, wanted);

    calls.clear();
    liveOwner.clear();
    actions.saveCuePadDefaults (wanted);
    // No message has been dispatched since the call, so a result posted by the worker cannot have
    // arrived yet. An entry here would mean that the write ran on the message thread.
    EXPECT_TRUE (calls.isEmpty()) << "written on the worker, reported when done";
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! calls.isEmpty(); }));
    EXPECT_EQ (calls.joinIntoString ("|"), "status Saved Cue Pad defaults to Late Show");
    ASSERT_TRUE (SQLiteSetStore::readSetCartDefaultsFromFile (file, stored, error)) << error;
    EXPECT_EQ (stored, wanted);
    juce::String stableId, fingerprint, name;
    // The identity is read after the write, so the fingerprint is that of the changed content. The
    // registry was empty before; its one row must match the file, or the Sets list would describe
    // an older state.
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name));
    const auto rows = registry.listAll();
    ASSERT_EQ (rows.size(), 1u) << "the registry row touched";
    EXPECT_EQ (rows[0].stableSetId, stableId);
    EXPECT_EQ (rows[0].contentFingerprint, fingerprint);
}

// The dialog of a Set that is not open never edits its Banks (they are not
// in the model): its Banks list says so instead of calling the Set empty.
TEST_F (SetSettingsFlowsTest, AClosedSetsDialogSaysItsBanksAreEditedOnceItIsOpen)
{
    const auto file = writeSettingsTestSet (dir.file ("Untitled 2.tarvelo"), "Untitled 2");
    ASSERT_TRUE (file.existsAsFile());
    flows->openSetSettingsDialog (file);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return flows->isDialogOpen() && ! flows->isReadingSetSettings(); },
                                            test::generousMs));
    // The view is fetched only after the read has finished, because the window opens before the
    // stored values are there.
    auto* view = dynamic_cast<SetSettingsView*> (flows->getWindow()->getContentComponent());
    ASSERT_NE (view, nullptr);
    const auto& banks = view->getGeneralPage().getBanksList();
    EXPECT_TRUE (banks.getRows().empty());
    EXPECT_EQ (banks.getEmptyText(), juce::String (SetSettingsView::GeneralPage::BanksListView::notOpenText));

    // The open Set's dialog lists its Banks.
    flows->openSetSettingsDialog (openFile);
    // There is no wait this time: the open Set's values come from the model. The view has to be
    // fetched again, since the earlier pointer belongs to the closed Set's dialog.
    ASSERT_TRUE (flows->isDialogOpen());
    view = dynamic_cast<SetSettingsView*> (flows->getWindow()->getContentComponent());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getGeneralPage().getBanksList().getRows().size(), model.banks.size());
}

TEST_F (SetSettingsFlowsTest, TwoClosesThenAReopenKeepTheDialogOpen)
{
    const auto file = writeSettingsTestSet (dir.file ("Late Show.tarvelo"), "Late Show");
    auto view = std::make_unique<juce::Component>();
    view->setSize (400, 300);
    flows->showSetSettingsWindow (file, "Late Show", std::move (view));
    auto* window = flows->getWindow();
    ASSERT_NE (window, nullptr);
    // The dash is given as its UTF-8 bytes and wrapped in CharPointer_UTF8, because a juce::String
    // made from a plain char pointer expects ASCII.
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Set Settings \xe2\x80\x94 Late Show")));

    // The window system's close, twice, and the dialog opened again for the
    // same file before the posted closes arrive.
    window->userTriedToCloseWindow();
    // Each attempt posts a close for the window as it is now. Showing the dialog again makes both
    // out of date, and they have to be dropped on arrival although the window object is the same.
    window->userTriedToCloseWindow();
    flows->showSetSettingsWindow (file, "Late Show", std::make_unique<juce::Component>());
    // Nothing is expected to happen, so there is no condition to wait for; the loop runs for a
    // fixed time in which the posted closes are delivered.
    test::runMessageLoopFor (200);
    EXPECT_EQ (flows->getWindow(), window) << "the same window, still open";
    EXPECT_EQ (flows->getDialogFile(), file);

    flows->makeSetSettingsActions (file, {}).closeDialog();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! flows->isDialogOpen(); }, 5000));
    EXPECT_EQ (flows->getDialogFile(), juce::File());
}

//==============================================================================
namespace
{
// Another instance (tests/runtime/runtime_helper) holding the Set file's lock
// until it is killed.
bool holdSetFileInAnotherInstance (test::ChildProcess& child, const juce::File& setFile)
{
    const auto helper = test::builtExecutable ("tarvelo_runtime_helper");
    // The helper writes this file to tell that it is ready. It lies beside the Set file, in the
    // test's temporary folder.
    const auto ready = setFile.getSiblingFile ("holder.json");
    if (! helper.existsAsFile()
        || ! child.start ({ helper.getFullPathName().toStdString(), "hold", app::appDataRoot().getFullPathName().toStdString(),
                            setFile.getFullPathName().toStdString(), ready.getFullPathName().toStdString(),
                            setFile.getSiblingFile ("holder-events.txt").getFullPathName().toStdString() }))
        return false;
    // A file that is missing or half written does not parse to an object, and the default of -1
    // keeps an absent status from counting as 0. Both cases just poll again until the time is up.
    return test::waitUntil ([&]
    {
        const auto parsed = juce::JSON::parse (ready.loadFileAsString());
        return parsed.isObject() && (int) parsed.getProperty ("status", -1) == 0;
    }, test::generousMs);
}
} // namespace

TEST (SetSettingsLockTest, AFileALiveSecondProcessHoldsIsNotWritten)
{
    ASSERT_TRUE (test::ensureGuiSession());
    test::TempDir dir;
    const auto file = writeSettingsTestSet (dir.file ("Held Show.tarvelo"), "Held Show");
    test::ChildProcess holder;
    // The lock has to be held before the save below; waiting for the helper's ready status rules
    // out a race between the two processes.
    ASSERT_TRUE (holdSetFileInAnotherInstance (holder, file));

    // The whole main component is used here, so the owner is found by the program's real lookup
    // and not by a callback that returns a fixed name.
    MainComponent main ({});
    std::vector<juce::String> statuses;
    main.parts().statusLine.setObserver ([&] (const StatusLine::Update& u) { statuses.push_back (u.notification); });
    auto actions = main.parts().setSettingsFlows.makeSetSettingsActions (file, {});
    actions.saveRoutingDefaults (SetOutputRoutingDefaults { 1, true });
    ASSERT_FALSE (statuses.empty());
    EXPECT_TRUE (statuses.back().startsWith ("Could not save Audio output defaults to Held Show (open in another instance"))
        << statuses.back();
    SetOutputRoutingDefaults stored;
    juce::String error;
    ASSERT_TRUE (SQLiteSetStore::readOutputRoutingDefaultsFromFile (file, stored, error)) << error;
    EXPECT_EQ (stored, SetOutputRoutingDefaults {});

    // The same actions object is used again after the holder is gone, which shows that the owner
    // is looked up for each save and not once when the actions are made.
    holder.kill();
    // The refusal is already in the list, so the wait is for a longer list, not for a non-empty
    // one.
    const auto before = statuses.size();
    actions.saveRoutingDefaults (SetOutputRoutingDefaults { 1, true });
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return statuses.size() > before; }));
    EXPECT_TRUE (statuses.back().startsWith ("Saved Audio output defaults to Held Show")) << statuses.back();
}
