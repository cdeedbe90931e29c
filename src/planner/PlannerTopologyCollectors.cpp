/*
 * Walks the Banks of a Set model and gathers the ids of carts whose file path is not empty. The
 * three public functions choose which Banks to visit and in what order; one shared helper appends
 * each Bank's carts in slot order, so the results keep both orders.
 */
#include "planner/PlannerTopologyCollectors.h"

#include "model/SetModel.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
void appendBankCartsWithMedia (const SetModel& model, int bankIndex, std::vector<std::int32_t>& out)
{
    const auto* bank = model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    // A zero or negative dimension gives no slots, so two negative ones cannot multiply to a
    // positive count; 4 rows by 5 columns give slots 0 to 19.
    const auto slots = bank->gridRows > 0 && bank->gridCols > 0 ? bank->gridRows * bank->gridCols : 0;
    for (int slot = 0; slot < slots; ++slot)
        if (const auto* cart = model.findCart (bankIndex, slot); cart != nullptr && cart->filePath.isNotEmpty())
            out.push_back (cart->id);
}

bool contains (const std::vector<int>& list, int value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}
} // namespace

std::vector<std::int32_t> collectBankCartsWithMedia (const SetModel& model, int bankIndex)
{
    std::vector<std::int32_t> out;
    appendBankCartsWithMedia (model, bankIndex, out);
    return out;
}

std::vector<std::int32_t> collectCartsWithMediaOfBanks (const SetModel& model, const std::vector<int>& bankIndices,
                                                        int excludedBankIndex)
{
    std::vector<std::int32_t> out;
    std::vector<int> seen;
    for (const auto index : bankIndices)
    {
        // With indices 2, 0, 2, 1 and 0 excluded, Bank 2 is appended first, then Bank 1, and no
        // cart id repeats through a repeated index.
        if (index == excludedBankIndex || contains (seen, index))
            continue;
        seen.push_back (index);
        appendBankCartsWithMedia (model, index, out);
    }
    return out;
}

std::vector<std::int32_t> collectCartsWithMediaOfOtherBanks (const SetModel& model,
                                                             const std::vector<int>& skippedBankIndices,
                                                             int excludedBankIndex)
{
    std::vector<std::int32_t> out;
    for (int index = 0; index < (int) model.banks.size(); ++index)
        if (index != excludedBankIndex && ! contains (skippedBankIndices, index))
            appendBankCartsWithMedia (model, index, out);
    return out;
}

} // namespace tarvelo
