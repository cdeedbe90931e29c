/*
 * Builds the English texts and one-line JSON records that accompany Bank package imports and
 * exports: previews, status lines, dialog texts and history details. The public functions read the
 * plans and results they are given and keep no state between calls. A preview settles its buttons
 * first, then either stops at the missing-media message or collects lines that previewMessage
 * joins with the plan's warnings. A details function fills a new DynamicObject and passes it on to
 * oneLineJson, which also ends its life. Status and match codes are compared as bare numbers, so a
 * new code has to be followed through each comparison.
 */
#include "packages/BankImportTexts.h"

namespace tarvelo
{

namespace
{
// juce::String's plain char constructor expects ASCII, so literals with dashes, arrows or bullets
// written as UTF-8 bytes must come through here.
juce::String bankTextUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Only for words whose plural takes a plain "s": 1 gives "1 cue pad", 0 gives "0 cue pads".
juce::String countedWord (int count, const char* word)
{
    return juce::String (count) + " " + word + (count == 1 ? "" : "s");
}

juce::String quotedName (const juce::String& name)
{
    return "\"" + name + "\"";
}

// The reused and copied counts are shown even at zero, the other two only above it: 2, 1, 0, 3
// gives "Media plan: 2 reused, 1 copied, 3 invalid".
juce::String mediaPlanLine (int reused, int copied, int missing, int invalid)
{
    auto line = "Media plan: " + juce::String (reused) + " reused, " + juce::String (copied) + " copied";
    if (missing > 0)
        line << ", " << missing << " missing";
    if (invalid > 0)
        line << ", " << invalid << " invalid";
    return line;
}

// Status 0 is verified and 1 is a package without checksums; every other value reads as failed.
// The previews block on exactly 2, so a further status needs a decision in both places.
juce::String integrityLine (int status, int checked)
{
    if (status == 0)
        return "Integrity: Verified (" + juce::String (checked) + " files)";
    if (status == 1)
        return bankTextUtf8 ("Integrity: Legacy package \xe2\x80\x94 no checksums");
    return bankTextUtf8 ("Integrity: Failed \xe2\x80\x94 package appears damaged");
}

const char* const routingNote =
    "Some imported routes may not match this machine; Tarvelo will preserve them where possible and fall back to safe "
    "defaults.";

// The temporary var takes a reference to the object and releases it at the end of the statement.
// An object fresh from `new` is deleted then, so a caller must neither use nor delete it
// afterwards.
juce::String oneLineJson (juce::DynamicObject* object)
{
    return juce::JSON::toString (juce::var (object), true, 15);
}

// The buttons of a preview, and its warning icon: only "OK" when the
// import is blocked.
BankImportPreviewText previewWithButtons (bool blocked, bool choice, juce::StringArray choiceButtons,
                                          juce::StringArray plainButtons)
{
    BankImportPreviewText preview;
    preview.warningIcon = blocked;
    // Tested before `choice`: a blocked preview offers no way to import, even when it also found a
    // conflict.
    if (blocked)
        preview.buttons = { "OK" };
    else if (choice)
        preview.buttons = std::move (choiceButtons);
    else
        preview.buttons = std::move (plainButtons);
    return preview;
}

// A preview blocked because the package's media is not at hand: `why`,
// then what the operator can do.
juce::String mediaNotFoundMessage (const char* why)
{
    // `why` goes through the plain String constructor, so it has to stay ASCII.
    return juce::String (why)
           + "\n\nThe cue pads would have no audio. Import the portable package that includes the media, or point "
             "Tarvelo at the uploads folder with these files, then try again.";
}

// A preview's message: `lines`, then each of the plan's warnings after a
// blank line.
juce::String previewMessage (juce::StringArray lines, const PackageImportPlan& plan)
{
    // The empty entry becomes the blank line once joined: lines A and B with one warning W give
    // "A\nB\n\nW".
    for (const auto& warning : plan.warnings)
        lines.addArray ({ "", warning });
    return lines.joinIntoString ("\n").trimEnd();
}

// "Media included: Yes (3 files)" and, with media, the media plan.
void addPlanMediaLines (juce::StringArray& lines, const PackageImportPlan& plan)
{
    lines.add ("Media included: "
               + (plan.mediaIncluded ? "Yes (" + juce::String (plan.mediaFileCount) + " files)" : juce::String ("No")));
    // Without media the counts are left out altogether, so a missing count in the plan stays
    // unseen here.
    if (plan.mediaIncluded)
        lines.add (mediaPlanLine (plan.mediaReusedCount, plan.mediaToCopyCount, plan.mediaMissingCount,
                                  plan.mediaInvalidCount));
}

// A closing dialog's "Media: 3 files included, 1 missing" line.
template <typename ExportResult>
void addExportedMediaLine (juce::String& text, const ExportResult& result)
{
    // A template because the Bank and the collection export results both come here; they need to
    // keep the same names for the media fields.
    if (! result.mediaIncluded)
        return;
    text << "\nMedia: " << result.mediaCount << " files included";
    if (result.missingMediaCount > 0)
        text << ", " << result.missingMediaCount << " missing";
}

// The media counts of an import's history details, "media_included" to
// "media_missing_count".
void setImportedMediaDetails (juce::DynamicObject& details, const BankPackage::ImportResult& result)
{
    // collectionImportedDetails passes a BankCollectionPackage::ImportResult, so that type must
    // stay usable as a BankPackage::ImportResult. The same holds for importedMediaPart.
    details.setProperty ("media_included", result.mediaIncluded);
    details.setProperty ("media_total_count", result.mediaTotal);
    details.setProperty ("media_reused_count", result.mediaReused);
    details.setProperty ("media_copied_count", result.mediaCopied);
    details.setProperty ("media_registered_count", result.mediaRegistered);
    details.setProperty ("media_missing_count", result.mediaMissing);
}

// The imported Bank's source in the details of a replace or merge.
void setSourceBankDetails (juce::DynamicObject& details, const BankPackage::ImportPlan& plan,
                           const BankPackage::ImportResult& result)
{
    // bankImportedDetails does not share these keys in full: it stores the same fingerprint as
    // "incoming_bank_fingerprint".
    details.setProperty ("source_bank_name", plan.bankName);
    details.setProperty ("source_bank_fingerprint", plan.bankFingerprint);
    details.setProperty ("source_package_id", result.sourcePackageId);
}

// The details of an import, with its routing report when it has one.
juce::String importDetailsJson (juce::DynamicObject* details, const ImportRoutingReport* routing)
{
    // Without a report the key is absent, not null. `details` is used up by the return below.
    if (routing != nullptr)
        details->setProperty ("routing_compat", routing->toJson());
    return oneLineJson (details);
}

// Starts with its own comma so that callers can append it straight after a count, and is empty
// without media. 2 reused, 1 copied and 1 registered give ", 2 media reused, 1 copied (1 added to
// Library)".
juce::String importedMediaPart (const BankPackage::ImportResult& result)
{
    if (! result.mediaIncluded)
        return {};
    auto text = ", " + juce::String (result.mediaReused) + " media reused, " + juce::String (result.mediaCopied) + " copied";
    if (result.mediaRegistered > 0)
        text << " (" << result.mediaRegistered << " added to Library)";
    if (result.mediaMissing > 0)
        text << ", " << result.mediaMissing << " missing";
    return text;
}
} // namespace

// The wording for a single Bank; the collection preview names all its taken-over Banks in one line
// of its own.
juce::String emptyBankTakenOverLine (const juce::String& bankName)
{
    return "A new Bank takes the place of the empty Bank " + quotedName (bankName)
         + ": its name, colour and triggers are replaced by the imported Bank's.";
}

// `mediaNotFound` and a failed integrity check both block the import, but only the first also cuts
// the message short. An empty `takenOverBankName` means that no empty Bank gives way.
BankImportPreviewText buildBankImportPreviewText (const BankPackage::ImportPlan& plan, const ImportRoutingReport& routing,
                                                  bool mediaNotFound, const juce::String& takenOverBankName)
{
    const bool integrityFailed = plan.integrityStatus == 2;
    // 0 stands for no match. Any other value offers New Copy, Replace and Merge in place of the
    // plain Import button.
    const bool conflict = plan.existingBankMatch != 0;
    auto preview = previewWithButtons (integrityFailed || mediaNotFound, conflict,
                                       { "New Copy", "Replace", "Merge", "Cancel" }, { "Import", "Cancel" });

    // Returns before the package lines, so with both problems at once the operator reads about the
    // media and not about the integrity failure. The buttons are already down to "OK".
    if (mediaNotFound)
    {
        preview.message
            = mediaNotFoundMessage ("The media for this Bank was not found in your uploads folder, so it can't be imported.");
        return preview;
    }

    juce::StringArray lines ("Imported Package: " + plan.packageFile.getFileName());
    lines.add ("Bank: " + (plan.bankName.isNotEmpty() ? plan.bankName : juce::String ("(unnamed)")));
    addPlanMediaLines (lines, plan);
    lines.add (integrityLine (plan.integrityStatus, plan.checkedFileCount));
    // Asks the plan, not the report: a package without routing fields gets no routing lines at
    // all.
    if (plan.routing.hasRoutingFields())
    {
        lines.addArray (routing.warnings);
        // The warnings above are listed whatever the status; this general note needs a status
        // other than 0.
        if (routing.status != 0)
            lines.add (routingNote);
    }
    if (conflict)
    {
        // 3 is tested for identity and 1 for content; any remaining non-zero code reads as a name
        // match. The result is a char pointer, which is why "Reason: " is wrapped in a String
        // below: two char pointers can't be added.
        const auto reason = plan.existingBankMatch == 3 ? "matching Bank identity (same source Bank)"
                            : plan.existingBankMatch == 1 ? "matching Bank content"
                                                          : "matching Bank name";
        lines.addArray ({ "", "Bank conflict detected.", "Existing Bank: " + quotedName (plan.existingBankName),
                          juce::String ("Reason: ") + reason, "", "Choose how to import:",
                          bankTextUtf8 (" \xe2\x80\xa2 New Copy: appends a fresh Bank with a copy-suffixed name."),
                          bankTextUtf8 (" \xe2\x80\xa2 Replace: swaps the existing Bank's content with the imported one "
                                        "(keeps its stable identity)."),
                          bankTextUtf8 (" \xe2\x80\xa2 Merge: copies imported cues into empty slots only; never overwrites.") });
    }
    // Left out after a failed integrity check, since the import is blocked and no Bank will be
    // taken over. The media case has already returned.
    if (takenOverBankName.isNotEmpty() && ! integrityFailed)
        lines.addArray ({ "", emptyBankTakenOverLine (takenOverBankName) });
    preview.message = previewMessage (std::move (lines), plan);
    return preview;
}

// Follows the same path as the single Bank preview, but reports duplicates as counts instead of
// naming one existing Bank, and lists every empty Bank that will be taken over.
BankImportPreviewText buildCollectionImportPreviewText (const BankCollectionPackage::ImportPlan& plan,
                                                        const ImportRoutingReport& routing, bool mediaNotFound,
                                                        const juce::StringArray& takenOverBankNames)
{
    const bool integrityFailed = plan.integrityStatus == 2;
    // One count above zero is enough: 0, 0 and 2 already bring up the "Skip Matching" button and
    // the duplicate section.
    const bool duplicates = plan.matchingIdentityCount > 0 || plan.matchingContentCount > 0 || plan.sameNameCount > 0;
    auto preview = previewWithButtons (integrityFailed || mediaNotFound, duplicates,
                                       { "Import All as New", "Skip Matching", "Cancel" },
                                       { "Import All as New Banks", "Cancel" });

    // As for a single Bank, this message stands alone, without counts, duplicates or warnings.
    if (mediaNotFound)
    {
        preview.message = mediaNotFoundMessage ("The media for these Banks was not found in your uploads folder, so this "
                                                "collection can't be imported.");
        return preview;
    }

    juce::StringArray lines ("Imported Package: " + plan.packageFile.getFileName());
    lines.add ("Type: Tarvelo Bank Collection Package");
    // Empty names drop their line here, while the single Bank preview writes "(unnamed)".
    if (plan.collectionName.isNotEmpty())
        lines.add ("Collection: " + plan.collectionName);
    if (plan.sourceSetName.isNotEmpty())
        lines.add ("Source Set: " + plan.sourceSetName);
    lines.add ("Banks: " + juce::String (plan.bankCount));
    lines.add ("Cue Pads: " + juce::String (plan.cuePadCount));
    addPlanMediaLines (lines, plan);
    if (duplicates)
    {
        lines.addArray ({ "", "Duplicate Banks detected." });
        const auto bankCount = [] (int count) { return juce::String (count) + " Bank" + (count == 1 ? "" : "s"); };
        // Each kind of match has its own line and is left out at zero, so the lines shown always
        // carry a real count.
        if (plan.matchingIdentityCount > 0)
            lines.add (bankCount (plan.matchingIdentityCount) + " with matching identity (same source Bank).");
        if (plan.matchingContentCount > 0)
            lines.add (bankCount (plan.matchingContentCount) + " with matching content.");
        if (plan.sameNameCount > 0)
            lines.add (bankCount (plan.sameNameCount) + " with the same name (copy suffix will be added).");
        lines.add (bankTextUtf8 ("All Banks will be imported as new copies \xe2\x80\x94 existing Banks are never modified "
                                 "or removed."));
    }
    if (! takenOverBankNames.isEmpty() && ! integrityFailed)
    {
        // Quoted one by one before joining, so a name that contains a comma can still be told from
        // two names.
        juce::StringArray quoted;
        for (const auto& name : takenOverBankNames)
            quoted.add (quotedName (name));
        lines.add ("Empty Banks taken over by imported Banks (their names, colours and triggers are replaced): "
                   + quoted.joinIntoString (", "));
    }
    lines.add (integrityLine (plan.integrityStatus, plan.checkedFileCount));
    if (plan.routing.hasRoutingFields())
    {
        // One summary stands in for the separate warnings that the single Bank preview lists.
        lines.add (routing.summaryText());
        if (routing.status != 0)
            lines.add (routingNote);
    }
    preview.message = previewMessage (std::move (lines), plan);
    return preview;
}

// Gives the file name alone to keep the status short; bankExportedDialogText has the full path.
// With 3 media files and 1 missing it ends in " (3 media, 1 missing)", and without media the
// brackets are left out.
juce::String bankExportedStatus (const juce::String& bankName, const juce::File& package,
                                 const BankPackage::ExportResult& result)
{
    auto text = "Exported Bank " + quotedName (bankName) + bankTextUtf8 (" \xe2\x86\x92 ") + package.getFileName();
    if (result.mediaIncluded)
    {
        text << " (" << result.mediaCount << " media";
        if (result.missingMediaCount > 0)
            text << ", " << result.missingMediaCount << " missing";
        text << ")";
    }
    return text;
}

// The media line brings its own leading line break, so without media the text simply ends after
// the Bank's name.
juce::String bankExportedDialogText (const juce::String& bankName, const juce::File& package,
                                     const BankPackage::ExportResult& result)
{
    auto text = "Bank Package written to:\n" + package.getFullPathName() + "\n\nBank: " + quotedName (bankName);
    addExportedMediaLine (text, result);
    return text;
}

juce::String collectionExportedStatus (const juce::String& collectionName, const juce::File& package,
                                       const BankCollectionPackage::ExportResult& result)
{
    // A collection without a name is shown as "(unnamed)", here and in the dialog text below; the
    // history details keep the empty name.
    auto text = "Exported Bank Collection " + quotedName (collectionName.isNotEmpty() ? collectionName : "(unnamed)")
                + bankTextUtf8 (" \xe2\x86\x92 ") + package.getFileName() + bankTextUtf8 ("  \xe2\x80\x94  ")
                + juce::String (result.bankCount) + " Banks, " + juce::String (result.cuePadCount) + " cue pads";
    // The media count continues the comma list, so the missing files go in brackets: ", 3 media (1
    // missing)".
    if (result.mediaIncluded)
    {
        text << ", " << result.mediaCount << " media";
        if (result.missingMediaCount > 0)
            text << " (" << result.missingMediaCount << " missing)";
    }
    return text;
}

juce::String collectionExportedDialogText (const juce::String& collectionName, const juce::File& package,
                                           const BankCollectionPackage::ExportResult& result)
{
    // Bank and cue pad counts are shown even at zero; only the media line added afterwards depends
    // on the result.
    auto text = "Bank Collection Package written to:\n" + package.getFullPathName() + "\n\nCollection: "
                + quotedName (collectionName.isNotEmpty() ? collectionName : "(unnamed)") + "\nBanks: "
                + juce::String (result.bankCount) + "\nCue Pads: " + juce::String (result.cuePadCount);
    addExportedMediaLine (text, result);
    return text;
}

juce::String collectionExportedDetails (const juce::String& collectionName, const juce::String& sourceSetName,
                                        const juce::File& package, const BankCollectionPackage::ExportResult& result)
{
    // Owned by nobody until oneLineJson wraps it, so a return added in between would leak it.
    auto* details = new juce::DynamicObject();
    details->setProperty ("collection_name", collectionName);
    details->setProperty ("source_set_name", sourceSetName);
    details->setProperty ("bank_count", result.bankCount);
    details->setProperty ("cue_pad_count", result.cuePadCount);
    details->setProperty ("media_included", result.mediaIncluded);
    // Here the count covers the missing files too: 3 included and 1 missing are stored as 4 and 1,
    // while the dialog says "3 files included, 1 missing".
    details->setProperty ("media_count", result.mediaCount + result.missingMediaCount);
    details->setProperty ("missing_media_count", result.missingMediaCount);
    details->setProperty ("package_path", package.getFullPathName());
    return oneLineJson (details);
}

// One pad without media ends in "1 cue pad"; with media, importedMediaPart adds its counts after a
// comma.
juce::String bankImportedStatus (const juce::String& bankName, int cuePads, const BankPackage::ImportResult& result)
{
    return "Imported Bank " + quotedName (bankName) + bankTextUtf8 (" \xe2\x80\x94 ") + countedWord (cuePads, "cue pad")
           + importedMediaPart (result);
}

juce::String bankImportedDetails (const BankPackage::ImportPlan& plan, const juce::String& importedName, int cuePads,
                                  const BankPackage::ImportResult& result, const ImportRoutingReport* routing)
{
    auto* details = new juce::DynamicObject();
    // Both names are stored because the Bank in the Set can differ from its source, for example by
    // a copy suffix.
    details->setProperty ("source_bank_name", plan.bankName);
    details->setProperty ("imported_bank_name", importedName);
    details->setProperty ("cue_pad_count", cuePads);
    details->setProperty ("source_package_id", result.sourcePackageId);
    details->setProperty ("incoming_bank_fingerprint", plan.bankFingerprint);
    setImportedMediaDetails (*details, result);
    // Set here and not in setImportedMediaDetails, so the record of a collection import has no
    // such key.
    details->setProperty ("media_invalid_count", result.mediaInvalid);
    return importDetailsJson (details, routing);
}

juce::String bankReplacedDetails (const BankPackage::ImportPlan& plan, const juce::String& existingName,
                                  const juce::String& existingStableId, int cuePads,
                                  const BankPackage::ImportResult& result, const ImportRoutingReport* routing)
{
    auto* details = new juce::DynamicObject();
    // replaceBankFromImport keeps the target's name and stable id, so these two identify the Bank
    // before and after the replace.
    details->setProperty ("existing_bank_name", existingName);
    details->setProperty ("existing_stable_bank_id", existingStableId);
    setSourceBankDetails (*details, plan, result);
    details->setProperty ("cue_pad_count", cuePads);
    // Written one by one, since a replace records just these three media counts, without the
    // included flag, the total or the registered count that setImportedMediaDetails would add.
    details->setProperty ("media_reused_count", result.mediaReused);
    details->setProperty ("media_copied_count", result.mediaCopied);
    details->setProperty ("media_missing_count", result.mediaMissing);
    return importDetailsJson (details, routing);
}

juce::String bankMergedDetails (const BankPackage::ImportPlan& plan, const juce::String& targetName,
                                const juce::String& targetStableId, int added, int skipped, int unassigned,
                                const BankPackage::ImportResult& result, const ImportRoutingReport* routing)
{
    auto* details = new juce::DynamicObject();
    details->setProperty ("target_bank_name", targetName);
    details->setProperty ("target_stable_bank_id", targetStableId);
    setSourceBankDetails (*details, plan, result);
    details->setProperty ("cue_pads_added", added);
    // With the counts of a BankMergeOutcome this also includes pads outside the grid and repeated
    // slots. 10 imported pads may split into 6 added, 3 skipped and 1 without a file; the 3 is
    // stored again below as the unresolved conflicts.
    details->setProperty ("cue_pads_skipped_occupied", skipped);
    details->setProperty ("cue_pads_skipped_empty", unassigned);
    details->setProperty ("unresolved_conflict_count", skipped);
    return importDetailsJson (details, routing);
}

juce::String collectionImportedStatus (const juce::String& collectionName, int banks, int cuePads,
                                       const BankCollectionPackage::ImportResult& result)
{
    juce::String text ("Imported Bank Collection");
    // A collection without a name is announced without one: 4 Banks with 1 pad give "4 Banks, 1
    // cue pad" directly after the dash.
    if (collectionName.isNotEmpty())
        text << " " << quotedName (collectionName);
    text << bankTextUtf8 (" \xe2\x80\x94 ") << countedWord (banks, "Bank") << ", " << countedWord (cuePads, "cue pad")
         << importedMediaPart (result);
    return text;
}

juce::String collectionImportedDetails (const BankCollectionPackage::ImportPlan& plan, int placedBanks, int cuePads,
                                        const BankCollectionPackage::ImportResult& result, int skippedMatching,
                                        const ImportRoutingReport* routing)
{
    auto* details = new juce::DynamicObject();
    details->setProperty ("collection_name", plan.collectionName);
    details->setProperty ("source_set_name", plan.sourceSetName);
    details->setProperty ("source_package_id", result.sourcePackageId);
    // A negative count asks for the short record, in which nothing was imported; `cuePads` and
    // `routing` are then ignored. A count of 0 still gets the full record.
    if (placedBanks < 0)
    {
        details->setProperty ("imported_bank_count", 0);
        details->setProperty ("skipped_matching_count", skippedMatching);
        return oneLineJson (details);
    }
    details->setProperty ("imported_bank_count", placedBanks);
    details->setProperty ("cue_pad_count", cuePads);
    setImportedMediaDetails (*details, result);
    // These three come from the plan and tell what the preview found, not what was done about it;
    // the skipped count is the caller's.
    details->setProperty ("duplicate_identity_count", plan.matchingIdentityCount);
    details->setProperty ("duplicate_content_count", plan.matchingContentCount);
    details->setProperty ("name_conflict_count", plan.sameNameCount);
    details->setProperty ("skipped_matching_count", skippedMatching);
    return importDetailsJson (details, routing);
}

// Only words the two numbers and checks no limit itself. 3 and 14 give "Importing this Bank
// Collection (3 Bank(s); the Set already has 14)", with no full stop.
juce::String collectionLimitActionText (int banksToAdd, int setBankCount)
{
    return "Importing this Bank Collection (" + juce::String (banksToAdd) + " Bank(s); the Set already has "
           + juce::String (setBankCount) + ")";
}

} // namespace tarvelo
