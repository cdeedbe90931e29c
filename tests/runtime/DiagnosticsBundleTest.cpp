/*
 * Checks the steps that turn logs, app data, core files, journal output and process lists into the
 * text of a diagnostics zip. The tests feed a step fixed input and compare what it returns, often
 * as whole strings, so a changed key, separator or sentence in the output fails here. Where files
 * are needed, a test builds them in a TempDir of its own, so no state passes from one test to
 * another. The crash-dump test also follows the data onward: the inventory fills a
 * DiagnosticsBundleInfo, and the readme is written from that.
 */
#include "runtime/DiagnosticsBundle.h"

#include "platform/ProgramProcesses.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Runs the two stages in the order a copied file needs: bytes become valid text first, then the
// text is redacted. The length is passed explicitly, so a NUL inside the bytes does not end the
// input early.
juce::String copyOfBytes (const std::string& bytes)
{
    return redactSensitiveValues (toValidUtf8Text (bytes.data(), bytes.size()));
}

// Creates the parent folder first, so callers can name files in folders that do not exist yet. The
// return type must stay void because ASSERT_TRUE returns from the function it stands in; on
// failure it leaves this helper, not the calling test.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Sets the age explicitly, so that tests ordering files by time do not depend on how quickly the
// files were written.
void setModified (const juce::File& file, int secondsAgo)
{
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
}

} // namespace

TEST (DiagnosticsBundleTest, CopiedBytesBecomeRedactedText)
{
    struct Case
    {
        std::string bytes;
        const char* expected;
    };
    // A key ending in a sensitive word loses what follows its first '=': "auth_token=abc=def"
    // keeps only "auth_token=". A line with such a word but no '=' is replaced whole, and the
    // match ignores case. CR LF and a lone CR both become LF, while a missing final line end is
    // not added. The first row gives its length, 4, because the literal holds a NUL.
    const Case cases[] = {
        { std::string ("A\0\x1b\n", 4), "A<NUL><0x1b>\n" },
        { "TOKEN=x", "TOKEN=<redacted>" },
        { "auth_token=abc=def\n", "auth_token=<redacted>\n" },
        { "please email a@b.c about it\n", "<redacted>\n" },
        { "Email: a@b.c", "<redacted>" },
        { "plain=value\n", "plain=value\n" },
        { "a\r\nb\rc", "a\nb\nc" },
        { "token here\r\nok\r", "<redacted>\nok\n" },
        { "last line\n", "last line\n" },
        { "no end", "no end" },
        { "\n\n", "\n\n" },
        { "tab\tkept\x7f", "tab\tkept\x7f" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (copyOfBytes (c.bytes), juce::String (c.expected)) << c.bytes;

    // Bytes from 0x80 up stand for the characters of the same code.
    const std::string high ("\xe9\xff", 2);
    // The expected text is built from character codes, since 0xe9 and 0xff as raw bytes are not
    // valid UTF-8.
    EXPECT_EQ (copyOfBytes (high), juce::String::charToString (0xe9) + juce::String::charToString (0xff));
}

TEST (DiagnosticsBundleTest, EntryNamesKeepOnlyASafeFileName)
{
    // The name is cut after its last slash or backslash, and then each character that file names
    // commonly forbid becomes one underscore. A path ending in a separator has nothing after it,
    // so the result is empty and a caller has to expect that.
    const std::pair<const char*, const char*> cases[] = {
        { "mt-diagnostics-a1.log", "mt-diagnostics-a1.log" },
        { "host:1.session.json", "host_1.session.json" },
        { "a*b?c\"d<e>f|g", "a_b_c_d_e_f_g" },
        { "dir\\sub\\file.lock", "file.lock" },
        { "/abs/path/x.log", "x.log" },
        { "trailing/", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (sanitizeZipEntryName (name), juce::String (expected)) << name;
}

TEST (DiagnosticsBundleTest, TailCopyStartsAtALineUnderTheMarker)
{
    TempDir dir;
    struct Case
    {
        const char* label;
        std::string content;
        std::int64_t limit;
        std::int64_t omitted;
        std::string kept;
    };
    // With 24 bytes and a limit of 12, the window opens at offset 12, inside "second"; the copy
    // moves on to the next line at 18, so 18 bytes are omitted and "third\n" is kept. A window
    // that opens right after a line end loses nothing more. In the CR LF row it opens at 3, on the
    // LF, and moves to 4. Without a line end in the window, the last bytes are kept as they are.
    const Case cases[] = {
        { "below the bound: whole", "one\ntwo\n", 100, 0, "one\ntwo\n" },
        { "at the bound: whole", "0123456789", 10, 0, "0123456789" },
        { "cut inside a line: from the next", "first line\nsecond\nthird\n", 12, 18, "third\n" },
        { "window begins a line", "aaaa\nbbbb\n", 5, 5, "bbbb\n" },
        { "CR LF counted as one end", "xx\r\nyyyy\r\nz", 8, 4, "yyyy\r\nz" },
        { "one long line: its last part", "abcdefghij", 4, 6, "ghij" },
    };
    for (const auto& c : cases)
    {
        const auto file = dir.file ("tail.log");
        writeBytes (file, c.content);
        const auto tail = readFileTail (file, c.limit);
        ASSERT_TRUE (tail.ok) << c.label;
        EXPECT_EQ (tail.omittedBytes, c.omitted) << c.label;
        EXPECT_EQ (tail.bytes.toString().toStdString(), c.kept) << c.label;
        // Moving to a line start can only shorten the copy, so the limit holds for every row.
        EXPECT_LE (static_cast<std::int64_t> (tail.bytes.getSize()), c.limit) << c.label;
    }

    // The file has 28 bytes, so a limit of 15 opens the window at 13, on the "1" before the first
    // line end. That remainder is dropped, which makes 15 omitted bytes, and the marker line
    // reports this final count. Redaction still applies to the line that is kept.
    writeBytes (dir.file ("c.log"), "marker token=1\nkeep token=2\n");
    EXPECT_EQ (redactedCopyText (readFileTail (dir.file ("c.log"), 15)),
               "[earlier 15 bytes not included]\nkeep token=<redacted>\n");
    EXPECT_FALSE (readFileTail (dir.file ("missing.log")).ok);
}

TEST (DiagnosticsBundleTest, AppDataInventoryListsDirectChildrenAndMarksMediaFolders)
{
    TempDir dir;
    const auto root = dir.file ("Tarvelo");
    writeBytes (root.getChildFile ("settings.xml"), "12345");
    writeBytes (root.getChildFile ("media.db"), "x");
    root.getChildFile ("uploads/media").createDirectory();
    root.getChildFile ("logs").createDirectory();

    // The closing line break is trimmed so that the count covers real lines: two header lines and
    // four direct children. The folder inside "uploads" gets no line of its own, and files and
    // folders are sorted together by name.
    const auto lines = juce::StringArray::fromLines (appDataInventoryText (root).trimEnd());
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[0], "appdata_root=" + root.getFullPathName());
    EXPECT_EQ (lines[1], "exists=true");
    EXPECT_TRUE (lines[2].startsWith ("dir=logs | bytes=n/a | modified=")) << lines[2];
    EXPECT_FALSE (lines[2].endsWith ("excluded"));
    EXPECT_TRUE (lines[3].startsWith ("file=media.db | bytes=1 | modified=") && lines[3].endsWith (" | excluded"));
    EXPECT_TRUE (lines[4].startsWith ("file=settings.xml | bytes=5 | "));
    EXPECT_TRUE (lines[5].startsWith ("dir=uploads | bytes=n/a") && lines[5].endsWith (" | excluded"));

    // A root that does not exist still yields its path and "exists=false", so the text is never
    // empty.
    EXPECT_EQ (appDataInventoryText (dir.file ("none")), "appdata_root=" + dir.file ("none").getFullPathName() + "\nexists=false\n");
}

TEST (DiagnosticsBundleTest, CoreFilesAreLookedForWhereTheCorePatternPutsThem)
{
    const juce::File dumps ("/state/Tarvelo/CrashDumps");
    struct Case
    {
        const char* pattern;
        const char* extraFolder;
        const char* extraWildcard;
    };
    // An extra place is expected only for an absolute pattern whose folder has no specifier.
    // Relative patterns, a pipe to a program and "/var/crash/%u/core" leave just the dump folder.
    // In the file name %e becomes the program name, %% a plain percent sign and other specifiers a
    // star; neighbouring stars merge, so "%e-%%-%p%s" gives "tarvelo-%-*".
    const Case cases[] = {
        { "core", nullptr, nullptr },
        { "core.%p", nullptr, nullptr },
        { "|/usr/lib/systemd/systemd-coredump %P %u", nullptr, nullptr },
        { "/var/crash/core.%e.%p.%t", "/var/crash", "core.tarvelo.*.*" },
        { "/var/crash/%e-%%-%p%s", "/var/crash", "tarvelo-%-*" },
        { "/var/crash/%u/core", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto places = coreFilePlaces (dumps, c.pattern, "tarvelo");
        // Asserted rather than expected, because the next lines index the first place and an empty
        // result would be read out of bounds.
        ASSERT_GE (places.size(), 1u) << c.pattern;
        EXPECT_EQ (places[0].folder, dumps);
        EXPECT_EQ (places[0].wildcard, "core*");
        if (c.extraFolder == nullptr)
        {
            EXPECT_EQ (places.size(), 1u) << c.pattern;
            continue;
        }
        ASSERT_EQ (places.size(), 2u) << c.pattern;
        EXPECT_EQ (places[1].folder, juce::File (c.extraFolder)) << c.pattern;
        EXPECT_EQ (places[1].wildcard, juce::String (c.extraWildcard)) << c.pattern;
    }
}

TEST (DiagnosticsBundleTest, CrashDumpInventoryListsTheNewestCoresHashedAndReadmeNamesTheNewest)
{
    TempDir dir;
    const auto folder = dir.file ("CrashDumps");

    // Collected before the folder is created, so a missing folder and an empty one are told apart.
    auto missing = collectCrashDumpInventory (folder, "core", "tarvelo", 10);
    EXPECT_FALSE (missing.folderExists);
    EXPECT_EQ (missing.note, "Crash dump folder not found.");

    folder.createDirectory();
    DiagnosticsBundleInfo info;
    const auto empty = collectCrashDumpInventory (folder, "core", "tarvelo", 10);
    info.crashDumpNote = empty.note;
    EXPECT_TRUE (diagnosticsReadmeText (info).contains (
        "\nCrash dumps\n- No crash dumps were found. No crash dumps were found.\n"));

    writeBytes (folder.getChildFile ("core.1"), "old");
    writeBytes (folder.getChildFile ("core.2"), "abc");
    writeBytes (folder.getChildFile ("core.3"), "newest");
    writeBytes (folder.getChildFile ("notes.txt"), "not a core");
    // The ages run against the numbering, core.3 being the youngest, so the expected order is
    // core.3, core.2, core.1. "notes.txt" does not match "core*" and must not be counted.
    setModified (folder.getChildFile ("core.1"), 300);
    setModified (folder.getChildFile ("core.2"), 200);
    setModified (folder.getChildFile ("core.3"), 100);

    // With a pipe pattern the kernel hands cores to a program, so the note must also point to
    // coredumpctl; files already in the folder are listed all the same.
    const auto three = collectCrashDumpInventory (folder, "|/bin/collector", "tarvelo", 10);
    ASSERT_EQ (three.dumps.size(), 3u);
    EXPECT_EQ (three.dumps[0].path, folder.getChildFile ("core.3").getFullPathName());
    // Index 1 is core.2, whose content "abc" has this well-known SHA-256 digest.
    EXPECT_EQ (three.dumps[1].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (three.dumps[1].bytes, 3);
    EXPECT_TRUE (three.note.startsWith ("Crash dumps were found. The bundle includes inventory only;"));
    EXPECT_TRUE (three.note.contains ("coredumpctl"));

    const auto text = crashDumpInventoryText (three);
    EXPECT_TRUE (text.startsWith ("folder=" + folder.getFullPathName() + "\nfolder_exists=true\ncore_pattern=|/bin/collector\nnote="));
    EXPECT_TRUE (text.contains (three.dumps[1].path + " | bytes=3 | modified=" + three.dumps[1].modified
                                + " | sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"));

    info.crashDumps = three.dumps;
    info.crashDumpNote = three.note;
    // The readme takes the first entry as the newest, so it relies on the inventory's order:
    // core.3 with its 6 bytes.
    EXPECT_TRUE (diagnosticsReadmeText (info).contains ("- Found 3 dump file(s). Newest:\n  " + three.dumps[0].path
                                                        + "\n  bytes=6\n  sha256=" + three.dumps[0].sha256 + "\n"));

    // Three cores match, but the last argument caps the list at two.
    EXPECT_EQ (collectCrashDumpInventory (folder, "core", "tarvelo", 2).dumps.size(), 2u);
}

TEST (DiagnosticsBundleTest, StatusTextsCarryTheCoreLimitsAndPattern)
{
    LocalDumpsStatus status;
    status.checked = true;
    status.registered = true;
    status.dumpFolder = "/s/CrashDumps";
    status.coreSoftLimit = -1;
    status.coreHardLimit = 4096;
    status.corePattern = "core";
    // Whole-text equality also proves that no "error=" line is written while the error is empty.
    // The limit -1 is printed as a number.
    EXPECT_EQ (localDumpsStatusText (status),
               "checked=true\nregistered=true\nwrite_attempted=false\nwrite_ok=false\ndump_folder=/s/CrashDumps\n"
               "core_soft_limit=-1\ncore_hard_limit=4096\ncore_pattern=core\n");
    status.error = "Could not raise the core-dump size limit.";
    EXPECT_TRUE (localDumpsStatusText (status).endsWith ("\nerror=Could not raise the core-dump size limit.\n"));

    DiagnosticsBundleInfo info;
    info.localDumps = status;
    const auto readme = diagnosticsReadmeText (info);
    EXPECT_TRUE (readme.contains ("\nCrash capture\n- Core dumps enabled: yes\n- Dump folder: /s/CrashDumps\n"
                                  "- Core pattern: core\n- Registration/status error: Could not raise"));
    // The heading appears only once there is a warning, and then it closes the readme.
    EXPECT_FALSE (readme.contains ("\nWarnings\n"));
    info.warnings.add ("Journal collection failed: journalctl exited with status 1");
    EXPECT_TRUE (diagnosticsReadmeText (info).endsWith ("\nWarnings\n- Journal collection failed: journalctl exited with status 1\n"));
}

TEST (DiagnosticsBundleTest, ManifestKeysStandInTheirOrder)
{
    DiagnosticsBundleInfo info;
    info.exportedAt = "2026-01-02T03:04:05.006Z";
    info.appVersion = "1.2.3";
    info.buildNumber = 45;
    info.crashDumps.push_back ({ "/c/core.1", 3, "2026-01-01T00:00:00.000Z", "ab" });
    info.artifacts = { "appdata/metadata.txt", "processes.csv" };
    info.warnings.add ("w");
    info.localDumps.coreSoftLimit = -1;

    const auto parsed = juce::JSON::parse (diagnosticsManifestJson (info));
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    // The properties are walked in stored order, which juce keeps as they were parsed, so the
    // joined names check the order in the JSON text.
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "schema_version,exported_at,app_version,build_number,os_description,os_is_64_bit,process_is_64_bit,"
               "install_path,appdata_root,appdata_exists,local_dumps,crash_dumps,crash_dump_note,artifacts,warnings");
    EXPECT_EQ (static_cast<int> (parsed["build_number"]), 45);
    // The size is written as a floating-point number, so 3 bytes read back as "3.0", while the
    // core limits read back as integers.
    EXPECT_EQ (parsed["crash_dumps"][0]["size_bytes"].toString(), "3.0");
    EXPECT_EQ (parsed["artifacts"].size(), 2);
    EXPECT_EQ (static_cast<juce::int64> (parsed["local_dumps"]["core_soft_limit"]), -1);
    EXPECT_FALSE (diagnosticsManifestJson (info).containsChar ('\n'));
}

TEST (DiagnosticsBundleTest, JournalLinesKeepOnlyTheirSafeFieldsAndThoseNamingTheProgram)
{
    // The second entry names the program only in COREDUMP_ENVIRON, a field that is not kept, so it
    // does not count as a match. The third has the name but is not JSON and is dropped. The fourth
    // matches through its executable path alone.
    const juce::String output =
        "{\"__REALTIME_TIMESTAMP\":\"3\",\"MESSAGE\":\"tarvelo crashed\",\"COREDUMP_ENVIRON\":\"SECRET=1\",\"COREDUMP\":\"abc\",\"_PID\":\"7\"}\n"
        "{\"__REALTIME_TIMESTAMP\":\"2\",\"MESSAGE\":\"other program\",\"COREDUMP_ENVIRON\":\"tarvelo\"}\n"
        "not json tarvelo\n"
        "{\"__REALTIME_TIMESTAMP\":\"1\",\"_EXE\":\"/opt/Tarvelo/tarvelo\",\"COREDUMP_SIGNAL_NAME\":\"SIGSEGV\"}\n";
    const auto selection = selectProgramJournalEntries (output, "tarvelo", 80);
    EXPECT_EQ (selection.kept, 2);
    const auto lines = juce::StringArray::fromLines (selection.text.trimEnd());
    ASSERT_EQ (lines.size(), 2);
    const auto first = juce::JSON::parse (lines[0]);
    EXPECT_EQ (first["MESSAGE"].toString(), "tarvelo crashed");
    EXPECT_EQ (first["_PID"].toString(), "7");
    // A process environment can hold credentials, so that field must not reach the bundle, nor may
    // the core data itself.
    EXPECT_FALSE (first.getDynamicObject()->hasProperty ("COREDUMP_ENVIRON"));
    EXPECT_FALSE (first.getDynamicObject()->hasProperty ("COREDUMP"));
    EXPECT_FALSE (selection.text.contains ("SECRET"));
    EXPECT_EQ (juce::JSON::parse (lines[1])["COREDUMP_SIGNAL_NAME"].toString(), "SIGSEGV");

    EXPECT_EQ (selectProgramJournalEntries (output, "tarvelo", 1).kept, 1);
    EXPECT_EQ (selectProgramJournalEntries (output, "nothing", 80).text, "");
}

TEST (DiagnosticsBundleTest, ProcessListQuotesNamesAndPaths)
{
    // Quotes inside a field are doubled, and an empty path stays as an empty quoted field. A
    // leading "=" or "-" gets an apostrophe, because a spreadsheet would otherwise take the cell
    // for a formula.
    std::vector<platform::ProgramProcess> processes { { 12, "tarvelo", "/opt/a \"b\"/tarvelo" }, { 40, "tarvelo", "" },
                                                      { 41, "=tarvelo", "-x/tarvelo" } };
    EXPECT_EQ (processListCsv (processes, true),
               "pid,process_name,path\n12,\"tarvelo\",\"/opt/a \"\"b\"\"/tarvelo\"\n40,\"tarvelo\",\"\"\n"
               "41,\"'=tarvelo\",\"'-x/tarvelo\"\n");
    // A failed scan writes an error row, so it cannot be mistaken for a list without processes.
    EXPECT_EQ (processListCsv ({}, false), "pid,process_name,path\nerror,/proc scan failed,\n");
}

TEST (DiagnosticsBundleTest, FileNameAndDefaultFolder)
{
    // juce counts months from 0, so 2 is March and the name holds "20260307".
    const juce::Time when (2026, 2, 7, 8, 9, 10);
    EXPECT_EQ (diagnosticsFileName (when, "1.4.0", 12), "Tarvelo-diagnostics-20260307-080910-v1.4.0-build12.zip");
    EXPECT_EQ (defaultDiagnosticsExportFolder (juce::File ("/home/u/Documents")),
               juce::File ("/home/u/Documents/Tarvelo Diagnostics"));
}
