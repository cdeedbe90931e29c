// The Set Settings dialog's view and pages: which staged edits enable Save,
// the order a Save applies them in (with the trigger stored first and a
// refusal keeping everything staged), the Banks list and its staged
// deletions (found again by the Bank's run-time token), the cue pad defaults
// and Set trigger pages, opening the dialog for a closed Set file, and
// pictures of every page in every theme.
#include "app/sets/SetSettingsFlows.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "settings/views/CuePadDefaultsPage.h"
#include "settings/views/SetSettingsView.h"
#include "settings/views/SetTriggerPage.h"
#include "ui/UiTest.h"
#include "ui/editor/SetSettingsHostWindow.h"
#include "ui/theme/TextStyles.h"
#include "ui/widgets/OutputRoutingSelector.h"

#include "AppTestSupport.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
using View = SetSettingsView;

// Every action of the view, each recording its call.
struct SetDialogRecorder
{
    // The callbacks from actions() and deferral() keep this object's address. A recorder is
    // therefore declared before the view that uses it and must not be moved or copied while that
    // view is alive.
    juce::StringArray calls;
    // This and mayEdit are read when the callback runs, so a test can turn a refusal on or off
    // between two clicks on the same view.
    bool triggerStored = true;
    bool mayEdit = true;
    std::vector<View::BankRow> banks;
    std::vector<std::function<void()>> deferred;

    View::Actions actions()
    {
        View::Actions a;
        a.mayEditSet = [this] { calls.add ("may edit"); return mayEdit; };
        a.renameSet = [this] (const juce::String& name) { calls.add ("rename " + name); };
        // The three enum values are written as digits without separators: "cue pads 101" is play
        // mode 1, behavior 0, concurrency 1.
        a.saveCuePadDefaults = [this] (SetCartDefaults d)
        { calls.add ("cue pads " + juce::String ((int) d.playMode) + juce::String ((int) d.behavior) + juce::String ((int) d.concurrency)); };
        a.saveRoutingDefaults = [this] (SetOutputRoutingDefaults r)
        { calls.add ("routing " + juce::String (r.outputBus) + (r.cueToHeadphones ? "+cue" : "")); };
        // The record is key, note, then channel. Without a key two spaces remain, so "trigger
        // -1/5" means no key, no note (-1) and channel 5.
        a.saveSetTrigger = [this] (const SetTriggerBinding& b)
        {
            calls.add ("trigger " + b.key + " " + juce::String (b.note) + "/" + juce::String (b.channel));
            return triggerStored;
        };
        a.saveSetSettings = [this] { calls.add ("save settings"); };
        a.deleteBanks = [this] (const std::vector<View::BankRow>& rows)
        {
            juce::StringArray ids;
            for (const auto& r : rows)
                ids.add (juce::String (r.bankId));
            calls.add ("delete banks " + ids.joinIntoString (","));
        };
        a.deleteSet = [this] { calls.add ("delete set"); };
        a.closeDialog = [this] { calls.add ("close"); };
        a.listBankRows = [this] { return banks; };
        return a;
    }

    // Stands in for the message loop: what the view wants done after the current click is kept
    // until runDeferred(), so a test decides when the Banks list is rebuilt.
    std::function<void (std::function<void()>)> deferral()
    {
        return [this] (std::function<void()> call) { deferred.push_back (std::move (call)); };
    }

    void runDeferred()
    {
        // The list is taken out before it is run. A call that defers another one then adds to the
        // empty member and not to the vector being walked, and the new call waits for the next
        // runDeferred(). The clear() puts the moved-from vector into a known state.
        auto calls = std::move (deferred);
        deferred.clear();
        for (auto& call : calls)
            call();
    }
};

// Position, id and token are kept apart on purpose, so that mixing them up shows in a test: row 2
// has id 12, the name "Bank 3" and token 1002. The first row is the active one.
std::vector<View::BankRow> setDialogBankRows (int count)
{
    std::vector<View::BankRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back ({ i, 10 + i, "Bank " + juce::String (i + 1), i == 0, 1000u + (std::uint64_t) i });
    return rows;
}

// The view starts from default settings and a trigger with no key, channel 0 and note -1, so each
// later difference comes from the test's own clicks.
std::unique_ptr<View> makeSetDialogView (SetDialogRecorder& recorder, View::Actions actions,
                                         juce::String stableId = "set-1")
{
    return std::make_unique<View> ("Morning Show", SetCartDefaults {}, SetOutputRoutingDefaults {}, std::move (actions),
                                   "JACK dummy", "", SetKeyboardOverride {},
                                   SetTriggerBinding { stableId, {}, 0, -1 }, recorder.deferral());
}

// Types a name into the General page (the editor's own change message is
// asynchronous).
void typeSetName (View& view, const juce::String& text)
{
    auto& editor = view.getGeneralPage().getNameEditor();
    // The false keeps the editor from announcing the change itself. The handler is then called
    // directly, so the view has staged the name by the time this helper returns, and has done so
    // once.
    editor.setText (text, false);
    editor.onTextChange();
}

class SetSettingsViewTest : public UiTest
{
};
} // namespace

TEST (SetSettingsSaveRuleTest, SaveIsEnabledExactlyWhenAStagedEditWouldApply)
{
    SetDialogRecorder recorder;
    // Kept as a template: each case works on its own copy, so an action set to nullptr in one row
    // is still there for the next.
    const auto all = recorder.actions();
    View::Staged base;
    // Saved and edited values start out equal, so whatever pendingEdits reports comes from the
    // case's stage function.
    base.savedName = base.editedName = "Show";
    base.savedTrigger = base.editedTrigger = { "set-1", "", 0, -1 };

    struct Case
    {
        const char* what;
        std::function<void (View::Staged&, View::Actions&)> stage;
        // The expected flags, in the order in which the rows below list them.
        bool name, cuePads, routing, trigger, banks;
    };
    // The rules differ from edit to edit. The cue pad flag is enough alone, while routing and
    // trigger need both the touched flag and a value that differs from the saved one. The trigger
    // also needs a stable id, and the name must not be empty. For the name, the cue pads and the
    // Banks, a row without the action shows that an edit nobody can apply does not count.
    const Case cases[] {
        { "nothing staged", [] (auto&, auto&) {}, false, false, false, false, false },
        { "a new name", [] (auto& s, auto&) { s.editedName = "Late Show"; }, true, false, false, false, false },
        { "a new name, no rename offered", [] (auto& s, auto& a) { s.editedName = "Late Show"; a.renameSet = nullptr; },
          false, false, false, false, false },
        { "an empty name", [] (auto& s, auto&) { s.editedName = ""; }, false, false, false, false, false },
        { "defaults changed back to the saved ones", [] (auto& s, auto&) { s.cuePadDefaultsChanged = true; },
          false, true, false, false, false },
        { "defaults, none offered", [] (auto& s, auto& a) { s.cuePadDefaultsChanged = true; a.saveCuePadDefaults = nullptr; },
          false, false, false, false, false },
        { "route touched and different", [] (auto& s, auto&) { s.routingTouched = true; s.editedRouting.outputBus = 1; },
          false, false, true, false, false },
        { "route touched, back to the saved one", [] (auto& s, auto&) { s.routingTouched = true; },
          false, false, false, false, false },
        { "route different, not touched", [] (auto& s, auto&) { s.editedRouting.cueToHeadphones = true; },
          false, false, false, false, false },
        { "trigger touched and different", [] (auto& s, auto&) { s.triggerTouched = true; s.editedTrigger.note = 36; },
          false, false, false, true, false },
        { "trigger of a Set with no stable id",
          [] (auto& s, auto&) { s.triggerTouched = true; s.editedTrigger.note = 36; s.editedTrigger.stableSetId = {}; },
          false, false, false, false, false },
        { "trigger touched, same binding", [] (auto& s, auto&) { s.triggerTouched = true; }, false, false, false, false, false },
        { "channel only", [] (auto& s, auto&) { s.triggerTouched = true; s.editedTrigger.channel = 4; },
          false, false, false, true, false },
        { "Bank marked", [] (auto& s, auto&) { s.bankDeletionsChanged = true; s.pendingBankDeletions = setDialogBankRows (1); },
          false, false, false, false, true },
        { "Bank flag without Banks", [] (auto& s, auto&) { s.bankDeletionsChanged = true; }, false, false, false, false, false },
        { "Bank marked, no deletion offered",
          [] (auto& s, auto& a) { s.bankDeletionsChanged = true; s.pendingBankDeletions = setDialogBankRows (1); a.deleteBanks = nullptr; },
          false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        auto staged = base;
        auto actions = all;
        c.stage (staged, actions);
        const auto p = View::pendingEdits (staged, actions);
        EXPECT_EQ (p.name, c.name) << c.what;
        EXPECT_EQ (p.cuePadDefaults, c.cuePads) << c.what;
        EXPECT_EQ (p.routing, c.routing) << c.what;
        EXPECT_EQ (p.trigger, c.trigger) << c.what;
        EXPECT_EQ (p.banks, c.banks) << c.what;
        // any() has to be exactly the five flags joined by "or"; a case that sets none of them
        // must leave Save disabled.
        EXPECT_EQ (p.any(), c.name || c.cuePads || c.routing || c.trigger || c.banks) << c.what;
    }
}

TEST_F (SetSettingsViewTest, SaveAppliesTheStagedEditsInItsFixedOrder)
{
    SetDialogRecorder recorder;
    // A Set keeps at least four Banks, so six rows leave room for the two deletions.
    recorder.banks = setDialogBankRows (6);
    auto view = makeSetDialogView (recorder, recorder.actions());
    EXPECT_FALSE (view->getSaveButton().isEnabled());

    auto& general = view->getGeneralPage();
    typeSetName (*view, "  Late Show ");
    EXPECT_TRUE (view->getSaveButton().isEnabled());
    // Two Banks marked, the higher id first: the list refreshes later.
    general.getBanksList().getDeleteButton (4)->onClick();
    // Index 2 still means the third row, because the first click has not rebuilt the list yet; the
    // rebuild waits in the recorder until runDeferred().
    general.getBanksList().getDeleteButton (2)->onClick();
    recorder.runDeferred();
    // Six rows less two marked ones. At four the remaining rows lose their delete buttons, which
    // is why getDeleteButton (0) is null.
    EXPECT_EQ (general.getBanksList().getRows().size(), 4u);
    EXPECT_EQ (general.getBanksList().getDeleteButton (0), nullptr) << "a Set keeps four Banks";
    view->getCuePadsPage().getCard (1).onClick(); // Piano
    view->getRoutingPage().getSelector().getPhoneCard().onClick();
    // Phone was added beside Master one line up; this click takes Master away and leaves output
    // bus 1. Two clicks make one staged route, and Save reports only the final one.
    view->getRoutingPage().getSelector().getMasterCard().onClick(); // Phone alone
    // The box's item ids are the channel plus one, since JUCE keeps id 0 for "nothing selected":
    // id 6 is channel 5. The synchronous notification stages the change before the next line runs.
    view->getKeyboardPage().getChannelBox().setSelectedId (6, juce::sendNotificationSync);

    view->handleSaveClick();
    // The trigger comes first and before the guard. The Banks go in ascending id order (12, 14)
    // although 14 was marked first, and the name has lost its outer spaces. The general save and
    // the close follow once all edits have been applied.
    EXPECT_EQ (recorder.calls.joinIntoString ("|"),
               "trigger  -1/5|may edit|delete banks 12,14|rename Late Show|cue pads 101|routing 1|save settings|close");
    // Save turns the edited values into the saved ones, so a second click would have nothing to
    // apply.
    EXPECT_FALSE (view->getSaveButton().isEnabled()) << "everything saved";
}

TEST_F (SetSettingsViewTest, ATriggerAloneNeverAsksTheGuardAndARefusalKeepsEverythingStaged)
{
    SetDialogRecorder recorder;
    auto view = makeSetDialogView (recorder, recorder.actions());
    // Item id 3 is channel 2. With nothing else staged the guard is not asked, so a trigger can be
    // stored even when the Set itself may not be edited.
    view->getKeyboardPage().getChannelBox().setSelectedId (3, juce::sendNotificationSync);
    view->handleSaveClick();
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "trigger  -1/2|save settings|close");

    // Refused trigger: nothing else runs, the dialog stays as it was.
    recorder.calls.clear();
    // The lambdas read this member, so it takes effect for the view built on the next line.
    recorder.triggerStored = false;
    auto refused = makeSetDialogView (recorder, recorder.actions());
    refused->getKeyboardPage().getChannelBox().setSelectedId (9, juce::sendNotificationSync);
    typeSetName (*refused, "Other");
    refused->handleSaveClick();
    // The trigger is tried first for this reason: when it is refused, nothing has been applied yet
    // and the dialog can stay open with all edits intact.
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "trigger  -1/8");
    EXPECT_TRUE (refused->getStaged().triggerTouched);
    EXPECT_EQ (refused->getStaged().editedTrigger.channel, 8);
    EXPECT_EQ (refused->getStaged().editedName, "Other");
    EXPECT_TRUE (refused->getSaveButton().isEnabled());

    // Stored trigger, refused edit: the trigger is saved, the rest waits.
    recorder.calls.clear();
    recorder.triggerStored = true;
    recorder.mayEdit = false;
    // This time the trigger goes through and its touched flag is cleared, but the guard refuses
    // the rest. The dialog must not close, or the typed name would be lost.
    refused->handleSaveClick();
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "trigger  -1/8|may edit");
    EXPECT_FALSE (refused->getStaged().triggerTouched);
    EXPECT_TRUE (refused->getSaveButton().isEnabled()) << "the name is still staged";
    recorder.calls.clear();
    recorder.mayEdit = true;
    refused->handleSaveClick();
    // The trigger is missing from the third Save because it was already stored by the second; only
    // what is still staged is applied.
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "may edit|rename Other|save settings|close");
}

TEST_F (SetSettingsViewTest, DeleteSetClosesFirstAndAnotherSetsDialogOffersOnlyWhatItHas)
{
    SetDialogRecorder recorder;
    recorder.banks = setDialogBankRows (5);
    auto view = makeSetDialogView (recorder, recorder.actions());
    // The close runs inside the click, while the delete action is posted as a message. That is why
    // the list holds one entry now and the second only after the loop has run.
    view->handleDeleteSetClick();
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "close") << "the question comes after this click";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.calls.size() == 2; }));
    EXPECT_EQ (recorder.calls[1], "delete set");

    // A closed Set file: no guard, no save, no Banks, no Set actions.
    SetDialogRecorder other;
    // A null action tells the view that the feature is not on offer: it leaves out the step in a
    // Save and disables the button or list behind it.
    auto actions = other.actions();
    actions.mayEditSet = nullptr;
    actions.saveSetSettings = nullptr;
    actions.deleteBanks = nullptr;
    actions.listBankRows = nullptr;
    auto closed = makeSetDialogView (other, actions);
    auto& general = closed->getGeneralPage();
    EXPECT_TRUE (general.getBanksList().getRows().empty());
    EXPECT_EQ (general.getBanksList().getEmptyText(), juce::String (View::GeneralPage::BanksListView::notOpenText));
    EXPECT_FALSE (general.getDuplicateButton().isEnabled());
    EXPECT_FALSE (general.getImportButton().isEnabled());
    EXPECT_FALSE (general.getExportButton().isEnabled());
    EXPECT_FALSE (closed->getImportExportPage().getImportButton().isEnabled());
    EXPECT_FALSE (closed->getImportExportPage().getExportButton().isEnabled());
    closed->getCuePadsPage().getCard (2).onClick();
    typeSetName (*closed, "Renamed");
    closed->handleSaveClick();
    // The name comes before the cue pads although the card was clicked first: the order belongs to
    // the Save, not to the clicks. With their actions null, "may edit" and "save settings" are
    // left out, and the close still comes last.
    EXPECT_EQ (other.calls.joinIntoString ("|"), "rename Renamed|cue pads 201|close");
}

TEST_F (SetSettingsViewTest, CuePadDefaultsReportAllThreeFieldsOnlyForANewChoice)
{
    std::vector<SetCartDefaults> reported;
    // The cards are numbered through the three groups: 0 to 2 for the play mode, 3 and 4 for the
    // behavior, 5 and 6 for the concurrency.
    CuePadDefaultsPage page ({ CartPlayMode::restart, CartBehavior::normal, CartConcurrency::multi },
                             [&] (SetCartDefaults d) { reported.push_back (d); });
    page.getCard (0).onClick(); // already chosen
    EXPECT_TRUE (reported.empty());
    page.getCard (1).onClick(); // Piano
    page.getCard (4).onClick(); // Looped
    ASSERT_EQ (reported.size(), 2u);
    // Each report holds all three fields as they stand after the click. The second one therefore
    // has Piano from the click before, Looped from this one, and Multi from the values the page
    // was opened with.
    EXPECT_EQ (reported[1], (SetCartDefaults { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::multi }));
    EXPECT_EQ (page.getSummary(), "Current Set Default: Piano + Looped + Multi Pad");
    EXPECT_TRUE (page.getCard (1).selected && page.getCard (4).selected && page.getCard (5).selected);
    EXPECT_FALSE (page.getCard (0).selected || page.getCard (3).selected || page.getCard (6).selected);

    // A play mode outside the enum, as a file could hold, selects no card of its group, while the
    // summary falls back to the text for Play Restart.
    CuePadDefaultsPage outOfRange ({ (CartPlayMode) 7, CartBehavior::normal, CartConcurrency::single }, {});
    for (int card : { 0, 1, 2 })
        EXPECT_FALSE (outOfRange.getCard (card).selected);
    EXPECT_EQ (outOfRange.getSummary(), "Current Set Default: Play Restart + Normal + One at a Time");
}

TEST_F (SetSettingsViewTest, TriggerPageLearnsRefusesReservedKeysAndCancelsALearnWhenItGoes)
{
    int cancels = 0;
    std::function<void (int, int)> learnt;
    NoteBindAccess access;
    // The callback is kept, so the test plays the controller's part and calls it with a note and a
    // channel whenever it likes.
    access.beginNoteLearn = [&] (std::function<void (int, int)> done) { learnt = std::move (done); };
    access.cancelNoteLearn = [&] { ++cancels; };
    // Only note 61 is in conflict; an empty string means there is nothing to warn about.
    access.describeNoteConflict = [] (int note, int, int) { return note == 61 ? juce::String ("Pad \"Intro\"") : juce::String(); };
    access.isReservedKey = [] (const juce::String& key) { return key == "spacebar"; };
    std::vector<SetTriggerBinding> commits;
    auto page = std::make_unique<SetTriggerPage> (SetTriggerBinding { "set-1", {}, 0, -1 }, access,
                                                  [] (const juce::String& key) { return key.equalsIgnoreCase ("k") ? juce::String ("Also a Cue Pad hotkey; this Set trigger takes priority.") : juce::String(); },
                                                  [&] (const SetTriggerBinding& b) { commits.push_back (b); });
    page->setSize (560, 428);

    page->toggleKeyLearn();
    // The reserved key is consumed (true) and named as refused, yet the page keeps listening and
    // commits nothing, so the user can press another key straight away.
    EXPECT_TRUE (page->keyPressed (juce::KeyPress (' ')));
    EXPECT_TRUE (page->isKeyListening());
    EXPECT_EQ (page->getKeyTile().getKeycap().getSubText(), "reserved key");
    EXPECT_TRUE (commits.empty());
    // An accepted key ends the listening and commits once. A conflict with a Cue Pad hotkey is
    // only a warning and does not hold the binding back.
    page->keyPressed (juce::KeyPress ('k'));
    EXPECT_FALSE (page->isKeyListening());
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_TRUE (commits[0].key.equalsIgnoreCase ("k")) << commits[0].key;
    EXPECT_EQ (commits[0].stableSetId, "set-1");
    EXPECT_EQ (page->getKeyConflictLabel().getText(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0  ")) + "Also a Cue Pad hotkey; this Set trigger takes priority.");

    page->toggleMidiLearn();
    ASSERT_TRUE (learnt != nullptr);
    // The naming has note 60 as C3, so 61 is C#3. The conflict text appears as well, and the note
    // is taken all the same.
    learnt (61, 10);
    EXPECT_EQ (page->getMidiTile().getKeycap().getMainText(), "C#3");
    EXPECT_EQ (page->getMidiTile().getKeycap().getSubText(), "ch 10");
    EXPECT_TRUE (page->getMidiConflictLabel().getText().endsWith ("Also used by Pad \"Intro\" (same note + channel)."));
    page->clearMidiNote();
    EXPECT_EQ (page->getBinding().note, -1);
    EXPECT_EQ (page->getBinding().channel, 10) << "clearing the note keeps the channel";

    // Closing while listening frees the controller's learn; a late note is
    // dropped.
    page->toggleMidiLearn();
    // The earlier learn ended with a note and needed no cancel, so the count is still 0.
    // Destroying the page in the middle of the second learn has to raise it to exactly 1.
    EXPECT_EQ (cancels, 0);
    page.reset();
    EXPECT_EQ (cancels, 1);
    // This is the callback of the second learn, called after its page is gone. It must notice that
    // and do nothing; touching the page here would use freed memory.
    learnt (40, 1);

    // A trigger is stored under the Set's stable id, so without one the page shows a hint in place
    // of the controls.
    SetTriggerPage noId (SetTriggerBinding {}, access, {}, {});
    EXPECT_TRUE (noId.getNoIdHint().isVisible());
    EXPECT_FALSE (noId.getKeyTile().isVisible());
    EXPECT_FALSE (noId.getChannelBox().isVisible());
}

TEST_F (SetSettingsViewTest, PagesPaintedInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        // The theme is set before the view is built, so the colours that components read in their
        // constructors are the right ones too.
        useTheme (*theme);
        SetDialogRecorder recorder;
        recorder.banks = setDialogBankRows (6);
        auto view = makeSetDialogView (recorder, recorder.actions());
        for (int tab = 0; tab < view->getTabNames().size(); ++tab)
        {
            view->selectPage (tab);
            // Run again for each page, after it has been selected, so that the page about to be
            // painted has the theme's colours.
            applyThemeColoursToTree (*view);
            const auto image = paintComponent (*view, theme->dialogBackground);
            // The tab name becomes part of the file name: "A / B C" turns into "a-b-c". The " / "
            // has to be replaced before the single spaces, or the slash would be left in the name.
            EXPECT_TRUE (savePicture (image, "set-settings",
                                      "set-settings-" + view->getTabNames()[tab].toLowerCase().replace (" / ", "-")
                                          .replace (" ", "-") + "-" + shortName (*theme))
                             .existsAsFile());
        }
    }
}

//==============================================================================
namespace
{
// The flows with a real model and registry, as the main component builds them.
class SetSettingsDialogFlowsTest : public UiTest
{
protected:
    // Unlike a plain recorder, this host really deletes Banks, so the flows see the list shrink
    // between two deletions. The guard lets each edit pass and leaves no entry, which keeps the
    // expected strings short.
    void SetUp() override
    {
        UiTest::SetUp();
        model.resetToNewSet();
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
        SetSettingsCallbacks host;
        host.openSetFile = [this] { return openFile; };
        host.blockIfNotWritable = [] (const juce::String&) { return false; };
        host.activeBankIndex = [] { return 0; };
        host.markDirty = [] {};
        host.refreshPadsFromModel = [] {};
        host.saveSetAs = [] {};
        host.deleteBank = [this] (int index)
        {
            // The id is noted before the removal, because afterwards this index belongs to the
            // next Bank or to none.
            calls.add ("delete bank " + juce::String (index) + " id " + juce::String (model.banks[(size_t) index].id));
            model.removeBank (index);
        };
        host.confirmDeleteSetFile = [this] (const juce::File& f) { calls.add ("confirm delete " + f.getFileName()); };
        host.liveOtherOwnerOf = [] (const juce::File&) { return juce::String(); };
        host.setDisplayNameForFile = [] (const juce::File& f) { return f.getFileNameWithoutExtension(); };
        host.isDraftSetFile = [] (const juce::File&) { return false; };
        host.showStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        host.refreshSetsList = [] {};
        host.saveSetSettings = [this] { calls.add ("save settings"); };
        host.primaryDeviceName = [] { return juce::String ("JACK dummy"); };
        flows = std::make_unique<SetSettingsFlows> (SetSettingsServices { model, registry }, std::move (host));
    }

    void TearDown() override
    {
        // The flows and the dialog window they hold have to go while the surroundings set up by
        // the base class still exist, so the base TearDown comes last.
        flows.reset();
        UiTest::TearDown();
    }

    // dir comes first because openFile is built from it, and its folder has to outlast the
    // registry file inside.
    test::TempDir dir;
    SetModel model;
    SetsRegistry registry;
    std::unique_ptr<SetSettingsFlows> flows;
    juce::File openFile { dir.file ("open.tarvelo") };
    juce::StringArray calls;
};
} // namespace

TEST_F (SetSettingsDialogFlowsTest, AStagedDeletionNeverReachesTheBankThatTookItsPlace)
{
    model.addBank(); // six Banks
    model.addBank();
    SetDialogRecorder recorder;
    // The actions are the real ones from the flows, so results land in the fixture's own list. The
    // recorder only supplies the deferral here, and its list of calls stays empty.
    auto view = makeSetDialogView (recorder, flows->makeSetSettingsActions (openFile, model.stableSetId));
    auto& list = view->getGeneralPage().getBanksList();
    ASSERT_EQ (list.getRows().size(), 6u);
    list.getDeleteButton (5)->onClick(); // the last Bank
    // Row 4 is still the fifth Bank, since the list is not rebuilt before runDeferred().
    list.getDeleteButton (4)->onClick();
    recorder.runDeferred();

    // Meanwhile the last Bank is deleted from its tab and a new one added:
    // it gets the same id.
    const int markedId = model.banks[5].id;
    ASSERT_TRUE (model.removeBank (5));
    ASSERT_GE (model.addBank(), 0);
    // This asserts the trap itself: the new Bank sits at the marked index with the marked id, so
    // only the run-time token tells it from the deleted one.
    ASSERT_EQ (model.banks[5].id, markedId);
    const auto newToken = model.banks[5].runtimeToken;

    const int keptMarkId = model.banks[4].id;
    view->handleSaveClick();
    // Two Banks were marked but one is deleted: the token of the old Bank 5 has no match and is
    // skipped, and Bank 4 goes. The new Bank moves from index 5 to 4 and the count drops from six
    // to five.
    EXPECT_EQ (calls.joinIntoString ("|"), "delete bank 4 id " + juce::String (keptMarkId) + "|save settings");
    ASSERT_EQ (model.banks.size(), 5u);
    EXPECT_EQ (model.banks[4].runtimeToken, newToken) << "the new Bank stays";
}

TEST_F (SetSettingsDialogFlowsTest, AClosedSetOpensWithItsStoredValuesAndAMissingOneIsOfferedForRemoval)
{
    const auto file = dir.file ("closed.tarvelo");
    {
        // The store and its model live only in this block, so what the dialog shows later can only
        // have come from the file.
        SetModel closedModel;
        closedModel.resetToNewSet();
        closedModel.displayName = "Closed";
        closedModel.cartDefaults = { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi };
        closedModel.routing.outputBus = 1;
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (closedModel));
        ASSERT_TRUE (store.close());
    }
    flows->openSetSettingsDialog (file);
    ASSERT_TRUE (flows->isDialogOpen());
    // The window is there at once, but the values are read by a worker and arrive as a message, so
    // the loop has to run before the view can be looked at.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! flows->isReadingSetSettings(); }));
    auto* view = dynamic_cast<SetSettingsView*> (flows->getWindow()->getContentComponent());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getStaged().savedCuePadDefaults,
               (SetCartDefaults { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi }));
    EXPECT_EQ (view->getStaged().savedRouting.outputBus, 1);
    // Only the path was passed in, and the Set Trigger page needs the id to store a binding, so
    // the read has to supply it.
    EXPECT_TRUE (view->getStaged().savedTrigger.stableSetId.isNotEmpty()) << "read from the file";
    EXPECT_TRUE (view->getGeneralPage().getBanksList().getRows().empty());
    // These two act on the open Set. For a closed one they are left null, and the view then skips
    // the guard and the general save.
    EXPECT_TRUE (view->getActions().saveSetSettings == nullptr);
    EXPECT_TRUE (view->getActions().mayEditSet == nullptr);

    // Opening it again keeps the one window.
    auto* window = flows->getWindow();
    // The same file again must not build a second window; comparing the pointers shows that the
    // existing one was kept.
    flows->openSetSettingsDialog (file);
    EXPECT_EQ (flows->getWindow(), window);

    flows->openSetSettingsDialog (dir.file ("gone.tarvelo"));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! flows->isDialogOpen(); })) << "the other Set's window went";
    EXPECT_EQ (calls.joinIntoString ("|"), "confirm delete gone.tarvelo");
}

namespace
{
// A peer connection that keeps a Set file locked for itself (as another
// program writing it would) until released.
class SetFileBusyPeer
{
public:
    explicit SetFileBusyPeer (const juce::File& file)
    {
        // The flag is set only if all steps worked, so a test can check that the lock is really
        // there. The UPDATE matches no row and leaves the contents as they are. With
        // locking_mode=EXCLUSIVE SQLite keeps its file locks even after a transaction ends.
        held = db.openConnection (file) && db.exec ("PRAGMA locking_mode=EXCLUSIVE")
               && db.exec ("BEGIN EXCLUSIVE") && db.exec ("UPDATE meta SET value = value WHERE 0");
    }
    // Leaving the scope frees the file, which the tests below use to mark the moment when a
    // waiting read or write may go on.
    ~SetFileBusyPeer() { release(); }
    bool isHolding() const noexcept { return held; }
    void release()
    {
        // The exchange makes COMMIT run once at most, so an explicit release() followed by the
        // destructor is fine. COMMIT alone would not free the file in exclusive locking mode;
        // closing the connection does.
        if (std::exchange (held, false))
            db.exec ("COMMIT");
        db.close();
    }

private:
    SQLiteDatabase db;
    bool held = false;
};

juce::File writeClosedSettingsSet (const juce::File& file)
{
    SetModel closedModel;
    closedModel.resetToNewSet();
    closedModel.displayName = "Busy";
    // Values that differ from those of a new Set, so that a dialog showing defaults cannot pass
    // for one that has read the file.
    closedModel.cartDefaults = { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi };
    SQLiteSetStore store;
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (closedModel) || ! store.close())
        return {};
    return file;
}
} // namespace

TEST_F (SetSettingsDialogFlowsTest, AClosedSetBusyElsewhereIsReadOffTheMessageThreadWhileTheWindowSaysSo)
{
    const auto file = writeClosedSettingsSet (dir.file ("busy.tarvelo"));
    ASSERT_TRUE (file.existsAsFile());
    SetFileBusyPeer peer (file);
    ASSERT_TRUE (peer.isHolding());

    // If the file were read within this call, the test would stand still here until the busy time
    // ran out, because the peer is released only further down on this same thread.
    flows->openSetSettingsDialog (file);
    ASSERT_TRUE (flows->isDialogOpen()) << "the window opens at once";
    EXPECT_TRUE (flows->isReadingSetSettings());
    // The message thread keeps running while the peer holds the file.
    bool pumped = false;
    // A marker posted from this thread runs only if the message loop is free, so its arrival shows
    // that the waiting read does not hold the loop up.
    juce::MessageManager::callAsync ([&pumped] { pumped = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&pumped] { return pumped; }));
    EXPECT_TRUE (flows->isReadingSetSettings()) << "the read waits for the peer";

    peer.release();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! flows->isReadingSetSettings(); }));
    auto* view = dynamic_cast<SetSettingsView*> (flows->getWindow()->getContentComponent());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getStaged().savedCuePadDefaults,
               (SetCartDefaults { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi }));
    // Waiting for a busy file is no error: the values arrive late, and no message is shown.
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString ("|");
}

TEST_F (SetSettingsDialogFlowsTest, AClosedSetsSettingsAreWrittenOffTheMessageThreadAndEachOutcomeReported)
{
    const auto file = writeClosedSettingsSet (dir.file ("busy.tarvelo"));
    ASSERT_TRUE (file.existsAsFile());
    auto actions = flows->makeSetSettingsActions (file, {});
    const SetCartDefaults wanted { CartPlayMode::piano, CartBehavior::normal, CartConcurrency::single };
    {
        // The peer lives in this inner block, so both writes are requested while the file is
        // locked and can only finish after the closing brace.
        SetFileBusyPeer peer (file);
        ASSERT_TRUE (peer.isHolding());
        actions.saveCuePadDefaults (wanted);
        actions.saveKeyboardOverride (SetKeyboardOverride { "q w e r", true });
        bool pumped = false;
        juce::MessageManager::callAsync ([&pumped] { pumped = true; });
        ASSERT_TRUE (pumpMessagesUntil ([&pumped] { return pumped; })) << "the message thread is not held";
        // The loop has just delivered a marker, so an early success or failure message would have
        // had its chance to show up here.
        EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString ("|");
    }
    // Both results are awaited and then compared in order: each write has its own message, and
    // they come in the order of the requests.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return calls.size() == 2; }));
    EXPECT_EQ (calls.joinIntoString ("|"), "status Saved Cue Pad defaults to busy|status Saved keyboard layout to busy");
    SetCartDefaults stored;
    juce::String error;
    ASSERT_TRUE (SQLiteSetStore::readSetCartDefaultsFromFile (file, stored, error)) << error;
    EXPECT_EQ (stored, wanted);

    // A file that cannot be written: the reason is reported, nothing else.
    calls.clear();
    const auto notASet = dir.file ("not-a-set.tarvelo");
    // The file exists but is no database, so the failure appears when the worker tries to write
    // and is reported through the message loop, not as a refusal within the call.
    ASSERT_TRUE (notASet.replaceWithText ("plain text, not a Set"));
    flows->makeSetSettingsActions (notASet, {}).saveCuePadDefaults (wanted);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! calls.isEmpty(); }));
    // Only the start of the message is compared, since the reason that follows depends on the
    // database error. The text is read back below to show that the failed write left the file
    // alone.
    EXPECT_TRUE (calls[0].startsWith ("status Could not save Cue Pad defaults to not-a-set")) << calls[0];
    EXPECT_EQ (notASet.loadFileAsString(), "plain text, not a Set");
}

TEST_F (SetSettingsDialogFlowsTest, AnAnswerForAClosedOrReplacedWindowChangesNothing)
{
    const auto file = writeClosedSettingsSet (dir.file ("busy.tarvelo"));
    const auto other = writeClosedSettingsSet (dir.file ("other.tarvelo"));
    ASSERT_TRUE (file.existsAsFile() && other.existsAsFile());
    // Needed because both halves of this test expect nothing to happen: checking too early would
    // pass simply because the answer was still on its way.
    const auto answersDelivered = [this]
    {
        // The worker posts its answer before it ends; a marker posted after
        // that runs after the answer.
        if (! pumpMessagesUntil ([this] { return flows->pendingSettingsFileWork() == 0; }))
            return false;
        // The count can reach zero while the answer still waits in the queue. Messages run in the
        // order they were posted, so once the marker has run, the answer before it has run too.
        bool marker = false;
        juce::MessageManager::callAsync ([&marker] { marker = true; });
        return pumpMessagesUntil ([&marker] { return marker; });
    };

    {
        // Closed before the answer.
        SetFileBusyPeer peer (file);
        ASSERT_TRUE (peer.isHolding());
        flows->openSetSettingsDialog (file);
        // The peer keeps the read waiting, so the close is certain to come before the answer. The
        // window is gone before the block ends and the read can finish.
        flows->requestClose();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! flows->isDialogOpen(); }));
    }
    ASSERT_TRUE (answersDelivered());
    EXPECT_FALSE (flows->isDialogOpen()) << "the answer does not bring the window back";

    {
        // Another Set's dialog took the window's place: it gets its own values.
        SetFileBusyPeer peer (file);
        ASSERT_TRUE (peer.isHolding());
        flows->openSetSettingsDialog (file);
        // The first file is still locked while this one is free, so the answer for the first
        // arrives after its window has been given to the other Set. It must be matched with its
        // own request and dropped, or the dialog would show and later save the wrong Set's values.
        flows->openSetSettingsDialog (other);
    }
    ASSERT_TRUE (answersDelivered());
    ASSERT_TRUE (flows->isDialogOpen());
    EXPECT_EQ (flows->getDialogFile(), other);
    // A full settings view shows that the second request's own answer was accepted and not thrown
    // away along with the first.
    EXPECT_NE (dynamic_cast<SetSettingsView*> (flows->getWindow()->getContentComponent()), nullptr);
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString ("|");
}
