/*
 * Checks decidePlanAction against a table that pairs a wanted tier and mode with what a cue's slot
 * holds, and names the one action that must follow. Each row is copied into a SlotHoldings and
 * passed in directly, so no planner, thread or buffer takes part. The rows do not depend on each
 * other, and a failing one does not stop the rest.
 */
#include "planner/PlanDecision.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (PlanDecisionTest, EveryTierAndSlotStateGetsItsAction)
{
    using S = PlannerSlotState;
    using A = PlanAction;
    const struct
    {
        // The mode matters for kind 3 only, and the other kinds pass 0. A current FullReady slot
        // is kept under mode 1, but under mode 2 it is marked for demotion while a stream is
        // submitted.
        std::uint8_t kind, mode;
        S state;
        // The state alone does not decide. For kind 3, mode 1 and FullReady, a current resident
        // means Keep; a stale one gives SubmitFull if the full buffer is held and
        // PromoteAndSubmitFull if not.
        bool residentCurrent, headCurrent, fullHeld;
        A action;
    } cases[] = {
        // metadata tier
        { 1, 0, S::MetaOnly, false, false, false, A::Keep },
        { 1, 0, S::Empty, false, false, false, A::SubmitMeta },
        { 1, 0, S::HeadReady, true, true, false, A::DemoteToMeta },
        { 1, 0, S::Promoting, true, true, false, A::DemoteToMeta },
        { 1, 0, S::StreamArmed, true, true, false, A::DemoteToMeta },
        { 1, 0, S::FullReady, true, false, true, A::DemoteToMeta },
        { 1, 0, S::Faulted, false, false, false, A::DemoteToMeta },
        // head tier
        { 2, 0, S::HeadReady, true, true, false, A::Keep },
        { 2, 0, S::HeadReady, false, false, false, A::SubmitHead },
        { 2, 0, S::Promoting, true, true, false, A::DemoteToHead },
        { 2, 0, S::StreamArmed, true, true, false, A::DemoteToHead },
        { 2, 0, S::FullReady, true, false, true, A::DemoteToHead },
        { 2, 0, S::Empty, false, false, false, A::SubmitHead },
        { 2, 0, S::MetaOnly, false, false, false, A::SubmitHead },
        { 2, 0, S::Faulted, false, false, false, A::SubmitHead },
        // full tier, whole decode
        { 3, 1, S::FullReady, true, false, true, A::Keep },
        { 3, 1, S::FullReady, false, false, true, A::SubmitFull },
        { 3, 1, S::FullReady, false, false, false, A::PromoteAndSubmitFull },
        { 3, 1, S::HeadReady, true, true, false, A::PromoteAndSubmitFull },
        { 3, 1, S::Promoting, true, true, false, A::PromoteAndSubmitFull },
        { 3, 1, S::StreamArmed, true, true, false, A::PromoteAndSubmitFull },
        { 3, 1, S::Empty, false, false, false, A::SubmitFull },
        { 3, 1, S::MetaOnly, false, false, false, A::SubmitFull },
        { 3, 1, S::Faulted, false, false, false, A::SubmitFull },
        // full tier, head plus stream
        { 3, 2, S::StreamArmed, true, true, false, A::Keep },
        { 3, 2, S::StreamArmed, false, false, false, A::PromoteAndSubmitStream },
        { 3, 2, S::HeadReady, true, true, false, A::PromoteAndSubmitStream },
        { 3, 2, S::Promoting, true, true, false, A::PromoteAndSubmitStream },
        { 3, 2, S::FullReady, true, false, true, A::MarkDemoteToStreamAndSubmitStream },
        { 3, 2, S::Empty, false, false, false, A::SubmitStream },
        { 3, 2, S::MetaOnly, false, false, false, A::SubmitStream },
        { 3, 2, S::Faulted, false, false, false, A::SubmitStream },
    };
    for (auto& c : cases)
    {
        // Made anew for each row, so no flag carries over from the one before.
        SlotHoldings holdings;
        holdings.state = c.state;
        holdings.residentCurrent = c.residentCurrent;
        holdings.headCurrent = c.headCurrent;
        holdings.fullHeld = c.fullHeld;
        // The casts make the message readable: a std::uint8_t would be streamed as a character,
        // not as a number.
        EXPECT_EQ (decidePlanAction (c.kind, c.mode, holdings), c.action)
            << "kind " << (int) c.kind << " mode " << (int) c.mode << " state " << (int) c.state
            << " current " << c.residentCurrent << " full " << c.fullHeld;
    }
}
