#pragma once

#include "model/SetRecords.h"

#include <vector>

namespace tarvelo
{

class SetModel;

// The identity and fingerprint stamps that writing a Set gives its model: a
// stable id for the Set and for every Bank that has none, the content and
// Bank fingerprints and their times. Computed into this record so that they
// reach the model only once the write has committed; a failed write leaves
// the model exactly as modified as it was.
struct SetSaveStamps
{
    juce::String stableSetId;
    juce::String contentFingerprint;
    juce::String lastFingerprintedAt;
    std::vector<Bank> banks; // the model's Banks, in its order, with their new stamps
};

// ISO 8601 local time with milliseconds and offset ("Z" for UTC).
juce::String fingerprintTimeNow();

SetSaveStamps computeSaveStamps (const SetModel&);

// Copies the stamps into the model: the Set's three strings and, Bank by
// Bank in list order, stableBankId, bankFingerprint and lastFingerprintedAt.
void publishSaveStamps (SetModel&, const SetSaveStamps&);

} // namespace tarvelo
