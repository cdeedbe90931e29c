// The ZIP writer against outside tools: unzip tests the archive and lists it
// in the order written with each entry's method, Python sees the UTF-8 flag,
// the reader gets the bytes back; a cancelled or failed write leaves nothing.
#include "packages/ZipArchiveReader.h"
#include "packages/ZipArchiveWriter.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tarvelo;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// The fixed seed gives the same bytes on each run. Random bytes hardly compress, so a deflated
// entry stays about as large as its source.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (size);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the entry holds just the text.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock entryBytes (const ZipArchiveReader& reader, const juce::String& name)
{
    auto stream = reader.openEntry (name);
    // A missing entry gives an empty block without a failure of its own; the caller's comparison
    // with the expected bytes has to catch it.
    if (stream == nullptr)
        return {};
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    EXPECT_FALSE (stream->hasFailed()) << stream->getError();
    return bytes;
}

juce::StringArray lines (const std::string& text)
{
    juce::StringArray result;
    result.addLines (juce::String::fromUTF8 (text.c_str()));
    // Drops blank lines, so a line count equals the number of names a tool printed.
    result.removeEmptyStrings();
    return result;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Looks at one level only. Hidden entries are not filtered out, so a leftover whose name
    // starts with a dot would show up too.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // The file system gives no fixed order. This sort respects case, so capitals come before small
    // letters.
    names.sort (false);
    return names;
}
} // namespace

TEST (ZipArchiveWriterTest, ArchivePassesUnzipInOrderWithMethodsAndUtf8NamesAndReadsBack)
{
    TempDir dir;
    const auto media = dir.file ("source/hit.wav");
    media.getParentDirectory().createDirectory();
    // The odd 17 bytes make the last piece a partial one for any even buffer size.
    const auto mediaBytes = randomBytes (3 * 1024 * 1024 + 17, 1);
    ASSERT_TRUE (media.replaceWithData (mediaBytes.getData(), mediaBytes.getSize()));
    // The literal is split after \x9f because a hex escape takes every hex digit that follows, and
    // the "e" would become part of it.
    const auto nonAscii = juce::String (juce::CharPointer_UTF8 ("media/assets/Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac.wav"));

    struct Entry
    {
        juce::String path;
        juce::MemoryBlock bytes; // empty: from the media file
        ZipArchiveWriter::Compression compression;
        const char* method;      // unzip -v
    };
    // "A-upper.txt" would come first in a sorted list; standing last, it shows that the writer
    // keeps the order of the calls. Empty bytes mark the media entry, so no entry in this table
    // can be truly empty.
    const std::vector<Entry> entries {
        { "manifest.json", textBytes (juce::String::repeatedString ("{\"package_type\":\"tarvelo.package.set\"}", 40)),
          ZipArchiveWriter::Compression::deflate, "Defl:N" },
        { "media/assets/hit.wav", {}, ZipArchiveWriter::Compression::stored, "Stored" },
        { "checksums/files.sha256", textBytes (juce::String::repeatedString ("0123456789abcdef", 64)),
          ZipArchiveWriter::Compression::deflate, "Defl:N" },
        { nonAscii, randomBytes (1000, 2), ZipArchiveWriter::Compression::stored, "Stored" },
        { "A-upper.txt", textBytes ("written after the others, stays after them"),
          ZipArchiveWriter::Compression::deflate, "Defl:N" },
    };

    const auto archive = dir.file ("out.tarvelopkg");
    // Declared outside the writer's block because the callback keeps a reference to it.
    std::vector<double> progress;
    {
        ZipArchiveWriter writer (archive);
        writer.setProgressCallback ([&progress] (double fraction) { progress.push_back (fraction); });
        for (const auto& entry : entries)
        {
            ASSERT_TRUE (entry.bytes.isEmpty() ? writer.addFileEntry (entry.path, media, entry.compression)
                                               : writer.addEntry (entry.path, entry.bytes, entry.compression))
                << writer.getError();
        }
        ASSERT_TRUE (writer.finish()) << writer.getError();
    }
    ASSERT_FALSE (progress.empty());
    // Equal neighbours are allowed; progress may pause but never go back, and it has to end on
    // exactly 1.0.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ (progress.back(), 1.0);
    // The temporary used while writing must be gone, leaving the archive and the source folder.
    EXPECT_EQ (filesIn (dir.path()), juce::StringArray ({ "out.tarvelopkg", "source" }));

    const auto path = archive.getFullPathName().toStdString();
    const auto tested = runCommand ({ "unzip", "-t", path });
    EXPECT_EQ (tested.exitCode, 0) << tested.output;

    const auto listed = lines (runCommand ({ "unzip", "-Z1", path }, false).output);
    // Fatal, since the loop below indexes the list by entry number.
    ASSERT_EQ (listed.size(), (int) entries.size());
    const auto verbose = lines (runCommand ({ "unzip", "-v", path }, false).output);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (listed[(int) i], entries[i].path);
        bool found = false;
        // In the verbose listing the name ends the line and the method stands before it. A path
        // that is not listed at all leaves found false and fails the same check.
        for (const auto& line : verbose)
            if (line.endsWith (" " + entries[i].path))
                found = line.contains (entries[i].method);
        EXPECT_TRUE (found) << entries[i].path << " is not " << entries[i].method;
    }

    // Python reads the general-purpose flag: bit 11 says the name is UTF-8.
    const auto flags = runCommand ({ "python3", "-c",
                                     "import sys, zipfile\n"
                                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                     "    print(i.filename, 'utf8' if i.flag_bits & 0x800 else 'plain')\n",
                                     path },
                                   false);
    ASSERT_EQ (flags.exitCode, 0);
    // Without bit 11 Python would decode the name as cp437, so both the name and the word after it
    // depend on the flag.
    EXPECT_TRUE (lines (flags.output).contains (nonAscii + " utf8")) << flags.output;

    ZipArchiveReader reader (archive);
    ASSERT_TRUE (reader.isOpen()) << reader.getError();
    // Comparing inside EXPECT_TRUE makes a mismatch print the entry's path instead of megabytes of
    // data.
    for (const auto& entry : entries)
        EXPECT_TRUE (entryBytes (reader, entry.path) == (entry.bytes.isEmpty() ? mediaBytes : entry.bytes)) << entry.path;
}

// Each way a write can end without an archive, in either placement: nothing
// stays behind, neither the destination nor libzip's temporary beside it.
TEST (ZipArchiveWriterTest, CancelledFailedOrAbandonedWriteLeavesNoFile)
{
    // noFinish drops the writer without calling finish; each of the others calls finish and must
    // get false from it.
    enum class Ending { cancelAtOnce, cancelHalfway, sourceGone, noFinish, noEntries, duplicateName };
    const auto bytes = randomBytes (24 * 1024 * 1024, 3); // the same for every case, made once
    // Two placements times six endings make twelve runs, each in its own folder.
    for (const auto placement : { ZipArchiveWriter::Placement::renameWhenDone, ZipArchiveWriter::Placement::inPlace })
    for (const auto ending : { Ending::cancelAtOnce, Ending::cancelHalfway, Ending::sourceGone, Ending::noFinish,
                               Ending::noEntries, Ending::duplicateName })
    {
        SCOPED_TRACE ((int) ending);
        SCOPED_TRACE ((int) placement);
        TempDir dir;
        const auto source = dir.file ("big.bin");
        ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

        bool finished = true;
        // These outlive the writer, whose callbacks hold references to them.
        double lastProgress = 0.0;
        {
            ZipArchiveWriter writer (dir.file ("out.zip"), placement);
            writer.setProgressCallback ([&] (double fraction) { lastProgress = fraction; });
            // Halfway relies on the progress callback: the answer turns true only once a fraction
            // above 0.3 has been reported during the write.
            writer.setCancelCallback ([&]
                                      { return ending == Ending::cancelAtOnce
                                               || (ending == Ending::cancelHalfway && lastProgress > 0.3); });
            if (ending != Ending::noEntries)
            {
                // These succeed even when the cancel callback already says yes, so a cancel takes
                // effect in finish and not while entries are added.
                ASSERT_TRUE (writer.addEntry ("first.txt", textBytes ("first"), ZipArchiveWriter::Compression::deflate));
                ASSERT_TRUE (writer.addFileEntry ("big.bin", source, ZipArchiveWriter::Compression::deflate));
            }
            if (ending == Ending::duplicateName)
            {
                // The name is refused as soon as it is added. The refusal also spoils the whole
                // archive: finish returns false although the first two entries were good.
                EXPECT_FALSE (writer.addEntry ("first.txt", textBytes ("again"), ZipArchiveWriter::Compression::stored));
                EXPECT_EQ (writer.getError(), "The archive already holds an entry named first.txt");
            }
            if (ending == Ending::sourceGone)
            {
                    // The source was there when it was added and is gone before finish. A file
                    // entry's bytes are read during finish, so a caller must leave its sources in
                    // place until then.
                    ASSERT_TRUE (source.moveFileTo (dir.file ("moved.bin")));
            }
            if (ending != Ending::noFinish)
                finished = writer.finish();
            if (ending == Ending::cancelAtOnce || ending == Ending::cancelHalfway)
            {
                // wasCanceled is how a caller tells a cancel from a real failure, as finish
                // returns false for both.
                EXPECT_TRUE (writer.wasCanceled());
                EXPECT_EQ (writer.getError(), "ZIP write canceled");
            }
            if (ending == Ending::cancelHalfway)
            {
                    // Shows that writing was really under way, so there was something to clean up.
                    EXPECT_GT (lastProgress, 0.3);
            }
        }
        if (ending != Ending::noFinish)
        {
                EXPECT_FALSE (finished);
        }
        // Checked after the writer is destroyed, which is the only cleanup chance in the noFinish
        // case. Just the source may remain, under the new name if it was moved.
        EXPECT_EQ (filesIn (dir.path()), juce::StringArray (ending == Ending::sourceGone ? "moved.bin" : "big.bin"));
    }
}

// An in-place write creates no file but the one it was given, from its first
// byte on: what a crash in the middle leaves is exactly the name the caller
// recorded. The finished archive reads back and passes unzip.
TEST (ZipArchiveWriterTest, InPlaceWriteCreatesOnlyItsOwnFile)
{
    TempDir dir;
    const auto source = dir.file ("big.bin");
    const auto bytes = randomBytes (24 * 1024 * 1024, 5);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto target = dir.file ("Show.tarvelopkg.tmp-1.partial");

    juce::StringArray seenWhileWriting;
    ZipArchiveWriter writer (target, ZipArchiveWriter::Placement::inPlace);
    writer.setProgressCallback ([&] (double fraction)
    {
        // Lists the folder once, at the first report past the middle. If no such report came, the
        // list would stay empty and the comparison below would fail.
        if (fraction > 0.5 && seenWhileWriting.isEmpty())
            seenWhileWriting = filesIn (dir.path());
    });
    ASSERT_TRUE (writer.addEntry ("first.txt", textBytes ("first"), ZipArchiveWriter::Compression::deflate));
    ASSERT_TRUE (writer.addFileEntry ("media/big.bin", source, ZipArchiveWriter::Compression::deflate));
    ASSERT_TRUE (writer.finish()) << writer.getError();

    // "Show" comes before "big" because the sort puts capitals first. Any temporary beside the
    // target would appear here as a third name.
    EXPECT_EQ (seenWhileWriting, juce::StringArray ("Show.tarvelopkg.tmp-1.partial", "big.bin"));
    EXPECT_EQ (filesIn (dir.path()), juce::StringArray ("Show.tarvelopkg.tmp-1.partial", "big.bin"));
    // The writer is still alive at this point, so finish itself must have put the complete archive
    // on disk, not the destructor.
    EXPECT_EQ (runCommand ({ "unzip", "-tq", target.getFullPathName().toStdString() }).exitCode, 0);
    ZipArchiveReader reader (target);
    ASSERT_TRUE (reader.isOpen()) << reader.getError();
    EXPECT_TRUE (entryBytes (reader, "media/big.bin") == bytes);
    EXPECT_TRUE (entryBytes (reader, "first.txt") == textBytes ("first"));
}

// More than 65535 entries need the Zip64 end records; unzip and the reader
// both see every entry, in order.
TEST (ZipArchiveWriterTest, SeventyThousandEntriesUseZip64)
{
    TempDir dir;
    const auto archive = dir.file ("many.zip");
    // The classic end record counts entries in 16 bits, up to 65535; this is 4465 more.
    constexpr int count = 70000;
    {
        ZipArchiveWriter writer (archive);
        for (int i = 0; i < count; ++i)
        {
            // Names are padded to five digits and each entry holds its own number, so entry 42 is
            // "00042.txt" with the text "42". Position, name and content can be checked against
            // each other.
            ASSERT_TRUE (writer.addEntry ("media/assets/" + juce::String (i).paddedLeft ('0', 5) + ".txt",
                                          textBytes (juce::String (i)), ZipArchiveWriter::Compression::stored));
        }
        ASSERT_TRUE (writer.finish()) << writer.getError();
    }
    // The Zip64 end of central directory record stands before the classic one.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    // Without an archive comment the Zip64 record (56 bytes), its locator (20) and the classic end
    // record (22) take 98 bytes, so the last 200 hold all three.
    const std::string tail (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 200, 200);
    EXPECT_NE (tail.find ("PK\x06\x06"), std::string::npos);

    const auto path = archive.getFullPathName().toStdString();
    const auto tested = runCommand ({ "unzip", "-tq", path });
    EXPECT_EQ (tested.exitCode, 0) << tested.output;
    const auto listed = lines (runCommand ({ "unzip", "-Z1", path }, false).output);
    // Fatal, because the next line reads the last element.
    ASSERT_EQ (listed.size(), count);
    EXPECT_EQ (listed[count - 1], "media/assets/69999.txt");

    ZipArchiveReader reader (archive);
    ASSERT_TRUE (reader.isOpen()) << reader.getError();
    EXPECT_EQ (reader.getNumEntries(), count);
    // In 16 bits 65536 would wrap to 0, so this index shows that positions are kept wider than
    // that.
    EXPECT_EQ (reader.indexOf ("media/assets/65536.txt"), 65536);
    juce::String text;
    EXPECT_TRUE (reader.readEntryText ("media/assets/69999.txt", 100, text).wasOk());
    EXPECT_EQ (text, "69999");
}
