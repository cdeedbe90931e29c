#include "UiTest.h"
#include "ui/cartwall/ActiveBankSelector.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ActiveBankSelectorTest : public test::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        model.resetToNewSet();
        while ((int) model.banks.size() < 8)
            model.addBank();
        tabs = std::make_unique<BankTabsComponent> (&model);
        wall = std::make_unique<CartwallView> (model);
        selector = std::make_unique<ActiveBankSelector> (model, *tabs, *wall, active);
        selector->refreshPadsFromModel = [this] { log.push_back ("refresh"); };
        selector->schedulePreloads = [this] { log.push_back ("preloads"); };
        selector->pushPlannerTopology = [this] { log.push_back ("topology"); };
        selector->grabKeyboardFocus = [this] { log.push_back ("focus"); };
        selector->updateActiveBankHighlight();
    }

    std::vector<int> shownBanks() const
    {
        std::vector<int> shown;
        for (int p = 0; p < CartwallView::numPanels; ++p)
            shown.push_back (wall->getPanel (p).getBankIndex());
        return shown;
    }

    std::vector<bool> highlighted() const
    {
        std::vector<bool> flags;
        for (int p = 0; p < CartwallView::numPanels; ++p)
            flags.push_back (wall->getPanel (p).isActive());
        return flags;
    }

    std::vector<std::string> take() { return std::exchange (log, {}); }

    SetModel model;
    int active = 0;
    std::unique_ptr<BankTabsComponent> tabs;
    std::unique_ptr<CartwallView> wall;
    std::unique_ptr<ActiveBankSelector> selector;
    std::vector<std::string> log;
};

TEST_F (ActiveBankSelectorTest, ClampsAndMovesPanelZeroOnlyForAHiddenBank)
{
    ASSERT_THAT (shownBanks(), ElementsAre (0, 1, 2, 3));

    selector->setActiveBank (99);
    EXPECT_EQ (active, 7);
    EXPECT_EQ (tabs->getActiveIndex(), 7);
    EXPECT_THAT (shownBanks(), ElementsAre (7, 1, 2, 3));
    EXPECT_THAT (highlighted(), ElementsAre (true, false, false, false));
    EXPECT_THAT (take(), ElementsAre ("refresh", "preloads", "topology", "focus"));

    selector->setActiveBank (-3);
    EXPECT_EQ (active, 0);
    EXPECT_THAT (shownBanks(), ElementsAre (0, 1, 2, 3));

    // Visible in panel 3: every panel keeps its Bank, the highlight moves.
    selector->setActiveBank (3);
    EXPECT_THAT (shownBanks(), ElementsAre (0, 1, 2, 3));
    EXPECT_THAT (highlighted(), ElementsAre (false, false, false, true));
    take();

    // The active, visible Bank again: no refresh, no re-planned preloads.
    selector->setActiveBank (3);
    EXPECT_THAT (take(), ElementsAre ("focus"));

    // Two panels showing the active Bank are both highlighted; panels beyond
    // the layout's count never are.
    wall->getPanel (1).setBankIndex (3);
    selector->updateActiveBankHighlight();
    EXPECT_THAT (highlighted(), ElementsAre (false, true, false, true));
    wall->setPanelCount (2);
    selector->updateActiveBankHighlight();
    EXPECT_THAT (highlighted(), ElementsAre (false, true, false, false));
}

TEST_F (ActiveBankSelectorTest, SteppingAndPanelActivation)
{
    selector->setActiveBank (7);
    take();
    selector->stepActiveBank (1);
    EXPECT_EQ (active, 7);
    EXPECT_THAT (take(), IsEmpty());

    selector->stepActiveBank (-20);
    EXPECT_EQ (active, 0);
    EXPECT_THAT (take(), ElementsAre ("refresh", "preloads", "topology", "focus"));

    // Activating panel 2 makes its Bank active without re-planning preloads.
    selector->activateBankOfPanel (2);
    EXPECT_EQ (active, 2);
    EXPECT_EQ (tabs->getActiveIndex(), 2);
    EXPECT_THAT (highlighted(), ElementsAre (false, false, true, false));
    EXPECT_THAT (take(), ElementsAre ("focus", "topology", "refresh"));

    SetModel empty;
    empty.banks.clear();
    int emptyActive = 0;
    BankTabsComponent emptyTabs (&empty);
    CartwallView emptyWall (empty);
    ActiveBankSelector none (empty, emptyTabs, emptyWall, emptyActive);
    none.stepActiveBank (1);
    none.setActiveBank (5);
    EXPECT_EQ (emptyActive, 0);
}

} // namespace
} // namespace tarvelo
