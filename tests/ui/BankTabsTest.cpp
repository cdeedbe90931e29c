/*
 * Checks the strip of Bank tabs in three stages: the layout that turns names and a width into
 * rectangles and labels, the colour of the playing mark, and the live component. The component is
 * driven by direct calls and made-up mouse events, and its callbacks append text lines to one list
 * that the tests compare. Its confirm dialog is replaced by a recorder, so a test can change the
 * model between question and answer. An index is not enough to name a Bank: an action is dropped
 * when the Bank's runtime token has changed.
 */
#include "UiTest.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/theme/Theme.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const juce::String ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

std::vector<BankTabSource> namedBanks (int count)
{
    std::vector<BankTabSource> banks;
    for (int i = 0; i < count; ++i)
        banks.push_back ({ "B" + juce::String (i + 1), -1 });
    return banks;
}

// Counts tabs by their y position: a tab at y 34 falls in row 34 / 34 = 1. The vector has
// layout.rows entries, so a tab placed below the last row would index past its end.
std::vector<int> tabsPerRow (const BankTabsLayout& layout)
{
    std::vector<int> rows ((size_t) layout.rows, 0);
    for (const auto& tab : layout.tabs)
        ++rows[(size_t) (tab.getY() / BankTabsLayout::rowHeight)];
    return rows;
}

TEST (BankTabsLayoutTest, RowsAndWidths)
{
    auto ten = layoutBankTabs (namedBanks (10), 1000);
    EXPECT_THAT (tabsPerRow (ten), ElementsAre (10));

    auto eleven = layoutBankTabs (namedBanks (11), 1000);
    EXPECT_THAT (tabsPerRow (eleven), ElementsAre (6, 5));
    EXPECT_EQ (eleven.tabs[6].getPosition(), juce::Point<int> (6, 34));
    EXPECT_EQ (bankTabsPreferredHeight (11), 68);
    // First row: 988 px for 6 tabs and 5 gaps; last row keeps 28 px for "+".
    EXPECT_EQ (eleven.tabs[0].getWidth(), 163);
    // Margins of 6 px leave 988 of the 1000 px, five gaps of 2 px leave 978, and 978 / 6 is 163.
    // The row ends at 6 + 988 = 994.
    EXPECT_EQ (eleven.tabs[5].getRight(), 994);
    // The last row gives up 28 px, so its tabs end at 994 - 28 = 966. After a 2 px gap the add
    // area runs from 968 to 994, and its bottom is 37 + 31 = 68, the strip's full height.
    EXPECT_EQ (eleven.tabs.back().getRight(), 966);
    EXPECT_EQ (eleven.addArea, juce::Rectangle<int> (968, 37, 26, 31));

    auto forty = layoutBankTabs (namedBanks (40), 1000);
    EXPECT_FALSE (forty.canAdd);
    EXPECT_THAT (tabsPerRow (forty), ElementsAre (20, 20));
    EXPECT_EQ (forty.tabs.back().getRight(), 994) << "no room kept for a \"+\" that is not there";

    // Tabs never shrink below 24 px, and 1-px leftovers go to the first tabs.
    auto crowded = layoutBankTabs (namedBanks (10), 100);
    EXPECT_EQ (crowded.tabs[0].getWidth(), 24);
    // The width adds up 12 px of margins, 28 px for the add mark, three tabs of 100 px, two gaps
    // of 2 px and 2 px left over, which go out one pixel per tab.
    auto leftover = layoutBankTabs (namedBanks (3), 12 + 28 + 3 * 100 + 4 + 2);
    EXPECT_EQ (leftover.tabs[0].getWidth(), 101);
    EXPECT_EQ (leftover.tabs[1].getWidth(), 101);
    EXPECT_EQ (leftover.tabs[2].getWidth(), 100);
}

TEST (BankTabsLayoutTest, NamesLabelsAndReservedWidths)
{
    auto wide = layoutBankTabs ({ { "Twenty-five characters!!!", -1 }, { "Hits", 60 } }, 1000);
    EXPECT_EQ (wide.displayNames[0], "Twenty-five charact" + ellipsis);
    EXPECT_EQ (wide.midiLabels[1], "C3");
    EXPECT_EQ (wide.reservedWidths[1], 30);
    EXPECT_EQ (wide.reservedWidths[0], 18);

    struct Case { int tabWidth, reserved, bars; };
    // The widths sit on both sides of each step: 58 px has room for four bars, 42 to 57 px for
    // two, and at 41 px the mark is dropped and nothing is reserved for it.
    for (const auto& c : { Case { 58, 18, 4 }, Case { 57, 10, 2 }, Case { 50, 10, 2 }, Case { 42, 10, 2 },
                           Case { 41, 0, 0 } })
    {
        // One tab of exactly that width: width = 12 + 28 + tab.
        auto one = layoutBankTabs ({ { "X", -1 } }, 40 + c.tabWidth);
        ASSERT_EQ (one.tabs[0].getWidth(), c.tabWidth);
        EXPECT_EQ (one.reservedWidths[0], c.reserved) << c.tabWidth;
        EXPECT_EQ (layoutPlayingMarkBars (one.tabs[0], one.reservedWidths[0], nullptr).size(), (size_t) c.bars)
            << c.tabWidth;
    }

    // A MIDI label needs a 70 px tab; narrower tabs show none.
    EXPECT_TRUE (layoutBankTabs ({ { "X", 60 } }, 40 + 69).midiLabels[0].isEmpty());
    EXPECT_EQ (layoutBankTabs ({ { "X", 200 } }, 40 + 70).midiLabels[0], "G8");

    // A long name in a narrow tab is cut to what fits, with an ellipsis.
    auto narrow = layoutBankTabs ({ { "Morning Show Beds", -1 } }, 40 + 80);
    EXPECT_TRUE (narrow.displayNames[0].endsWith (ellipsis));
    // The name gets 80 px less 18 reserved and 16 more, so 46 px. It is measured in the tab font
    // because a character count would not show whether it fits.
    EXPECT_LE (bankTabNameFont().getStringWidthFloat (narrow.displayNames[0]), 80.0f - 18.0f - 16.0f);
}

TEST (BankTabsContrastTest, PlayingMarkStaysReadableOnEveryFace)
{
    EXPECT_NEAR (contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR (contrastRatio (juce::Colours::grey, juce::Colours::grey), 1.0, 1e-9);

    const auto success = juce::Colour (0xff2ecc71);
    const auto darkFace = juce::Colour (0xff1a1a1a);
    EXPECT_EQ (playingMarkColour (success, darkFace), success) << "already readable";

    // The faces need different moves. By the usual WCAG formula 0xff6d6d6d gives about 5.2 against
    // white but only 4.1 against black, so darkening alone could not reach 4.5 there. The last
    // face is the success colour itself, on which an unchanged mark would vanish.
    for (auto face : { juce::Colour (0xff52d95f), juce::Colour (0xffd9cb52), juce::Colour (0xff6d6d6d),
                       juce::Colour (0xffffffff), juce::Colour (0xff2ecc71) })
    {
        const auto mark = playingMarkColour (success, face);
        EXPECT_GE (contrastRatio (mark, face), 4.5) << face.toDisplayString (false);
    }
    // On a light face the mark darkens only as far as it must.
    const auto face = juce::Colour (0xffd9cb52);
    ASSERT_LT (contrastRatio (success, face), 4.5);
    const auto mark = playingMarkColour (success, face);
    EXPECT_LT (mark.getPerceivedBrightness(), success.getPerceivedBrightness());
    // Black would pass the contrast check too, so this line is what tells a gradual darkening from
    // a jump to the extreme.
    EXPECT_NE (mark, juce::Colours::black);
}

class BankTabsTest : public test::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        reset();
    }

    // A fresh Set of four Banks and a fresh strip.
    void reset()
    {
        // Tests call this again between cases, so the recorders are emptied too; an answer left
        // from an earlier case would pass for a new question.
        calls.clear();
        asked.clear();
        answer = nullptr;
        model.resetToNewSet();
        model.stableSetId = "set-a";
        for (int i = 0; i < 4; ++i)
            model.banks[(size_t) i].stableBankId = "bank-" + juce::String (i);
        tabs = std::make_unique<BankTabsComponent> (&model);
        tabs->setBounds (0, 0, 800, 34);
        // Records the question instead of opening a dialog and keeps the completion callback.
        // Nothing is answered until the test calls answer with a button index: 0 for Delete, 1 for
        // Cancel, -1 for a dismissed dialog.
        tabs->showConfirm = [this] (juce::Component*, int icon, const juce::String& title, const juce::String& message,
                                    std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> done) {
            asked.push_back ({ icon, title, message, std::move (buttons) });
            answer = std::move (done);
        };
        tabs->onDeleteBank = [this] (int i) { calls.push_back ("delete " + std::to_string (i)); };
        tabs->onRenameBank = [this] (int i, const juce::String& name) {
            calls.push_back ("rename " + std::to_string (i) + " " + name.toStdString());
        };
        tabs->onTabSelected = [this] (int i) { calls.push_back ("select " + std::to_string (i)); };
        tabs->onAddBank = [this] { calls.push_back ("add"); };
        tabs->onBankSettings = [this] (int i) { calls.push_back ("settings " + std::to_string (i)); };
    }

    struct Question
    {
        int icon;
        juce::String title, message;
        std::vector<CustomConfirmDialog::Button> buttons;
    };

    // The strip is given a pointer to the model, so the model is declared first and is destroyed
    // after the strip.
    SetModel model;
    std::unique_ptr<BankTabsComponent> tabs;
    std::vector<Question> asked;
    std::function<void (int)> answer;
    std::vector<std::string> calls;
};

TEST_F (BankTabsTest, DeleteQuestionTexts)
{
    EXPECT_EQ (BankTabsComponent::deleteMessage ("Beds", 4),
               "Delete \"Beds\"? All carts in this bank will be removed and the slot will be restored as an empty "
               "default Bank.");
    EXPECT_EQ (BankTabsComponent::deleteMessage ("Beds", 5), "Delete \"Beds\"? All carts in this bank will be removed.");

    tabs->confirmDelete (2);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].icon, CustomConfirmDialog::warning);
    EXPECT_EQ (asked[0].title, "Delete bank");
    ASSERT_EQ (asked[0].buttons.size(), 2u);
    EXPECT_EQ (asked[0].buttons[0].text, "Delete");
    EXPECT_EQ (asked[0].buttons[0].kind, FooterButton::primaryLike);
    EXPECT_EQ (asked[0].buttons[1].text, "Cancel");
    EXPECT_EQ (asked[0].buttons[1].kind, FooterButton::cancel);

    tabs->confirmDelete (9);
    EXPECT_EQ (asked.size(), 1u) << "no question for a missing Bank";
}

// Each case asks about Bank 2, changes the model while the question is open and then answers. By
// then index 2 may hold another Bank or none.
TEST_F (BankTabsTest, DeleteActsOnlyOnTheBankItAskedAbout)
{
    struct Case
    {
        const char* what;
        std::function<void (SetModel&)> meanwhile;
        int answerIndex;
        std::vector<std::string> calls;
    };
    // The fifth Bank added in the fourth case matters: with only four, by the message text, a
    // deleted slot is refilled, and the later Banks would keep their indexes. In the last case
    // only the stable id changes and the delete still goes through, so a changed stable id alone
    // does not make it another Bank.
    const std::vector<Case> cases {
        { "accepted", [] (SetModel&) {}, 0, { "delete 2" } },
        { "cancelled", [] (SetModel&) {}, 1, {} },
        { "dismissed", [] (SetModel&) {}, -1, {} },
        { "an earlier Bank was deleted", [] (SetModel& m) { m.addBank(); m.removeBank (0); }, 0, {} },
        { "another Set was opened",
          [] (SetModel& m) { m.resetToNewSet(); m.stableSetId = "set-b"; }, 0, {} },
        { "the Bank is gone", [] (SetModel& m) { m.banks.resize (2); }, 0, {} },
        { "a save stamped the Bank", [] (SetModel& m) { m.banks[2].stableBankId = "saved-bank"; }, 0, { "delete 2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        tabs->confirmDelete (2);
        ASSERT_TRUE (answer != nullptr);
        c.meanwhile (model);
        answer (c.answerIndex);
        EXPECT_EQ (calls, c.calls);
    }

    // A Bank added since the last save (no stable id) was deleted and a new
    // one added: it has the same index, id and name, yet it is another Bank.
    reset();
    const int added = model.addBank();
    tabs->confirmDelete (added);
    ASSERT_TRUE (answer != nullptr);
    ASSERT_TRUE (model.removeBank (added));
    // The new Bank has to land on the same index, or this would not show that more than the index
    // is compared.
    ASSERT_EQ (model.addBank(), added);
    answer (0);
    EXPECT_THAT (calls, IsEmpty());

    // The strip is gone when the answer comes: nothing is called.
    reset();
    tabs->confirmDelete (1);
    // The stored callback outlives the strip here, so it must find out that the component is gone
    // before it touches it.
    tabs.reset();
    answer (0);
    EXPECT_THAT (calls, IsEmpty());
}

TEST_F (BankTabsTest, InlineRename)
{
    tabs->startInlineRename (1);
    ASSERT_NE (tabs->getRenameEditor(), nullptr);
    EXPECT_EQ (tabs->getRenameEditor()->getText(), "Bank 2");
    tabs->getRenameEditor()->setText ({}, false);
    // Typed text takes this path, where JUCE applies an input filter; setText would bypass it. The
    // 30 characters stop at 20, in the middle of a word.
    tabs->getRenameEditor()->insertTextAtCaret ("A name of thirty characters!!!");
    EXPECT_EQ (tabs->getRenameEditor()->getText().length(), 20);
    tabs->commitRename (1);
    EXPECT_EQ (tabs->getRenameEditor(), nullptr);

    tabs->startInlineRename (2);
    tabs->getRenameEditor()->setText ("    ", false);
    tabs->commitRename (2);

    tabs->startInlineRename (3);
    tabs->getRenameEditor()->setText ("  Late  ", false);
    tabs->startInlineRename (0); // replaces the open editor without renaming
    // The open editor now belongs to Bank 0, so a late commit for Bank 3 must leave it open; the
    // next line still writes to it.
    tabs->commitRename (3);
    tabs->getRenameEditor()->setText ("Openers", false);
    model.banks[0].runtimeToken = newBankRuntimeToken(); // another Set came in meanwhile
    tabs->commitRename (0);

    tabs->startInlineRename (1);
    tabs->getRenameEditor()->setText ("Kept", false);
    tabs->cancelRename();
    tabs->commitRename (1);

    test::runMessageLoopFor (50); // retired editors are deleted later
    EXPECT_THAT (calls, ElementsAre ("rename 1 A name of thirty cha"));
    EXPECT_EQ (tabs->getNumChildComponents(), 0);
}

TEST_F (BankTabsTest, ClicksSelectAddAndPlayingBanks)
{
    const auto& layout = tabs->getLayout();
    const auto click = [this] (juce::Point<int> at, int mods) {
        tabs->mouseDown (test::makeMouseEvent (*tabs, at.toFloat(), juce::ModifierKeys (mods)));
    };
    click (layout.tabs[2].getCentre(), juce::ModifierKeys::leftButtonModifier);
    click (layout.addArea.getCentre(), juce::ModifierKeys::leftButtonModifier);
    click (layout.addArea.getCentre(), juce::ModifierKeys::rightButtonModifier);
    click (layout.tabs[3].getCentre(),
           juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    EXPECT_THAT (calls, ElementsAre ("select 2", "add", "select 3"));
    EXPECT_EQ (tabs->getActiveIndex(), 3);
    EXPECT_EQ (asked.size(), 1u) << "Ctrl+Alt+click asks to delete";

    tabs->setPlayingBanks ({ 3, 1, 3 });
    EXPECT_THAT (tabs->getPlayingBanks(), ElementsAre (1, 3));

    // The Bank menu acts only for the Bank it was opened on.
    const auto identity = *bankIdentityAt (model, 1);
    // Three results for one index: the first carries a current identity, the second a stale one,
    // the third a current one with an unknown item id. Only the first may call out.
    tabs->handleContextMenuResult (BankTabsComponent::bankSettingsItem, 1, identity);
    model.banks[1].runtimeToken = newBankRuntimeToken(); // another Bank at that index
    tabs->handleContextMenuResult (BankTabsComponent::bankSettingsItem, 1, identity);
    tabs->handleContextMenuResult (99, 1, *bankIdentityAt (model, 1));
    EXPECT_EQ (calls.back(), "settings 1");
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "settings 1"), 1);

    // The menu: a header, then the four items.
    std::vector<juce::String> texts;
    // The iterator refers to the menu, so the menu is kept in a local. The section header counts
    // as an item, hence BANK in the list.
    const auto menu = tabs->buildContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.push_back (it.getItem().text);
    EXPECT_THAT (texts, ElementsAre ("BANK", "Bank Settings...", "Import bank...", "Export bank...",
                                     "Export bank collection..."));
}

} // namespace
} // namespace tarvelo
