// Bank packages end to end over real files: the export's entries, their
// order and descriptors, the plan's refusals and integrity verdicts, and the
// import that extracts the media once and points the pads at the library's
// file only when it holds the same bytes.
#include "packages/BankPackage.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaWriting.h"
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
// Each test builds its own rig, so no package or media folder is shared between cases. The four
// carts from request() refer to just two distinct files, and the media counts in the tests below
// rest on that.
struct BankRig
{
    // Must stay the first member: the initialisers below call dir.file(), and members are
    // initialised in declaration order.
    TempDir dir;
    juce::File mediaFolder = dir.file ("appdata/imported-media/by-key");
    juce::File package = dir.file ("out/Jingles.tarvelobankpkg");
    juce::File hit = dir.file ("audio/hit.wav");
    juce::File bed = dir.file ("audio/bed.wav");

    // The two tones differ in pitch and length, so their bytes differ and neither can stand in for
    // the other. EXPECT is used because gtest's fatal ASSERT macros cannot be used in a
    // constructor.
    BankRig()
    {
        hit.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (hit, 48000, 2, 4800, sine (440, 48000)));
        EXPECT_TRUE (writeWav (bed, 48000, 2, 9600, sine (220, 48000)));
    }

    // Builds the same bank each time; only the media option varies. Slots 0 and 2 share hit.wav,
    // slot 1 uses bed.wav and slot 3 has no file, so one request covers a duplicate reference and
    // an empty pad as well as the plain case.
    BankPackage::ExportRequest request (bool includeMedia) const
    {
        BankPackage::ExportRequest request;
        request.destination = package;
        request.temporaryPackage = SetPackage::makeExportTemporaries (package, {}, "op").temporaryPackage;
        request.bank.name = "Jingles";
        request.bank.stableBankId = "bank-stable-1";
        request.bank.bankFingerprint = "bankfp2:jingles";
        const juce::String paths[] = { hit.getFullPathName(), bed.getFullPathName(), hit.getFullPathName(), "" };
        for (int i = 0; i < 4; ++i)
        {
            Cart cart;
            cart.slot = i;
            cart.name = "Pad " + juce::String (i);
            cart.filePath = paths[i];
            request.carts.push_back (cart);
        }
        request.options.includeMedia = includeMedia;
        return request;
    }

    // A failed ASSERT returns from this helper only, not from the test that called it. The failure
    // is still recorded, but the caller carries on with whatever is on disk.
    void exportPackage (bool includeMedia)
    {
        BankPackage::ExportResult result;
        juce::String error;
        ASSERT_TRUE (BankPackage::exportBank (request (includeMedia), result, error, {})) << error;
    }

    // Hands the plan back whether or not building it succeeded, so a test that expects a refusal
    // can still read failureKind and errorMessage. Pass expectOk = false for those. No library
    // index is given, so these plans see the package and the media folder alone.
    BankPackage::ImportPlan plan (const juce::File& file, bool expectOk = true) const
    {
        BankPackage::ImportPlan plan;
        juce::String error;
        EXPECT_EQ (BankPackage::buildPreviewImportPlan (file, mediaFolder, nullptr, plan, error, nullptr, CancelToken()),
                   expectOk)
            << error;
        return plan;
    }

    // Makes an altered copy and leaves the exported package as it was, so several cases can start
    // from one export. The callback is given an entry's name and bytes; it returns the bytes to
    // write, or nullopt to drop the entry. exportPackage() has to run first. Reusing a name aims
    // at the same crafted file again.
    juce::File rewritten (const juce::String& name, const EntryRewrite& rewrite) const
    {
        const auto target = dir.file ("crafted/" + name);
        target.getParentDirectory().createDirectory();
        EXPECT_TRUE (rewritePackage (package, target, rewrite));
        return target;
    }
};


// A failed read is recorded against the entry's name and the test goes on with what json then
// holds, so the field checks that follow may fail as well.
juce::var entryJson (const juce::File& package, const juce::String& entry)
{
    ZipArchiveReader reader (package);
    juce::var json;
    EXPECT_TRUE (reader.readEntryJson (entry, 1 << 20, json).wasOk()) << entry;
    return json;
}
} // namespace

TEST (BankPackageTest, APortableExportStoresEachFileOnceAndVerifiesAgainstItsChecksums)
{
    BankRig rig;
    BankPackage::ExportResult result;
    juce::String error;
    juce::StringArray stages;
    PackageExportProgress progress;
    // The callback holds a reference to stages, which therefore has to outlive the export call.
    progress.onStage = [&stages] (const juce::String& text) { stages.add (text); };
    ASSERT_TRUE (BankPackage::exportBank (rig.request (true), result, error, progress)) << error;

    EXPECT_TRUE (result.mediaIncluded);
    EXPECT_EQ (result.mediaCount, 2);
    EXPECT_EQ (result.missingMediaCount, 0);
    // Four carts give two media files, and with the five fixed entries that makes seven. The media
    // entries are matched by folder alone, because the test does not fix their names.
    const auto names = packageEntryNames (rig.package);
    ASSERT_EQ (names.size(), 7);
    EXPECT_EQ (names[0], "tarvelo-bank.json");
    EXPECT_EQ (names[1], "manifest.json");
    EXPECT_EQ (names[2], "bank-data/bank.json");
    EXPECT_EQ (names[3], "media/media-manifest.json");
    EXPECT_TRUE (names[4].startsWith ("media/assets/"));
    EXPECT_TRUE (names[5].startsWith ("media/assets/"));
    EXPECT_EQ (names[6], "checksums/files.sha256");

    const auto descriptor = entryJson (rig.package, "tarvelo-bank.json");
    const auto manifest = entryJson (rig.package, "manifest.json");
    // The type is checked separately because toString() would also turn a JSON number 1 into "1",
    // and the next line would not notice the change.
    EXPECT_TRUE (descriptor["package_format_version"].isString());
    EXPECT_EQ (descriptor["package_format_version"].toString(), "1");
    // One package id has to agree in three places: the descriptor, the manifest and the result
    // handed to the caller.
    EXPECT_EQ (descriptor["source_package_id"].toString(), manifest["package_id"].toString());
    EXPECT_EQ (manifest["package_id"].toString(), result.packageId);
    EXPECT_EQ (descriptor["source_stable_bank_id"].toString(), "bank-stable-1");
    EXPECT_EQ ((int) manifest["media_count"], 2);
    EXPECT_EQ (manifest["files"][0]["path"].toString(), "bank-data/bank.json");

    const auto verification = verifyPackageChecksums (rig.package, nullptr, {}, PackageReadEntries::forBankPackage());
    EXPECT_EQ (verification.status, ChecksumVerification::Status::Verified);
    // Six of the seven entries are checked: the checksum list cannot contain its own hash.
    EXPECT_EQ (verification.checkedCount, 6);
    // The stage texts are compared word for word and in order. The cancel test below matches on
    // some of the same texts, so a reworded stage has to be changed in both places.
    EXPECT_EQ (stages.joinIntoString ("|"),
               "Collecting referenced media...|Writing manifest...|Writing package (this can take a while for large "
               "media)...|Verifying package integrity...|Publishing package...|Export complete");
    // Nothing but the package beside it.
    EXPECT_EQ (rig.package.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The metadata-only package made first serves as the earlier package. The canceled exports ask for
// media, so a package published by mistake would differ from it in bytes.
TEST (BankPackageTest, AMetadataOnlyExportWritesFourEntriesAndACancelLeavesAnEarlierPackage)
{
    BankRig rig;
    rig.exportPackage (false);
    EXPECT_EQ (packageEntryNames (rig.package).joinIntoString (","),
               "tarvelo-bank.json,manifest.json,bank-data/bank.json,checksums/files.sha256");
    // The carts still name two files here, yet the count is 0: it covers media stored in the
    // package, not media referred to.
    const auto manifest = entryJson (rig.package, "manifest.json");
    EXPECT_FALSE ((bool) manifest["media_included"]);
    EXPECT_EQ ((int) manifest["media_count"], 0);
    const auto before = fileBytes (rig.package);

    // Cancels at three of the six stages: before anything is written, during the package write,
    // and once the temporary package is there to be verified. If a text stopped matching its
    // stage, canceled would stay false and the export would succeed, failing the case.
    for (const auto* cancelAt : { "Collecting referenced media...", "Writing package (this can take a while for large media)...",
                                  "Verifying package integrity..." })
    {
        bool canceled = false;
        PackageExportProgress progress;
        // The flag latches: without "canceled ||" the next stage text would set it back to false,
        // and a later poll of isCanceled could miss the request.
        progress.onStage = [&] (const juce::String& text) { canceled = canceled || text == cancelAt; };
        progress.isCanceled = [&] { return canceled; };
        BankPackage::ExportResult result;
        juce::String error;
        EXPECT_FALSE (BankPackage::exportBank (rig.request (true), result, error, progress)) << cancelAt;
        EXPECT_EQ (error, "Bank package export canceled") << cancelAt;
        EXPECT_EQ (fileBytes (rig.package), before) << cancelAt;
        // A count of 1 means the temporary package is gone too, not just that the old one
        // survived.
        EXPECT_EQ (rig.package.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << cancelAt;
    }
}

// Separates two outcomes. A refused plan returns false with a nonzero failureKind, while a package
// with wrong checksums still gets a plan, whose integrityStatus is 2 and which the import then
// turns down.
TEST (BankPackageTest, PlansRefuseUnreadableVersionsAndReportDamage)
{
    BankRig rig;
    rig.exportPackage (true);
    const auto plan = rig.plan (rig.package);
    EXPECT_EQ (plan.integrityStatus, 0);
    EXPECT_EQ (plan.bankName, "Jingles");
    EXPECT_EQ (plan.sourceStableBankId, "bank-stable-1");
    EXPECT_EQ (plan.packageExtension, "tarvelobankpkg");
    EXPECT_EQ (plan.mediaFileCount, 2);
    // Nothing has been imported into this rig's media folder yet, so both files still need
    // copying.
    EXPECT_EQ (plan.mediaToCopyCount, 2);
    ASSERT_EQ (plan.routing.banks.size(), 1u);
    // Four, not three: the pad without a file is routed as well.
    EXPECT_EQ (plan.routing.cues.size(), 4u);

    struct Version
    {
        const char* version;
        // 0 also means that the plan should succeed; the loop derives the expected return value
        // from it.
        int failureKind;
        const char* status;
    };
    // "1.7" is accepted alongside "1", so a minor part does not block a package, while "2", "2.0"
    // and "0" are refused as unsupported. An empty version counts as damage instead, with kind 1
    // rather than 3.
    const Version versions[] = { { "2", 3, "unsupported_package_format_version" },
                                 { "2.0", 3, "unsupported_package_format_version" },
                                 { "1.7", 0, "valid" },
                                 { "0", 3, "unsupported_package_format_version" },
                                 { "", 1, "package_incomplete_or_damaged" } };
    for (const auto& v : versions)
    {
        const auto crafted = rig.rewritten ("v.tarvelobankpkg", [&] (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            // Both returns spell out std::optional because a lambda with a deduced return type
            // needs the same type from each return.
            if (name != "tarvelo-bank.json")
                return std::optional<juce::MemoryBlock> (bytes);
            // A plain text replacement that relies on the descriptor's exact spacing. If the JSON
            // were laid out differently nothing would be replaced, the version would stay "1", and
            // the rows that expect a refusal would fail.
            return std::optional<juce::MemoryBlock> (bytesOfText (textOfBytes (bytes).replace (
                "\"package_format_version\": \"1\"", "\"package_format_version\": \"" + juce::String (v.version) + "\"")));
        });
        const auto versionPlan = rig.plan (crafted, v.failureKind == 0);
        EXPECT_EQ (versionPlan.failureKind, v.failureKind) << v.version;
        if (v.failureKind != 0)
            EXPECT_EQ (packageValidation::statusName (versionPlan.report.category), v.status) << v.version;
    }

    // One media byte changed: the plan says failed, with the file named.
    bool changedOne = false;
    const auto changed = rig.rewritten ("media.tarvelobankpkg", [&changedOne] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto copy = bytes;
        // The captured flag limits the change to the first media entry, which is why the plan
        // should count exactly one mismatch.
        if (name.startsWith ("media/assets/") && ! changedOne)
        {
            // Flipping the lowest bit always gives a different byte (0x40 becomes 0x41, for
            // example) and keeps the entry's length, so only the content differs.
            static_cast<char*> (copy.getData())[100] ^= 0x01;
            changedOne = true;
        }
        return std::optional<juce::MemoryBlock> (copy);
    });
    // plan() expects success here: damaged media is reported in the plan rather than making it
    // fail.
    const auto damaged = rig.plan (changed);
    EXPECT_EQ (damaged.integrityStatus, 2);
    EXPECT_EQ (packageValidation::statusName (damaged.report.category), "checksum_mismatch");
    EXPECT_EQ (damaged.mismatchedFileCount, 1);

    // The Bank document left out of the checksum manifest cannot pass.
    const auto unlisted = rig.rewritten ("unlisted.tarvelobankpkg", [] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // The Bank document itself stays in the package unchanged; only its line in the checksum
        // list goes.
        if (name != "checksums/files.sha256")
            return std::optional<juce::MemoryBlock> (bytes);
        juce::StringArray lines;
        lines.addLines (textOfBytes (bytes));
        // Drops blank lines, so that the join below ends the list with one newline and leaves no
        // empty record in it.
        lines.removeEmptyStrings();
        juce::StringArray kept;
        for (const auto& line : lines)
            if (! line.endsWith ("bank-data/bank.json"))
                kept.add (line);
        return std::optional<juce::MemoryBlock> (bytesOfText (kept.joinIntoString ("\n") + "\n"));
    });
    EXPECT_EQ (rig.plan (unlisted).integrityStatus, 2);
    BankPackage::ImportResult result;
    Bank bank;
    std::vector<Cart> carts;
    juce::String error;
    // The import reaches the same verdict by itself, without being handed the plan. Only the start
    // of the message is pinned.
    EXPECT_FALSE (BankPackage::importBank (unlisted, rig.mediaFolder, bank, carts, result, error, nullptr, CancelToken()));
    EXPECT_TRUE (error.startsWith ("This package failed integrity validation")) << error;

    // Without its Bank document the package is damaged at the plan.
    const auto missing = rig.rewritten ("missing.tarvelobankpkg", [] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // Returning nullopt leaves the entry out. Unlike the unlisted document above, an absent
        // one makes the plan itself fail.
        return name == "bank-data/bank.json" ? std::nullopt : std::optional<juce::MemoryBlock> (bytes);
    });
    const auto missingPlan = rig.plan (missing, false);
    EXPECT_EQ (missingPlan.failureKind, 1);
    EXPECT_EQ (missingPlan.errorMessage, "This package appears incomplete or damaged and cannot be imported safely.");
}

// Two files, two outcomes: hit.wav has an identical copy in the library and is reused from there,
// while bed.wav's library file differs, so the packaged one is extracted. A matching path alone
// must not be enough to repoint a pad.
TEST (BankPackageTest, ImportExtractsOnceAndRepointsOnlyToLibraryFilesWithTheSameBytes)
{
    BankRig rig;
    rig.exportPackage (true);

    // The library holds hit.wav's path with its bytes, bed.wav's path with
    // other bytes.
    const auto libraryHit = rig.dir.file ("library/hit-copy.wav");
    const auto libraryBed = rig.dir.file ("library/bed-other.wav");
    libraryHit.getParentDirectory().createDirectory();
    ASSERT_TRUE (rig.hit.copyFileTo (libraryHit));
    ASSERT_TRUE (writeWav (libraryBed, 48000, 1, 100, silence()));
    // The same function builds the index's keys and is handed to the index, so stored paths and
    // looked-up paths are normalised alike.
    const auto key = [] (const juce::String& path) { return path.toLowerCase(); };
    PackageLibraryIndex index ({ { key (rig.hit.getFullPathName()), libraryHit }, { key (rig.bed.getFullPathName()), libraryBed } },
                               key);

    Bank bank;
    std::vector<Cart> carts;
    BankPackage::ImportResult result;
    juce::String error;
    ASSERT_TRUE (importBankRemappingSources (rig.package, rig.mediaFolder, &index, bank, carts, result, error, nullptr,
                                             CancelToken()))
        << error;
    EXPECT_EQ (bank.name, "Jingles");
    // The package carries "bank-stable-1", but the imported bank does not take over that identity;
    // it records where it came from in sourcePackageId instead.
    EXPECT_TRUE (bank.stableBankId.isEmpty());
    EXPECT_FALSE (bank.sourcePackageId.isEmpty());
    EXPECT_EQ (result.sourcePackageId, bank.sourcePackageId);
    ASSERT_EQ (carts.size(), 4u);
    // Both pads that shared hit.wav move to the library copy, bed.wav's pad points into the media
    // folder, and the empty pad stays empty.
    EXPECT_EQ (carts[0].filePath, libraryHit.getFullPathName());
    EXPECT_EQ (carts[2].filePath, libraryHit.getFullPathName());
    EXPECT_TRUE (carts[1].filePath.startsWith (rig.mediaFolder.getFullPathName())) << carts[1].filePath;
    EXPECT_TRUE (carts[3].filePath.isEmpty());
    // Counted per file, not per pad: 1 reused plus 1 copied makes 2, although three pads have
    // media.
    EXPECT_EQ (result.mediaTotal, 2);
    EXPECT_EQ (result.mediaReused, 1);
    EXPECT_EQ (result.mediaCopied, 1);
    // Only the extracted file is left to register; hit.wav is already in the library. The entry
    // keeps the path bed.wav had at export.
    ASSERT_EQ (result.pendingRegistrations.size(), 1u);
    EXPECT_EQ (result.pendingRegistrations[0].originalPath, rig.bed.getFullPathName());
    EXPECT_TRUE (result.pendingRegistrations[0].keyedByContent);

    // A second import finds every file in the cache.
    BankPackage::ImportResult again;
    // No library index is passed this time, so both files have to be found without it.
    ASSERT_TRUE (BankPackage::importBank (rig.package, rig.mediaFolder, bank, carts, again, error, nullptr, CancelToken()));
    EXPECT_EQ (again.mediaReused, 2);
    EXPECT_EQ (again.mediaCopied, 0);

    // A cancelled import says so and hands nothing back.
    CancelToken cancel;
    cancel.cancel();
    // bank and carts still hold the previous import's results, so the empty carts below show that
    // the canceled call cleared them.
    EXPECT_FALSE (BankPackage::importBank (rig.package, rig.mediaFolder, bank, carts, again, error, nullptr, cancel));
    EXPECT_EQ (error, "Bank package import canceled");
    EXPECT_TRUE (carts.empty());
}
