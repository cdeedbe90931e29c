/*
 * Works out where a dropped item may go, from the model and the values passed in. A commit finds
 * the Bank first, reads its occupancy, picks a slot and then has that slot judged. The functions
 * change nothing and keep no state, so an answer holds only until the model changes.
 */
#include "app/pads/PadDropTargets.h"

#include "app/library/ImportGate.h"
#include "model/SetModel.h"
#include "ui/cartwall/CueGridDropPlanning.h"

#include <algorithm>

namespace tarvelo
{

int padDropCapacity (const Bank& bank)
{
    return std::max (1, bank.gridRows) * std::max (1, bank.gridCols);
}

std::vector<bool> padOccupancy (const SetModel& model, int bankIndex, int capacity)
{
    std::vector<bool> bits ((size_t) std::max (0, capacity), false);
    for (int j = 0; j < (int) bits.size(); ++j)
        bits[(size_t) j] = model.findCart (bankIndex, j) != nullptr;
    return bits;
}

int findPadDropBank (const SetModel& model, const PadDropCommitContext& context)
{
    // An id that is no longer found does not fall back to the token.
    if (context.stableBankId.isNotEmpty())
        return findBankIndexByStableId (model, context.stableBankId);
    for (int i = 0; i < (int) model.banks.size(); ++i)
        if (const auto* bank = model.findBank (i); bank != nullptr && bank->runtimeToken == context.bankToken)
            return i;
    return -1;
}

int nextPadDropSlot (bool singleTarget, int dropSlot, int searchFrom, int capacity, const std::vector<bool>& occupied)
{
    // Occupancy is not looked at for a single target: judgePadDropTarget settles whether its cart
    // may be replaced.
    if (singleTarget)
        return (dropSlot >= 0 && dropSlot < capacity) ? dropSlot : -1;
    const auto plan = pickFreeSlots (searchFrom, capacity, occupied, 1);
    return plan.slots.empty() ? -1 : plan.slots.front();
}

int judgePadDropTarget (std::int64_t dropGeneration, std::int64_t currentGeneration, bool fileExists,
                        int expectedCartId, int currentCartId)
{
    if (dropGeneration != currentGeneration)
        return padDropStaleGeneration;
    if (! fileExists)
        return padDropSourceMissing;
    // 0 stands for no cart: expected 0 with current 7 gives slot-taken, expected 7 with current 0
    // gives cart-changed.
    if (expectedCartId == 0)
        return currentCartId != 0 ? padDropSlotTaken : padDropOk;
    return currentCartId == expectedCartId ? padDropOk : padDropCartChanged;
}

} // namespace tarvelo
