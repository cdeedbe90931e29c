// Adding, deleting and clearing Banks on the main controller with the real
// Set model, Set file and history, a recording voice engine, and questions
// answered by the test; and the key text the pads show.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "ProgramUnderTest.h"
#include "RecordingMessageBoxes.h"

#include "app/shell/MainComponent.h"
#include "app/pads/PadMediaFlows.h"
#include "model/SQLiteSetStore.h"
#include "ui/cartwall/AutoPadColours.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

// Runs the Bank actions on a real MainComponent without sound or dialogs: the engine records the
// commands posted to it, and each question is kept with its callback until the test answers it.
class BankOperationsTest : public ::testing::Test
{
protected:
    // Declared first so that it is destroyed last: the component needs JUCE's GUI set up for as
    // long as it lives. The engine also stands before main, which is handed a reference to it.
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::unique_ptr<MainComponent> main;
    juce::File setFile { dir.file ("banks.tarvelo") };
    // The questions asked, and the answers still to give.
    juce::StringArray asked;
    // Called with the index of the button: for the clear question 0 is "Clear all" and 1 is
    // "Cancel". Answered entries stay in the list, so back() is the latest question.
    std::vector<std::function<void (int)>> answers;

    void SetUp() override
    {
        main = std::make_unique<MainComponent> (juce::File());
        main->useCueVoiceEngine (engine);
        model().resetToNewSet();
        // Returns without answering, so a test can move or delete Banks while the question is
        // still open.
        bankActions().confirmQuestion = [this] (juce::Component*, int, const juce::String& title,
                                                const juce::String& message, std::vector<CustomConfirmDialog::Button> buttons,
                                                std::function<void (int)> onResult)
        {
            asked.add (title + "|" + message + "|" + buttons.front().text + "," + buttons.back().text);
            answers.push_back (std::move (onResult));
        };
    }

    void TearDown() override { main.reset(); }

    SetModel& model() { return main->parts().setModel; }
    BankActionFlows& bankActions() { return main->parts().bankActions; }

    // A pad counts as loaded once it has a path; the file itself is never created. Tests that
    // delete or clear pads keep the id and look it up again afterwards.
    Cart& pad (int bank, int slot)
    {
        auto& cart = model().getOrCreateCart (bank, slot);
        cart.filePath = dir.file ("pad.wav").getFullPathName();
        return cart;
    }

    // Saves the model to the Set file and makes it the open Set.
    void openAsSet()
    {
        auto store = std::make_unique<SQLiteSetStore>();
        ASSERT_TRUE (store->open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        // Saved before it is shown, so the Set starts unmodified and a later isSetModified() comes
        // from the action under test.
        ASSERT_TRUE (store->save (model()));
        main->showLoadedSetForTesting (std::move (store));
    }

    juce::String history (const char* eventType)
    {
        // Gives one line per event, oldest first, as message|details. It reads the Set file and
        // not the model, so it shows what has really been written.
        return test::querySqlite (setFile, juce::String ("SELECT event_message || '|' || details_json FROM set_history_logs"
                                                         " WHERE event_type = '")
                                               + eventType + "' ORDER BY id;");
    }

    void makeReadOnly()
    {
        // The recording boxes go in first, so the refusals that follow are logged instead of
        // opening a real message box.
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        auto status = main->parts().instanceStatus.getModel().getStatus();
        status.mode = InstanceMode::readOnly;
        main->parts().instanceStatus.getModel().setStatus (status);
    }

    // Shared with the boxes object that main owns, so the test can read the log after handing that
    // object over.
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
};

} // namespace

TEST_F (BankOperationsTest, AddingAndDeletingBanksAreRecordedInTheSetHistory)
{
    openAsSet();
    const int added = bankActions().addBank();
    // A new Set has four Banks, 0 to 3, so the fifth gets index 4 and the name "Bank 5".
    ASSERT_EQ (added, 4);
    EXPECT_TRUE (main->getSetSession().saving.isSetModified());
    // The event is in the file at once, although the Set itself is still unsaved. The stable id is
    // empty because the new Bank has none yet.
    EXPECT_EQ (history ("bank.created"), "Bank 5|{\"bank_name\": \"Bank 5\", \"bank_index\": 4, \"stable_bank_id\": \"\"}");

    // The new Bank goes with its pads: a playing one stops, every one leaves
    // the cache and the preload bookkeeping. The active Bank stays in range.
    const int playing = pad (4, 0).id, idle = pad (4, 3).id;
    engine.playingCarts.insert (playing);
    main->parts().preloadFlows.stampDemotion (idle, 1);
    bankActions().setActiveBank (4);
    // Drops what the steps so far may have posted, so the count below holds only the commands of
    // the deletion.
    engine.posted.clear();
    ASSERT_TRUE (bankActions().deleteBank (4));
    ASSERT_EQ (model().banks.size(), 4u);
    EXPECT_EQ (model().findCartById (playing), nullptr);
    EXPECT_EQ (model().findCartById (idle), nullptr);
    // One command for two deleted pads: the idle one needs no stop.
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted[0].type, stopCartCommand);
    EXPECT_EQ (engine.posted[0].cartId, playing);
    EXPECT_FALSE (main->parts().preloadFlows.hasDemotionStamp (idle));
    // Bank 4 was active and is gone, so the last remaining index, 3, takes over.
    EXPECT_EQ (main->parts().activeBankIndex, 3);
    EXPECT_EQ (history ("bank.deleted"),
               "Bank 5|{\"bank_name\": \"Bank 5\", \"bank_index\": 4, \"stable_bank_id\": \"\", "
               "\"restored_default_bank\": false}");

    // With four Banks left the Bank is put back empty, under a new id.
    model().banks[1].name = "Stings";
    // Copied before the deletion, because the history must name the Bank that went while banks[1]
    // will already hold its replacement.
    const auto stableId = model().banks[1].stableBankId;
    const int oldId = model().banks[1].id;
    pad (1, 2);
    ASSERT_TRUE (bankActions().deleteBank (1));
    ASSERT_EQ (model().banks.size(), 4u);
    const auto& replacement = model().banks[1];
    EXPECT_NE (replacement.id, oldId);
    EXPECT_EQ (model().findCart (1, 2), nullptr);
    // The query now returns two lines, "Bank 5" and "Stings"; only the last belongs to this
    // deletion.
    EXPECT_EQ (history ("bank.deleted").fromLastOccurrenceOf ("\n", false, false),
               "Stings|{\"bank_name\": \"Stings\", \"bank_index\": 1, \"stable_bank_id\": \"" + stableId
                   + "\", \"restored_default_bank\": true, \"replacement_bank_id\": " + juce::String (replacement.id)
                   + ", \"replacement_bank_name\": \"" + replacement.name + "\"}");

    EXPECT_FALSE (bankActions().deleteBank (9)) << "no Bank at that index";
}

TEST_F (BankOperationsTest, ARenameIsRecordedInTheSetHistoryWithTheNameAsEntered)
{
    openAsSet();
    const auto stableId = model().banks[2].stableBankId;
    bankActions().renameBank (2, "  Jingles ");
    EXPECT_EQ (model().banks[2].name, "Jingles");
    EXPECT_TRUE (main->getSetSession().saving.isSetModified());
    // The brackets make the blanks around the name visible: the model trims it to "Jingles", while
    // the history keeps the text as typed.
    EXPECT_EQ (test::querySqlite (setFile, "SELECT '[' || event_message || ']' || details_json FROM set_history_logs "
                                           "WHERE event_type = 'bank.renamed';"),
               "[  Jingles ]{\"bank_index\": 2, \"stable_bank_id\": \"" + stableId
                                             + "\", \"old_name\": \"Bank 3\", \"new_name\": \"  Jingles \"}");

    // The same name, and a name of blanks the model refuses: nothing more.
    bankActions().renameBank (2, "Jingles");
    bankActions().renameBank (2, "   ");
    EXPECT_EQ (test::querySqlite (setFile, "SELECT count(*) FROM set_history_logs WHERE event_type = 'bank.renamed';"), "1");
}

TEST_F (BankOperationsTest, TheFortyFirstBankAndAReadOnlySetAreRefused)
{
    openAsSet();
    while (model().banks.size() < (size_t) SetModel::maxBankCount)
        ASSERT_GE (bankActions().addBank(), 0);
    EXPECT_EQ (bankActions().addBank(), -1);
    // From 4 Banks to the limit of 40 takes 36 additions; the refused one leaves no event.
    EXPECT_EQ (test::querySqlite (setFile, "SELECT count(*) FROM set_history_logs WHERE event_type = 'bank.created';"), "36");

    makeReadOnly();
    pad (0, 0);
    EXPECT_EQ (bankActions().addBank(), -1);
    // Index 5 exists and there are far more than four Banks, so only the read-only mode can refuse
    // this. The addBank() above would fail on the full Set anyway.
    EXPECT_FALSE (bankActions().deleteBank (5));
    bankActions().confirmClearBank (0);
    // Refused before the question, so the operator isn't asked about something that can't happen.
    EXPECT_TRUE (asked.isEmpty());
    EXPECT_EQ (model().banks.size(), (size_t) SetModel::maxBankCount);
    EXPECT_NE (model().findCart (0, 0), nullptr);
    EXPECT_TRUE (boxes->hasTitle ("Action Disabled"));
}

TEST_F (BankOperationsTest, ClearEmptiesTheGridOfTheBankAskedAbout)
{
    model().banks[0].name = "Openers";
    // A grid of 2 by 2 shows slots 0 to 3. Slot 3 is the last one to be cleared; slot 9 lies
    // outside and has to survive.
    model().banks[0].gridRows = 2;
    model().banks[0].gridCols = 2;
    model().banks[0].autoColourIdx = 5;
    const int playing = pad (0, 0).id;
    pad (0, 3);
    const int beyond = pad (0, 9).id; // kept from a larger grid
    const int otherBank = pad (1, 0).id;
    engine.playingCarts.insert (playing);
    // Opened only after the pads are in place, so the Set is still unmodified when the question is
    // cancelled.
    openAsSet();

    bankActions().confirmClearBank (0);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Clear all pads?|Every cue in bank \"Openers\" will be removed. This can't be undone.|Clear all,Cancel");

    answers.back() (1); // Cancel
    EXPECT_NE (model().findCart (0, 0), nullptr);
    EXPECT_FALSE (main->getSetSession().saving.isSetModified());

    bankActions().confirmClearBank (0);
    engine.posted.clear();
    answers.back() (0);
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    EXPECT_EQ (model().findCart (0, 3), nullptr);
    EXPECT_NE (model().findCartById (beyond), nullptr);
    EXPECT_NE (model().findCartById (otherBank), nullptr);
    // The automatic colours start over with the emptied Bank: the index goes from 5 back to 0.
    EXPECT_EQ (model().banks[0].autoColourIdx, 0);
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted[0].cartId, playing);
    EXPECT_TRUE (main->getSetSession().saving.isSetModified());
    EXPECT_EQ (main->parts().statusLine.current(), "Cleared bank: Openers");
    EXPECT_EQ (test::querySqlite (setFile, "SELECT count(*) FROM set_history_logs;"), "0") << "a clear is not history";
}

TEST_F (BankOperationsTest, AClearAnsweredAfterTheBankMovedOrWentClearsOnlyThatBank)
{
    openAsSet();
    // The fifth Bank is needed: with only four, deleting Bank 1 would put an empty one in its
    // place and nothing would move down.
    ASSERT_EQ (bankActions().addBank(), 4);
    model().banks[2].name = "Asked";
    const int asked2 = pad (2, 0).id;
    const int beside = pad (3, 0).id;

    // The Bank asked about moved down one place before the answer.
    bankActions().confirmClearBank (2);
    ASSERT_TRUE (bankActions().deleteBank (1));
    ASSERT_EQ (model().banks[1].name, "Asked");
    answers.back() (0);
    EXPECT_EQ (model().findCartById (asked2), nullptr);
    EXPECT_NE (model().findCartById (beside), nullptr) << "the Bank that took index 2 is left alone";

    // A Bank added since the last save was deleted and another added in its
    // place, with the same index, id and name: the answer clears nothing.
    const int added = bankActions().addBank();
    ASSERT_EQ (added, 4);
    const int oldId = model().banks[4].id;
    bankActions().confirmClearBank (added);
    ASSERT_TRUE (bankActions().deleteBank (added));
    ASSERT_EQ (bankActions().addBank(), added);
    // Confirms that the id was given out again. A clear that looked the Bank up by index, id or
    // name would therefore hit the new one.
    ASSERT_EQ (model().banks[4].id, oldId);
    const int newPad = pad (4, 0).id;
    answers.back() (0);
    EXPECT_NE (model().findCartById (newPad), nullptr);
    EXPECT_NE (main->parts().statusLine.current(), "Cleared bank: Bank 5");
}

TEST_F (BankOperationsTest, PadsShowTheirKeyOrThePositionalKeyTheyAnswerTo)
{
    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");
    auto& bank = model().banks[0];
    // 4 rows of 6 give slots 0 to 23. Slot 0 answers to Q and slot 6, the first of the second row,
    // to A.
    bank.gridRows = 4;
    bank.gridCols = 6;

    struct Row
    {
        const char* what;
        bool positional;
        const char* ownKey;   // of the pad shown (slot 0); nullptr: an empty pad
        bool ownFile;
        // The pad at slot 3 is loaded in every row, so an empty key here means that it takes no
        // key away from the pad shown.
        const char* otherKey; // of a loaded pad at slot 3 of the same Bank
        int slot;
        const char* label;
    };
    // With positional keys on, a loaded pad shows its own key. Otherwise the pad shows the
    // layout's key, unless another loaded pad uses that key alone or with Shift; Ctrl+Q leaves Q
    // free. With them off only the pad's own key counts.
    const Row rows[] = {
        { "empty pad, positional", true, nullptr, false, "", 0, "Q" },
        { "the layout's key, upper-case", true, nullptr, false, "", 6, "A" },
        { "no positional key past 24 pads", true, nullptr, false, "", 24, "" },
        { "a loaded pad's own key", true, "ctrl + F5", true, "", 0, "ctrl + F5" },
        { "own key without audio: positional", true, "x", false, "", 0, "Q" },
        { "another pad owns Q", true, nullptr, false, "q", 0, "" },
        { "another pad owns Shift+Q", true, nullptr, false, "shift + Q", 0, "" },
        { "another pad owns Ctrl+Q", true, nullptr, false, "ctrl + Q", 0, "Q" },
        { "a number-pad key shows its digit", true, "numpad 5", true, "", 0, "5" },
        { "off: own key, audio or not", false, "x", false, "", 0, "X" },
        { "off: empty pad", false, nullptr, false, "q", 0, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        model().carts.clear();
        const Cart* shown = nullptr;
        // For an empty pad no cart is created at the slot, and the label function gets a null
        // pointer.
        if (row.ownKey != nullptr)
        {
            auto& cart = model().getOrCreateCart (0, row.slot);
            cart.hotkey = row.ownKey;
            if (row.ownFile)
                cart.filePath = "/media/a.wav";
            shown = &cart;
        }
        auto& other = model().getOrCreateCart (0, 3);
        other.hotkey = row.otherKey;
        other.filePath = "/media/b.wav";
        EXPECT_EQ (hotkeyLabelForPad (model(), shown, 0, row.slot, row.positional, qwerty), juce::String (row.label));
    }

    // Only a loaded pad inside the same Bank's grid hides the key.
    model().carts.clear();
    // Each of these three pads has the key q but misses one condition: the first is in another
    // Bank, the second sits at slot 30, beyond the 24 of the grid, and the third has no file.
    auto& elsewhere = model().getOrCreateCart (1, 3);
    elsewhere.hotkey = "q";
    elsewhere.filePath = "/media/b.wav";
    auto& beyond = model().getOrCreateCart (0, 30);
    beyond.hotkey = "q";
    beyond.filePath = "/media/c.wav";
    auto& unloaded = model().getOrCreateCart (0, 4);
    unloaded.hotkey = "q";
    EXPECT_EQ (hotkeyLabelForPad (model(), nullptr, 0, 0, true, qwerty), "Q");
}

TEST_F (BankOperationsTest, NewPadsTakeTheRainbowOneAfterTheOtherAndShadesFromTheRamp)
{
    // A copy, so the colour counter moves on here without touching the model.
    Bank bank = model().banks[0];
    bank.autoColourMode = AutoColourMode::rainbow;
    bank.autoColourIdx = 0;
    // The slots skip from 0 to 2 to 5 while the entries run 0, 1, 2: the Bank's counter picks the
    // colour, not the position of the pad.
    const std::pair<int, int> slotsAndEntries[] { { 0, 0 }, { 2, 1 }, { 5, 2 } };
    for (const auto& [slot, entry] : slotsAndEntries)
        EXPECT_EQ (takeAutoColourForNewPad (bank, slot), rainbowPadColour (entry).getARGB()) << slot;
    EXPECT_EQ (bank.autoColourIdx, 3);

    bank.autoColourMode = AutoColourMode::shadesOfBankColour;
    bank.colour = 0xFF3060C0;
    // 7 is the last of the eight shades, 0 to 7, so taking it brings the counter back to 0.
    bank.autoColourIdx = 7;
    EXPECT_EQ (takeAutoColourForNewPad (bank, 0), autoColourShade (juce::Colour (bank.colour), 7).getARGB());
    EXPECT_EQ (bank.autoColourIdx, 0) << "eight shades, then the darkest again";
}
