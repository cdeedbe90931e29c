#include "CartwallFixtures.h"
#include "UiTest.h"
#include "ui/cartwall/BankPanelDrops.h"
#include "ui/cartwall/CartwallView.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Mods = juce::ModifierKeys;

class BankPanelTest : public test::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        model.resetToNewSet();
        panel = std::make_unique<BankPanelComponent> (model, 1, 0, 4, 6);
        panel->setBounds (0, 0, 600, 400);
        log.attach (*panel);
    }

    juce::DragAndDropTarget::SourceDetails details (const juce::String& description, int slot)
    {
        return { description, nullptr, test::padCentreInPanel (*panel, slot) };
    }

    SetModel model;
    std::unique_ptr<BankPanelComponent> panel;
    test::PanelCallbackLog log;
};

TEST_F (BankPanelTest, GridSizeIsKeptWithinOneToSixteen)
{
    struct Case { int rows, cols, wantRows, wantCols; };
    for (const auto& c : { Case { 0, -3, 1, 1 }, Case { 100000, 7, 16, 7 }, Case { 3, 100000, 3, 16 },
                           Case { 16, 16, 16, 16 }, Case { 2, 3, 2, 3 } })
    {
        panel->setGridSize (c.rows, c.cols);
        EXPECT_EQ (panel->getRows(), c.wantRows);
        EXPECT_EQ (panel->getCols(), c.wantCols);
        ASSERT_EQ (panel->getNumPads(), c.wantRows * c.wantCols);
        for (int slot = 0; slot < panel->getNumPads(); ++slot)
        {
            ASSERT_EQ (panel->getPad (slot)->getSlot(), slot);
            ASSERT_EQ (panel->getPad (slot)->getBankIndex(), 0);
        }
    }

    // A Set file from elsewhere asking for a huge grid gets 16 x 16.
    model.banks[2].gridRows = 100000;
    model.banks[2].gridCols = 100000;
    panel->setBankIndex (2);
    EXPECT_EQ (panel->getNumPads(), 256);
}

TEST_F (BankPanelTest, ShrinkingKeepsTheFirstPadsAndLargeGridsScroll)
{
    panel->setGridSize (4, 6);
    std::vector<CartButtonComponent*> before;
    for (int i = 0; i < 6; ++i)
        before.push_back (panel->getPad (i));
    panel->setGridSize (2, 3);
    ASSERT_EQ (panel->getNumPads(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel->getPad (i), before[(size_t) i]);

    panel->setSize (400, 300);
    panel->setGridSize (12, 12);
    EXPECT_EQ (panel->getContent().getWidth(), 648);
    EXPECT_EQ (panel->getContent().getHeight(), 504);
    EXPECT_TRUE (panel->getViewport().isVerticalScrollBarShown());
    EXPECT_TRUE (panel->getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (panel->getPad (13)->getBounds(), juce::Rectangle<int> (54, 42, 54, 42));
}

TEST_F (BankPanelTest, PadIndexAtFollowsScrollingAndIgnoresTheHeader)
{
    panel->setSize (400, 300);
    panel->setGridSize (12, 12);
    EXPECT_EQ (panel->padIndexAt ({ 10, 10 }), -1) << "header";
    EXPECT_EQ (panel->padIndexAt ({ 5, 35 }), 0);
    EXPECT_EQ (panel->padIndexAt ({ 2 + 54 + 5, 32 + 42 + 5 }), 13);
    panel->getViewport().setViewPosition (54, 0);
    EXPECT_EQ (panel->padIndexAt ({ 5, 35 }), 1);
    EXPECT_EQ (panel->padIndexAt ({ 399, 299 }), -1) << "outside the viewport";
}

TEST_F (BankPanelTest, PressAndReleaseStayPairedWhenTheBankChanges)
{
    for (int slot : { 2, 5 })
        test::placeCart (model, 0, slot, "Cue " + juce::String (slot));
    model.banks[1].gridRows = 2;
    model.banks[1].gridCols = 2;
    panel->showCartsFromModel();

    // Pad 2 survives the switch to the 2 x 2 Bank 1 and is renumbered there.
    auto* pad = panel->getPad (2);
    pad->mouseDown (test::makeMouseEvent (*pad, { 20, 20 }, Mods (Mods::leftButtonModifier)));
    panel->setBankIndex (1);
    pad->mouseUp (test::makeMouseEvent (*pad, { 20, 20 }, Mods()));

    // Pad 5 is deleted by the switch: its release goes out before it goes.
    panel->setBankIndex (0);
    panel->showCartsFromModel();
    pad = panel->getPad (5);
    pad->mouseDown (test::makeMouseEvent (*pad, { 20, 20 }, Mods (Mods::leftButtonModifier)));
    panel->setBankIndex (1);

    EXPECT_THAT (log.lines, ElementsAre ("activated 1", "pressed 0,2", "released 0,2", "activated 1", "pressed 0,5",
                                         "released 0,5"));
    EXPECT_EQ (panel->getPad (2)->getBankIndex(), 1);
}

TEST_F (BankPanelTest, InAppDropDispatchTable)
{
    test::placeCart (model, 0, 4, "Here");
    struct Case
    {
        juce::String description;
        bool interested;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases {
        { "tarvelo-media:m1", true, { "activated 1", "media 0,3,m1" } },
        { "tarvelo-media-multi:m1,,m2,m3", true, { "activated 1", "media 0,3,m1|m2|m3" } },
        { "tarvelo-media:", true, {} },
        { "tarvelo-deck-queue-row:7:m9", true, { "activated 1", "deckRow 0,3,m9" } },
        { "tarvelo-deck-queue-row:7:", false, {} },
        { "tarvelo:2:11", true, { "activated 1", "moved 2,11->0,3" } },
        { "tarvelo-cart:0:1", true, { "activated 1", "moved 0,1->0,3" } },
        { "tarvelo:0:3", true, {} }, // the pad it came from
        { "tarvelo:0:3:1", false, {} },
        { "tarvelo:0:x", false, {} },
        { "tarvelo-media-folder:f1", false, {} },
        { "tarvelo-folder-reorder:f1", false, {} },
        { "tarvelo-saved-playlist-items", false, {} },
        { "something else", false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        log.lines.clear();
        EXPECT_EQ (panel->isInterestedInDragSource (details (c.description, 3)), c.interested);
        panel->itemDragEnter (details (c.description, 3));
        panel->itemDropped (details (c.description, 3));
        EXPECT_THAT (log.lines, ElementsAreArray (c.calls));
        for (int slot = 0; slot < panel->getNumPads(); ++slot)
            ASSERT_FALSE (panel->getPad (slot)->isDropHighlighted());
    }

    // Dropped below the grid, nothing happens.
    log.lines.clear();
    panel->itemDropped ({ "tarvelo-media:m1", nullptr, { 300, 10 } });
    EXPECT_THAT (log.lines, IsEmpty());
}

TEST_F (BankPanelTest, DragHighlightsTheSlotsTheDropWouldFill)
{
    for (int slot : { 2, 3 })
        test::placeCart (model, 0, slot, "Taken " + juce::String (slot));
    const auto highlighted = [this] {
        std::vector<int> slots;
        for (int slot = 0; slot < panel->getNumPads(); ++slot)
            if (panel->getPad (slot)->isDropHighlighted())
                slots.push_back (slot);
        return slots;
    };

    panel->itemDragMove (details ("tarvelo-media-multi:a,b,c", 1));
    EXPECT_THAT (highlighted(), ElementsAre (1, 4, 5));
    panel->itemDragMove (details ("tarvelo-media:a", 2));
    EXPECT_THAT (highlighted(), ElementsAre (2)) << "a single item goes where it is dropped";
    panel->itemDragExit (details ("tarvelo-media:a", 2));
    EXPECT_THAT (highlighted(), IsEmpty());

    const juce::StringArray files { "/a.wav", "/b.FLAC", "/notes.txt", "/c.m4b" };
    const auto at = test::padCentreInPanel (*panel, 20);
    panel->fileDragMove (files, at.x, at.y);
    EXPECT_THAT (highlighted(), ElementsAre (20, 21, 22));
    panel->fileDragExit (files);
    EXPECT_THAT (highlighted(), IsEmpty());

    EXPECT_THAT (panel->chooseDropSlots (22, 5), ElementsAre (22, 23));
    EXPECT_THAT (panel->chooseDropSlots (2, 1), ElementsAre (2)) << "one item may replace a pad";
    EXPECT_THAT (panel->chooseDropSlots (-1, 3), IsEmpty());
    EXPECT_THAT (panel->chooseDropSlots (0, 0), IsEmpty());
}

TEST_F (BankPanelTest, FileDropsPassAudioFilesAndCountTheRest)
{
    const juce::StringArray files { "/show/a.wav", "/show/readme.txt", "/show/b.Mp3", "/show/c.aif", "/show/x.doc" };
    EXPECT_TRUE (panel->isInterestedInFileDrag (files));
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ "/show/readme.txt", "/show/folder" }));

    const auto at = test::padCentreInPanel (*panel, 3);
    panel->filesDropped (files, at.x, at.y);
    panel->filesDropped ({ "/show/readme.txt" }, at.x, at.y);
    panel->filesDropped (files, 5, 5); // on the header
    EXPECT_THAT (log.lines, ElementsAre ("activated 1", "files 0,3,/show/a.wav|/show/b.Mp3|/show/c.aif,2"));
}

TEST_F (BankPanelTest, BankChooserListsWhatMayBeChosen)
{
    const auto menuIds = [] (const juce::PopupMenu& menu) {
        std::vector<int> ids;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                ids.push_back (it.getItem().itemID);
        return ids;
    };

    panel->setBankIndex (1);
    panel->getBanksShownElsewhere = [] { return std::set<int> { 0, 1, 3 }; };
    EXPECT_THAT (menuIds (panel->buildBankMenu()), ElementsAre (2, 3, BankPanelComponent::addBankMenuId))
        << "Banks shown elsewhere are hidden, this panel's own Bank is listed";

    panel->getBanksShownElsewhere = nullptr;
    while (model.addBank() >= 0 && model.banks.size() < 39) {}
    EXPECT_EQ (menuIds (panel->buildBankMenu()).back(), BankPanelComponent::addBankMenuId);
    model.addBank();
    ASSERT_EQ (model.banks.size(), 40u);
    EXPECT_EQ (menuIds (panel->buildBankMenu()).size(), 40u) << "no \"+ Add New\" at 40 Banks";
}

TEST_F (BankPanelTest, ChooserAnswerActsOnlyOnTheBankItListed)
{
    model.banks[2].stableBankId = "bank-two";
    std::vector<std::optional<BankIdentity>> listed;
    for (int i = 0; i < (int) model.banks.size(); ++i)
        listed.push_back (bankIdentityAt (model, i));

    panel->handleBankMenuResult (0, listed);
    panel->handleBankMenuResult (1, listed); // its own Bank
    panel->handleBankMenuResult (BankPanelComponent::addBankMenuId, listed);
    EXPECT_THAT (log.lines, ElementsAre ("addBank"));

    // A save gave the Bank its stable id while the menu was open: still the same Bank.
    model.banks[2].stableBankId = "bank-two-saved";
    panel->handleBankMenuResult (3, listed);
    EXPECT_EQ (panel->getBankIndex(), 2);
    EXPECT_EQ (log.lines.back(), "bankSelected 1,2");

    // Another Set came in while the menu was open: index 2 names another Bank.
    panel->setBankIndex (0);
    model.resetToNewSet();
    panel->handleBankMenuResult (3, listed);
    EXPECT_EQ (panel->getBankIndex(), 0);
}

TEST_F (BankPanelTest, HeaderClicksAndConfigureButton)
{
    model.banks[0].name = "Openers";
    panel->resized();
    const auto name = panel->getNameButtonArea();
    EXPECT_EQ (name.getX(), 0);
    EXPECT_GE (name.getWidth(), 80);
    EXPECT_EQ (name.getHeight(), 26);

    panel->mouseDown (test::makeMouseEvent (*panel, { 300, 10 }, Mods (Mods::leftButtonModifier)));
    panel->mouseDown (test::makeMouseEvent (*panel, { 300, 200 }, Mods (Mods::rightButtonModifier)));
    panel->getConfigureButton().triggerClick();
    test::runMessageLoopUntil ([this] { return log.lines.size() >= 3; }, 5000);
    EXPECT_THAT (log.lines, ElementsAre ("activated 1", "configure 1", "configure 1"));
}

using CartwallViewTest = test::UiTest;

TEST_F (CartwallViewTest, PanelCountsAndLayout)
{
    SetModel model;
    model.resetToNewSet();
    CartwallView view (model);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (view.getPanel (i).getBankIndex(), i);

    view.setBounds (0, 0, 1001, 601);
    struct Case { int asked, count; std::vector<juce::Rectangle<int>> bounds; };
    const std::vector<Case> cases {
        { 1, 1, { { 0, 0, 1001, 601 } } },
        { 2, 2, { { 0, 0, 498, 601 }, { 502, 0, 499, 601 } } },
        { 3, 4, { { 0, 0, 498, 298 }, { 502, 0, 499, 298 }, { 0, 302, 498, 299 }, { 502, 302, 499, 299 } } },
        { 0, 4, { { 0, 0, 498, 298 }, { 502, 0, 499, 298 }, { 0, 302, 498, 299 }, { 502, 302, 499, 299 } } },
    };
    for (const auto& c : cases)
    {
        view.setPanelCount (c.asked);
        EXPECT_EQ (view.getPanelCount(), c.count);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (view.getPanel (i).isVisible(), i < c.count) << "asked " << c.asked << " panel " << i;
            if (i < c.count)
            {
                EXPECT_EQ (view.getPanel (i).getBounds(), c.bounds[(size_t) i]) << "asked " << c.asked;
            }
        }
    }
}

} // namespace
} // namespace tarvelo
