// Checksum manifests built for real archives and verified back: the table of
// damaged and odd manifests, unlisted entries that a reader would use, the
// cap on the manifest's size, cancellation mid-hash, and the manifest checked
// by sha256sum -c over the same files.
#include "packages/PackageChecksums.h"
#include "packages/ZipArchiveWriter.h"
#include "platform/Sha256.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvelo;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
using EntryBytes = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

// The size is the UTF-8 byte count, not the character count, so non-ASCII text is kept whole and
// no terminating zero gets into the block.
juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// The same size and seed give the same bytes on each call, which lets kickDigest be computed apart
// from the package that holds Kick.wav. The i / 251 term shifts the pattern so that it does not
// simply repeat every 256 bytes. With seed 1, byte 0 is 7, byte 1 is 31 + 7 = 38, and byte 251 is
// (7781 + 7 + 1) & 0xff = 109.
juce::MemoryBlock patternBytes (size_t size, int seed)
{
    // The block starts uninitialised; the loop below writes each byte of it.
    juce::MemoryBlock block (size);
    auto* data = static_cast<unsigned char*> (block.getData());
    for (size_t i = 0; i < size; ++i)
        data[i] = (unsigned char) ((i * 31 + (size_t) seed * 7 + i / 251) & 0xff);
    return block;
}

// A Set package's entries as its exporter hashes them.
EntryBytes setPackageEntries()
{
    // The order is relied on by index: the tests change entry 2 as the Set database and entry 3 as
    // Kick.wav, so a new entry belongs at the end. Kick.wav's size and seed are repeated in
    // kickDigest.
    return { { "manifest.json", bytesOf ("{\"package_type\":\"tarvelo.package.set\",\"package_format_version\":\"1\"}") },
             { "tarvelo-set.json", bytesOf ("{\"package_format_version\":\"1\"}") },
             { "set-data/set.tarvelo", patternBytes (70000, 1) },
             { "media/assets/Kick.wav", patternBytes (300000, 2) } };
}

// Each entry is given as bytes in memory, with the file member left empty. The digests are those
// of the entries at the time of the call, so later changes to them are what verification has to
// notice.
juce::String manifestFor (const EntryBytes& entries)
{
    std::vector<PackageEntry> list;
    for (const auto& [path, bytes] : entries)
        list.push_back ({ path, {}, bytes });
    return buildChecksumManifest (std::move (list), {});
}

// Entries go into the archive in vector order. The ASSERT macros need a void function and return
// from this helper alone, so the calling test goes on after a failure here.
void writeArchive (const juce::File& file, const EntryBytes& entries)
{
    ZipArchiveWriter writer (file);
    for (const auto& [path, bytes] : entries)
        ASSERT_TRUE (writer.addEntry (path, bytes, ZipArchiveWriter::Compression::deflate)) << writer.getError();
    ASSERT_TRUE (writer.finish()) << writer.getError();
}

juce::String digestOf (const juce::MemoryBlock& bytes) { return sha256OfBytes (bytes.getData(), bytes.getSize()); }

// One row of the verification table: a change to an intact Set package, and the whole result
// expected from it.
struct VerificationCase
{
    const char* name;
    // Changes the entries as written and the manifest text that goes with them.
    std::function<void (EntryBytes& written, juce::String& manifest)> damage;
    // The status alone does not separate the kinds of damage, so the counts, lists and message
    // below are compared too.
    ChecksumVerification::Status status;
    // Entries whose bytes were hashed, whether they matched or not: the tampered row still counts
    // 4, while the dropped entry and the unparseable line leave 3.
    int checkedCount;
    // Compared as whole arrays, so both the content and the order must match. Invalid lines are
    // expected in full as they stand in the manifest, the others as entry paths.
    juce::StringArray mismatched, missing, invalidEntries, unlisted;
    // The exact text; it is empty for a verified package and for one without a manifest.
    const char* message;
};

// The manifest without the line that lists `path`.
juce::String withoutLineFor (const juce::String& manifest, const juce::String& path)
{
    // Splitting and dropping empty lines first means the text can be joined again with exactly one
    // newline after each line.
    juce::StringArray lines;
    lines.addLines (manifest);
    lines.removeEmptyStrings();
    // Walks backwards so that a removal does not shift the lines still to be visited. The two
    // spaces in the comparison anchor the start of the path: "manifest.json" does not match a line
    // that ends in "media/manifest.json".
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].endsWith ("  " + path))
            lines.remove (i);
    return lines.joinIntoString ("\n") + "\n";
}

// Must use the same size and seed as Kick.wav in setPackageEntries. Otherwise the 63-digit row
// would find nothing to replace and would leave the manifest intact.
const juce::String kickDigest = digestOf (patternBytes (300000, 2));

// The damage functions get the entries before the manifest is added to them, so a row can change
// the files, the manifest text or neither. An empty manifest means that none is packaged.
std::vector<VerificationCase> verificationCases()
{
    using S = ChecksumVerification::Status;
    // A line that cannot be parsed counts twice. With 63 digits, the Kick.wav line goes to the
    // invalid entries, and the file itself is then unlisted, so 3 entries are checked and the
    // message joins both parts with "; ". An unlisted README.txt is tolerated, while an unlisted
    // manifest.json or Set database fails, although the message calls them media files too.
    return {
        { "intact", [] (EntryBytes&, juce::String&) {}, S::Verified, 4, {}, {}, {}, {}, "" },
        { "tampered byte",
          [] (EntryBytes& written, juce::String&)
          { static_cast<char*> (written[3].second.getData())[1234] ^= 0x01; },
          S::Failed, 4, { "media/assets/Kick.wav" }, {}, {}, {}, "1 file(s) failed checksum" },
        { "dropped entry", [] (EntryBytes& written, juce::String&) { written.erase (written.begin() + 3); },
          S::Failed, 3, {}, { "media/assets/Kick.wav" }, {}, {}, "1 file(s) missing from package" },
        { "63-digit line",
          [] (EntryBytes&, juce::String& manifest)
          { manifest = manifest.replace (kickDigest + "  ", kickDigest.substring (1) + "  "); },
          S::Failed, 3, {}, {}, { kickDigest.substring (1) + "  media/assets/Kick.wav" }, { "media/assets/Kick.wav" },
          "1 unsafe / unparseable manifest entries; 1 unlisted media file(s) in package" },
        { "unlisted media",
          [] (EntryBytes& written, juce::String&) { written.push_back ({ "media/assets/Extra.wav", patternBytes (10, 3) }); },
          S::Failed, 4, {}, {}, {}, { "media/assets/Extra.wav" }, "1 unlisted media file(s) in package" },
        { "unlisted root file",
          [] (EntryBytes& written, juce::String&) { written.push_back ({ "README.txt", bytesOf ("hello") }); },
          S::Verified, 4, {}, {}, {}, {}, "" },
        { "unlisted Set database",
          [] (EntryBytes&, juce::String& manifest) { manifest = withoutLineFor (manifest, "set-data/set.tarvelo"); },
          S::Failed, 3, {}, {}, {}, { "set-data/set.tarvelo" }, "1 unlisted media file(s) in package" },
        { "unlisted descriptor",
          [] (EntryBytes&, juce::String& manifest) { manifest = withoutLineFor (manifest, "manifest.json"); },
          S::Failed, 3, {}, {}, {}, { "manifest.json" }, "1 unlisted media file(s) in package" },
        { "comments and blank lines",
          [] (EntryBytes&, juce::String& manifest) { manifest = "# made by hand\n\n   # indented\r\n" + manifest + "\n\n"; },
          S::Verified, 4, {}, {}, {}, {}, "" },
        { "one space", [] (EntryBytes&, juce::String& manifest) { manifest = manifest.replace ("  ", " "); },
          S::Verified, 4, {}, {}, {}, {}, "" },
        { "upper-case digest and CRLF",
          [] (EntryBytes&, juce::String& manifest)
          {
              juce::StringArray lines;
              lines.addLines (manifest);
              lines.removeEmptyStrings();
              // Only the digest is put in upper case; the path must keep its spelling to match the
              // archive entry. Each line is split at its first double space, which lies right
              // after the digest: "ab  x/y.wav" becomes "AB  x/y.wav".
              for (auto& line : lines)
                  line = line.upToFirstOccurrenceOf ("  ", false, false).toUpperCase() + "  "
                         + line.fromFirstOccurrenceOf ("  ", false, false);
              // With CRLF endings, a carriage return left on the line would become part of the
              // path and the entry would be reported missing.
              manifest = lines.joinIntoString ("\r\n") + "\r\n";
          },
          S::Verified, 4, {}, {}, {}, {}, "" },
        { "unsafe and unparseable lines",
          [] (EntryBytes&, juce::String& manifest)
          { manifest << kickDigest << "  ../etc/passwd\n" << "nodigest\n" << kickDigest << "  ~/x\n"; },
          S::Failed, 4, {}, {},
          { kickDigest + "  ../etc/passwd", "nodigest", kickDigest + "  ~/x" }, {},
          "3 unsafe / unparseable manifest entries" },
        { "no checksum manifest", [] (EntryBytes&, juce::String& manifest) { manifest = {}; },
          S::NoChecksumManifest, 0, {}, {}, {}, {}, "" },
    };
}
} // namespace

// Builds a fresh package for each row, applies the row's damage and compares every list of the
// result, so damage of one kind that shows up under another fails as well.
TEST (PackageChecksumsTest, VerificationTable)
{
    for (const auto& testCase : verificationCases())
    {
        // Adds the row's name to any failure below, since all rows share the same assertions.
        SCOPED_TRACE (testCase.name);
        TempDir dir;
        auto written = setPackageEntries();
        auto manifest = manifestFor (written);
        // Pins the line format before any damage: 64 hex digits, two spaces and a newline make 67
        // characters, times 4 is 268, and the four paths add 13 + 16 + 20 + 21 = 70, for 338 in
        // all.
        ASSERT_EQ (manifest.length(), 4 * (64 + 2 + 1) + (int) juce::String ("manifest.jsontarvelo-set.jsonset-data/set.tarvelomedia/assets/Kick.wav").length());
        // Runs after the manifest is made, so changed bytes no longer fit their digest, and before
        // the manifest is packaged, so edits to its text reach the archive.
        testCase.damage (written, manifest);
        // The row without a manifest leaves the entry out altogether instead of packaging an empty
        // one.
        if (manifest.isNotEmpty())
            written.push_back ({ checksumManifestEntryPath, bytesOf (manifest) });
        const auto package = dir.file ("case.tarvelopkg");
        writeArchive (package, written);

        // Starts at a value that verification would not report, so the 0.95 expected below must
        // have been stored by this call.
        std::atomic<double> progress { -1.0 };
        // The Set package's read entries are passed in because the rows for set-data/set.tarvelo
        // and manifest.json expect those paths among the unlisted ones, although neither lies
        // under media/.
        const auto result = verifyPackageChecksums (package, &progress, {}, PackageReadEntries::forSetPackage());
        EXPECT_EQ (result.status, testCase.status);
        EXPECT_EQ (result.noChecksumManifest, testCase.status == ChecksumVerification::Status::NoChecksumManifest);
        EXPECT_EQ (result.checkedCount, testCase.checkedCount);
        EXPECT_EQ (result.mismatched, testCase.mismatched);
        EXPECT_EQ (result.missing, testCase.missing);
        EXPECT_EQ (result.invalidEntries, testCase.invalidEntries);
        EXPECT_EQ (result.unlistedMedia, testCase.unlisted);
        EXPECT_EQ (result.message, juce::String (testCase.message));
        EXPECT_FALSE (result.canceled);
        // Progress stops at 0.95 and not at 1.0, for failed packages as well as verified ones. The
        // row without a manifest makes no claim about progress.
        if (manifest.isNotEmpty())
        {
            EXPECT_DOUBLE_EQ (progress.load(), 0.95);
        }
    }
}

TEST (PackageChecksumsTest, AnythingButAnArchiveHasNoManifestAndAMissingFileFails)
{
    TempDir dir;
    const auto text = dir.file ("notes.tarvelopkg");
    // The file exists and can be read, so this is not an open failure: the result is the quiet
    // one, with no manifest and no message.
    ASSERT_TRUE (text.replaceWithText ("this is not a ZIP archive at all\n"));
    const auto notZip = verifyPackageChecksums (text, nullptr, {});
    EXPECT_EQ (notZip.status, ChecksumVerification::Status::NoChecksumManifest);
    EXPECT_TRUE (notZip.noChecksumManifest);
    EXPECT_TRUE (notZip.message.isEmpty());
    EXPECT_EQ (notZip.checkedCount, 0);

    // This path was never created. The result must be Failed, since reporting a missing manifest
    // would hide that there is no package at all.
    const auto absent = verifyPackageChecksums (dir.file ("absent.tarvelopkg"), nullptr, {});
    EXPECT_EQ (absent.status, ChecksumVerification::Status::Failed);
    EXPECT_EQ (absent.message, "Could not open package file");
}

TEST (PackageChecksumsTest, ManifestInflatingPastItsCapIsRefusedUnread)
{
    TempDir dir;
    auto written = setPackageEntries();
    auto manifest = manifestFor (written);
    // Comment lines are legal; forty MiB of them deflate to a few kilobytes.
    const juce::String comment = "#" + juce::String::repeatedString ("x", 1023) + "\n";
    juce::MemoryOutputStream huge;
    // Room for it all at once: grown a mebibyte at a time, the stream copied
    // itself forty times (most of this test's time under ThreadSanitizer).
    huge.preallocate ((size_t) (40 * 1024 + 1) * 1024 + (size_t) manifest.getNumBytesAsUTF8());
    for (int i = 0; i < 40 * 1024; ++i)
        huge << comment;
    // The real manifest comes after the comments, so a reader that took in the whole entry would
    // find four good lines. Only the size can be the ground for refusal.
    huge << manifest;
    written.push_back ({ checksumManifestEntryPath, huge.getMemoryBlock() });
    const auto package = dir.file ("bomb.tarvelopkg");
    writeArchive (package, written);
    // Keeps the package itself small, so the refusal has to come from the inflated size of the
    // entry and not from the size of the file.
    ASSERT_LT (package.getSize(), 2 * 1024 * 1024);

    const auto result = verifyPackageChecksums (package, nullptr, {});
    // An oversized manifest is a failure and is not treated as an absent one; nothing has been
    // hashed by then.
    EXPECT_EQ (result.status, ChecksumVerification::Status::Failed);
    EXPECT_EQ (result.message, "Could not read checksum manifest");
    EXPECT_EQ (result.checkedCount, 0);
}

TEST (PackageChecksumsTest, CancelWhileHashingALargeEntryClearsEverythingAndResetsProgress)
{
    TempDir dir;
    auto written = setPackageEntries();
    written.push_back ({ "media/assets/Long.wav", patternBytes (12 * 1024 * 1024, 9) });
    // The manifest text is built before push_back runs, so it lists the five entries already there
    // and not itself.
    written.push_back ({ checksumManifestEntryPath, bytesOf (manifestFor (written)) });
    const auto package = dir.file ("large.tarvelopkg");
    writeArchive (package, written);

    // Cancel once the large entry is some reads in: the calls before it are
    // few (one per line, a handful per small entry).
    std::atomic<double> progress { 0.0 };
    // Verification polls the callback while it works, so the call count serves as a clock: 25
    // calls are answered false, and the 26th and later ones true.
    int calls = 0;
    bool sawProgress = false;
    const auto result = verifyPackageChecksums (package, &progress,
                                                [&]
                                                {
                                                    // Samples progress before answering. Without proof
                                                    // that it had risen above 0, the check for 0.0 after
                                                    // the cancel would also pass if progress were never
                                                    // written.
                                                    sawProgress = sawProgress || progress.load() > 0.0;
                                                    return ++calls > 25;
                                                });
    EXPECT_TRUE (sawProgress);
    EXPECT_TRUE (result.canceled);
    // A canceled run also has the status Failed, so a caller must look at the canceled flag to
    // tell it from a damaged package.
    EXPECT_EQ (result.status, ChecksumVerification::Status::Failed);
    EXPECT_EQ (result.message, "Package verification canceled");
    EXPECT_EQ (result.checkedCount, 0);
    // Entries had been hashed before the cancel, yet no partial result may be left that could be
    // read as a verdict.
    EXPECT_TRUE (result.mismatched.isEmpty() && result.missing.isEmpty() && result.invalidEntries.isEmpty()
                 && result.unlistedMedia.isEmpty());
    EXPECT_EQ (progress.load(), 0.0);

    // A callback that is true from the first call covers the cancel before any work is done.
    const auto before = verifyPackageChecksums (package, &progress, [] { return true; });
    EXPECT_TRUE (before.canceled);
    EXPECT_EQ (progress.load(), 0.0);
}

// An empty string is the builder's only sign of failure: an unsafe path, an unreadable file and a
// cancel all give it, and no partial manifest is returned.
TEST (PackageChecksumsTest, ManifestSortsByCodePointSkipsItselfAndRefusesWhatItCannotHash)
{
    TempDir dir;
    const auto onDisk = dir.file ("on disk.bin");
    ASSERT_TRUE (onDisk.replaceWithData ("abc", 3));

    // Added out of order on purpose. By code point 'M' (77) comes before 'm' (109), and under
    // media/assets/ 'b' (98) comes before 'd' (100) and U+00E9 (233), which gives the order
    // checked below.
    std::vector<PackageEntry> entries;
    addPackageTextEntry (entries, "media/assets/b.wav", "b");
    addPackageTextEntry (entries, juce::CharPointer_UTF8 ("media/assets/\xc3\xa9.wav"), "e");
    addPackageTextEntry (entries, "Media/Z.wav", "Z");
    // This entry is backed by a file, with no bytes in memory. Its line must carry the entry path
    // and not the name on disk, "on disk.bin".
    entries.push_back ({ "media/assets/disk.bin", onDisk, {} });
    // The manifest cannot hold its own digest, so an entry at its own path is passed over without
    // failing the build.
    addPackageTextEntry (entries, checksumManifestEntryPath, "ignored");
    const auto text = buildChecksumManifest (entries, {});
    juce::StringArray lines;
    lines.addLines (text);
    ASSERT_EQ (lines.size(), 5) << text; // four lines and the empty text after the last "\n"
    EXPECT_TRUE (lines[0].endsWith ("  Media/Z.wav"));
    EXPECT_TRUE (lines[1].endsWith ("  media/assets/b.wav"));
    EXPECT_EQ (lines[2], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  media/assets/disk.bin");
    EXPECT_TRUE (lines[3].endsWith (juce::CharPointer_UTF8 ("  media/assets/\xc3\xa9.wav")));
    EXPECT_TRUE (text.endsWith ("\n"));

    // Each refusal starts from its own copy of the good entries, so just one cause is present at a
    // time.
    auto unsafe = entries;
    addPackageTextEntry (unsafe, "media/../x", "x");
    EXPECT_TRUE (buildChecksumManifest (unsafe, {}).isEmpty());
    auto unreadable = entries;
    // The file was never created. Leaving out its line would produce a manifest that looks
    // complete, so the whole build fails.
    unreadable.push_back ({ "media/assets/gone.wav", dir.file ("gone.wav"), {} });
    EXPECT_TRUE (buildChecksumManifest (unreadable, {}).isEmpty());
    EXPECT_TRUE (buildChecksumManifest (entries, [] { return true; }).isEmpty());
}

TEST (PackageChecksumsTest, ManifestPassesSha256sumOverTheSameFilesAndBothCatchTheSameTamper)
{
    if (! tarvelo::test::haveProgram ("sha256sum"))
        GTEST_SKIP() << "sha256sum is not installed";
    TempDir dir;
    const auto tree = dir.file ("tree");
    const auto written = setPackageEntries();
    // Lays the entries out as real files under their entry paths, because sha256sum opens the
    // paths named in the manifest.
    for (const auto& [path, bytes] : written)
    {
        const auto file = tree.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto manifest = manifestFor (written);
    // Creating the file first also creates the checksums folder, which the write on the next line
    // needs.
    ASSERT_TRUE (tree.getChildFile (checksumManifestEntryPath).create());
    // No UTF-16, no byte order mark and plain "\n" endings: the file on disk stays byte for byte
    // the manifest that is packaged.
    ASSERT_TRUE (tree.getChildFile (checksumManifestEntryPath).replaceWithText (manifest, false, false, "\n"));
    auto packaged = written;
    packaged.push_back ({ checksumManifestEntryPath, bytesOf (manifest) });
    const auto package = dir.file ("tree.tarvelopkg");
    writeArchive (package, packaged);

    // The paths in the manifest are relative, hence the cd into the tree. The second "sh" becomes
    // $0 and the tree's path $1, so the path needs no escaping in the script. With --strict, a
    // badly formatted line fails the check too.
    const auto check = [&]
    {
        return runCommand ({ "sh", "-c", "cd \"$1\" && sha256sum --strict -c checksums/files.sha256", "sh",
                             tree.getFullPathName().toStdString() });
    };
    const auto clean = check();
    EXPECT_EQ (clean.exitCode, 0) << clean.output;
    EXPECT_EQ (verifyPackageChecksums (package, nullptr, {}).status, ChecksumVerification::Status::Verified);

    // One byte changed in the file and in the packaged entry alike.
    auto tampered = packaged;
    // Entry 2 is set-data/set.tarvelo. XOR with a nonzero mask is sure to change the byte,
    // whatever it held.
    static_cast<char*> (tampered[2].second.getData())[5] ^= 0x20;
    const auto& [tamperedPath, tamperedBytes] = tampered[2];
    ASSERT_TRUE (tree.getChildFile (tamperedPath).replaceWithData (tamperedBytes.getData(), tamperedBytes.getSize()));
    const auto tamperedPackage = dir.file ("tampered.tarvelopkg");
    // The manifest inside is still the one made before the change, so its digest for the Set
    // database no longer fits.
    writeArchive (tamperedPackage, tampered);

    const auto dirty = check();
    EXPECT_NE (dirty.exitCode, 0);
    EXPECT_NE (dirty.output.find ("set-data/set.tarvelo: FAILED"), std::string::npos) << dirty.output;
    const auto result = verifyPackageChecksums (tamperedPackage, nullptr, {});
    EXPECT_EQ (result.mismatched, juce::StringArray ("set-data/set.tarvelo"));
}

TEST (PackageChecksumsTest, AnEntryWhoseStoredBytesFailTheirCrcStopsVerification)
{
    TempDir dir;
    auto written = setPackageEntries();
    written.push_back ({ checksumManifestEntryPath, bytesOf (manifestFor (written)) });
    const auto package = dir.file ("crc.tarvelopkg");
    {
        ZipArchiveWriter writer (package);
        // Media is stored and not deflated, so its bytes stand unchanged in the archive and can be
        // found by the search below.
        for (const auto& [path, bytes] : written)
            ASSERT_TRUE (writer.addEntry (path, bytes, path.startsWith ("media/") ? ZipArchiveWriter::Compression::stored
                                                                               : ZipArchiveWriter::Compression::deflate));
        ASSERT_TRUE (writer.finish()) << writer.getError();
    }

    // Flip one byte inside the stored media bytes, behind the archive's back.
    juce::MemoryBlock archive;
    ASSERT_TRUE (package.loadFileAsData (archive));
    const auto& media = written[3].second;
    const auto* begin = static_cast<const char*> (archive.getData());
    const auto* mediaBytes = static_cast<const char*> (media.getData());
    // Looks for the first 4096 bytes of the media. If they are not found, the result is the
    // archive's size, and the bounds check on the next line stops the test.
    const auto at = (size_t) (std::search (begin, begin + archive.getSize(), mediaBytes, mediaBytes + 4096) - begin);
    ASSERT_LT (at + 5000, archive.getSize());
    // Offset 5000 lies past the bytes searched for and well inside the 300000 bytes of media, so
    // no ZIP header is touched. A CRC-32 detects any single flipped bit.
    static_cast<char*> (archive.getData())[at + 5000] ^= 0x40;
    ASSERT_TRUE (package.replaceWithData (archive.getData(), archive.getSize()));

    const auto result = verifyPackageChecksums (package, nullptr, {});
    EXPECT_EQ (result.status, ChecksumVerification::Status::Failed);
    // Unlike the tampered row of the table, whose archive was written with a CRC for the changed
    // bytes, this entry cannot be read to its end. It is therefore reported as unhashable and not
    // as a mismatch.
    EXPECT_EQ (result.message, "Could not hash package entry: media/assets/Kick.wav");
    EXPECT_TRUE (result.mismatched.isEmpty());
}
