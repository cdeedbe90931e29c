// The Bank Settings dialog and its pages: the grid presets and preview
// counts, the focus-key conflict rule, the route and cue pad pages (a Save
// of other pages keeps every pad's own routing and play settings), the
// staged delete and the reverted preview, the Bank found by its run-time
// token, the dialogs a Set switch closes, and the pages painted in every
// theme.
#include "app/pads/BankSettingsFlows.h"
#include "app/sets/SetSettingsFlows.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "settings/views/PanelSettingsDialog.h"
#include "ui/UiTest.h"
#include "ui/keyboard/PadKeyLayout.h"
#include "ui/theme/TextStyles.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Checks a Bank's settings dialog at three levels: single pages built directly, the entire dialog
// driven against recorded actions, and the dialog opened through the real flows on a live model.
// The page tests read labels and values back after each choice, while the dialog tests compare one
// shared list of call names, so both the calls made and their order count. Edits stay inside the
// dialog until Save, except the grid, which previews at once and has to be taken back if the
// dialog goes unsaved. The flow tests add the run-time token that ties an open dialog to its Bank
// when indices move or the Set is replaced.
class BankDialogPagesTest : public UiTest
{
};

// The starting point for the dialog tests. Fields not set here keep their defaults, which is where
// "colour 1" and "trigger -1 0 0" (no note, channel 0, no key) in the expected call lists come
// from.
PanelSettingsDialog::BankValues bankDialogValues()
{
    PanelSettingsDialog::BankValues v;
    v.bankIndex = 0;
    v.rows = 4;
    v.cols = 6;
    v.routing.masterRouteName = "Dummy";
    return v;
}

// Every action of a Bank dialog, recorded in call order.
BankSettingsActions recordingBankActions (juce::StringArray& calls)
{
    // The lambdas keep a reference to the caller's array, and an unsaved dialog can still add
    // "revert" while it is being destroyed, so the array has to be declared before the dialog.
    BankSettingsActions a;
    // Returning true lets Save go on to the other actions.
    a.maySave = [&calls] { calls.add ("may save"); return true; };
    a.gridPreview = [&calls] (int r, int c) { calls.add ("preview " + juce::String (r) + "x" + juce::String (c)); };
    a.revertPreview = [&calls] { calls.add ("revert"); };
    a.gridApply = [&calls] (int r, int c) { calls.add ("grid " + juce::String (r) + "x" + juce::String (c)); };
    a.routing = [&calls] (int mode, int bus, bool cue)
    { calls.add ("routing " + juce::String (mode) + " " + juce::String (bus) + " " + juce::String ((int) cue)); };
    // Only the call is noted, not the values, so a test using this list can tell that audio
    // defaults were applied but not which ones. The cue pad action works the same way.
    a.audioDefaults = [&calls] (BankAudioDefaults) { calls.add ("audio"); };
    a.colour = [&calls] (AutoColourMode m, juce::uint32) { calls.add ("colour " + juce::String ((int) m)); };
    a.cuePadSettings = [&calls] (BankCartSettings) { calls.add ("cue pads"); };
    a.trigger = [&calls] (int note, int channel, int key)
    { calls.add ("trigger " + juce::String (note) + " " + juce::String (channel) + " " + juce::String (key)); };
    a.deleteBank = [&calls] { calls.add ("delete"); };
    a.saveNow = [&calls] { calls.add ("save now"); };
    return a;
}

} // namespace

//==============================================================================
TEST_F (BankDialogPagesTest, GridPresetsPreviewOnceAndCountThePadsStillVisible)
{
    // Rows come before columns: 9 x 8 is preset 3, while 8 x 9 has the same 72 cells but matches
    // no preset and falls to 4, Custom.
    struct Case { int rows, cols, preset; };
    for (const auto& c : { Case { 4, 6, 0 }, Case { 4, 4, 1 }, Case { 4, 8, 2 }, Case { 9, 8, 3 }, Case { 5, 5, 4 },
                           Case { 8, 9, 4 } })
        EXPECT_EQ (BankGridPage::presetIndexFor (c.rows, c.cols), c.preset) << c.rows << "x" << c.cols;

    std::vector<std::pair<int, int>> changes;
    // Each cell is a pad number and its colour. With pads 0, 5 and 20 assigned, all three count in
    // the 24-cell grid, and the count falls to 2 when the grid shrinks to 16 cells.
    BankGridPage page (4, 6, { { 0, 0xFF112233 }, { 5, 0xFF445566 }, { 20, 0xFF778899 } },
                       [&] (int r, int c) { changes.emplace_back (r, c); });
    page.setSize (570, 378);
    EXPECT_EQ (page.getSelectedPreset(), 0);
    EXPECT_FALSE (page.getRowsStepper().isEnabled());
    EXPECT_EQ (page.getAssignedLabel().getText(), "Filled cells show assigned cues at scale - 3 of 24 assigned.");

    // triggerClick posts its click as a message, so the change arrives only once the message loop
    // runs. choosePreset further down acts directly and needs no wait.
    page.getPresetButton (3).triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! changes.empty(); }));
    // Rows go from 4 to 9 and columns from 6 to 8 in one choice. Reporting each stepper by itself
    // would give two entries, with a half-changed size first.
    EXPECT_EQ (changes, (std::vector<std::pair<int, int>> { { 9, 8 } })) << "one preview, not one per stepper";
    EXPECT_EQ (page.getTotalLabel().getText(), "Total: 72 pads");

    changes.clear();
    page.choosePreset (1);
    EXPECT_EQ (changes, (std::vector<std::pair<int, int>> { { 4, 4 } }));
    EXPECT_EQ (page.getAssignedLabel().getText(), "Filled cells show assigned cues at scale - 2 of 16 assigned.");

    // Custom keeps the size and only unlocks the steppers.
    changes.clear();
    page.choosePreset (4);
    EXPECT_TRUE (changes.empty());
    EXPECT_TRUE (page.getRowsStepper().isEnabled());
    page.getRowsStepper().setValue (16, true);
    // Drops whatever the jump to 16 reported, so that the next check sees the + button alone.
    changes.clear();
    page.getRowsStepper().getPlusButton().onClick();
    EXPECT_TRUE (changes.empty()) << "+ at 16 stays at 16";
    EXPECT_EQ (page.getRows(), 16);
}

TEST (BankFocusKeyConflictTest, FindsTheOtherBankOrThePadKeyTheKeyWouldShadow)
{
    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");
    const int f1 = juce::KeyPress::F1Key;
    struct Case
    {
        // One entry per Bank. 0 means the Bank has no key of its own and answers to its positional
        // default, F1 for index 0, F2 for index 1 and so on.
        std::vector<int> keys;
        // The Bank being edited and the key it would take; key 0 stands for no key.
        int bank, key;
        // The first number is the kind of conflict, 1 for another Bank and 2 for a pad key. The
        // second is the other Bank's index, or -1 for a pad key.
        BankFocusKeyConflict expected;
        const char* what;
    };
    // The second and third rows show the rule for defaults: F5 is F1 + 4, so it clashes with index
    // 4 while that entry is 0, and stops clashing once the entry holds 'k', because an own key
    // replaces the default.
    const Case cases[] = {
        { { 0, 0, 0, 0, 0 }, 0, 0, {}, "no key" },
        { { 0, 0, 0, 0, 0 }, 0, f1 + 4, { 1, 4 }, "F5 is Bank 5's default" },
        { { 0, 0, 0, 0, 'k' }, 0, f1 + 4, {}, "Bank 5 has its own key: F5 is free" },
        { { 0, 0, 0, 0, 0 }, 0, f1, {}, "its own default" },
        { { f1, 0, 0, 0, 0 }, 0, f1, {}, "its own key is left out" },
        { { 0, 0, 'K', 0, 0 }, 0, 'k', { 1, 2 }, "another Bank's key, letter case ignored" },
        { { 0, 0, 0, 0, 0 }, 0, 'q', { 2, -1 }, "a positional pad key" },
        { { 0, 0, 0, 0, 0 }, 0, 'Q', { 2, -1 }, "Shift+Q types Q" },
        { { 0, 0, 0, 0, 0 }, 0, juce::KeyPress::F1Key + 15, {}, "an extended key beyond the Banks" },
        { { 0, 0, 0, 0, 0 }, 0, '0', {}, "a key outside the layout" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findBankFocusKeyConflict (c.keys, c.bank, c.key, qwerty), c.expected) << c.what;

    // Banks from index 12 have no default key: F13 is nobody's.
    std::vector<int> many (14, 0);
    // Fourteen entries are needed so that index 12 exists; if defaults simply ran on by position,
    // F1 + 12 would be reported as that Bank's key.
    EXPECT_EQ (findBankFocusKeyConflict (many, 0, f1 + 12, qwerty), BankFocusKeyConflict {});
}

TEST (BankFocusKeyConflictTest, TheConflictLineNamesTheBankOrTheSetTrigger)
{
    SetModel model;
    model.resetToNewSet();
    // A new Set has four Banks, so this one gets index 4.
    model.addBank();
    model.banks[2].name = "Stings";
    // With an empty name the text falls back to the position counted from one, so index 3 reads
    // "Bank 4".
    model.banks[3].name = {};
    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");
    const int f1 = juce::KeyPress::F1Key;
    EXPECT_EQ (describeBankKeyConflictText (model, 0, f1 + 2, false, qwerty), "Also focuses \"Stings\".");
    EXPECT_EQ (describeBankKeyConflictText (model, 0, f1 + 3, false, qwerty), "Also focuses \"Bank 4\".");
    EXPECT_EQ (describeBankKeyConflictText (model, 0, 'w', false, qwerty), "Shadows a pad key in the positional layout.");
    // The same F3 that reported "Stings" above now reports the Set: when the key also loads a Set,
    // that message takes precedence over the Bank conflict.
    EXPECT_EQ (describeBankKeyConflictText (model, 0, f1 + 2, true, qwerty), "Loads a Set, so this key won't focus this Bank.");
    EXPECT_EQ (describeBankKeyConflictText (model, 0, f1, false, qwerty), "");
}

TEST_F (BankDialogPagesTest, TriggersPageNamesNotesLearnsKeysAndCancelsItsLearn)
{
    // The octave is the note divided by 12, less 2: 60 gives 5 - 2 = 3, and 127 gives 10 - 2 = 8
    // with remainder 7, a G. The out-of-range 200 gets the same name as 127.
    for (auto [note, name] : { std::pair { 60, "C3" }, std::pair { 0, "C-2" }, std::pair { 127, "G8" },
                               std::pair { 61, "C#3" }, std::pair { 200, "G8" } })
        EXPECT_EQ (bankTriggerNoteName (note), name);

    int learns = 0, cancels = 0;
    std::function<void (int, int)> pending;
    NoteBindAccess access;
    // Keeps the page's callback so the test can play the part of the incoming MIDI note later.
    access.beginNoteLearn = [&] (std::function<void (int, int)> done) { ++learns; pending = std::move (done); };
    access.cancelNoteLearn = [&] { ++cancels; };
    access.describeBankKeyConflict = [] (int key, int) { return key == juce::KeyPress::F1Key + 4 ? juce::String ("Also focuses \"Bank 5\".") : juce::String(); };
    {
        // Index 2 with no note and no own key, so the tile shows the positional default F3. The
        // inner scope ends the page's life before the learn and cancel counts are checked.
        BankTriggersPage page (2, -1, 0, 0, access);
        page.setSize (570, 378);
        EXPECT_EQ (page.getKeyTile().getKeycap().getMainText(), "F3");
        EXPECT_EQ (page.getKeyHintLabel().getText(), "Default: F3 (Bank position). Learn to override.");
        EXPECT_EQ (page.getKeyConflictLabel().getText(), "");

        page.toggleKeyLearn();
        // A true result means the page consumed the key. Tab is consumed without ending the learn,
        // so it neither becomes the key nor moves the focus.
        EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
        EXPECT_TRUE (page.isKeyLearning()) << "Tab is ignored";
        EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (page.isKeyLearning());
        EXPECT_EQ (page.getKeyCode(), 0) << "Escape keeps the previous key";
        // Once learning has ended the page returns false, which leaves Escape free to travel on to
        // the dialog.
        EXPECT_FALSE (page.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "the second Escape is the dialog's";

        page.toggleKeyLearn();
        page.keyPressed (juce::KeyPress (juce::KeyPress::F1Key + 4));
        EXPECT_EQ (page.getKeyCode(), juce::KeyPress::F1Key + 4);
        EXPECT_EQ (page.getKeyConflictLabel().getText(), "Also focuses \"Bank 5\".");
        EXPECT_EQ (page.getKeyHintLabel().getText(), "Custom: F5 replaces F3 (Bank position).");
        page.toggleKeyLearn();
        // Backspace during a learn clears the own key, so the code returns to 0 and the positional
        // default applies again.
        page.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        EXPECT_EQ (page.getKeyCode(), 0);

        page.toggleLearn();
        ASSERT_TRUE (pending != nullptr);
        // Delivers note 61 on channel 10, which completes this learn; it therefore adds nothing to
        // the cancel count.
        pending (61, 10);
        EXPECT_EQ (page.getMidiNote(), 61);
        EXPECT_EQ (page.getMidiTile().getKeycap().getMainText(), "C#3");
        EXPECT_EQ (page.getMidiTile().getKeycap().getSubText(), "ch 10");
        // Item ids are the channel plus one, so channel 10 is id 11. A JUCE ComboBox uses id 0 for
        // "nothing selected".
        EXPECT_EQ (page.getChannelBox().getSelectedId(), 11);
        page.toggleLearn(); // listening again when the dialog goes
    }
    EXPECT_EQ (learns, 2);
    EXPECT_EQ (cancels, 1) << "the page that dies listening cancels the learn";

    // Index 14 lies past the twelve Banks that have an F-key default, so the hint names no key.
    BankTriggersPage late (14, -1, 0, 0, access);
    EXPECT_EQ (late.getKeyHintLabel().getText(), "Default: Next/Prev Bank or a learned key. Learn to override.");
    EXPECT_EQ (late.getKeyConflictLabel().getText(), "");
}

TEST_F (BankDialogPagesTest, AudioPageHandsOnlyMasterOrPhoneAndFollowsTheSetsRoute)
{
    // The Bank's stored mode, bus and cue flag, then the Set's bus, then whether the page should
    // open as an override. Bus 0 is Master and 1 is Phone; the stored bus 3 is read as Master
    // before it is compared with the Set.
    struct Case
    {
        int mode, bus;
        bool cue;
        int setBus;
        bool override;
        const char* what;
    };
    for (const auto& c : { Case { 1, 3, false, 0, false, "bus 3 shows as Master, the Set's route" },
                           Case { 1, 3, false, 1, true, "bus 3 against a Phone Set: a Master override" },
                           Case { 1, 1, false, 1, false, "an override equal to the Set's opens inherited" },
                           Case { 1, 1, false, 0, true, "Phone over a Master Set" } })
    {
        BankRoutingPage::Values v;
        v.bankRoutingMode = c.mode;
        v.bankOutputBus = c.bus;
        v.bankCueToHeadphones = c.cue;
        v.setOutputBus = c.setBus;
        BankRoutingPage page (v);
        EXPECT_EQ (page.isOverride(), c.override) << c.what;
        const auto route = page.getAppliedRoute();
        EXPECT_TRUE (route.outputBus == 0 || route.outputBus == 1) << c.what;
        EXPECT_EQ (page.getRouteStatusLabel().getText(), c.override ? "Bank override" : "Inherited from Set") << c.what;
        // Opening alone must not count as a change, even where the stored bus was shown as another
        // one, because Save passes routing on only when it was touched.
        EXPECT_FALSE (page.wasRouteTouched());
    }

    BankRoutingPage page ({});
    page.chooseRoute (1, false);
    EXPECT_EQ (page.getAppliedRoute(), (BankRoutingPage::AppliedRoute { 1, 1, false }));
    page.chooseRoute (0, false);
    // Choosing the Set's own route gives mode 0, inherited, rather than an override that happens
    // to have the same bus.
    EXPECT_EQ (page.getAppliedRoute(), (BankRoutingPage::AppliedRoute { 0, 0, false }));
    EXPECT_EQ (page.getRouteStatusLabel().getText(), "Inherited from Set");
    EXPECT_TRUE (page.wasRouteTouched()) << "a change back counts";

    // The synchronous notification makes the page take the value before the next line reads it.
    // The request for 20 dB ends at 12.
    page.getVolumeSlider().setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (page.getAudioDefaults().gainDb, 12.0f);
}

TEST_F (BankDialogPagesTest, CuePadsPageOpensWithTheEffectiveValuesAndCountsAClick)
{
    const SetCartDefaults set { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::single };
    // The Bank brings no settings of its own, so the summary and the selected cards show the Set's
    // values.
    BankCuePadDefaultsPage page ({}, set);
    EXPECT_EQ (page.getSummaryLabel().getText(), "Effective Bank Default: Piano + Looped + One at a Time");
    // Cards are numbered across all the groups of choices: here 1 is Piano, 4 is Looped and 6 is
    // One at a Time.
    EXPECT_TRUE (page.getCard (1).selected);
    EXPECT_TRUE (page.getCard (4).selected);
    EXPECT_TRUE (page.getCard (6).selected);
    EXPECT_FALSE (page.wasTouched());
    page.getCard (2).onClick();
    EXPECT_TRUE (page.wasTouched());
    // A clicked card becomes the Bank's own override, in place of the inherited Piano.
    EXPECT_EQ (page.getSettings().playModeOverride, CartPlayMode::toggle);
}

TEST_F (BankDialogPagesTest, SaveAppliesOnlyTouchedRoutingAndCuePadPagesAndCancelRevertsThePreview)
{
    // Declared outside the scopes below so that each dialog is fully destroyed, with any revert
    // recorded, before its list is compared.
    juce::StringArray calls;
    {
        PanelSettingsDialog dialog (bankDialogValues(), recordingBankActions (calls), {});
        EXPECT_EQ (dialog.getTabNames().joinIntoString ("|"), "General|Cue Pads|Grid|Audio|Triggers|Import / Export");
        dialog.getTriggersPage().toggleKeyLearn();
        dialog.getTriggersPage().keyPressed (juce::KeyPress (juce::KeyPress::F1Key + 4));
        dialog.save();
        EXPECT_TRUE (dialog.wasSaved());
    }
    // Grid, audio, colour and trigger are applied on a plain Save, while routing and cue pads are
    // absent because neither page was touched. "may save" comes first and "save now" last, once
    // everything has been applied.
    EXPECT_EQ (calls.joinIntoString ("|"),
               "may save|grid 4x6|audio|colour 1|trigger -1 0 " + juce::String (juce::KeyPress::F1Key + 4) + "|save now")
        << "a key alone keeps every pad's routing and play settings";

    calls.clear();
    {
        PanelSettingsDialog dialog (bankDialogValues(), recordingBankActions (calls), {});
        // Phone and then back to Master ends on the starting route, yet "routing 0 0 0" is
        // expected: the page remembers being touched and does not compare values.
        dialog.getRoutingPage().chooseRoute (1, false);
        dialog.getRoutingPage().chooseRoute (0, false);
        dialog.getCuePadsPage().getCard (0).onClick();
        dialog.save();
    }
    EXPECT_EQ (calls.joinIntoString ("|"), "may save|grid 4x6|routing 0 0 0|audio|colour 1|cue pads|trigger -1 0 0|save now");

    calls.clear();
    {
        PanelSettingsDialog dialog (bankDialogValues(), recordingBankActions (calls), {});
        dialog.getGridPage().choosePreset (3);
        // Deleting is only staged: the three toggles go on, off and on again, and since no Save
        // follows, no "delete" is recorded.
        dialog.toggleDelete();
        EXPECT_EQ (dialog.getDeleteButton().getButtonText(), "Undo Delete Bank");
        dialog.toggleDelete();
        dialog.toggleDelete();
    }
    EXPECT_EQ (calls.joinIntoString ("|"), "preview 9x8|revert") << "destroyed unsaved: the preview goes back";

    calls.clear();
    {
        PanelSettingsDialog dialog (bankDialogValues(), recordingBankActions (calls), {});
        dialog.toggleDelete();
        dialog.save();
    }
    // With a delete staged, Save skips the grid, audio, colour and trigger steps, as the Bank they
    // would change is going away.
    EXPECT_EQ (calls.joinIntoString ("|"), "may save|delete|save now");
}

//==============================================================================
namespace
{

// Joins the two flow objects to a real model and registry, with the host's side replaced by
// lambdas that record into calls.
class BankDialogFlowsTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        model.resetToNewSet();
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
        SetSettingsCallbacks host;
        host.openSetFile = [this] { return dir.file ("open.tarvelo"); };
        // False means nothing blocks writing, so a Save in these tests is not refused on that
        // ground.
        host.blockIfNotWritable = [] (const juce::String&) { return false; };
        host.activeBankIndex = [] { return 0; };
        host.markDirty = [this] { calls.add ("dirty"); };
        host.refreshPadsFromModel = [] {};
        host.autoSaveNow = [this] { calls.add ("save now"); };
        // Removes the Bank from the model as well as recording the call, so that a later token
        // lookup shows which Bank really went.
        host.deleteBank = [this] (int index)
        {
            calls.add ("delete bank " + juce::String (index));
            model.removeBank (index);
        };
        host.showBankGrid = [this] (int index, int rows, int cols)
        { calls.add ("grid " + juce::String (index) + " " + juce::String (rows) + "x" + juce::String (cols)); };
        host.showStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        setSettings = std::make_unique<SetSettingsFlows> (SetSettingsServices { model, registry }, std::move (host));

        BankSettingsFlows::Callbacks c;
        // Actions are made per token rather than per index, which lets a dialog find its Bank
        // again after others were added or removed.
        c.makeActions = [this] (std::uint64_t token) { return setSettings->makeBankSettingsActions (token); };
        bankSettings = std::make_unique<BankSettingsFlows> (model, std::move (c));
    }

    void TearDown() override
    {
        // The dialogs' owner goes first, because open dialogs hold actions made by setSettings and
        // closing one may still call them.
        bankSettings.reset();
        setSettings.reset();
        UiTest::TearDown();
    }

    // The index counts open dialogs, not Banks: a single dialog open for Bank index 5 is at 0.
    // Gives null if there is no such window or its content is another type.
    PanelSettingsDialog* dialogAt (int index)
    {
        auto* window = bankSettings->getOpenDialog (index);
        return window != nullptr ? dynamic_cast<PanelSettingsDialog*> (window->getContentComponent()) : nullptr;
    }

    // Members are destroyed in reverse order, so the folder outlasts the registry whose database
    // lies in it, and the model outlasts the flows that use it.
    TempDir dir;
    SetModel model;
    SetsRegistry registry;
    juce::StringArray calls;
    std::unique_ptr<SetSettingsFlows> setSettings;
    std::unique_ptr<BankSettingsFlows> bankSettings;
};

} // namespace

TEST_F (BankDialogFlowsTest, DeletingTheSecondOfTwoUnsavedNewBanksDeletesTheSecond)
{
    ASSERT_EQ (model.addBank(), 4);
    ASSERT_EQ (model.addBank(), 5);
    ASSERT_TRUE (model.banks[4].stableBankId.isEmpty() && model.banks[5].stableBankId.isEmpty())
        << "the case the stable id cannot tell apart";
    // Both tokens are copied before the delete, since the Banks can no longer be told apart by
    // index afterwards.
    const auto first = model.banks[4].runtimeToken;
    const auto second = model.banks[5].runtimeToken;

    bankSettings->showForBank (5);
    auto* dialog = dialogAt (0);
    ASSERT_NE (dialog, nullptr);
    dialog->toggleDelete();
    dialog->save();
    // The window closes through the message loop, and the dialog pointer must not be used after
    // this.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bankSettings->getOpenDialogCount() == 0; }));
    // A search by the stable id would meet two empty ids and could stop at index 4; the token
    // leads to index 5.
    EXPECT_TRUE (calls.contains ("delete bank 5"));
    EXPECT_NE (model.findBankByRuntimeToken (first), nullptr);
    EXPECT_EQ (model.findBankByRuntimeToken (second), nullptr);
}

TEST_F (BankDialogFlowsTest, ASetSwitchClosesTheOpenDialogsAndTheNewSetStaysAsItIs)
{
    bankSettings->showForBank (1);
    bankSettings->showForBank (2);
    ASSERT_EQ (bankSettings->getOpenDialogCount(), 2);
    dialogAt (0)->getGridPage().choosePreset (3);
    // Leaves a learnt key pending in the dialog, so the check for key 0 after closing proves that
    // it was dropped.
    dialogAt (0)->getTriggersPage().toggleKeyLearn();
    dialogAt (0)->getTriggersPage().keyPressed (juce::KeyPress ('x'));
    EXPECT_TRUE (calls.contains ("grid 1 9x8")) << "the live preview";

    // The switch: the dialogs close first, as Cancel does.
    calls.clear();
    bankSettings->closeAll();
    EXPECT_EQ (bankSettings->getOpenDialogCount(), 0);
    EXPECT_TRUE (calls.contains ("grid 1 4x6")) << "the preview reverted";
    EXPECT_FALSE (calls.contains ("dirty"));
    EXPECT_EQ (model.banks[1].keyboardKey, 0);

    // Even a dialog outliving its Set (closed after the new one came) leaves
    // the new Set's Banks alone.
    bankSettings->showForBank (1);
    dialogAt (0)->getGridPage().choosePreset (2);
    model.resetToNewSet();
    // A copy, not a reference, so changes made by the late Save would show up against it.
    const auto fresh = model.banks;
    calls.clear();
    dialogAt (0)->save();
    bankSettings->closeAll();
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        // Preset 2 is 4 x 8 and differs from the default 4 x 6 in columns only, so the column
        // count is what a stray Save would alter.
        EXPECT_EQ (model.banks[i].gridCols, fresh[i].gridCols);
        EXPECT_EQ (model.banks[i].runtimeToken, fresh[i].runtimeToken);
    }
    EXPECT_FALSE (calls.contains ("dirty"));
}

TEST_F (BankDialogPagesTest, BankDialogPagesPaintedInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        useTheme (*theme);
        juce::StringArray calls;
        auto values = bankDialogValues();
        // A few coloured cells, a note and a channel give the Grid and Triggers pages something to
        // draw besides their empty state.
        values.previewCells = { { 0, 0xFFE23B36 }, { 7, 0xFF2E86DE }, { 13, 0xFF27AE60 } };
        values.autoColourMode = AutoColourMode::shadesOfBankColour;
        values.midiNote = 61;
        values.midiChannel = 10;
        PanelSettingsDialog dialog (values, recordingBankActions (calls), {});
        for (int tab = 0; tab < dialog.getTabNames().size(); ++tab)
        {
            dialog.showPage (tab);
            // Applied after the page is shown, so the colours reach the components of the page
            // about to be painted.
            applyThemeColoursToTree (dialog);
            const auto image = paintComponent (dialog, theme->dialogBackground);
            // removeCharacters drops every space and slash, so "Import / Export" becomes
            // "importexport" and cannot introduce a folder into the picture's file name.
            const auto name = dialog.getTabNames()[tab].toLowerCase().removeCharacters (" /");
            EXPECT_TRUE (savePicture (image, "settings", "bank-settings-" + name + "-" + shortName (*theme)).existsAsFile());
        }
    }
}
