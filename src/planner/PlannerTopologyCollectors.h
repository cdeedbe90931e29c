#pragma once

#include <cstdint>
#include <vector>

namespace tarvelo
{

class SetModel;

// The cart ids of a Set's carts that have media, Bank by Bank: the lists
// behind the planner's topology tiers (the active Bank, the other shown
// Banks, all the rest). Pure functions of the Set model; within a Bank in
// slot order over its rows x columns grid. A Bank index with no Bank gives
// nothing.

std::vector<std::int32_t> collectBankCartsWithMedia (const SetModel& model, int bankIndex);
// For each listed index in order, skipping `excludedBankIndex` and indices
// already seen.
std::vector<std::int32_t> collectCartsWithMediaOfBanks (const SetModel& model, const std::vector<int>& bankIndices,
                                                        int excludedBankIndex);
// For every Bank index from 0 up, skipping `excludedBankIndex` and every
// index in `skippedBankIndices`.
std::vector<std::int32_t> collectCartsWithMediaOfOtherBanks (const SetModel& model,
                                                             const std::vector<int>& skippedBankIndices,
                                                             int excludedBankIndex);

} // namespace tarvelo
