/*
 * Fits a Bank from outside into the Set in two phases. Every check that can refuse runs first and
 * changes neither the model nor the caller's records. Then the Bank and its pads get their ids,
 * index and name, and complete new lists go to the model in one call.
 */
#include "model/ImportedBankPlacement.h"

#include "model/SetModel.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

juce::String uniqueImportedBankName (const juce::String& name, const std::vector<Bank>& banks, int skipIndex)
{
    auto taken = [&] (const juce::String& candidate)
    {
        return std::any_of (banks.begin(), banks.end(), [&] (const Bank& b)
                            { return b.index != skipIndex && b.name == candidate; });
    };

    if (! taken (name))
        return name;
    const auto copy = name + " copy";
    if (! taken (copy))
        return copy;
    // With "Jingles" and "Jingles copy" both taken, the first name tried here is "Jingles copy
    // (2)".
    for (int n = 2; n <= 999; ++n)
    {
        const auto candidate = copy + " (" + juce::String (n) + ")";
        if (! taken (candidate))
            return candidate;
    }
    return name;
}

namespace
{
// Why the imported pads cannot be placed as they are, or empty when they can.
juce::String slotProblem (const std::vector<Cart>& carts)
{
    std::set<int> seen;
    for (const auto& cart : carts)
    {
        if (cart.slot < 0)
            return "A cue pad of the imported Bank has the invalid position " + juce::String (cart.slot)
                 + ". The Bank was not imported; the Set is unchanged.";
        // The set refuses a slot it already holds, which exposes the second pad on the same
        // position.
        if (! seen.insert (cart.slot).second)
            return "Two cue pads of the imported Bank share position " + juce::String (cart.slot)
                 + ". The Bank was not imported; the Set is unchanged.";
    }
    return {};
}
} // namespace

juce::StringArray emptyBanksTakenOver (const SetModel& model, int count)
{
    // These pointers lead into the model's own list and are used only until the names are copied
    // out.
    std::vector<const Bank*> empty;
    for (const auto& bank : model.banks)
        if (! model.hasCartsInBank (bank.id))
            empty.push_back (&bank);
    std::sort (empty.begin(), empty.end(), [] (const Bank* a, const Bank* b) { return a->index < b->index; });
    juce::StringArray names;
    // A count above the number of empty Banks gives just those there are; zero or less gives no
    // names.
    for (int i = 0; i < count && i < (int) empty.size(); ++i)
        names.add (empty[(size_t) i]->name);
    return names;
}

ImportedBankPlacement placeImportedBank (SetModel& model, Bank&& bank, std::vector<Cart>&& carts,
                                         const std::vector<std::uint64_t>& notReusable)
{
    ImportedBankPlacement result;
    result.cartCount = (int) carts.size();

    result.reason = slotProblem (carts);
    if (result.reason.isNotEmpty())
        return result;

    // The list need not be sorted by index, so the whole of it is searched for the lowest one.
    const Bank* target = nullptr;
    for (auto& b : model.banks)
        if (! model.hasCartsInBank (b.id) && (target == nullptr || b.index < target->index)
            && std::find (notReusable.begin(), notReusable.end(), b.runtimeToken) == notReusable.end())
            target = &b;

    // The limit matters only without a target, since taking over an empty Bank does not lengthen
    // the list.
    if (target == nullptr && (int) model.banks.size() >= SetModel::maxBankCount)
    {
        result.reason = "The Set already has " + juce::String (SetModel::maxBankCount)
                      + " Banks and none of them is empty. The Bank was not imported; the Set is unchanged.";
        return result;
    }

    // These starting values make the first Bank of an empty Set id 1 at index 0, and its first pad
    // id 1.
    int largestBankId = 0, largestIndex = -1, largestCartId = 0;
    for (auto& b : model.banks)
    {
        largestBankId = std::max (largestBankId, b.id);
        largestIndex = std::max (largestIndex, b.index);
    }
    for (auto& c : model.carts)
        largestCartId = std::max (largestCartId, c->id);

    const int targetIndex = target != nullptr ? target->index : -1;
    bank.id = largestBankId + 1;
    bank.index = target != nullptr ? targetIndex : largestIndex + 1;
    bank.stableBankId.clear();
    bank.lastFingerprintedAt.clear();
    // The Bank being replaced is skipped, so its name is free for the imported one.
    bank.name = uniqueImportedBankName (bank.name, model.banks, targetIndex);

    for (auto& cart : carts)
    {
        // Counting on from the largest id in the Set keeps ids unique: if that is 7, the pads get
        // 8, 9 and so on.
        cart.id = ++largestCartId;
        cart.bankId = bank.id;
    }

    // The changes are made in copies, so the model keeps its old state until both lists are
    // complete.
    std::vector<Bank> newBanks = model.banks;
    if (target != nullptr)
    {
        for (auto& b : newBanks)
        {
            if (b.index == targetIndex)
            {
                b = bank;
                break;
            }
        }
    }
    else
    {
        newBanks.push_back (bank);
    }

    std::vector<Cart> newCarts;
    newCarts.reserve (model.carts.size() + carts.size());
    for (auto& c : model.carts)
        newCarts.push_back (*c);
    for (auto& c : carts)
        newCarts.push_back (std::move (c));

    // The result is filled in here because the Bank it reads from is emptied just below.
    result.ok = true;
    result.bankId = bank.id;
    result.bankIndex = bank.index;
    result.bankName = bank.name;

    carts.clear();
    bank = {};
    model.replaceBanksAndCarts (std::move (newBanks), std::move (newCarts));
    return result;
}

} // namespace tarvelo
