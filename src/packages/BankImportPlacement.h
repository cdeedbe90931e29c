#pragma once

#include "model/ImportedBankPlacement.h"
#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

class SetModel;

// How a Bank package changes an open Set: a Bank replaced or merged into,
// and the Banks of a collection placed one by one. The target Bank is the
// very Bank the preview matched, found again by its run-time token, so a
// Bank that took its index meanwhile is never touched. Message thread.

struct BankReplaceOutcome
{
    bool found = false;     // false: the target Bank is gone; the model is unchanged
    int bankIndex = -1;
    juce::String bankName;  // the target's own name, kept
    juce::String stableBankId;
    int cartCount = 0;      // imported cue pads now in the Bank
};

// The target takes every setting of the imported Bank but keeps its id,
// index, stable Bank id and name; its fingerprint and fingerprint time are
// cleared. Its cue pads are all dropped; the imported ones join it on their
// own slots with new ids above those of the other Banks' pads.
BankReplaceOutcome replaceBankFromImport (SetModel& model, std::uint64_t targetToken, const Bank& imported,
                                          std::vector<Cart> carts);

struct BankMergeOutcome
{
    bool found = false;
    int bankIndex = -1;
    juce::String bankName;
    juce::String stableBankId;
    int added = 0;
    int skipped = 0;    // outside the grid, on an occupied slot, or a slot this merge already filled
    int unassigned = 0; // without a file
};

// Imported cue pads with a file go onto the target's empty slots (rows ×
// columns, at least one): a slot whose pad has a file stays as it is, a
// file-less record there gives way to the imported pad, and a second
// imported pad for a slot this merge filled is skipped. The model changes
// only when a pad was added.
BankMergeOutcome mergeBankFromImport (SetModel& model, std::uint64_t targetToken, std::vector<Cart> carts);

struct CollectionPlacementOutcome
{
    bool ok = false;          // false: nothing placed, the model as it was
    juce::String reason;      // why not
    std::vector<ImportedBankPlacement> placements; // package order
    int cartCount = 0;
};

// Places each Bank with placeImportedBank, never over a Bank this call has
// placed (an imported Bank without cue pads stays a Bank of its own) nor
// over one of `keep` (run-time tokens: the Banks an import skipped as
// matching stay as they are). When one placement is refused the model gets
// back every Bank and cue pad it had, and that one change is announced.
CollectionPlacementOutcome placeImportedBanks (SetModel& model, std::vector<Bank> banks,
                                               std::vector<std::vector<Cart>> carts,
                                               std::vector<std::uint64_t> keep = {});

} // namespace tarvelo
