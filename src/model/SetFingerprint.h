#pragma once

#include "model/SetRecords.h"

namespace tarvelo
{

class SetModel;

// Canonical lines of the Set and Bank content fingerprints. Both are exact
// byte for byte: every line, its order, its condition and its number format
// are fixed, and no line depends on the process locale. SetModel's
// computeContentFingerprint and computeBankFingerprint hash them.

// The whole Set: version, Set defaults, every Bank by index, every cue pad by
// (bankId, slot).
juce::StringArray contentFingerprintLines (const SetModel&);

// One Bank's content, independent of its id, index and cue pad ids and of the
// case and surrounding white space of its name; the pads are the model's
// pads whose bankId is the Bank's id.
juce::StringArray bankFingerprintLines (const SetModel&, const Bank&);

// prefix + lower-case hex SHA-256 of the lines joined with line feeds, UTF-8.
juce::String fingerprintOfLines (const juce::String& prefix, const juce::StringArray& lines);

} // namespace tarvelo
