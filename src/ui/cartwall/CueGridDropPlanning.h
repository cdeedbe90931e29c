#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// Where several items dropped on a Bank's grid go: free pads from the drop
// point onward, in slot order, never wrapping round to the pads before it.
struct PadSlotPlan
{
    std::vector<std::int32_t> slots; // ascending
    std::int32_t overflow = 0;       // wanted pads that were not found
};

// occupied: bit i set when pad i holds a cue pad; pads at or past its length
// count as free.
PadSlotPlan pickFreeSlots (int startSlot, int slotCount, const std::vector<bool>& occupied, int wanted);

// The question put to the operator when more items were dropped than there
// are free pads from the drop point on.
struct PadDropCapacityPrompt
{
    juce::String title;
    juce::String message;
    juce::StringArray buttons; // in display order
    bool canProceed = false;
};

// available: free pads from the drop point on; wanted: audio items dropped;
// skippedNonAudio: folders and other items already set aside; cueWording:
// speak of cues (true) or of playable files (false).
PadDropCapacityPrompt buildPadDropCapacityPrompt (int available, int wanted, int skippedNonAudio, bool cueWording);

// Outcome of placing one imported file on its pad, for the assignment log.
enum PadDropCommitVerdict : int
{
    padDropOk = 0,
    padDropStaleGeneration = 1,
    padDropBankGone = 2,
    padDropSlotTaken = 3,
    padDropCartChanged = 4,
    padDropSourceMissing = 5
};

// "ok", "stale-generation", "bank-gone", "slot-taken", "cart-changed",
// "source-missing"; "?" for any other value.
const char* padDropCommitVerdictName (int verdict) noexcept;

} // namespace tarvelo
