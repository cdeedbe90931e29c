// What the Bank workflows say: the preview's buttons and lines per variant,
// the closing statuses with their singular and plural words, and the
// history details in their key order.
#include "packages/BankImportTexts.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// The expected texts hold dashes and arrows as UTF-8 bytes. juce::String's plain `const char*`
// constructor is meant for ASCII, so the encoding has to be stated.
juce::String utf8Text (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The starting point for the preview cases. Its counts agree with each other: one file reused and
// one to copy make the two files of the package.
BankPackage::ImportPlan verifiedPlan()
{
    BankPackage::ImportPlan plan;
    plan.packageFile = juce::File ("/incoming/Jingles.tarvelobankpkg");
    plan.bankName = "Jingles";
    plan.integrityStatus = 0;
    plan.checkedFileCount = 6;
    plan.mediaIncluded = true;
    plan.mediaFileCount = 2;
    plan.mediaReusedCount = 1;
    plan.mediaToCopyCount = 1;
    return plan;
}
} // namespace

TEST (BankImportTextsTest, TheBankPreviewOffersWhatEachVariantAllows)
{
    struct Case
    {
        const char* why;
        // As the cases show, integrity 2 is a failed check, and match 0 means no conflict, 1 the
        // same content and 3 the same identity.
        int integrity, match;
        bool mediaNotFound;
        juce::StringArray buttons;
        const char* contains;
    };
    // The order of precedence is in the buttons. A failed check offers only OK although that plan
    // also has a matching Bank, and media that was not found does the same without any conflict. A
    // match by itself adds Replace and Merge, and Import becomes New Copy.
    const Case cases[] = {
        { "plain", 0, 0, false, { "Import", "Cancel" }, "Integrity: Verified (6 files)" },
        { "conflict by identity", 0, 3, false, { "New Copy", "Replace", "Merge", "Cancel" },
          "Reason: matching Bank identity (same source Bank)" },
        { "conflict by content", 1, 1, false, { "New Copy", "Replace", "Merge", "Cancel" }, "Reason: matching Bank content" },
        { "integrity failed", 2, 2, false, { "OK" }, "Integrity: Failed" },
        { "media not found", 0, 0, true, { "OK" }, "The media for this Bank was not found in your uploads folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        auto plan = verifiedPlan();
        plan.integrityStatus = c.integrity;
        plan.existingBankMatch = c.match;
        plan.existingBankName = "jingles";
        const auto preview = buildBankImportPreviewText (plan, {}, c.mediaNotFound, "Cues");
        EXPECT_EQ (preview.buttons, c.buttons);
        EXPECT_TRUE (preview.message.contains (utf8Text (c.contains))) << preview.message;
        EXPECT_EQ (preview.warningIcon, c.integrity == 2 || c.mediaNotFound);
        // The variant for media that was not found has its own message, so the shared opening
        // lines are checked for the others only.
        if (! c.mediaNotFound)
        {
            EXPECT_TRUE (preview.message.startsWith ("Imported Package: Jingles.tarvelobankpkg\nBank: Jingles\nMedia included: "
                                                     "Yes (2 files)\nMedia plan: 1 reused, 1 copied"))
                << preview.message;
            // The last argument names the empty Bank the import would fill. A package that failed
            // its check will not be imported, so the line must be absent there.
            EXPECT_EQ (preview.message.contains ("the empty Bank \"Cues\""), c.integrity != 2);
        }
    }
}

TEST (BankImportTextsTest, StatusesAndDetailsUseTheirWordsAndKeyOrder)
{
    BankPackage::ImportResult result;
    // Without included media the status ends after the pads, and a count of 1 takes the singular.
    EXPECT_EQ (bankImportedStatus ("Jingles", 1, result), utf8Text ("Imported Bank \"Jingles\" \xe2\x80\x94 1 cue pad"));
    result.mediaIncluded = true;
    result.mediaReused = 1;
    result.mediaCopied = 2;
    result.mediaRegistered = 2;
    result.mediaMissing = 1;
    // The two added to the Library are part of the two copied, so they stand in brackets and are
    // not a further number.
    EXPECT_EQ (bankImportedStatus ("Jingles", 3, result),
               utf8Text ("Imported Bank \"Jingles\" \xe2\x80\x94 3 cue pads, 1 media reused, 2 copied (2 added to Library), "
                         "1 missing"));

    BankPackage::ExportResult exported;
    const juce::File package ("/out/Jingles.tarvelobankpkg");
    EXPECT_EQ (bankExportedStatus ("Jingles", package, exported), utf8Text ("Exported Bank \"Jingles\" \xe2\x86\x92 Jingles.tarvelobankpkg"));
    exported.mediaIncluded = true;
    exported.mediaCount = 2;
    exported.missingMediaCount = 1;
    EXPECT_EQ (bankExportedDialogText ("Jingles", package, exported),
               "Bank Package written to:\n/out/Jingles.tarvelobankpkg\n\nBank: \"Jingles\"\nMedia: 2 files included, 1 missing");

    BankCollectionPackage::ExportResult collection;
    collection.bankCount = 1;
    collection.cuePadCount = 1;
    // An empty collection name is shown as "(unnamed)". This status keeps its plural words for a
    // count of 1, where the import status below says "1 Bank".
    EXPECT_EQ (collectionExportedStatus ({}, juce::File ("/out/P.tarvelopkg"), collection),
               utf8Text ("Exported Bank Collection \"(unnamed)\" \xe2\x86\x92 P.tarvelopkg  \xe2\x80\x94  1 Banks, 1 cue pads"));
    EXPECT_EQ (collectionLimitActionText (5, 38), "Importing this Bank Collection (5 Bank(s); the Set already has 38)");

    BankCollectionPackage::ImportResult imported;
    EXPECT_EQ (collectionImportedStatus ("Pack", 1, 2, imported),
               utf8Text ("Imported Bank Collection \"Pack\" \xe2\x80\x94 1 Bank, 2 cue pads"));
    BankCollectionPackage::ImportPlan plan;
    plan.collectionName = "Pack";
    plan.sourceSetName = "Morning";
    // A bank count of -1 selects the short form: it is written as 0, and the pad and media keys
    // are left out. The whole string is compared, so a change in the order of the keys fails too.
    EXPECT_EQ (collectionImportedDetails (plan, -1, 0, imported, 3, nullptr),
               "{\"collection_name\": \"Pack\", \"source_set_name\": \"Morning\", \"source_package_id\": \"\", "
               "\"imported_bank_count\": 0, \"skipped_matching_count\": 3}");
    // With a real count the long form is written, and the skipped count still comes last.
    const auto full = collectionImportedDetails (plan, 1, 2, imported, 1, nullptr);
    EXPECT_TRUE (full.contains ("\"imported_bank_count\": 1, \"cue_pad_count\": 2, \"media_included\": false")) << full;
    EXPECT_TRUE (full.endsWith ("\"name_conflict_count\": 0, \"skipped_matching_count\": 1}")) << full;
}
