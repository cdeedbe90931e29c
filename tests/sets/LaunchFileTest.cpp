/*
 * Builds small files and ZIP archives in a temporary folder and checks the kind classifyLaunchFile
 * gives each one. The extension, in any letter case, picks between Set, bank package and ZIP
 * package; for a ZIP package the manifest then decides whether it is a bank collection. A package
 * whose manifest is absent, unreadable or of another type still counts as a Set package, not as
 * unsupported. The helpers write valid archives and then falsify their size fields.
 */
#include "sets/LaunchFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// A ZIP holding the given entries (name, text).
juce::File writeZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    // The entries are a list and not a map, so a case can store the same name twice. Each stream
    // keeps its own copy of the text.
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());
    // FileOutputStream appends to an existing file, so any old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
    // The stream flushes when it is destroyed on return, so the caller gets a complete archive.
    return file;
}

// The same ZIP with every header claiming `size` bytes once inflated, as a
// crafted archive can.
juce::File declareUncompressedSize (const juce::File& zip, std::uint32_t size)
{
    juce::MemoryBlock bytes;
    zip.loadFileAsData (bytes);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    const auto put = [&] (size_t at)
    {
        // ZIP fields are little-endian: a size of 64 is stored as 40 00 00 00.
        for (int i = 0; i < 4; ++i)
            data[at + (size_t) i] = (std::uint8_t) (size >> (8 * i));
    };
    // Headers follow names and data of varying length, so the scan tries every byte offset. 46 is
    // the fixed part of a central directory entry, the longer of the two headers, which keeps each
    // four-byte write inside the buffer. Adding to i instead of subtracting from the size avoids
    // wrapping on a tiny file.
    for (size_t i = 0; i + 46 <= bytes.getSize(); ++i)
    {
        // The uncompressed size lies 22 bytes into a local header and 24 into a central entry.
        // Both are changed, so the two copies still agree with each other.
        const auto signature = juce::ByteOrder::littleEndianInt (data + i);
        if (signature == 0x04034b50) // local header
            put (i + 22);
        else if (signature == 0x02014b50) // central directory entry
            put (i + 24);
    }
    zip.replaceWithData (bytes.getData(), bytes.getSize());
    return zip;
}

TEST (LaunchFileTest, KindsFollowTheExtensionAndThePackageManifest)
{
    test::TempDir dir;
    // The content is always "x", so among these files only the name can make a difference.
    const auto make = [&] (const juce::String& name)
    {
        const auto f = dir.file (name);
        f.replaceWithText ("x");
        return f;
    };
    const juce::String collection = R"({"package_type":"tarvelo.package.bank_collection"})";
    // The manifest inflates past the cap even though it compresses to little.
    const juce::String oversized = R"({"package_type":"tarvelo.package.bank_collection","pad":")"
                                   + juce::String::repeatedString (" ", (int) maxLaunchManifestBytes) + "\"}";

    // JSON the framework's parser would mishandle: nested 100 deep (it
    // recurses per level), an integer of 20 digits (it wraps).
    const juce::String deep = R"({"package_type":"tarvelo.package.bank_collection","x":)"
                              + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "}";
    // The type is the valid one, so only the number, which is above the signed 64-bit maximum, can
    // turn this into a Set package.
    const juce::String longNumber = R"({"package_type":"tarvelo.package.bank_collection","n":12345678901234567890})";

    // "Gone" is never written, so it is missing despite a good extension. "Other" differs from the
    // collection type only in letter case, which shows that the type is matched exactly.
    const std::vector<std::pair<juce::File, LaunchFileKind>> cases {
        { make ("Show.tarvelo"), LaunchFileKind::setFile },
        { make ("SHOW.TARVELO"), LaunchFileKind::setFile },
        { make ("Bank.TarveloBankPkg"), LaunchFileKind::bankPackage },
        { make ("Show.txt"), LaunchFileKind::unsupported },
        { make ("Show"), LaunchFileKind::unsupported },
        { dir.file ("Gone.tarvelo"), LaunchFileKind::missing },
        { writeZip (dir.file ("Coll.tarvelopkg"), { { "manifest.json", collection } }), LaunchFileKind::bankCollectionPackage },
        { writeZip (dir.file ("Coll.TARVELOSET"), { { "manifest.json", collection } }), LaunchFileKind::bankCollectionPackage },
        { writeZip (dir.file ("Other.tarvelopkg"), { { "manifest.json", R"({"package_type":"Tarvelo.Package.Bank_Collection"})" } }),
          LaunchFileKind::setPackage },
        // Headers that lie about the inflated size mark a damaged archive,
        // whose type is not read (the Set import then refuses it).
        { declareUncompressedSize (writeZip (dir.file ("Claims4G.tarvelopkg"), { { "manifest.json", collection } }), 0xffffffffu),
          LaunchFileKind::setPackage },
        { writeZip (dir.file ("Twice.tarvelopkg"), { { "manifest.json", collection }, { "manifest.json", collection } }),
          LaunchFileKind::setPackage },
        { writeZip (dir.file ("Deep.tarvelopkg"), { { "manifest.json", deep } }), LaunchFileKind::setPackage },
        { writeZip (dir.file ("LongNumber.tarvelopkg"), { { "manifest.json", longNumber } }), LaunchFileKind::setPackage },
        { writeZip (dir.file ("NoManifest.tarveloset"), { { "media/readme.txt", "hello" } }), LaunchFileKind::setPackage },
        { writeZip (dir.file ("WrongCase.tarvelopkg"), { { "Manifest.json", collection } }), LaunchFileKind::setPackage },
        { writeZip (dir.file ("Array.tarvelopkg"), { { "manifest.json", "[1,2]" } }), LaunchFileKind::setPackage },
        { writeZip (dir.file ("Huge.tarvelopkg"), { { "manifest.json", oversized } }), LaunchFileKind::setPackage },
        { declareUncompressedSize (writeZip (dir.file ("Lying.tarvelopkg"), { { "manifest.json", oversized } }), 64),
          LaunchFileKind::setPackage },
        { make ("NotAZip.tarvelopkg"), LaunchFileKind::setPackage },
    };
    for (const auto& [file, kind] : cases)
        EXPECT_EQ (classifyLaunchFile (file), kind) << file.getFileName();

    // Just under the cap still reads.
    const juce::String fits = R"({"package_type":"tarvelo.package.bank_collection","pad":")"
                              + juce::String::repeatedString (" ", (int) maxLaunchManifestBytes - 100) + "\"}";
    // The JSON around the padding takes 59 characters, so this manifest is 41 bytes under the cap,
    // while the oversized one above is 59 over it.
    EXPECT_EQ (readLaunchPackageType (writeZip (dir.file ("Fits.tarvelopkg"), { { "manifest.json", fits } })),
               "tarvelo.package.bank_collection");
}

} // namespace
} // namespace tarvelo
