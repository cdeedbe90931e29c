// The ZIP reader on archives made by Python's zipfile: names read raw and
// looked up exactly, duplicate names and damaged bytes refused, entries that
// inflate past a text cap (or past their stated size) refused without being
// held, and not-an-archive told apart from a missing file.
#include "packages/ZipArchiveReader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace tarvelo;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// Runs a Python snippet with the archive's path as sys.argv[1].
void makeWithPython (const juce::File& archive, const char* script)
{
    // With "-c", Python puts the code's own marker in sys.argv[0], so the archive's path arrives
    // as sys.argv[1]. The import line in front is shared by every snippet.
    const auto made = runCommand ({ "python3", "-c", std::string ("import sys, zipfile, struct\n") + script,
                                    archive.getFullPathName().toStdString() });
    // A fatal assertion leaves only this helper. The calling test runs on, so its own check of the
    // reader still matters when Python is absent or the script fails.
    ASSERT_EQ (made.exitCode, 0) << made.output;
}

long peakResidentKiB()
{
    // ru_maxrss is the highest resident size the process has ever had, in KiB on Linux. It never
    // falls, so the difference of two calls shows only growth beyond the earlier peak. RUSAGE_SELF
    // leaves out child processes such as Python.
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (ZipArchiveReaderTest, PythonArchiveWithANonAsciiNameReadsBackByExactName)
{
    TempDir dir;
    const auto archive = dir.file ("python.zip");
    makeWithPython (archive, "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.writestr('manifest.json', '{\"package_type\": \"tarvelo.package.bank\"}')\n"
                             "    z.writestr('media/assets/Caf\\u00e9 \\u97f3.wav', b'RIFF' + bytes(range(256)) * 40)\n");
    ZipArchiveReader reader (archive);
    ASSERT_TRUE (reader.isOpen()) << reader.getError();
    ASSERT_EQ (reader.getNumEntries(), 2);
    const auto name = juce::String (juce::CharPointer_UTF8 ("media/assets/Caf\xc3\xa9 \xe9\x9f\xb3.wav"));
    EXPECT_EQ (reader.getEntry (1).name, name);
    EXPECT_EQ (reader.indexOf (name), 1);
    // Lookup does not fold case: the upper-case form of a name that exists is simply not found.
    EXPECT_EQ (reader.indexOf (name.toUpperCase()), -1);
    EXPECT_EQ (reader.indexOf ("media/assets/Cafe \xe9\x9f\xb3.wav"), -1);

    auto stream = reader.openEntry (name);
    ASSERT_NE (stream, nullptr);
    // The total is the inflated length, 4 + 10240 = 10244 bytes, and is known before anything is
    // read.
    EXPECT_EQ (stream->getTotalLength(), 4 + 256 * 40);
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    EXPECT_FALSE (stream->hasFailed()) << stream->getError();
    ASSERT_EQ (bytes.getSize(), (size_t) (4 + 256 * 40));
    // The block hands out plain char, which may be signed, so without the cast the byte 255 would
    // compare as -1. Offset 4 + 255 is the last byte of the first run.
    EXPECT_EQ ((unsigned char) bytes[4 + 255], 255);
    // Back to the start of a deflated entry: read again from there.
    ASSERT_TRUE (stream->setPosition (4));
    // Position 4 is just behind "RIFF", where the first run starts with 0 and 1.
    EXPECT_EQ (stream->readByte(), 0);
    EXPECT_EQ (stream->readByte(), 1);

    juce::var manifest;
    ASSERT_TRUE (reader.readEntryJson ("manifest.json", 1024, manifest).wasOk());
    EXPECT_EQ (manifest.getProperty ("package_type", {}).toString(), "tarvelo.package.bank");
}

TEST (ZipArchiveReaderTest, ArchivesThatCannotBeTrustedAreRefusedWithTheirReason)
{
    // One refused archive: how to make it, and the state and message the reader must report. With
    // both script and rawBytes null no file is made at all, which is the "missing" case.
    struct Case
    {
        const char* label;
        const char* script; // empty: the archive is written as raw bytes below
        const char* rawBytes;
        ZipArchiveReader::State state;
        const char* errorFragment;
    };
    // Python only warns about a second entry of the same name and writes both. In the UTF-8 case
    // the loop changes every copy of "ok.txt", in the local header and in the central directory.
    // It swaps one byte for another, so all offsets stay right and only the name is bad; 0xff can
    // never occur in UTF-8.
    const Case cases[] = {
        { "duplicate names",
          "import warnings\nwarnings.simplefilter('ignore')\n"
          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
          "    z.writestr('manifest.json', '{}')\n    z.writestr('manifest.json', '{\"other\": 1}')\n",
          nullptr, ZipArchiveReader::State::damaged, "two entries are named manifest.json" },
        { "a name that is not UTF-8",
          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n    z.writestr('ok.txt', 'x')\n"
          "data = bytearray(open(sys.argv[1], 'rb').read())\n"
          "for i in range(len(data) - 6):\n"
          "    if data[i:i + 6] == b'ok.txt': data[i] = 0xff\n"
          "open(sys.argv[1], 'wb').write(data)\n",
          nullptr, ZipArchiveReader::State::damaged, "an entry name is not UTF-8" },
        { "not a ZIP", nullptr, "just some text, long enough to be looked at as an archive",
          ZipArchiveReader::State::notAnArchive, "Not a ZIP archive" },
        { "missing", nullptr, nullptr, ZipArchiveReader::State::cannotOpen, "Could not open" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new folder for each case keeps an earlier case.zip from standing in for the missing
        // one.
        TempDir dir;
        const auto archive = dir.file ("case.zip");
        if (c.script != nullptr)
        {
            makeWithPython (archive, c.script);
        }
        else if (c.rawBytes != nullptr)
        {
            ASSERT_TRUE (archive.replaceWithText (c.rawBytes));
        }
        ZipArchiveReader reader (archive);
        EXPECT_EQ (reader.getState(), c.state);
        EXPECT_TRUE (reader.getError().contains (c.errorFragment)) << reader.getError();
        // A refused archive still answers calls: no entries, index -1 and a null stream, so
        // callers need no special path for it.
        EXPECT_EQ (reader.getNumEntries(), 0);
        EXPECT_EQ (reader.indexOf ("manifest.json"), -1);
        EXPECT_EQ (reader.openEntry ("manifest.json"), nullptr);
    }
}

// A small archive whose JSON entry inflates to 64 MiB: refused by its stated
// size at once; and with its sizes forged down to 100 bytes, refused once it
// inflates past them. Neither read holds the entry: peak memory stays flat.
TEST (ZipArchiveReaderTest, EntriesInflatingPastTheCapOrTheirStatedSizeAreRefusedWithoutBeingHeld)
{
    TempDir dir;
    const auto honest = dir.file ("bomb.zip");
    const auto forged = dir.file ("forged.zip");
    // The content is a JSON array of nothing but spaces, which is valid, so a refusal can come
    // only from its size. Writing it in 1 MiB pieces keeps Python from building it whole.
    const auto script = "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
                        "    with z.open('manifest.json', 'w', force_zip64=True) as f:\n"
                        "        f.write(b'[')\n"
                        "        for _ in range(64): f.write(b' ' * (1 << 20))\n"
                        "        f.write(b']')\n";
    makeWithPython (honest, script);
    // Keeps the case meaningful: the file on disk must be tiny beside the 64 MiB it inflates to.
    ASSERT_LT (honest.getSize(), 2 * 1024 * 1024);
    // The forged copy: a plain (not Zip64) entry whose local and central
    // headers both say 100 bytes.
    makeWithPython (forged, "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
                            "    z.writestr('manifest.json', b'[' + b' ' * (64 << 20) + b']')\n"
                            "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                            "local = data.find(b'PK\\x03\\x04')\n"
                            "central = data.find(b'PK\\x01\\x02')\n"
                            "struct.pack_into('<I', data, local + 22, 100)\n"
                            "struct.pack_into('<I', data, central + 24, 100)\n"
                            "open(sys.argv[1], 'wb').write(data)\n");

    // Taken after both archives exist, so only the reading below counts towards the growth.
    const auto before = peakResidentKiB();
    {
        ZipArchiveReader reader (honest);
        ASSERT_TRUE (reader.isOpen()) << reader.getError();
        // 64 MiB of spaces plus the two brackets: 67108864 + 2 = 67108866 bytes.
        EXPECT_EQ (reader.getEntry (0).size, (64 << 20) + 2);
        juce::String text;
        // The cap is 1 << 20 = 1048576 bytes, the number the message repeats. The text must stay
        // empty rather than hold the part that would fit.
        const auto read = reader.readEntryText ("manifest.json", 1 << 20, text);
        EXPECT_EQ (read.getErrorMessage(), "ZIP entry manifest.json is larger than 1048576 bytes");
        EXPECT_TRUE (text.isEmpty());
    }
    {
        ZipArchiveReader reader (forged);
        ASSERT_TRUE (reader.isOpen()) << reader.getError();
        // Only the uncompressed size was overwritten, at offset 22 of the local header and 24 of
        // the central one. The archive therefore opens normally and the reader believes the 100
        // until it inflates the data.
        EXPECT_EQ (reader.getEntry (0).size, 100);
        juce::var json;
        // The stated 100 bytes are well under the cap, so the size check passes and the refusal
        // has to come from inflating.
        const auto read = reader.readEntryJson ("manifest.json", 1 << 20, json);
        EXPECT_EQ (read.getErrorMessage(), "ZIP entry manifest.json is damaged: it inflates past its stated size");
        EXPECT_TRUE (json.isVoid());

        auto stream = reader.openEntry ("manifest.json");
        ASSERT_NE (stream, nullptr);
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);
        // The stream hands out the 100 stated bytes and stops. That count looks like a complete
        // read, so a caller must ask hasFailed before using the bytes.
        EXPECT_EQ (bytes.getSize(), 100u);
        EXPECT_TRUE (stream->hasFailed());
        // A failed stream also counts as exhausted, so a loop that reads until the end does not
        // spin.
        EXPECT_TRUE (stream->isExhausted());
    }
    // The limit is 16 MiB, a quarter of what one inflated entry would take.
    EXPECT_LT (peakResidentKiB() - before, 16 * 1024);
}

// Bytes changed inside a stored entry: the stream ends as failed at its CRC
// check, never as a good read.
TEST (ZipArchiveReaderTest, ATamperedEntryFailsItsCrcAtTheEnd)
{
    TempDir dir;
    const auto archive = dir.file ("tampered.zip");
    // A stored entry keeps its bytes as they are, so the script can find "abcabc" in the file.
    // Flipping 0x20 turns the first "b" into "B": the length and the headers still agree and only
    // the CRC can tell.
    makeWithPython (archive, "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                             "    z.writestr('set-data/set.tarvelo', b'SQLite format 3\\x00' + b'abc' * 1000)\n"
                             "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                             "data[data.find(b'abcabc') + 1] ^= 0x20\n"
                             "open(sys.argv[1], 'wb').write(data)\n");
    ZipArchiveReader reader (archive);
    // Opening does not read the entries' data, so the changed byte goes unnoticed here and
    // openEntry below succeeds as well.
    ASSERT_TRUE (reader.isOpen()) << reader.getError();
    auto stream = reader.openEntry ("set-data/set.tarvelo");
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    EXPECT_TRUE (stream->hasFailed());
    // Only the start of the message is compared; the cause that follows it is left open.
    EXPECT_TRUE (stream->getError().startsWith ("ZIP entry set-data/set.tarvelo is damaged: ")) << stream->getError();
}
