/*
 * Stamps for a save are built apart from the model and copied into it later, so the model stays
 * untouched until the second step runs.
 */
#include "model/SetSaveStamps.h"

#include "model/SetModel.h"

namespace tarvelo
{

juce::String fingerprintTimeNow()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}

// Fresh ids are random, so two calls on a model without ids give different results; the record
// that was written must be the one that is published.
SetSaveStamps computeSaveStamps (const SetModel& model)
{
    SetSaveStamps stamps;
    stamps.stableSetId = model.stableSetId.isNotEmpty() ? model.stableSetId : juce::Uuid().toDashedString();
    stamps.contentFingerprint = model.computeContentFingerprint();
    stamps.lastFingerprintedAt = fingerprintTimeNow();

    stamps.banks = model.banks;
    // These Banks are copies, so filling in an id leaves the model's own Bank as it was.
    for (auto& bank : stamps.banks)
    {
        if (bank.stableBankId.isEmpty())
            bank.stableBankId = juce::Uuid().toDashedString();
        bank.bankFingerprint = model.computeBankFingerprint (bank);
        bank.lastFingerprintedAt = stamps.lastFingerprintedAt;
    }
    return stamps;
}

void publishSaveStamps (SetModel& model, const SetSaveStamps& stamps)
{
    model.stableSetId = stamps.stableSetId;
    model.contentFingerprint = stamps.contentFingerprint;
    model.lastFingerprintedAt = stamps.lastFingerprintedAt;
    // Banks are paired by position, not by id, so the list must keep its order between the two
    // steps; surplus Banks on either side are left alone.
    for (size_t i = 0; i < model.banks.size() && i < stamps.banks.size(); ++i)
    {
        auto& bank = model.banks[i];
        bank.stableBankId = stamps.banks[i].stableBankId;
        bank.bankFingerprint = stamps.banks[i].bankFingerprint;
        bank.lastFingerprintedAt = stamps.banks[i].lastFingerprintedAt;
    }
}

} // namespace tarvelo
