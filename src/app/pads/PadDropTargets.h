#pragma once

#include "app/library/ImportGate.h"
#include "app/support/ImportPerformanceTrace.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

struct Bank;
class SetModel;

// The fixed facts of one drop on the cue pads, shared read-only by its
// commit turns.
struct PadDropCommitContext
{
    juce::String stableBankId; // the Bank is found again by this at every commit
    std::uint64_t bankToken = 0; // for a Bank never saved (no stableBankId yet)
    int dropSlot = 0;
    std::int64_t generation = 0; // the import generation at drop time
    bool singleTarget = false;   // one file: it goes to the drop pad itself
    int expectedCartId = 0;      // one file on an occupied pad: the cart that was there
    ImportGate::CancelFlag cancel;
    std::shared_ptr<ImportPerformanceTrace> trace; // may be empty
};

// Where drops on the cue pads may place their items: the helpers the file
// drop and the library-asset drop share.

// The pads of a Bank's grid, at least one row and one column.
int padDropCapacity (const Bank& bank);

// Which of the first `capacity` pads of the Bank at `bankIndex` hold a cue
// pad now.
std::vector<bool> padOccupancy (const SetModel& model, int bankIndex, int capacity);

// The index of a drop's Bank now: by its stableBankId, else (a Bank never
// saved) by its runtime token; -1 when gone.
int findPadDropBank (const SetModel& model, const PadDropCommitContext& context);

// The pad the next item goes on, or -1: the drop pad itself for a single
// target (when it lies in the grid), else the first free pad from
// `searchFrom` on, never before it.
int nextPadDropSlot (bool singleTarget, int dropSlot, int searchFrom, int capacity,
                     const std::vector<bool>& occupied);

// Whether a file may go onto slot s: a PadDropCommitVerdict, the first
// that holds of stale-generation, source-missing, then slot-taken (an empty
// pad expected) or cart-changed (a replaced cart expected).
int judgePadDropTarget (std::int64_t dropGeneration, std::int64_t currentGeneration, bool fileExists,
                        int expectedCartId, int currentCartId);

} // namespace tarvelo
