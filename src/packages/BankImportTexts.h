#pragma once

#include "packages/BankCollectionPackage.h"
#include "packages/BankPackage.h"
#include "packages/ImportRoutingReport.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// What the Bank and Bank Collection workflows say: previews, statuses,
// closing dialogs and the details of their history events. Pure functions.

// A preview as the operator sees it.
struct BankImportPreviewText
{
    juce::String message;
    bool warningIcon = false;
    juce::StringArray buttons; // in index order
};

// The preview line for an import that places its Bank in the Set's empty
// Bank `bankName` (its name, colour and triggers replaced).
juce::String emptyBankTakenOverLine (const juce::String& bankName);

// The Bank package preview. `takenOverBankName`: the Set's empty Bank a new
// Bank would take over (its name, colour and triggers replaced), empty when
// the Bank is appended.
BankImportPreviewText buildBankImportPreviewText (const BankPackage::ImportPlan& plan, const ImportRoutingReport& routing,
                                                  bool mediaNotFound, const juce::String& takenOverBankName);

// The Bank Collection preview; `takenOverBankNames`: the Set's empty Banks
// the imported Banks would take over, lowest index first.
BankImportPreviewText buildCollectionImportPreviewText (const BankCollectionPackage::ImportPlan& plan,
                                                        const ImportRoutingReport& routing, bool mediaNotFound,
                                                        const juce::StringArray& takenOverBankNames);

// "Exported Bank "Jingles" → Jingles.tarvelobankpkg (2 media)" and the
// closing dialog's message.
juce::String bankExportedStatus (const juce::String& bankName, const juce::File& package,
                                 const BankPackage::ExportResult& result);
juce::String bankExportedDialogText (const juce::String& bankName, const juce::File& package,
                                     const BankPackage::ExportResult& result);
juce::String collectionExportedStatus (const juce::String& collectionName, const juce::File& package,
                                       const BankCollectionPackage::ExportResult& result);
juce::String collectionExportedDialogText (const juce::String& collectionName, const juce::File& package,
                                           const BankCollectionPackage::ExportResult& result);
juce::String collectionExportedDetails (const juce::String& collectionName, const juce::String& sourceSetName,
                                        const juce::File& package, const BankCollectionPackage::ExportResult& result);

// "Imported Bank "Jingles" — 3 cue pads, 1 media reused, 1 copied ..."
juce::String bankImportedStatus (const juce::String& bankName, int cuePads, const BankPackage::ImportResult& result);
juce::String bankImportedDetails (const BankPackage::ImportPlan& plan, const juce::String& importedName, int cuePads,
                                  const BankPackage::ImportResult& result, const ImportRoutingReport* routing);
juce::String bankReplacedDetails (const BankPackage::ImportPlan& plan, const juce::String& existingName,
                                  const juce::String& existingStableId, int cuePads,
                                  const BankPackage::ImportResult& result, const ImportRoutingReport* routing);
juce::String bankMergedDetails (const BankPackage::ImportPlan& plan, const juce::String& targetName,
                                const juce::String& targetStableId, int added, int skipped, int unassigned,
                                const BankPackage::ImportResult& result, const ImportRoutingReport* routing);

juce::String collectionImportedStatus (const juce::String& collectionName, int banks, int cuePads,
                                       const BankCollectionPackage::ImportResult& result);
// The details after a save, or (placedBanks < 0) the short form of an
// import that skipped every Bank.
juce::String collectionImportedDetails (const BankCollectionPackage::ImportPlan& plan, int placedBanks, int cuePads,
                                        const BankCollectionPackage::ImportResult& result, int skippedMatching,
                                        const ImportRoutingReport* routing);

// "Importing this Bank Collection (5 Bank(s); the Set already has 38)".
juce::String collectionLimitActionText (int banksToAdd, int setBankCount);

} // namespace tarvelo
