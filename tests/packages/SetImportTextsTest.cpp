/*
 * Pins the exact wording and decisions of a Set import, from a failed validation through the
 * preview to the closing status and the history entry. Most tests fill a plan, report or result by
 * hand and compare the text built from it, so no package is opened and the "/p/..." paths need not
 * exist. Button labels and the choice made from a button's index come from two separate functions,
 * which have to agree for the same match and media flag. The destination test does touch the disk,
 * because a free name depends on the files already in the folder.
 */
#include "packages/SetImportDestination.h"
#include "packages/SetImportTexts.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// The plain const char* constructor of juce::String is meant for ASCII, so literals with escaped
// bytes have to go through CharPointer_UTF8.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// A real folder under the system's temporary directory. The random UUID in its name keeps parallel
// runs apart, and the destructor removes it with its contents, also when a test returns early.
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tarvelo-import-texts-" + juce::Uuid().toDashedString());
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    // Makes a name count as taken. The content is irrelevant, as the tests using it look only at
    // which names exist.
    juce::File touch (const juce::String& name) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("x");
        return file;
    }
};
} // namespace

TEST (SetImportTextsTest, FailureBodiesListEightFilesAndCountsOnlyWhenAny)
{
    packageValidation::Report tenFiles;
    tenFiles.category = 8;
    tenFiles.userMessage = "This package appears damaged or modified.";
    tenFiles.checkedCount = 12;
    tenFiles.mismatchedCount = 10;
    // Ten files are two more than the body lists: f0 to f7 get a line each and the remaining 10 -
    // 8 = 2 are folded into the last line, while the heading still gives the full 10.
    for (int i = 0; i < 10; ++i)
        tenFiles.affectedFiles.add ("media/assets/f" + juce::String (i) + ".wav");

    juce::String expected = "Reason:\nThis package appears damaged or modified.\n\nValidation status: failed\n"
                            "Category: checksum_mismatch\n\nCounts: checked=12, missing=0, mismatched=10, invalid=0\n"
                            "\nDetails:\n10 file(s) failed validation:\n";
    for (int i = 0; i < 8; ++i)
        expected << "  media/assets/f" << i << ".wav\n";
    expected << utf8 ("  \xe2\x80\xa6 and 2 more (see Copy Details / Save Report)");

    // With no user message the reason falls back to a general sentence, and with all counts at
    // zero the Counts line is left out.
    packageValidation::Report empty;
    empty.category = 1;

    // A category without a name is printed as unknown_error. One count above zero is enough to
    // bring in the whole Counts line, zeros included.
    packageValidation::Report unknown;
    unknown.category = 99;
    unknown.userMessage = "Odd.";
    unknown.invalidEntryCount = 1;

    // The package file and the real reason, which the report otherwise
    // keeps only for Copy Details.
    packageValidation::Report unreadable;
    // With no affected files to list, the technical message becomes a one-line Details entry under
    // the package path.
    unreadable.category = 14;
    unreadable.userMessage = "This package appears incomplete or damaged and cannot be imported safely.";
    unreadable.technicalMessage = "Could not hash package entry: media/assets/754b977d/original.wav";
    unreadable.packagePath = "/p/Show.tarvelopkg";
    // Without a package path the Package line goes, but Details stays.
    auto detailsOnly = unreadable;
    detailsOnly.packagePath = {};
    // A technical message equal to the user message would only repeat the reason, so Details is
    // dropped and Package stays.
    auto sameAsReason = unreadable;
    sameAsReason.technicalMessage = sameAsReason.userMessage;

    const std::pair<packageValidation::Report, juce::String> cases[] = {
        { tenFiles, expected },
        { unreadable, "Reason:\nThis package appears incomplete or damaged and cannot be imported safely.\n\n"
                      "Package: /p/Show.tarvelopkg\nDetails: Could not hash package entry: "
                      "media/assets/754b977d/original.wav\n\nValidation status: failed\n"
                      "Category: package_incomplete_or_damaged" },
        { detailsOnly, "Reason:\nThis package appears incomplete or damaged and cannot be imported safely.\n\n"
                       "Details: Could not hash package entry: media/assets/754b977d/original.wav\n\n"
                       "Validation status: failed\nCategory: package_incomplete_or_damaged" },
        { sameAsReason, "Reason:\nThis package appears incomplete or damaged and cannot be imported safely.\n\n"
                        "Package: /p/Show.tarvelopkg\n\nValidation status: failed\n"
                        "Category: package_incomplete_or_damaged" },
        { empty, "Reason:\nThis package cannot be imported safely.\n\nValidation status: failed\nCategory: legacy_no_checksums" },
        { unknown, "Reason:\nOdd.\n\nValidation status: failed\nCategory: unknown_error\n\n"
                   "Counts: checked=0, missing=0, mismatched=0, invalid=1" },
    };
    for (const auto& [report, message] : cases)
        EXPECT_EQ (validationFailureMessage (report), message);

    // The table above holds its own copy of this report, so setting the path now affects the log
    // line alone. That line has to stay on one line and prints every count, even zero.
    tenFiles.packagePath = "/p/Show.tarvelopkg";
    EXPECT_EQ (validationFailureLogLine (tenFiles), "Package validation failed: category=checksum_mismatch "
                                                    "package=/p/Show.tarvelopkg counts=checked:12,missing:0,mismatched:10,invalid:0");
}

// The plan can fail after its checksum report found nothing wrong, for instance when the database
// inside cannot be read. Showing that report unchanged would contradict the failure, so the plan's
// error has to override it.
TEST (SetImportTextsTest, APlanFailingAfterItsChecksumsPassedIsReportedDamaged)
{
    // Neither category describes this failure: 1, for example, is the one printed as
    // legacy_no_checksums above. Both must become 14 with severity 2, and the plan's error must
    // survive as the technical message.
    for (const int verified : { 0, 1 })
    {
        SetPackage::ImportPlan plan;
        plan.packageFile = juce::File ("/p/Show.tarvelopkg");
        plan.validationReport.category = verified;
        plan.errorMessage = "The packaged Set database could not be read safely.";
        const auto report = failedPlanReport (plan, {});
        EXPECT_EQ (report.category, 14);
        EXPECT_EQ (report.severity, 2);
        EXPECT_EQ (report.technicalMessage, plan.errorMessage);
        // The JSON form is checked as well, since a saved report must agree with what was shown.
        EXPECT_EQ (juce::JSON::parse (report.toJson())["validation_status"].toString(), "failed");
    }
    // A report that already holds a failure is more exact than the general "damaged" one, so its
    // category 8 and its message are kept.
    SetPackage::ImportPlan mismatch;
    mismatch.validationReport.category = 8;
    mismatch.validationReport.userMessage = "Damaged.";
    EXPECT_EQ (failedPlanReport (mismatch, {}).category, 8);
    EXPECT_EQ (failedPlanReport (mismatch, {}).userMessage, "Damaged.");
}

TEST (SetImportTextsTest, PreviewButtonsAndChoicesFollowTheMatchAndTheMedia)
{
    // One row ties the labels to the meaning of each index. Index 2 may lie past the last button
    // and -1 belongs to none; both must still give a harmless choice.
    struct Case
    {
        bool mediaNotFound;
        int match;
        juce::StringArray buttons;
        std::vector<SetImportPreviewChoice> choices; // for indexes 0, 1, 2, -1
    };
    using C = SetImportPreviewChoice;
    // Match 0 offers no existing Set, 1 and 2 offer to open it, and 3 to restore it. When the
    // media was not found, the import buttons disappear and whatever is not the existing Set
    // counts as blocked instead of canceled: with match 1, index 1 is "Cancel" here but "Import as
    // New Copy" when the media is there.
    const Case cases[] = {
        { false, 0, { "Import", "Cancel" }, { C::importNew, C::canceled, C::canceled, C::canceled } },
        { false, 1, { "Open Existing Set", "Import as New Copy", "Cancel" }, { C::openExisting, C::importAsCopy, C::canceled, C::canceled } },
        { false, 2, { "Open Existing Set", "Import as New Copy", "Cancel" }, { C::openExisting, C::importAsCopy, C::canceled, C::canceled } },
        { false, 3, { "Restore Existing Set", "Import as New Copy", "Cancel" }, { C::restoreExisting, C::importAsCopy, C::canceled, C::canceled } },
        { true, 0, { "OK" }, { C::blocked, C::blocked, C::blocked, C::blocked } },
        { true, 1, { "Open Existing Set", "Cancel" }, { C::openExisting, C::blocked, C::blocked, C::blocked } },
        { true, 3, { "Restore Existing Set", "Cancel" }, { C::restoreExisting, C::blocked, C::blocked, C::blocked } },
    };
    for (const auto& c : cases)
    {
        SetPackage::ImportPlan plan;
        plan.existingMatch = c.match;
        plan.existingDisplayName = "Show";
        const auto preview = buildSetImportPreviewText (plan, {}, c.mediaNotFound);
        EXPECT_EQ (preview.buttons, c.buttons);
        // The icon depends on the media flag alone; an existing match does not raise a warning.
        EXPECT_EQ (preview.warningIcon, c.mediaNotFound);
        // Must stay in the order of the choices column, which is read by the same position.
        const int indexes[] = { 0, 1, 2, -1 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (setImportPreviewChoice (c.mediaNotFound, c.match, indexes[i]), c.choices[(size_t) i])
                << c.mediaNotFound << " " << c.match << " " << indexes[i];
    }
}

TEST (SetImportTextsTest, PreviewMessageListsThePlanLineByLine)
{
    SetPackage::ImportPlan plan;
    plan.packageFile = juce::File ("/p/Show.tarvelopkg");
    plan.packageType = "tarvelo.package.set";
    plan.setName = "Show";
    // The three parts add up to the total, 1 reused + 1 copied + 1 missing = 3 files, as the
    // message prints both.
    plan.mediaIncluded = true;
    plan.mediaCount = 3;
    plan.reusedMediaCount = 1;
    plan.copiedMediaCount = 1;
    plan.missingMediaCount = 1;
    plan.integrityStatus = 0;
    plan.checkedFileCount = 7;
    // Match 2 selects the "Similar Set Found" wording, which quotes the name of the existing Set
    // rather than that of the package.
    plan.existingMatch = 2;
    plan.existingDisplayName = "Old Show";
    plan.warnings.add ("This package has missing media references.");
    plan.routing.banks.push_back ({ "A", 1, 9, false });
    // The report is filled separately from the plan. No cue count is set, so the line says "0 cue
    // pads", while the counts of 1 exercise the singular "issue" and "bank".
    ImportRoutingReport routing;
    routing.status = 2;
    routing.routingFallbackCount = 1;
    routing.affectedBankCount = 1;

    EXPECT_EQ (buildSetImportPreviewText (plan, routing, false).message,
               utf8 ("Package: Show.tarvelopkg\nType: Tarvelo Set Package\nSet: Show\nMedia included: Yes (3 files)\n"
                     "Media plan: 1 reused, 1 copied, 1 missing\nIntegrity: Verified (7 files)\n"
                     "Routing: 1 issue \xe2\x80\x94 0 cue pads across 1 bank (1 will fall back to Master)\n"
                     "Some imported routes may not match this machine; Tarvelo will preserve them where possible and fall "
                     "back to safe defaults.\n\nSimilar Set Found.\nThis Set has the same content as \"Old Show\".\n\n"
                     "This package has missing media references."));

    // Missing media replaces the whole message: none of the plan's lines, counts or warnings
    // appear, although the plan still holds them.
    plan.existingMatch = 0;
    EXPECT_EQ (buildSetImportPreviewText (plan, routing, true).message,
               "The media for this Set was not found in your uploads folder, so it can't be loaded.\n\nThis package "
               "contains only the layout (no audio). Import the portable package that includes the media, or point "
               "Tarvelo at the uploads folder with these files, then try again.");
}

TEST (SetImportTextsTest, DestinationsAreNumberedAndNeverAnExistingFile)
{
    TempFolder temp;
    const juce::File package ("/elsewhere/Show Package.tarvelopkg");
    EXPECT_EQ (chooseImportedSetDestination ("Show", package, temp.folder).getFileName(), "Show.tarvelo");
    // Numbering starts at 2 and the first free number wins: the plain name and 2 are taken, so the
    // result is 3.
    temp.touch ("Show.tarvelo");
    temp.touch ("Show (imported 2).tarvelo");
    EXPECT_EQ (chooseImportedSetDestination ("Show", package, temp.folder).getFileName(), "Show (imported 3).tarvelo");

    // With the plain name and 2 to 99 all taken, the search has to go on to 100 instead of giving
    // up or reusing a name.
    temp.touch ("Gig.tarvelo");
    for (int n = 2; n <= 99; ++n)
        temp.touch ("Gig (imported " + juce::String (n) + ").tarvelo");
    EXPECT_EQ (chooseImportedSetDestination ("Gig", package, temp.folder).getFileName(), "Gig (imported 100).tarvelo");

    struct Name
    {
        juce::String setName, packageName, expected;
    };
    // Characters unfit for file names are removed, not replaced, so "A/B: C?" becomes "AB C". If
    // nothing is left, the package's name without its extension is cleaned the same way, and if
    // that is empty too, as with "**", a fixed name is used. Spaces at the ends are trimmed.
    const Name names[] = {
        { "A/B: C?", "P.tarvelopkg", "AB C" },
        { "///", "Fallback.tarvelopkg", "Fallback" },
        { "", "From Package.tarvelopkg", "From Package" },
        { "<>|", "**.tarvelopkg", "Imported Set" },
        { "  Spaced  ", "P.tarvelopkg", "Spaced" },
    };
    for (const auto& n : names)
        EXPECT_EQ (importedSetBaseName (n.setName, juce::File ("/x/" + n.packageName)), n.expected) << n.setName;
}

TEST (SetImportTextsTest, ClosingStatusAndHistoryDetails)
{
    SetPackage::ImportPlan plan;
    plan.setName = "Show";
    plan.packageType = "tarvelo.package.set";
    plan.packageFormatVersion = "1";
    // A default result has no media included, so the status stops after the name.
    SetPackage::ImportResult result;
    EXPECT_EQ (setImportClosingStatus (plan, result), "Imported Show");
    result.mediaIncluded = true;
    // The totals are consistent: 1 reused + 2 copied + 1 missing = 4. The registered files are a
    // part of the copied ones and stand in brackets, not as a further group.
    result.mediaReusedCount = 1;
    result.mediaCopiedCount = 2;
    result.mediaRegisteredCount = 2;
    result.mediaMissingCount = 1;
    result.mediaTotalCount = 4;
    EXPECT_EQ (setImportClosingStatus (plan, result),
               utf8 ("Imported Show \xe2\x80\x94 1 reused, 2 copied (2 added to Library), 1 missing"));

    // Unusable manifest items, and files the library refused to register
    // (not playable audio: their pads have no length), are said too.
    struct Closing
    {
        int invalid, pending, registered;
        const char* tail;
    };
    // The refused files are pending minus registered: 3 - 1 = 2 gives the plural and 2 - 1 = 1 the
    // singular, while equal numbers add nothing. Invalid items join the comma list, and the
    // refused ones follow after a semicolon.
    const Closing closings[] = {
        { 0, 2, 2, "" },
        { 2, 2, 2, ", 2 invalid" },
        { 0, 3, 1, "; 2 media files are not playable audio" },
        { 1, 2, 1, ", 1 invalid; 1 media file is not playable audio" },
    };
    for (const auto& c : closings)
    {
        auto closing = result;
        closing.mediaInvalidCount = c.invalid;
        closing.mediaRegisteredCount = c.registered;
        // Only the number of entries matters to the status, so default ones are enough.
        closing.pendingRegistrations.resize ((size_t) c.pending);
        EXPECT_EQ (setImportClosingStatus (plan, closing),
                   utf8 ("Imported Show \xe2\x80\x94 1 reused, 2 copied (") + juce::String (c.registered)
                       + " added to Library), 1 missing" + c.tail)
            << c.tail;
    }

    // Compared as text, so the order of the keys and the spacing are fixed too. The plan has no
    // routing yet, and the routing block is therefore left out.
    EXPECT_EQ (setImportHistoryDetails (plan, result, {}),
               "{\"package_type\": \"tarvelo.package.set\", \"package_format_version\": \"1\", "
               "\"legacy_package_format\": false, \"media_included\": true, \"media_total_count\": 4, "
               "\"media_reused_count\": 1, \"media_copied_count\": 2, \"media_registered_count\": 2, "
               "\"media_missing_count\": 1, \"media_invalid_count\": 0}");
    // This flag alone brings in the routing block, even though the report is all defaults. The
    // block comes last, which is why the expected ending closes two braces.
    plan.routing.setDefaultsPresent = true;
    EXPECT_TRUE (setImportHistoryDetails (plan, result, {}).endsWith (
        "\"routing_compat\": {\"routing_status\": \"ok\", \"routing_warning_count\": 0, \"routing_fallback_count\": 0, "
        "\"affected_bank_count\": 0, \"affected_cue_count\": 0, \"headphones_requested_but_disabled\": false}}"));

    // Any chosen name ends up as .json: another extension is replaced, a missing one is added, and
    // the right one is left as it is.
    EXPECT_EQ (validationReportTarget (juce::File ("/r/report.txt")).getFullPathName(), "/r/report.json");
    EXPECT_EQ (validationReportTarget (juce::File ("/r/report")).getFullPathName(), "/r/report.json");
    EXPECT_EQ (validationReportTarget (juce::File ("/r/report.json")).getFullPathName(), "/r/report.json");
}
