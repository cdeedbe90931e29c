#pragma once

#include "model/SetRecords.h"

#include <vector>

namespace tarvelo
{

class SetModel;

// What placeImportedBank did.
struct ImportedBankPlacement
{
    bool ok = false;
    int bankId = -1;       // id given to the imported Bank
    int bankIndex = -1;    // index it took
    juce::String bankName; // final, de-duplicated name
    int cartCount = 0;     // cue pads handed in
    juce::String reason;   // why nothing was placed (empty when ok)
};

// Places a Bank that arrived from outside the Set (a Bank package, a Bank of a
// collection, a converted bank file) on the message thread: it takes the
// lowest-index Bank without cue pads, else a new Bank at the end, gets fresh
// Bank and cue pad ids and a unique name; its pads keep their slots, also
// those outside the grid. Refused with the model unchanged, and the records
// left as they were, when the Set is full (40 Banks, none empty) or when two
// pads share a slot or a slot is negative (such a Set could not be saved).
// Sends the model's change message when it places the Bank. A Bank whose
// run-time token is in `notReusable` (one the same import placed before) is
// never taken, even without cue pads.
ImportedBankPlacement placeImportedBank (SetModel& model, Bank&& bank, std::vector<Cart>&& carts,
                                         const std::vector<std::uint64_t>& notReusable = {});

// The names of the Banks that placing `count` imported Banks would take
// over (the Set's Banks without cue pads, lowest index first, at most
// `count`): their names, colours and triggers give way to the imported
// Banks'. The previews of every import that places Banks name them.
juce::StringArray emptyBanksTakenOver (const SetModel& model, int count);

// The name, else name + " copy", else name + " copy (2)" .. " copy (999)",
// the first that no Bank of the list has (exact, case-sensitive comparison;
// the Bank at skipIndex, -1 for none, is ignored); the name unchanged when
// all are taken.
juce::String uniqueImportedBankName (const juce::String& name, const std::vector<Bank>& banks, int skipIndex);

} // namespace tarvelo
