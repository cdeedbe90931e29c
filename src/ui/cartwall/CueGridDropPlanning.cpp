/*
 * Plans a drop of several items onto a grid of pads and words the question that goes with it.
 * pickFreeSlots finds the pads and reports how many are lacking, buildPadDropCapacityPrompt turns
 * such counts into text and buttons, and padDropCommitVerdictName names an outcome code. The
 * functions keep no state and do not call each other.
 */
#include "ui/cartwall/CueGridDropPlanning.h"

#include <algorithm>

namespace tarvelo
{

// With start 2, six slots, slot 3 occupied and five wanted, the result is slots 2, 4 and 5 with an
// overflow of 2. Negative arguments count as 0, which also keeps the cast to size_t in isOccupied
// valid.
PadSlotPlan pickFreeSlots (int startSlot, int slotCount, const std::vector<bool>& occupied, int wanted)
{
    PadSlotPlan plan;
    const auto limit = std::max (slotCount, 0);
    const auto want = std::max (wanted, 0);
    auto slot = std::max (startSlot, 0);

    if (want == 0)
        return plan;

    const auto isOccupied = [&occupied] (int s) { return (size_t) s < occupied.size() && occupied[(size_t) s]; };

    int found = 0;
    while (found < want)
    {
        while (slot < limit && isOccupied (slot))
            ++slot;

        if (slot >= limit)
        {
            plan.overflow = want - found;
            break;
        }

        // Stepping past the slot just taken keeps the list ascending and free of duplicates.
        plan.slots.push_back (slot++);
        ++found;
    }
    return plan;
}

// The first branch expects wanted to be greater than available, since the difference is printed as
// it is. For 3 available, 5 wanted and file wording, the message speaks of the first 3 playable
// files and 2 extra playable files, and the buttons read "Import 3" and "Cancel".
PadDropCapacityPrompt buildPadDropCapacityPrompt (int available, int wanted, int skippedNonAudio, bool cueWording)
{
    struct Words
    {
        const char* one;
        const char* many;
        const char* oneExtra;
        const char* manyExtra;
        const char* verb;
        const char* capitalVerb;
        const char* refusal;
    };
    static constexpr Words cueWords { "cue", "cues", "extra cue", "extra cues", "add", "Add", "will not be added" };
    static constexpr Words fileWords { "playable file", "playable files", "extra playable file",
                                       "extra playable files", "import", "Import", "will not be imported" };
    const auto& w = cueWording ? cueWords : fileWords;

    // Stays empty when nothing was skipped, so both messages can append it without a check.
    juce::String skippedNote;
    if (skippedNonAudio > 0)
        skippedNote << "\n\n" << skippedNonAudio << " "
                    << (skippedNonAudio == 1 ? "folder/non-audio item" : "folders/non-audio items")
                    << " will also be skipped.";

    PadDropCapacityPrompt prompt;
    if (available > 0)
    {
        const auto extra = wanted - available;
        prompt.canProceed = true;
        prompt.title = available == 1 ? juce::String ("Only 1 Cue Pad is available")
                                      : "Only " + juce::String (available) + " Cue Pads are available";
        prompt.message << "Tarvelo will " << w.verb << " the first " << available << " "
                       << (available == 1 ? w.one : w.many) << " and skip " << extra << " "
                       << (extra == 1 ? w.oneExtra : w.manyExtra) << "." << skippedNote << "\n\nContinue?";
        prompt.buttons.add (juce::String (w.capitalVerb) + " " + juce::String (available));
        prompt.buttons.add ("Cancel");
    }
    else
    {
        prompt.canProceed = false;
        prompt.title = "No Cue Pads are available";
        prompt.message << wanted << " " << (wanted == 1 ? w.one : w.many) << " " << w.refusal << "." << skippedNote;
        prompt.buttons.add ("OK");
    }
    return prompt;
}

// Returns string literals, so the pointer stays valid and must not be freed.
const char* padDropCommitVerdictName (int verdict) noexcept
{
    switch (verdict)
    {
        case padDropOk:              return "ok";
        case padDropStaleGeneration: return "stale-generation";
        case padDropBankGone:        return "bank-gone";
        case padDropSlotTaken:       return "slot-taken";
        case padDropCartChanged:     return "cart-changed";
        case padDropSourceMissing:   return "source-missing";
        default:                     return "?";
    }
}

} // namespace tarvelo
