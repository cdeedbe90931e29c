#include "planner/ContractStates.h"

namespace tarvelo
{

const char* cueContractStateName (std::int32_t state) noexcept
{
    switch (state)
    {
        case 0: return "Empty";
        case 1: return "MetaOnly";
        case 2: return "HeadReady";
        case 3: return "StreamArmed";
        case 4: return "FullReady";
        case 5: return "Faulted";
        default: return "Unknown";
    }
}

CueContractState contractStateForSlotState (std::uint8_t slotState, bool metaKnown) noexcept
{
    switch (slotState)
    {
        case 0: return metaKnown ? CueContractState::MetaOnly : CueContractState::Empty;
        case 1: return CueContractState::MetaOnly;
        case 2:
        case 3: return CueContractState::HeadReady;
        case 4: return CueContractState::StreamArmed;
        case 5: return CueContractState::FullReady;
        case 6: return CueContractState::Faulted;
        default: return CueContractState::Empty;
    }
}

bool isWarmContractState (std::int32_t state) noexcept
{
    return state == (std::int32_t) CueContractState::HeadReady || state == (std::int32_t) CueContractState::StreamArmed
        || state == (std::int32_t) CueContractState::FullReady;
}

bool plannerStateAllowsPlay (bool plannerActive, bool contractKnown, std::int32_t contractState,
                             bool needsFullAudio, bool streamingAllowed) noexcept
{
    if (! plannerActive || ! contractKnown)
        return false;
    if (contractState == (std::int32_t) CueContractState::FullReady)
        return true;
    if (contractState == (std::int32_t) CueContractState::HeadReady
        || contractState == (std::int32_t) CueContractState::StreamArmed)
        return ! (needsFullAudio && ! streamingAllowed);
    return false;
}

} // namespace tarvelo
