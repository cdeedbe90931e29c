/*
 * Chooses one action from the wanted tier and the slot's present holdings, as a pure function that
 * changes nothing. The caller carries out the action.
 */
#include "planner/PlanDecision.h"

namespace tarvelo
{

PlanAction decidePlanAction (std::uint8_t kind, std::uint8_t mode, const SlotHoldings& slot) noexcept
{
    using S = PlannerSlotState;
    const auto state = slot.state;

    // Kind 0 is handled like the metadata tier.
    if (kind <= 1)
    {
        if (state == S::MetaOnly)
            return PlanAction::Keep;
        if (state == S::Empty)
            return PlanAction::SubmitMeta;
        // Any state beyond MetaOnly holds more than this tier wants, so it is demoted rather than
        // looked up again.
        return PlanAction::DemoteToMeta;
    }

    if (kind == 2)
    {
        // A HeadReady slot keeps its head only when it holds one of the
        // current residency.
        if (state == S::HeadReady && slot.headCurrent)
            return PlanAction::Keep;
        if (state == S::Promoting || state == S::StreamArmed || state == S::FullReady)
            return PlanAction::DemoteToHead;
        // Reached by Empty, MetaOnly and a HeadReady slot whose head is not current.
        return PlanAction::SubmitHead;
    }

    // Every kind above 2 comes here, and every mode except 2 means a full load.
    if (mode != 2)
    {
        switch (state)
        {
            case S::FullReady:
                if (slot.residentCurrent)
                    return PlanAction::Keep;
                // An outdated full buffer that is still held lets the state stay FullReady while
                // the new job runs; without one the slot goes back to Promoting.
                return slot.fullHeld ? PlanAction::SubmitFull : PlanAction::PromoteAndSubmitFull;
            case S::HeadReady:
            case S::Promoting:
            case S::StreamArmed:
                return PlanAction::PromoteAndSubmitFull;
            default:
                return PlanAction::SubmitFull;
        }
    }

    switch (state)
    {
        case S::StreamArmed:
            // An armed stream is kept only if it belongs to the slot's current version; otherwise
            // it is armed anew.
            return slot.residentCurrent ? PlanAction::Keep : PlanAction::PromoteAndSubmitStream;
        case S::HeadReady:
        case S::Promoting:
            return PlanAction::PromoteAndSubmitStream;
        case S::FullReady:
            return PlanAction::MarkDemoteToStreamAndSubmitStream;
        default:
            return PlanAction::SubmitStream;
    }
}

} // namespace tarvelo
