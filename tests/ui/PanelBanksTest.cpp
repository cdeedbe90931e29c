// Which Bank each bank panel shows after the Banks changed or a Set's stored
// panels were read: clamped into the Banks, and never one Bank in two panels
// while another Bank shows nowhere.
#include "ui/cartwall/PanelBanks.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

TEST (PanelBanksTest, NoTwoPanelsRepeatABankWhileThereAreBanksEnough)
{
    struct Case
    {
        const char* what;
        std::vector<int> wanted;
        int bankCount;
        std::vector<int> shown;
    };
    const Case cases[] = {
        { "distinct and in range: kept", { 3, 0, 5, 1 }, 6, { 3, 0, 5, 1 } },
        { "two Banks of six deleted: the stored last ones clamp onto one", { 2, 3, 4, 5 }, 4, { 2, 3, 0, 1 } },
        { "a repeat takes the lowest Bank no panel shows", { 1, 1, 1, 1 }, 8, { 1, 0, 2, 3 } },
        { "negative counts as the first Bank", { -4, 0, 2, 3 }, 4, { 0, 1, 2, 3 } },
        { "fewer Banks than panels: the last panels repeat", { 0, 0, 1, 2 }, 3, { 0, 1, 2, 2 } },
        { "one Bank in every panel", { 0, 3, 1, 2 }, 1, { 0, 0, 0, 0 } },
        { "no Banks at all", { 2, 1 }, 0, { 0, 0 } },
        { "the first panel keeps its choice first", { 3, 2, 3, 2 }, 5, { 3, 2, 0, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (distinctPanelBanks (c.wanted, c.bankCount), c.shown) << c.what;
}

} // namespace
} // namespace tarvelo
