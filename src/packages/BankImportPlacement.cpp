/*
 * Puts imported Banks into an open SetModel: over one Bank, into one Bank's empty slots, or as a
 * list of Banks. The first two build complete new Bank and Cart lists beside the model and hand
 * them over in a single replaceBanksAndCarts call, so an early return leaves the model alone. The
 * list variant changes the model step by step through placeImportedBank and holds a copy from
 * before the first step to go back to. Carts belong to a Bank through its id, while the target is
 * looked up by run-time token.
 */
#include "packages/BankImportPlacement.h"

#include "model/SetModel.h"

#include <algorithm>
#include <map>

namespace tarvelo
{

namespace
{
// Copies the Carts themselves, not the pointers the model holds, so the list stays usable after
// the model's own Carts are replaced.
std::vector<Cart> copyOfModelCarts (const SetModel& model)
{
    std::vector<Cart> copies;
    copies.reserve (model.carts.size());
    for (const auto& cart : model.carts)
        copies.push_back (*cart);
    return copies;
}
} // namespace

BankReplaceOutcome replaceBankFromImport (SetModel& model, std::uint64_t targetToken, const Bank& imported,
                                          std::vector<Cart> carts)
{
    BankReplaceOutcome outcome;
    const auto* target = model.findBankByRuntimeToken (targetToken);
    if (target == nullptr)
        return outcome;
    outcome.found = true;

    auto replaced = imported;
    replaced.id = target->id;
    replaced.index = target->index;
    replaced.stableBankId = target->stableBankId;
    replaced.name = target->name;
    replaced.runtimeToken = target->runtimeToken;
    replaced.bankFingerprint.clear();
    replaced.lastFingerprintedAt.clear();

    std::vector<Bank> banks = model.banks;
    for (auto& bank : banks)
        if (bank.runtimeToken == targetToken)
            bank = replaced;

    std::vector<Cart> newCarts;
    // The target's dropped pads are not counted: with ids 3 and 9 in other Banks, two imported
    // pads get 10 and 11; with no other pads they get 1 and 2.
    int largestOtherId = 0;
    for (const auto& cart : model.carts)
    {
        if (cart->bankId == replaced.id)
            continue;
        largestOtherId = std::max (largestOtherId, cart->id);
        newCarts.push_back (*cart);
    }
    for (auto& cart : carts)
    {
        cart.id = ++largestOtherId;
        cart.bankId = replaced.id;
        newCarts.push_back (std::move (cart));
    }

    outcome.bankIndex = replaced.index;
    outcome.bankName = replaced.name;
    outcome.stableBankId = replaced.stableBankId;
    // The loop moved the elements out, not the vector, so size() still gives the number of
    // imported pads.
    outcome.cartCount = (int) carts.size();
    model.replaceBanksAndCarts (std::move (banks), std::move (newCarts));
    return outcome;
}

BankMergeOutcome mergeBankFromImport (SetModel& model, std::uint64_t targetToken, std::vector<Cart> carts)
{
    BankMergeOutcome outcome;
    const auto* target = model.findBankByRuntimeToken (targetToken);
    if (target == nullptr)
        return outcome;
    outcome.found = true;
    outcome.bankIndex = target->index;
    outcome.bankName = target->name;
    outcome.stableBankId = target->stableBankId;
    const int targetId = target->id;
    // Multiplied in 64 bits, as a large grid could overflow an int. A 4 × 8 grid accepts slots 0
    // to 31; zero rows or columns leave slot 0 alone.
    const auto rows = (juce::int64) target->gridRows, cols = (juce::int64) target->gridCols;
    const auto capacity = std::max<juce::int64> (1, rows <= 0 || cols <= 0 ? 0 : rows * cols);

    // The target's slots before the merge: with a file (occupied) or a
    // record without one (gives way).
    std::map<int, bool> slotHasFile;
    int largestId = 0;
    for (const auto& cart : model.carts)
    {
        largestId = std::max (largestId, cart->id);
        // Several records may share a slot; one with a file is enough to make it occupied,
        // whatever their order.
        if (cart->bankId == targetId)
            slotHasFile[cart->slot] = slotHasFile[cart->slot] || cart->filePath.isNotEmpty();
    }

    std::vector<Cart> added;
    std::vector<int> filled;
    for (auto& cart : carts)
    {
        if (cart.filePath.isEmpty())
        {
            ++outcome.unassigned;
            continue;
        }
        const auto found = slotHasFile.find (cart.slot);
        const bool occupied = found != slotHasFile.end() && found->second;
        // slotHasFile describes the time before the merge, so `filled` has to catch repeats: of
        // two imported pads for empty slot 5, the first is added and the second skipped.
        if (cart.slot < 0 || cart.slot >= capacity || occupied
            || std::find (filled.begin(), filled.end(), cart.slot) != filled.end())
        {
            ++outcome.skipped;
            continue;
        }
        filled.push_back (cart.slot);
        cart.id = ++largestId;
        cart.bankId = targetId;
        added.push_back (std::move (cart));
    }
    outcome.added = (int) added.size();
    if (added.empty())
        return outcome;

    std::vector<Cart> newCarts;
    for (const auto& cart : model.carts)
    {
        // Occupied slots never get into `filled`, so the records dropped here have no file.
        const bool givesWay = cart->bankId == targetId
                              && std::find (filled.begin(), filled.end(), cart->slot) != filled.end();
        if (! givesWay)
            newCarts.push_back (*cart);
    }
    for (auto& cart : added)
        newCarts.push_back (std::move (cart));
    std::vector<Bank> banks = model.banks;
    model.replaceBanksAndCarts (std::move (banks), std::move (newCarts));
    return outcome;
}

CollectionPlacementOutcome placeImportedBanks (SetModel& model, std::vector<Bank> banks,
                                               std::vector<std::vector<Cart>> carts, std::vector<std::uint64_t> keep)
{
    CollectionPlacementOutcome outcome;
    if (banks.size() != carts.size())
    {
        outcome.reason = "The imported Banks and their cue pads do not match.";
        return outcome;
    }
    auto banksBefore = model.banks;
    auto cartsBefore = copyOfModelCarts (model);
    auto placedTokens = std::move (keep);
    for (size_t i = 0; i < banks.size(); ++i)
    {
        // Read before the call below, which moves the Bank and its pads away.
        const auto token = banks[i].runtimeToken;
        const auto pads = (int) carts[i].size();
        auto placement = placeImportedBank (model, std::move (banks[i]), std::move (carts[i]), placedTokens);
        if (! placement.ok)
        {
            // A refusal at the first Bank restores nothing, as no placement has been made yet.
            if (! outcome.placements.empty())
                model.replaceBanksAndCarts (std::move (banksBefore), std::move (cartsBefore));
            outcome.reason = placement.reason;
            outcome.placements.clear();
            outcome.cartCount = 0;
            return outcome;
        }
        placedTokens.push_back (token);
        outcome.cartCount += pads;
        outcome.placements.push_back (std::move (placement));
    }
    outcome.ok = true;
    return outcome;
}

} // namespace tarvelo
