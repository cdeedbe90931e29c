// Bank Collection packages over real files: the layout of an export, each
// Bank's source identity carried from its own descriptor element, and the
// bounds a crafted package meets (more than 40 Banks, documents outside
// their folder or not listed in the checksum manifest).
#include "packages/BankCollectionPackage.h"
#include "packages/PackageChecksums.h"
#include "packages/SetPackageExport.h"
#include "packages/ZipArchiveReader.h"

#include "support/AudioFixtures.h"
#include "support/PackageRewrite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Gives the tests below a package built from real files in one temporary folder. The constructor
// writes the single source recording, `request` describes a collection, `exportPackage` writes it,
// `withDescriptor` makes an altered copy, and `import` reads a package back. Only `hit.wav` is
// ever created; `audio/gone.wav` is named by pads but never written, which is how missing media is
// produced.
struct CollectionRig
{
    // Has to stay the first member: the files below are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir dir;
    juce::File mediaFolder = dir.file ("appdata/imported-media/by-key");
    juce::File package = dir.file ("out/Pack.tarvelopkg");
    juce::File hit = dir.file ("audio/hit.wav");

    CollectionRig()
    {
        hit.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE (writeWav (hit, 48000, 2, 4800, sine (440, 48000)));
    }

    // Bank i gets i + 1 pads, so two names give 1 + 2 = 3 pads. Slot 0 of a Bank points at the
    // recording that exists and any further slot at the one that does not. With two Banks that is
    // one existing file used twice and one missing file used once.
    BankCollectionPackage::ExportRequest request (const juce::StringArray& names, bool includeMedia) const
    {
        BankCollectionPackage::ExportRequest request;
        request.destination = package;
        request.temporaryPackage = SetPackage::makeExportTemporaries (package, {}, "op").temporaryPackage;
        request.sourceSetName = "Morning";
        request.sourceSetStableId = "set-1";
        for (int i = 0; i < names.size(); ++i)
        {
            Bank bank;
            bank.name = names[i];
            // Identity and fingerprint are derived from the name, so a test can tell which source
            // Bank a value came from after the round trip.
            bank.stableBankId = "stable-" + names[i];
            bank.bankFingerprint = "fp-" + names[i];
            request.banks.push_back (bank);
            std::vector<Cart> carts;
            for (int slot = 0; slot < i + 1; ++slot)
            {
                Cart cart;
                cart.slot = slot;
                cart.name = names[i] + " " + juce::String (slot);
                cart.filePath = slot == 0 ? hit.getFullPathName() : dir.file ("audio/gone.wav").getFullPathName();
                carts.push_back (cart);
            }
            // `carts` runs parallel to `banks`: entry i holds the pads of Bank i, so both lists
            // must grow together in this loop.
            request.carts.push_back (std::move (carts));
        }
        request.options.includeMedia = includeMedia;
        request.options.collectionName = "Pack";
        return request;
    }

    // The ASSERT leaves only this helper. A failed export is reported, but the calling test
    // carries on with its next line.
    void exportPackage (const juce::StringArray& names, bool includeMedia)
    {
        BankCollectionPackage::ExportResult result;
        juce::String error;
        ASSERT_TRUE (BankCollectionPackage::exportCollection (request (names, includeMedia), result, error, {})) << error;
    }

    bool import (const juce::File& file, std::vector<Bank>& banks, std::vector<std::vector<Cart>>& carts,
                 BankCollectionPackage::ImportResult& result, juce::String& error) const
    {
        // A fresh CancelToken means the import is never cancelled from here. The output vectors
        // belong to the caller, and the tests pass the same ones to several imports in a row.
        return BankCollectionPackage::importCollection (file, mediaFolder, banks, carts, result, error, nullptr, CancelToken());
    }

    // The package with its collection descriptor replaced through `edit`
    // and the checksum manifest rebuilt, so only the descriptor's content
    // decides.
    juce::File withDescriptor (const std::function<void (juce::var&)>& edit, bool keepChecksums = false) const
    {
        // The path is the same for any call, so a File returned earlier names the newest copy
        // afterwards. Finish with one altered package before making the next.
        const auto target = dir.file ("crafted/Pack.tarvelopkg");
        target.getParentDirectory().createDirectory();
        juce::String descriptorText;
        // This function returns a File, so the fatal ASSERT form is not available and a failed
        // rewrite is only recorded. The callback decides per entry: bytes are written as returned,
        // an empty optional hands nothing on.
        EXPECT_TRUE (rewritePackage (package, target, [&] (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            if (name == "bank-collection/collection-export.json")
            {
                auto json = juce::JSON::parse (textOfBytes (bytes));
                edit (json);
                descriptorText = juce::JSON::toString (json, true);
                return std::optional<juce::MemoryBlock> (bytesOfText (descriptorText));
            }
            // The old manifest was made for the unedited descriptor, so passing it on would turn a
            // test of the content into a test of the checksum.
            if (name == "checksums/files.sha256" && ! keepChecksums)
                return std::optional<juce::MemoryBlock>();
            return std::optional<juce::MemoryBlock> (bytes);
        }));
        return target;
    }
};

} // namespace

TEST (BankCollectionPackageTest, AnExportListsItsBanksInOrderAndImportsBackWithEachBanksIdentity)
{
    CollectionRig rig;
    BankCollectionPackage::ExportResult exported;
    juce::String error;
    ASSERT_TRUE (BankCollectionPackage::exportCollection (rig.request ({ "Jingles", "Beds" }, true), exported, error, {}))
        << error;
    EXPECT_EQ (exported.bankCount, 2);
    // Jingles has one pad and Beds two. Both slot 0 pads share `hit.wav`, so it counts as one
    // media file, and `gone.wav` as the one missing.
    EXPECT_EQ (exported.cuePadCount, 3);
    EXPECT_EQ (exported.mediaCount, 1);
    EXPECT_EQ (exported.missingMediaCount, 1);
    const auto names = packageEntryNames (rig.package);
    // The seven entries are the manifest, the descriptor, two Bank documents, the media manifest,
    // one media file and the checksums.
    ASSERT_EQ (names.size(), 7);
    // The name of the stored media file is not pinned, so the list is cut just before it. The
    // media manifest stays in, because its path does not begin with `media/assets`.
    EXPECT_EQ (names.joinIntoString (",").upToFirstOccurrenceOf (",media/assets", false, false),
               "manifest.json,bank-collection/collection-export.json,bank-collection/banks/bank-001.json,"
               "bank-collection/banks/bank-002.json,media/media-manifest.json");
    EXPECT_EQ (names[6], "checksums/files.sha256");

    BankCollectionPackage::ImportPlan plan;
    ASSERT_TRUE (BankCollectionPackage::buildPreviewImportPlan (rig.package, rig.mediaFolder, nullptr, plan, error,
                                                                nullptr, CancelToken()));
    // 0 is the status of a package that agrees with its checksums; the altered package in the last
    // test gets 2.
    EXPECT_EQ (plan.integrityStatus, 0);
    EXPECT_EQ (plan.collectionName, "Pack");
    EXPECT_EQ (plan.sourceSetName, "Morning");
    EXPECT_EQ (plan.bankCount, 2);
    ASSERT_EQ (plan.listedBanks.size(), 2u);
    EXPECT_EQ (plan.listedBanks[1].sourceStableBankId, "stable-Beds");
    EXPECT_EQ (plan.mediaMissingCount, 1);
    EXPECT_EQ (plan.routing.banks.size(), 2u);

    std::vector<Bank> banks;
    std::vector<std::vector<Cart>> carts;
    BankCollectionPackage::ImportResult result;
    ASSERT_TRUE (rig.import (rig.package, banks, carts, result, error)) << error;
    ASSERT_EQ (banks.size(), 2u);
    EXPECT_EQ (result.bankCount, 2);
    EXPECT_EQ (result.cuePadCount, 3);
    // Source identities come back in the result, in the order of the Banks, and not inside the
    // Banks themselves. The next check holds the other half: an imported Bank must not claim the
    // identity of the Bank it came from.
    EXPECT_EQ (result.sourceStableBankIds, (std::vector<juce::String> { "stable-Jingles", "stable-Beds" }));
    EXPECT_TRUE (banks[0].stableBankId.isEmpty());
    EXPECT_EQ (banks[1].sourcePackageId, exported.packageId);
    // Media found in the package is repointed into the media folder, while the pad whose file was
    // missing keeps the path it was exported with.
    EXPECT_TRUE (carts[1][0].filePath.startsWith (rig.mediaFolder.getFullPathName()));
    EXPECT_EQ (carts[1][1].filePath, rig.dir.file ("audio/gone.wav").getFullPathName());
    // Counted per file and not per pad: two pads use the copied recording, yet the count is 1.
    EXPECT_EQ (result.mediaCopied, 1);
    EXPECT_EQ (result.mediaMissing, 1);
}

TEST (BankCollectionPackageTest, AnExportIntoAFolderThatIsAFileNamesTheChosenFileAndTheSystemsReason)
{
    CollectionRig rig;
    // `out` now exists as a plain file, so the folder the package needs cannot be created.
    ASSERT_TRUE (rig.package.getParentDirectory().replaceWithText ("a file where the folder should be"));
    // Run with and without media, since the message must be the same whichever way the package is
    // put together.
    for (const bool includeMedia : { false, true })
    {
        SCOPED_TRACE (includeMedia ? "with media" : "without media");
        BankCollectionPackage::ExportResult result;
        juce::String error;
        EXPECT_FALSE (BankCollectionPackage::exportCollection (rig.request ({ "Jingles" }, includeMedia), result, error, {}));
        EXPECT_TRUE (error.startsWith ("ZIP writer failed: could not write " + rig.package.getFullPathName() + ": "))
            << error;
        // This is the POSIX wording for a path whose parent is not a folder, so the check relies
        // on the system's own error text.
        EXPECT_TRUE (error.contains ("Not a directory")) << error;
        // The export writes to a temporary package first; the message has to name the file the
        // user chose instead.
        EXPECT_FALSE (error.contains (".partial")) << error;
        EXPECT_EQ (rig.package.getParentDirectory().loadFileAsString(), "a file where the folder should be");
    }
}

TEST (BankCollectionPackageTest, CraftedDescriptorsAreBoundedAndReadOnlyWhatTheChecksumsList)
{
    CollectionRig rig;
    rig.exportPackage ({ "A", "B" }, false);
    std::vector<Bank> banks;
    std::vector<std::vector<Cart>> carts;
    BankCollectionPackage::ImportResult result;
    juce::String error;

    // 41 listed Banks: damaged at the plan and at the import, whatever the
    // manifest's bank_count says.
    const auto many = rig.withDescriptor ([] (juce::var& json)
    {
        auto* listed = json["banks"].getArray();
        // The export lists two Banks, so 39 copies of the first bring the list to 41, one more
        // than is accepted.
        while (listed->size() < 41)
            { const auto first = listed->getFirst(); listed->add (first); }
    });
    BankCollectionPackage::ImportPlan plan;
    EXPECT_FALSE (BankCollectionPackage::buildPreviewImportPlan (many, rig.mediaFolder, nullptr, plan, error, nullptr,
                                                                 CancelToken()));
    EXPECT_EQ (plan.failureKind, 1);
    EXPECT_FALSE (rig.import (many, banks, carts, result, error));
    EXPECT_EQ (error, "This package appears incomplete or damaged and cannot be imported safely.");

    // 40 are read (each element its own Bank, the same document for all).
    const auto forty = rig.withDescriptor ([] (juce::var& json)
    {
        auto* listed = json["banks"].getArray();
        while (listed->size() < 40)
            { const auto first = listed->getFirst(); listed->add (first); }
    });
    ASSERT_TRUE (rig.import (forty, banks, carts, result, error)) << error;
    // The bound is inclusive: 40 pass where 41 were refused.
    EXPECT_EQ (banks.size(), 40u);

    // Documents named outside "bank-collection/banks/" are skipped.
    const auto outside = rig.withDescriptor ([] (juce::var& json)
    {
        json["banks"][0].getDynamicObject()->setProperty ("file", "manifest.json");
        // This path begins with the permitted folder and only then climbs out of it, ending at the
        // top-level `manifest.json`. Comparing the beginning of the path alone would let it
        // through.
        json["banks"][1].getDynamicObject()->setProperty ("file", "bank-collection/banks/../../manifest.json");
    });
    ASSERT_TRUE (rig.import (outside, banks, carts, result, error)) << error;
    // The vector still held 40 Banks from the import before, so an empty one also shows that an
    // import replaces its outputs instead of adding to them.
    EXPECT_TRUE (banks.empty());

    // With a checksum manifest, a document it does not list is never read.
    const auto unlisted = rig.dir.file ("crafted/Unlisted.tarvelopkg");
    // The entries already there keep their bytes, the checksum manifest included, so the added
    // document is in the archive but on no list, and the descriptor does not name it either.
    ASSERT_TRUE (rewritePackage (rig.package, unlisted, [] (const juce::String&, const juce::MemoryBlock& bytes)
                                 { return std::optional<juce::MemoryBlock> (bytes); },
                                 { { "bank-collection/extra/bank-009.json", "{\"name\":\"Smuggled\"}" } }));
    BankCollectionPackage::ImportPlan unlistedPlan;
    ASSERT_TRUE (BankCollectionPackage::buildPreviewImportPlan (unlisted, rig.mediaFolder, nullptr, unlistedPlan, error,
                                                                nullptr, CancelToken()));
    EXPECT_EQ (unlistedPlan.integrityStatus, 0); // an entry no reader reads may stay unlisted
    const auto listedOutside = rig.dir.file ("crafted/ListedOutside.tarvelopkg");
    ASSERT_TRUE (rewritePackage (rig.package, listedOutside, [] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        if (name != "bank-collection/collection-export.json")
            return std::optional<juce::MemoryBlock> (bytes);
        // Here the descriptor does name the added document. Its own bytes have changed as well,
        // while the checksum manifest still describes the package as exported.
        return std::optional<juce::MemoryBlock> (bytesOfText (textOfBytes (bytes).replace (
            "bank-collection/banks/bank-002.json", "bank-collection/banks/bank-099.json")));
    }, { { "bank-collection/banks/bank-099.json", "{\"name\":\"Smuggled\"}" } }));
    BankCollectionPackage::ImportPlan tampered;
    ASSERT_TRUE (BankCollectionPackage::buildPreviewImportPlan (listedOutside, rig.mediaFolder, nullptr, tampered, error,
                                                                nullptr, CancelToken()));
    // The preview returns true for a package it can read, even one that fails its checksums, so a
    // caller has to look at the status too. The import itself refuses.
    EXPECT_EQ (tampered.integrityStatus, 2);
    EXPECT_FALSE (rig.import (listedOutside, banks, carts, result, error));
}
