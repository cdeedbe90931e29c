// Package media on real files and real archives: entry paths against the
// same hash computed by Python, legal names, collection by the library's
// source-path key (two spellings that name two files stay two, and never
// share an entry), the manifest's key order through jq; extraction into the
// cache through ".partial" (a rerun reuses all, other bytes at an entry's
// place are not reused, a cancel leaves no ".partial"); re-pointing to the
// library's files only when they hold the same bytes.
#include "packages/PackageChecksums.h"
#include "packages/PackageLibraryIndex.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaEntryPath.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/PackageMediaPlan.h"
#include "packages/PackageMediaRepointing.h"
#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveReader.h"
#include "packages/ZipArchiveWriter.h"

#include "platform/Sha256.h"

#include "support/TestEnvironment.h"

#include "HostilePackages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>

using namespace tarvelo;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// The library's key on this system: separators unified, case kept.
juce::String librarySourceKey (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

// Paths are relative to the folder and sorted with case respected, so lists can be compared
// whatever order the disk returns. Only files are listed; empty folders left behind do not show.
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        names.add (file.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// Hashes the same UTF-8 bytes that MediaPackage writes into its archive.
juce::String digestOf (const juce::String& text) { return sha256OfBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()); }
} // namespace

TEST (PackageMediaTest, EntryPathFoldersMatchPythonsHash)
{
    const juce::StringArray paths { "C:\\Audio\\Hit.wav", "c:/audio/hit.wav", "/home/op/Music/Intro Bed.mp3", "/x",
                                    juce::CharPointer_UTF8 ("/home/op/\xc3\x89t\xc3\xa9/\xe9\x9f\xb3.flac") };
    // A second implementation to compare with: 101 * h plus the code point, modulo 2^64, with
    // backslashes turned into slashes and only A to Z lowered. The hex text is padded to eight
    // digits and cut to its first eight. For "/x", 101 * 47 + 120 = 4867, which is 1303 in hex, so
    // the folder is "00001303".
    std::vector<std::string> argv { "python3", "-c",
                                    "import sys\n"
                                    "for path in sys.argv[1:]:\n"
                                    "    h = 0\n"
                                    "    for c in path.replace('\\\\', '/'):\n"
                                    "        c = c.lower() if 'A' <= c <= 'Z' else c\n"
                                    "        h = (101 * h + ord(c)) % (1 << 64)\n"
                                    "    print(('%x' % h).rjust(8, '0')[:8])\n" };
    for (const auto& path : paths)
        argv.push_back (path.toStdString());
    const auto python = runCommand (argv, false);
    ASSERT_EQ (python.exitCode, 0) << python.output;
    juce::StringArray expected;
    // The last newline is trimmed so that addLines gives one line per path; the size check below
    // then guards the indexing in the loop.
    expected.addLines (juce::String::fromUTF8 (python.output.c_str()).trimEnd());
    ASSERT_EQ (expected.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ (packageMediaEntryPath (packageMediaHashKey (paths[i]), "a.wav"),
                   "media/assets/" + expected[i] + "/a.wav")
            << paths[i];
    // The key folds separators and ASCII case, so it can be equal for two different files.
    // Collection must not take equal keys to mean the same file.
    EXPECT_EQ (packageMediaHashKey ("C:\\Audio\\Hit.wav"), packageMediaHashKey ("c:/audio/hit.wav"));
}

TEST (PackageMediaTest, LegalNames)
{
    // 136 characters and ".wav" make 140, which is 12 over the limit of 128.
    const auto longStem = juce::String::repeatedString ("a", 136);
    // When a name is too long, a near extension is kept and the stem is cut: 124 + 4 = 128. In the
    // row with 120 "b", the part from the dot on is 22 characters long and is not treated as an
    // extension, so the name is simply cut at 128, leaving six "c". A name with nothing legal left
    // becomes "media".
    const struct
    {
        const char* what;
        juce::String name;
        juce::String legal;
    } cases[] = {
        { "plain", "Intro Bed.wav", "Intro Bed.wav" },
        { "reserved characters", "a\"b#c@d,e;f:g<h>i*j^k|l?m\\n/o.wav", "abcdefghijklmno.wav" },
        { "a tab and other controls", "Hit\tTwo\x01\x7f.wav", "HitTwo.wav" },
        { "140 characters keep .wav", longStem + ".wav", longStem.substring (0, 124) + ".wav" },
        { "an extension too far from the end", juce::String::repeatedString ("b", 120) + ".x"
                                                   + juce::String::repeatedString ("c", 20),
          (juce::String::repeatedString ("b", 120) + ".x" + juce::String::repeatedString ("c", 20)).substring (0, 128) },
        { "nothing left", "???", "media" },
        { "non-ASCII kept", juce::CharPointer_UTF8 ("\xe9\x9f\xb3 \xc3\xa9t\xc3\xa9.flac"),
          juce::CharPointer_UTF8 ("\xe9\x9f\xb3 \xc3\xa9t\xc3\xa9.flac") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (makeLegalPackageFileName (c.name), c.legal) << c.what;
        // The limit counts characters, not UTF-8 bytes.
        EXPECT_LE (makeLegalPackageFileName (c.name).length(), 128) << c.what;
    }
    EXPECT_EQ (makeLegalPackageFileName (longStem + ".wav").length(), 128);
}

TEST (PackageMediaTest, CollectionKeepsTwoFilesTwoAndGivesEachItsOwnEntry)
{
    TempDir dir;
    // Three paths that differ only in case, so their hash keys are equal while the files are
    // distinct. This needs a file system that respects case.
    const auto upper = dir.file ("a/Hit.wav"), lower = dir.file ("a/hit.wav");
    const auto folderA = dir.file ("A/Hit.wav");
    for (const auto& file : { upper, lower, folderA })
    {
        ASSERT_TRUE (file.create());
        // Each file holds its own path, so no two have the same content.
        ASSERT_TRUE (file.replaceWithText (file.getFullPathName()));
    }
    // Five references for four records: the first path is repeated, and the last one names no file
    // here.
    const juce::StringArray referenced { upper.getFullPathName(), lower.getFullPathName(), upper.getFullPathName(),
                                         folderA.getFullPathName(), "C:\\Audio\\Gone.wav" };
    const auto collection = collectPackageMedia (referenced, librarySourceKey, {}, "Set package export canceled");
    ASSERT_TRUE (collection.collected);
    ASSERT_EQ (collection.records.size(), 4u);
    EXPECT_EQ (collection.copied, 3);
    EXPECT_EQ (collection.missing, 1);
    // The repeated file is counted once, and the missing one adds nothing.
    EXPECT_EQ (collection.totalBytes, upper.getSize() + lower.getSize() + folderA.getSize());

    std::set<juce::String> entries;
    for (const auto& record : collection.records)
        if (! record.missing)
        {
            // An insert that finds the path already present returns false, so this fails as soon
            // as two files share an entry.
            EXPECT_TRUE (entries.insert (record.packagePath).second) << record.packagePath;
        }
    // ".../a/Hit.wav" and ".../A/Hit.wav" hash alike; the second moved on.
    EXPECT_EQ (collection.records[0].packagePath.fromLastOccurrenceOf ("/", false, false), "Hit.wav");
    // The clash is settled in the folder part of the path; the file keeps its own name.
    EXPECT_EQ (collection.records[2].packagePath.fromLastOccurrenceOf ("/", false, false), "Hit.wav");
    // A missing file still gets a record, so the manifest can tell the importer what was left out.
    // Its package path is empty, and a reason takes its place.
    const auto& gone = collection.records[3];
    EXPECT_TRUE (gone.missing);
    EXPECT_EQ (gone.packagePath, "");
    EXPECT_EQ (gone.reason, "File not found at C:\\Audio\\Gone.wav");
    EXPECT_EQ (gone.file, juce::File()) << "a Windows path is never made a file here";

    const auto manifestFile = dir.file ("media-manifest.json");
    ASSERT_TRUE (manifestFile.replaceWithText (makeMediaManifestJson (collection.records)));
    if (tarvelo::test::haveProgram ("jq"))
    {
        // keys_unsorted is needed because jq's plain keys would sort them and hide the written
        // order. The output has one line for the root object and one for each item; only the
        // missing item, which comes last, has a "reason".
        const auto keys = runCommand ({ "jq", "-c", "keys_unsorted, (.items[] | keys_unsorted)",
                                        manifestFile.getFullPathName().toStdString() },
                                      false);
        EXPECT_EQ (keys.output,
                   "[\"media_format_version\",\"export_mode\",\"items\"]\n"
                   "[\"original_path\",\"original_filename\",\"package_path\",\"size_bytes\",\"missing\"]\n"
                   "[\"original_path\",\"original_filename\",\"package_path\",\"size_bytes\",\"missing\"]\n"
                   "[\"original_path\",\"original_filename\",\"package_path\",\"size_bytes\",\"missing\"]\n"
                   "[\"original_path\",\"original_filename\",\"package_path\",\"size_bytes\",\"missing\",\"reason\"]\n");
        // The name comes from a Windows path, so it has to be split at backslashes even on this
        // system.
        const auto name = runCommand ({ "jq", "-r", ".items[3].original_filename", manifestFile.getFullPathName().toStdString() },
                                      false);
        EXPECT_EQ (name.output, "Gone.wav\n");
    }

    bool cancel = false;
    // The callback asks for a cancel on its first call. The error returned is the text the caller
    // passed in, word for word.
    const auto canceled = collectPackageMedia (referenced, librarySourceKey, [&] { return cancel = true; },
                                               "Set package export canceled");
    EXPECT_EQ (canceled.error, "Set package export canceled");
    EXPECT_FALSE (canceled.collected);
}

namespace
{
using MediaFiles = std::vector<std::pair<juce::String, juce::String>>;

// A package holding media entries, its manifest and the verified digests.
struct MediaPackage
{
    // Must stay the first member: the two paths below are made from it, and it is destroyed after
    // the other members.
    TempDir dir;
    juce::File archive = dir.file ("show.tarvelopkg");
    juce::File cache = dir.file ("imported-media/by-key");
    juce::var manifest;
    // Entry path to SHA-256, in the form extraction expects from a finished verification. The
    // constructor computes it directly, so these packages carry no checksum manifest.
    std::map<juce::String, juce::String> digests;

    // Writes one archive entry and one manifest item per file, in the order given; tests rely on
    // that order when they index items and pending files. bigBytes pads each file, so that copying
    // takes long enough to be interrupted.
    explicit MediaPackage (const MediaFiles& files, int bigBytes = 0)
    {
        ZipArchiveWriter writer (archive);
        juce::Array<juce::var> items;
        for (const auto& [originalPath, content] : files)
        {
            auto text = content;
            if (bigBytes > 0)
                text += juce::String::repeatedString ("x", bigBytes);
            // The folder comes from the full original path and the name from its last part, so the
            // two spellings "/a/Hit.wav" and "/a/hit.wav" share a folder and differ only in the
            // name.
            const auto entry = packageMediaEntryPath (packageMediaHashKey (originalPath),
                                                      originalPath.fromLastOccurrenceOf ("/", false, false));
            writer.addEntry (entry, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                             ZipArchiveWriter::Compression::deflate);
            // Taken from the padded text, which is what the archive holds; a digest of the bare
            // content would not fit the entry.
            digests[entry] = digestOf (text);
            // The var made from this pointer below takes shared ownership, so nothing here deletes
            // the object.
            auto* item = new juce::DynamicObject();
            item->setProperty ("original_path", originalPath);
            item->setProperty ("original_filename", originalPath.fromLastOccurrenceOf ("/", false, false));
            item->setProperty ("package_path", entry);
            item->setProperty ("missing", false);
            items.add (juce::var (item));
        }
        // With no files the archive is left unfinished; the test that asks for this writes its own
        // archive to the same path.
        if (! files.empty())
        {
            EXPECT_TRUE (writer.finish()) << writer.getError();
        }
        auto* object = new juce::DynamicObject();
        object->setProperty ("items", items);
        manifest = juce::var (object);
    }

    // Opens a new reader and builds a new input on each call, so the files in the cache are all
    // that one run hands to the next.
    PackageMediaOutcome extract (std::function<bool()> isCanceled = {})
    {
        ZipArchiveReader reader (archive);
        PackageMediaExtractionInput input;
        input.cacheFolder = cache;
        input.verifiedDigests = digests;
        // The title is the file name without its last extension: "Hit.wav" gives "Hit".
        input.titleOf = [] (const juce::String& name, const juce::String&) { return name.upToLastOccurrenceOf (".", false, false); };
        input.isCanceled = std::move (isCanceled);
        input.cancelText = "Set package import canceled";
        return extractPackageMedia (reader, manifest, input);
    }
};
} // namespace

TEST (PackageMediaTest, ExtractionCopiesOnceThenReusesAndNeverTakesOtherBytes)
{
    // The first two files share a hash folder and differ only in the case of the name, so a cache
    // that folded case would mix them up.
    MediaPackage package (MediaFiles { { "/a/Hit.wav", "hit" }, { "/a/hit.wav", "lower-case hit" }, { "/b/Bed.wav", "bed" } });
    auto first = package.extract();
    EXPECT_TRUE (first.included);
    EXPECT_EQ (first.total, 3);
    EXPECT_EQ (first.copied, 3);
    EXPECT_EQ (first.reused, 0);
    ASSERT_EQ (first.pending.size(), 3u);
    EXPECT_EQ (first.pending[0].title, "Hit");
    EXPECT_NE (first.originalToLocal["/a/Hit.wav"], first.originalToLocal["/a/hit.wav"]);
    EXPECT_EQ (first.originalToLocal["/a/hit.wav"].loadFileAsString(), "lower-case hit");
    for (const auto& name : filesUnder (package.cache))
        EXPECT_FALSE (name.endsWith (".partial")) << name;

    // Nothing is copied the second time, and the file count shows that no duplicates were added
    // beside the first copies.
    auto second = package.extract();
    EXPECT_EQ (second.copied, 0);
    EXPECT_EQ (second.reused, 3);
    EXPECT_EQ (filesUnder (package.cache).size(), 3);

    // Another machine's file at the same entry path: kept, not played.
    const auto bedTarget = first.originalToLocal["/b/Bed.wav"];
    // Puts other bytes at the place where the third entry would be extracted.
    ASSERT_TRUE (bedTarget.replaceWithText ("someone else's bed"));
    auto third = package.extract();
    EXPECT_EQ (third.reused, 2);
    EXPECT_EQ (third.copied, 1);
    // Pending files follow the manifest's order, so the third is Bed.wav. Its usual place is taken
    // by other bytes, so it is written to a place keyed by its content, and the file already there
    // is left alone.
    const auto& bed = third.pending[2];
    EXPECT_TRUE (bed.keyedByContent);
    EXPECT_NE (bed.file, bedTarget);
    EXPECT_EQ (bed.file.loadFileAsString(), "bed");
    EXPECT_EQ (bedTarget.loadFileAsString(), "someone else's bed");
    // The map back to the original path must name the new place, or the file could not be traced
    // to its source.
    EXPECT_EQ (third.localToOriginal[bed.file.getFullPathName()], "/b/Bed.wav");
    // And again: the content-keyed copy is reused.
    auto fourth = package.extract();
    EXPECT_EQ (fourth.reused, 3);
    EXPECT_EQ (fourth.pending[2].file, bed.file);
}

TEST (PackageMediaTest, UnusableItemsCountAsInvalidAndTildeStaysInsideTheCache)
{
    MediaPackage package (MediaFiles { { "/a/Hit.wav", "hit" } });
    // Points into the package's own manifest, so items added here are seen by the next extract().
    auto* items = package.manifest["items"].getArray();
    auto item = [] (const juce::String& packagePath, bool missing = false)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("original_path", "/elsewhere/x.wav");
        object->setProperty ("original_filename", "x.wav");
        object->setProperty ("package_path", packagePath);
        object->setProperty ("missing", missing);
        return juce::var (object);
    };
    // Five unusable items follow: one climbs out with "..", one has a backslash, one lies outside
    // media/assets/, one names no file, and one names an entry the archive does not have. The
    // sixth is marked missing and is counted apart from them.
    items->add (item ("media/assets/../../escape.wav"));
    items->add (item ("media/assets\\0000/x.wav"));
    items->add (item ("set-data/set.tarvelo"));
    items->add (item ("media/assets/"));
    items->add (item ("media/assets/00000000/absent.wav"));
    items->add (item ("", true));
    const auto outcome = package.extract();
    // The good file from the constructor is still copied; unusable items are counted and do not
    // stop the rest.
    EXPECT_EQ (outcome.copied, 1);
    EXPECT_EQ (outcome.invalid, 5);
    EXPECT_EQ (outcome.missing, 1);
    // This is where the first bad path would lead: the cache is imported-media/by-key, and
    // "../../escape.wav" from there is the test folder itself.
    EXPECT_FALSE (package.dir.file ("escape.wav").exists());

    // A "~" segment below the cache is a folder named "~" in the cache.
    MediaPackage tilde (MediaFiles {});
    ZipArchiveWriter writer (tilde.archive);
    writer.addEntry ("media/assets/~/t.wav", juce::MemoryBlock ("t", 1), ZipArchiveWriter::Compression::stored);
    ASSERT_TRUE (writer.finish());
    tilde.manifest.getDynamicObject()->getProperty ("items").getArray()->add (item ("media/assets/~/t.wav"));
    const auto tildeOutcome = tilde.extract();
    EXPECT_EQ (tildeOutcome.copied, 1);
    EXPECT_TRUE (tilde.cache.getChildFile ("~").isDirectory());
    // The file written must lie below the cache and not in the user's home folder, which is what
    // JUCE makes of a path that starts with "~".
    EXPECT_TRUE (tildeOutcome.pending[0].file.isAChildOf (tilde.cache));
}

TEST (PackageMediaTest, ACancelLeavesNoPartialFile)
{
    MediaPackage package (MediaFiles { { "/a/Big.wav", "big" }, { "/a/Next.wav", "next" } }, 4 * 1024 * 1024);
    // Cancels mid-copy of the first entry: after a few blocks.
    int asked = 0;
    // The first eight calls are answered false and the ninth true. At 4 MiB per file, the first
    // copy is still under way by then.
    const auto outcome = package.extract ([&] { return ++asked > 8; });
    EXPECT_TRUE (outcome.canceled);
    EXPECT_EQ (outcome.error, "Set package import canceled");
    EXPECT_EQ (outcome.copied, 0);
    // An empty listing rules out both a ".partial" file and a finished one.
    EXPECT_TRUE (filesUnder (package.cache).isEmpty()) << filesUnder (package.cache).joinIntoString (", ");
}

TEST (PackageMediaTest, PublishingAnExistingTargetIsSuccessAndAFailedReadLeavesNothing)
{
    TempDir dir;
    // The folder does not exist yet; publishing has to create it.
    const auto target = dir.file ("00000000/a.wav");
    juce::String error;
    juce::MemoryInputStream data ("abc", 3, false);
    ASSERT_TRUE (publishExtractedMediaFile (data, target, error, {}, "canceled"));
    EXPECT_EQ (target.loadFileAsString(), "abc");
    juce::MemoryInputStream other ("zzz", 3, false);
    // An existing target counts as success and keeps its bytes, so true does not mean that the
    // target holds the data just offered. Whether the bytes fit has to be settled separately.
    EXPECT_TRUE (publishExtractedMediaFile (other, target, error, {}, "canceled"));
    EXPECT_EQ (target.loadFileAsString(), "abc");

    const auto blocked = dir.file ("blocked/b.wav");
    // A plain file where a folder is needed makes the open fail with a fixed system error, and it
    // does so for root too, which permissions would not.
    ASSERT_TRUE (dir.file ("blocked").replaceWithText ("a file where the folder should be"));
    juce::MemoryInputStream third ("abc", 3, false);
    EXPECT_FALSE (publishExtractedMediaFile (third, blocked, error, {}, "canceled"));
    EXPECT_EQ (error, "Could not open temp package file for write: Not a directory");
    // The exact listing shows that neither the second nor the failed publish left a temporary file
    // behind.
    EXPECT_EQ (filesUnder (dir.path()), juce::StringArray ("00000000/a.wav", "blocked"));
}

// The disk refusing a media file midway is this machine's failure, not an
// unusable item: the extraction is refused, names the file and the system's
// reason, and takes back the file it had already written.
TEST (PackageMediaTest, AMediaFileThatCannotBeWrittenRefusesTheExtractionAndTakesBackWhatItWrote)
{
    // The order matters: Hit.wav is written first, so there is something to take back when Bed.wav
    // fails.
    MediaPackage package (MediaFiles { { "/a/Hit.wav", "hit" }, { "/b/Bed.wav", "bed" } });
    const auto bedEntry = package.manifest["items"][1]["package_path"].toString();
    // The place in the cache is the entry path without its "media/assets/" prefix.
    const auto bedTarget = package.cache.getChildFile (bedEntry.fromFirstOccurrenceOf ("media/assets/", false, false));
    ASSERT_TRUE (package.cache.createDirectory());
    // The blocking file takes the name of Bed.wav's hash folder, so that folder cannot be made.
    // The cache folder has to exist before this.
    ASSERT_TRUE (bedTarget.getParentDirectory().replaceWithText ("a file where the folder should be"));

    const auto outcome = package.extract();
    // Refused and invalid are kept apart: an invalid item is skipped and the import goes on, while
    // a failed write ends it.
    EXPECT_TRUE (outcome.refused);
    EXPECT_FALSE (outcome.canceled);
    EXPECT_EQ (outcome.invalid, 0);
    EXPECT_EQ (outcome.error, "Could not write " + bedTarget.getFullPathName()
                                  + ": Could not open temp package file for write: Not a directory. Nothing was imported.");
    // Write failures are recognised by their text, so this wording and the check must change
    // together.
    EXPECT_TRUE (isImportWriteFailure (outcome.error));
    // Only the blocking file remains; Hit.wav, which had been written, is gone again.
    EXPECT_EQ (filesUnder (package.cache), juce::StringArray (bedTarget.getParentDirectory().getFileName()))
        << filesUnder (package.cache).joinIntoString (", ");
}

// The same on a real disk that fills after the free-space check passed (as
// when something else writes to the volume meanwhile): the system's reason
// is named and the file already written is taken back.
TEST (PackageMediaTest, ADiskThatFillsMidwayRefusesWithTheSystemsReason)
{
    if (! hasOwnSharedMemory())
        GTEST_SKIP() << "needs a mount namespace of its own (TARVELO_TEST_OWN_SHM=1, as root)";
    MediaPackage package (MediaFiles { { "/a/Hit.wav", "hit" }, { "/b/Bed.wav", "bed" } }, 1024 * 1024);
    // Mounted over the cache's parent, so the cache and the filler share one small volume. It is
    // declared after the package and so is destroyed before the package's temporary folder.
    SmallVolume volume (package.cache.getParentDirectory());
    ASSERT_TRUE (volume.mounted()) << volume.error();
    const auto remainderOf = [&] (int item)
    {
        const auto entry = package.manifest["items"][item]["package_path"].toString();
        return entry.fromFirstOccurrenceOf ("media/assets/", false, false);
    };
    const auto hitTarget = package.cache.getChildFile (remainderOf (0));
    const auto bedTarget = package.cache.getChildFile (remainderOf (1));
    // Lies beside the cache and not in it, so it does not show in the listing at the end.
    const auto filler = package.cache.getParentDirectory().getChildFile ("filler");

    // Once the first file is in, something else takes every free byte.
    bool filled = false;
    // The cancel callback is used only as a hook into the running extraction; it returns false
    // each time. The flag makes sure the volume is filled just once, and waiting for Hit.wav to
    // exist puts that moment between the two files.
    const auto outcome = package.extract (
        [&]
        {
            if (! filled && hitTarget.existsAsFile())
            {
                filled = true;
                const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                std::vector<char> block (1024 * 1024, 'f');
                // Writes until the system refuses. A short write is still above zero, so the loop
                // goes round again and uses up the remaining bytes.
                while (fd >= 0 && ::write (fd, block.data(), block.size()) > 0)
                {
                }
                if (fd >= 0)
                    ::close (fd);
            }
            return false;
        });
    // Without this, an extraction that failed before the first file was in place could pass for
    // the case meant here.
    ASSERT_TRUE (filled);
    EXPECT_TRUE (outcome.refused);
    EXPECT_EQ (outcome.invalid, 0);
    EXPECT_TRUE (outcome.error.startsWith ("Could not write " + bedTarget.getFullPathName() + ": ")) << outcome.error;
    EXPECT_TRUE (outcome.error.contains ("No space left on device")) << outcome.error;
    EXPECT_TRUE (filesUnder (package.cache).isEmpty()) << filesUnder (package.cache).joinIntoString (", ");
}

// What an operator reads for a failed import: the space refusal and the
// import's own failed writes as they are (they name the file and the
// reason), real damage as the damaged text.
TEST (PackageMediaTest, AFailedImportIsShownDamagedOnlyWhenThePackageIs)
{
    const juce::String damaged = "This package appears incomplete or damaged and cannot be imported safely.";
    const auto space = insufficientSpaceRefusal (5000, 10, juce::File ("/cache"));
    const auto mediaWrite = importWriteFailure (juce::File ("/cache/754b977d/original.wav"),
                                                "Package stream write failed: No space left on device");
    // The third kind of message shown as it is: neither a space refusal nor a failed write of a
    // media file.
    const auto naming = juce::String ("The operation's record could not name the file it was about to write, so it was "
                                      "not written: /cache/a.wav.tmp-1.partial");
    struct Case
    {
        juce::String error, shown;
    };
    // A note about kept files after the write failure does not stop it from being recognised. The
    // opening words alone are not enough, though: "Could not write home" is shown as damage, and
    // so is a failed read of the package.
    const Case cases[] = {
        { space, space },
        { mediaWrite, mediaWrite },
        { mediaWrite + " Kept files: /sets/x.tmp", mediaWrite + " Kept files: /sets/x.tmp" },
        { naming, naming },
        { "Package stream read failed", damaged },
        { "Package Set data failed a structural integrity check (corrupt or hostile database) and was not imported.",
          damaged },
        { "Could not write home", damaged },
    };
    for (const auto& c : cases)
        EXPECT_EQ (importFailureOperatorText (c.error, damaged), c.shown) << c.error;
    // Fixes the full wording: the file, the reason, and the closing sentence that nothing was
    // imported.
    EXPECT_EQ (mediaWrite, "Could not write /cache/754b977d/original.wav: Package stream write failed: No space left on "
                           "device. Nothing was imported.");
}

TEST (PackageMediaTest, RepointingTakesOnlyLibraryFilesWithTheSameBytes)
{
    MediaPackage package (MediaFiles { { "/lib/Same.wav", "same bytes" }, { "/lib/Changed.wav", "package bytes" },
                            { "/lib/Unknown.wav", "unknown" } });
    // Not const, because repointing below changes the counts, the pending list and the maps in
    // place.
    auto outcome = package.extract();
    ASSERT_EQ (outcome.copied, 3);

    TempDir library;
    // The "/lib/..." paths serve only as lookup keys; the real files lie in this temporary folder.
    const auto same = library.file ("Same.wav"), changed = library.file ("Changed.wav");
    ASSERT_TRUE (same.replaceWithText ("same bytes"));
    ASSERT_TRUE (changed.replaceWithText ("library bytes"));
    const PackageLibraryIndex index ({ { "/lib/Same.wav", same }, { "/lib/Changed.wav", changed } }, librarySourceKey);
    // The lookup goes through the key function, so backslashes find the path stored with slashes.
    EXPECT_EQ (index.findMappedSourcePath ("\\lib\\Same.wav"), same.getFullPathName());
    EXPECT_EQ (index.findMappedSourcePath ("/lib/same.wav"), "") << "case tells two files apart here";

    // Read before repointing, while the outcome still names the extracted copy.
    const auto extractedSame = outcome.originalToLocal["/lib/Same.wav"].getFullPathName();
    // Maps the extracted path to the library's path. Changed.wav is in the index but its bytes
    // differ, and Unknown.wav is not in the index, so one pair remains.
    const auto map = repointToLibraryMedia (index, outcome, {});
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map.at (extractedSame), same.getFullPathName());
    // The repointed file moves from copied to reused: 3 and 0 become 2 and 1.
    EXPECT_EQ (outcome.copied, 2);
    EXPECT_EQ (outcome.reused, 1);
    // Same.wav is dropped from the pending files because the library already has it, so
    // Changed.wav is now the first.
    ASSERT_EQ (outcome.pending.size(), 2u);
    EXPECT_EQ (outcome.pending[0].originalPath, "/lib/Changed.wav");
    EXPECT_EQ (outcome.localToOriginal[same.getFullPathName()], "/lib/Same.wav");
}

// Runs the steps in their real order: collect, write, plan, verify, extract. Each takes what the
// one before it produced, so a disagreement about entry paths or digests shows up here.
TEST (PackageMediaTest, AnExportedPackagesMediaIsPlannedVerifiedAndExtracted)
{
    TempDir dir;
    const auto intro = dir.file ("Music/Intro.wav"), bed = dir.file ("Music/Bed.wav");
    ASSERT_TRUE (intro.create() && intro.replaceWithText ("intro bytes"));
    ASSERT_TRUE (bed.create() && bed.replaceWithText ("bed bytes"));
    const auto collection = collectPackageMedia ({ intro.getFullPathName(), bed.getFullPathName(), "/gone/Missing.wav" },
                                                 librarySourceKey, {}, "Set package export canceled");

    const auto packageFile = dir.file ("Show.tarvelopkg");
    {
        ZipArchiveWriter writer (packageFile);
        // Gathers what the checksum manifest will list. Adding an entry to the archive does not
        // fill it; addPackageMediaEntries is handed both, and manifest.json is added to each by
        // hand with the same text.
        std::vector<PackageEntry> checksummed;
        addPackageTextEntry (checksummed, "manifest.json", "{}");
        ASSERT_TRUE (writer.addEntry ("manifest.json", juce::MemoryBlock ("{}", 2), ZipArchiveWriter::Compression::deflate));
        juce::String error;
        ASSERT_TRUE (addPackageMediaEntries (writer, collection.records, checksummed, {}, "Set package export canceled", error))
            << error;
        // Built only after the media has been added, or the media entries would be reported as
        // unlisted.
        const auto checksums = buildChecksumManifest (checksummed, {});
        ASSERT_TRUE (writer.addEntry (checksumManifestEntryPath, juce::MemoryBlock (checksums.toRawUTF8(), checksums.getNumBytesAsUTF8()),
                                      ZipArchiveWriter::Compression::deflate));
        ASSERT_TRUE (writer.finish()) << writer.getError();
    }
    if (tarvelo::test::haveProgram ("unzip"))
    {
        // Prints the names alone, in archive order. The missing file has no entry, and the
        // checksum manifest comes last.
        const auto names = runCommand ({ "unzip", "-Z1", packageFile.getFullPathName().toStdString() }, false);
        EXPECT_EQ (juce::String (names.output),
                   "manifest.json\nmedia/media-manifest.json\n" + collection.records[0].packagePath + "\n"
                       + collection.records[1].packagePath + "\n" + checksumManifestEntryPath + "\n");
        // "defN" is zipinfo's mark for normal deflate; finding it shows that at least one entry is
        // compressed.
        const auto listing = runCommand ({ "zipinfo", packageFile.getFullPathName().toStdString() }, false);
        EXPECT_TRUE (juce::String (listing.output).contains ("defN")) << listing.output;
    }

    ZipArchiveReader reader (packageFile);
    juce::var manifest;
    ASSERT_TRUE (reader.readEntryJson (mediaManifestEntryPath, 1 << 20, manifest).wasOk());
    const auto cache = dir.file ("imported-media/by-key");
    auto plan = planPackageMedia (manifest, cache, nullptr, {});
    EXPECT_TRUE (plan.hasMedia);
    // The count includes the missing file: 2 to copy and 1 missing make 3.
    EXPECT_EQ (plan.fileCount, 3);
    EXPECT_EQ (plan.toCopyCount, 2);
    EXPECT_EQ (plan.missingCount, 1);
    const PackageLibraryIndex library ({ { intro.getFullPathName(), intro } }, librarySourceKey);
    // With the library given, Intro.wav is planned as reused although the cache is still empty.
    EXPECT_EQ (planPackageMedia (manifest, cache, &library, {}).reusedCount, 1);

    const auto verification = verifyPackageChecksums (packageFile, nullptr, {});
    ASSERT_EQ (verification.status, ChecksumVerification::Status::Verified) << verification.message;
    PackageMediaExtractionInput input;
    input.cacheFolder = cache;
    // Extraction takes its digests from the verification just made, so verification has to come
    // first.
    input.verifiedDigests = verification.verifiedDigests;
    input.cancelText = "Set package import canceled";
    const auto outcome = extractPackageMedia (reader, manifest, input);
    EXPECT_EQ (outcome.copied, 2);
    EXPECT_EQ (outcome.missing, 1);
    EXPECT_EQ (outcome.originalToLocal.at (bed.getFullPathName()).loadFileAsString(), "bed bytes");

    // The same plan as before, now against a filled cache: both files count as reused and none is
    // left to copy.
    plan = planPackageMedia (manifest, cache, nullptr, {});
    EXPECT_EQ (plan.reusedCount, 2);
    EXPECT_EQ (plan.toCopyCount, 0);
    EXPECT_EQ (extractPackageMedia (reader, manifest, input).reused, 2);
}
