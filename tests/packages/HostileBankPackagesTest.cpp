// Hostile Bank and Bank Collection packages imported into a profile on a
// small volume of its own (a tmpfs mounted in this test process's own mount
// namespace). Their imports open, verify and extract through code of their
// own (not the Set import's), so each format meets the same hostile entries:
// an entry that declares more than the volume has free (4 GB of zeros), an
// entry whose data runs past its declared size (with and without a checksum
// manifest), two entries of one name, a name that is not UTF-8. Each is
// refused with nothing left on the volume (the size refusal names both
// figures), or, for the damaged entry nothing checks, that entry alone is
// not kept. Media that no cue pad plays are never written.
#include "HostilePackages.h"

#include "packages/BankCollectionPackage.h"
#include "packages/BankPackage.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/SetPackageExport.h"
#include "packages/ZipArchiveReader.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// One format's import into `mediaFolder`: true when it imported, with the
// result's media counts; `error` otherwise.
struct FormatImport
{
    bool ok = false;
    juce::String error;
    int copied = 0, invalid = 0;
};

FormatImport importBankPackage (const juce::File& package, const juce::File& mediaFolder)
{
    FormatImport outcome;
    Bank bank;
    std::vector<Cart> carts;
    BankPackage::ImportResult result;
    outcome.ok = BankPackage::importBank (package, mediaFolder, bank, carts, result, outcome.error, nullptr, CancelToken());
    outcome.copied = result.mediaCopied;
    outcome.invalid = result.mediaInvalid;
    return outcome;
}

FormatImport importCollectionPackage (const juce::File& package, const juce::File& mediaFolder)
{
    FormatImport outcome;
    std::vector<Bank> banks;
    std::vector<std::vector<Cart>> carts;
    BankCollectionPackage::ImportResult result;
    outcome.ok = BankCollectionPackage::importCollection (package, mediaFolder, banks, carts, result, outcome.error, nullptr,
                                                          CancelToken());
    outcome.copied = result.mediaCopied;
    outcome.invalid = result.mediaInvalid;
    return outcome;
}

// The first media entry of a package: the one "overrun" damages.
juce::String firstMediaEntry (const juce::File& package)
{
    ZipArchiveReader reader (package);
    for (int i = 0; i < reader.getNumEntries(); ++i)
        if (reader.getEntry (i).name.startsWith ("media/assets/"))
            return reader.getEntry (i).name;
    return {};
}
} // namespace

TEST (HostileBankPackagesTest, HostileBankAndCollectionPackagesAreRefusedBeforeAnythingStays)
{
    if (! hasOwnSharedMemory())
        GTEST_SKIP() << "needs a mount namespace of its own (TARVELO_TEST_OWN_SHM=1, as root)";
    if (! haveProgram ("python3"))
        GTEST_SKIP() << "needs python3";
    TempDir dir;
    const auto profile = dir.file ("profile");
    SmallVolume volume (profile);
    ASSERT_TRUE (volume.mounted()) << volume.error();
    const auto mediaFolder = profile.getChildFile ("imported-media/by-key");

    // Two pads on two files, written by the program's own exporters.
    const auto hit = dir.file ("studio/hit.wav");
    const auto bed = dir.file ("studio/bed.wav");
    hit.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeWav (hit, 48000, 2, 4800, sine (440, 48000)));
    ASSERT_TRUE (writeWav (bed, 48000, 2, 9600, sine (220, 48000)));
    std::vector<Cart> pads;
    for (const auto& file : { hit, bed })
    {
        Cart cart;
        cart.slot = (int) pads.size();
        cart.name = file.getFileNameWithoutExtension();
        cart.filePath = file.getFullPathName();
        pads.push_back (cart);
    }
    Bank jingles;
    jingles.name = "Jingles";
    jingles.stableBankId = "stable-jingles";

    const auto bankBase = dir.file ("base/Jingles.tarvelobankpkg");
    {
        BankPackage::ExportRequest request;
        request.destination = bankBase;
        request.temporaryPackage = SetPackage::makeExportTemporaries (bankBase, {}, "op").temporaryPackage;
        request.bank = jingles;
        request.carts = pads;
        request.options.includeMedia = true;
        BankPackage::ExportResult result;
        juce::String error;
        bankBase.getParentDirectory().createDirectory();
        ASSERT_TRUE (BankPackage::exportBank (request, result, error, {})) << error;
    }
    const auto collectionBase = dir.file ("base/Pack.tarvelopkg");
    {
        BankCollectionPackage::ExportRequest request;
        request.destination = collectionBase;
        request.temporaryPackage = SetPackage::makeExportTemporaries (collectionBase, {}, "op").temporaryPackage;
        request.sourceSetName = "Morning";
        request.sourceSetStableId = "set-1";
        request.banks = { jingles };
        request.carts = { pads };
        request.options.includeMedia = true;
        request.options.collectionName = "Pack";
        BankCollectionPackage::ExportResult result;
        juce::String error;
        ASSERT_TRUE (BankCollectionPackage::exportCollection (request, result, error, {})) << error;
    }

    struct Format
    {
        const char* name;
        juce::File base;
        std::function<FormatImport (const juce::File&, const juce::File&)> import;
        const char* missingDocument; // what an archive that does not open lacks
    };
    const Format formats[] = {
        { "Bank package", bankBase, importBankPackage, "Package is missing bank-data/bank.json" },
        { "Bank Collection", collectionBase, importCollectionPackage,
          "Package is missing bank-collection/collection-export.json" },
    };
    struct Case
    {
        const char* mode;
        bool refused;
        juce::StringArray errorHas; // "<missing>" stands for the format's missing document
    };
    const Case cases[] = {
        // 4,000,000,000 declared, plus the two files the pads play.
        { "huge", true, { "Not enough free space", "bytes) are free in " + mediaFolder.getFullPathName(), "Nothing was written." } },
        { "overrun", true, { "failed integrity validation" } },
        { "overrun-unchecked", false, {} },
        { "duplicate", true, { "<missing>" } },
        { "nonutf8", true, { "<missing>" } },
    };
    for (const auto& format : formats)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (format.name) + ", " + c.mode);
            const auto package = dir.file ("crafted/" + juce::String (c.mode) + "-" + format.base.getFileName());
            package.getParentDirectory().createDirectory();
            ASSERT_TRUE (craftPackage (c.mode, format.base, package, dir));
            const auto overrun = firstMediaEntry (format.base);

            const auto outcome = format.import (package, mediaFolder);
            EXPECT_EQ (outcome.ok, ! c.refused) << outcome.error;
            for (auto fragment : c.errorHas)
            {
                if (fragment == "<missing>")
                    fragment = format.missingDocument;
                EXPECT_TRUE (outcome.error.contains (fragment)) << outcome.error << " lacks " << fragment;
            }
            EXPECT_EQ (isInsufficientSpaceRefusal (outcome.error), juce::String (c.mode) == "huge") << outcome.error;
            if (juce::String (c.mode) == "huge")
            {
                EXPECT_TRUE (outcome.error.containsIgnoreCase ("declares") && outcome.error.contains ("4000"))
                    << outcome.error;
            }

            const auto written = filesWrittenUnder (profile);
            if (c.refused)
            {
                EXPECT_EQ (written, juce::StringArray()) << written.joinIntoString ("\n");
            }
            // An entry whose data runs past its headers, with no checksum to
            // meet: it fails to extract and is counted invalid; the other
            // file is imported.
            if (juce::String (c.mode) == "overrun-unchecked")
            {
                EXPECT_EQ (outcome.copied, 1);
                EXPECT_EQ (outcome.invalid, 1);
                EXPECT_EQ (written.size(), 1) << written.joinIntoString ("\n");
                for (const auto& path : written)
                    EXPECT_FALSE (path.endsWith ("/" + overrun.fromLastOccurrenceOf ("/", false, false))) << path;
            }
            for (const auto& path : written)
                EXPECT_FALSE (path.contains (".partial")) << path;
            mediaFolder.getParentDirectory().deleteRecursively();
            package.deleteFile();
        }

        // 50 media items that no cue pad plays: only the two files the pads
        // play are written, the others count as invalid.
        SCOPED_TRACE (juce::String (format.name) + ", unused");
        const auto unused = dir.file ("crafted/unused-" + format.base.getFileName());
        ASSERT_TRUE (craftPackage ("unused", format.base, unused, dir));
        const auto outcome = format.import (unused, mediaFolder);
        EXPECT_TRUE (outcome.ok) << outcome.error;
        EXPECT_EQ (outcome.copied, 2);
        EXPECT_EQ (outcome.invalid, 50);
        EXPECT_EQ (filesWrittenUnder (mediaFolder).size(), 2) << filesWrittenUnder (mediaFolder).joinIntoString ("\n");
        mediaFolder.getParentDirectory().deleteRecursively();
    }
}
