#pragma once

#include "model/SetModel.h"

#include <optional>

namespace tarvelo
{

// What names a Bank in an answer that arrives later (a confirmation dialog, a
// menu, an inline rename). By the time the answer comes, the same index may
// name another Bank (Banks deleted or added, a Bank reset, another Set
// opened), even one with the same id and name, since a new Bank takes the
// largest id + 1; and a save meanwhile gives a Bank added since the last
// save its stable id. So Banks are told apart by their run-time token alone,
// which every Bank added, reset, imported or read gets afresh; the other
// fields only describe the Bank asked about. The answer is acted on only
// when the Bank at that index is still the one the question was about.
struct BankIdentity
{
    juce::String setStableId;
    std::uint64_t runtimeToken = 0;
    int bankId = -1;
    juce::String stableBankId;
    juce::String name;

    bool operator== (const BankIdentity& other) const noexcept { return runtimeToken == other.runtimeToken; }
};

inline std::optional<BankIdentity> bankIdentityAt (const SetModel& model, int bankIndex)
{
    if (const auto* bank = model.findBank (bankIndex))
        return BankIdentity { model.stableSetId, bank->runtimeToken, bank->id, bank->stableBankId, bank->name };
    return std::nullopt;
}

inline bool isSameBankAt (const SetModel& model, int bankIndex, const BankIdentity& asked)
{
    const auto now = bankIdentityAt (model, bankIndex);
    return now.has_value() && *now == asked;
}

} // namespace tarvelo
