// The package operation journal on a real folder: records written whole
// through "<id>.writing.json" with their 25 keys in disk order (checked with
// jq), read back leniently, capped, updated and finished; ids refused unless
// canonical; the end of a Set import with and without files left behind.
#include "packages/PackageOperationJournal.h"

#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tarvelo;
using tarvelo::test::CapturingLogger;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// The order here is the expected disk order, and the round-trip test compares it element by
// element with what jq lists. Moving, renaming or adding a key in the written record therefore
// fails that test until this list is changed to match.
const juce::StringArray diskOrder { "operation_id",
                                    "operation_type",
                                    "package_path",
                                    "temp_path",
                                    "staging_path",
                                    "backup_path",
                                    "publication_phase",
                                    "retained_staging_primary",
                                    "retained_staging_wal",
                                    "retained_staging_shm",
                                    "retained_backup",
                                    "destination_path",
                                    "target_set_path",
                                    "target_set_id",
                                    "source_package_id",
                                    "package_type",
                                    "stage",
                                    "status",
                                    "started_at",
                                    "updated_at",
                                    "completed_at",
                                    "error_message",
                                    "cleanup_hint",
                                    "recovery_protocol",
                                    "operation_token" };

// Gives every field a value that differs from its default, and gives the paths and times values
// that differ from each other, so a field that is dropped or swapped on the way to disk and back
// shows up as a mismatch. The times and paths are only sample data: none of the files named here
// is created.
PackageOperationRecord fullRecord (const PackageOperationJournal& journal, const juce::File& dir)
{
    PackageOperationRecord r;
    r.operation_id = makeDashedUuid();
    r.operation_type = PackageOperationType::bankCollectionImport;
    // The accented letter is spelled as its two UTF-8 bytes and wrapped in CharPointer_UTF8,
    // because juce::String does not take plain char literals as UTF-8. Together with the quotation
    // marks it makes the JSON writer deal with both non-ASCII text and escaping.
    r.package_path = juce::CharPointer_UTF8 ("/media/usb/Caf\xc3\xa9 \"Pack\".tarvelopkg");
    r.temp_path = dir.getChildFile ("temp");
    r.staging_path = dir.getChildFile ("staging");
    r.destination_path = dir.getChildFile ("dest.tarvelo");
    r.target_set_path = dir.getChildFile ("target.tarvelo");
    r.target_set_id = "tsid";
    r.source_package_id = "spid";
    r.package_type = "tarvelo.package.bank_collection";
    r.stage = "extracting";
    r.status = "extracting";
    r.started_at = 1709644029250;
    r.updated_at = 1709644030001;
    r.completed_at = 1709644031999;
    r.error_message = "err";
    // The line break has to be escaped in the JSON, otherwise the check that the whole record sits
    // on one line would fail.
    r.cleanup_hint = "hint\nwith a line break";
    r.backup_path = dir.getChildFile ("dest.tarvelo.tmp-x.backup");
    r.publication_phase = "replacing";
    r.retained_staging_primary = dir.getChildFile ("p");
    r.retained_staging_wal = dir.getChildFile ("p-wal");
    r.retained_staging_shm = dir.getChildFile ("p-shm");
    r.retained_backup = dir.getChildFile ("b");
    r.recovery_protocol = 1;
    r.operation_token = makeDashedUuid();
    // readRecord fills recordFile with the file it was given, so it must be set here too for the
    // comparison in expectSameRecord to hold.
    r.recordFile = journal.recordFileFor (r.operation_id);
    return r;
}

// Comparing the JSON texts covers all 25 keys at once and stays complete when a key is added.
// recordFile is not among those keys, so it needs its own comparison.
void expectSameRecord (const PackageOperationRecord& a, const PackageOperationRecord& b)
{
    EXPECT_EQ (a.toJson(), b.toJson());
    EXPECT_EQ (a.recordFile, b.recordFile);
}

// Uses EXPECT and not ASSERT because the fatal gtest macros return without a value and so cannot
// stand in a function that returns one. After a parse failure the caller goes on with whatever
// json holds.
juce::var readJson (const juce::File& file)
{
    juce::var json;
    EXPECT_TRUE (juce::JSON::parse (file.loadFileAsString(), json).wasOk());
    return json;
}
} // namespace

TEST (PackageOperationJournalTest, NothingIsWrittenBeforeInitialise)
{
    TempDir dir;
    CapturingLogger log;
    PackageOperationJournal journal;
    // An empty id is how begin reports that no record was made. The two calls below report the
    // same thing with false.
    EXPECT_EQ (journal.begin (PackageOperationType::setExport, "/p", "tarvelo.package.set"), "");
    EXPECT_FALSE (journal.beginSetImportUnderRecoveryProtocol (makeDashedUuid(), makeDashedUuid(), "/p", "t"));
    auto record = fullRecord (journal, dir.path());
    EXPECT_FALSE (journal.writeRecord (record));
    // The two messages differ in their dash: this one holds an em dash, given as its three UTF-8
    // bytes, while the next has two plain hyphens. The texts are matched as written, so neither
    // can be changed on one side only.
    EXPECT_TRUE (log.contains (juce::CharPointer_UTF8 ("PackageOperationJournal::begin called before initialise \xe2\x80\x94 skipping")));
    EXPECT_TRUE (log.contains ("PackageOperationJournal::beginSetImportUnderRecoveryProtocol called before initialise -- skipping"));
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PackageOperationJournalTest, RecordRoundTripsWithTwentyFiveKeysInDiskOrderOnOneLine)
{
    TempDir dir;
    PackageOperationJournal journal;
    // The folder does not exist yet at this point; initialise has to create it, which the next
    // line checks before any record is written.
    journal.initialise (dir.file ("package-operations"));
    ASSERT_TRUE (dir.file ("package-operations").isDirectory());

    const auto full = fullRecord (journal, dir.path());
    ASSERT_TRUE (journal.writeRecord (full));
    // The other extreme from the full record: only the id and an invalid type are set, which shows
    // that unset fields still get their keys and survive the trip.
    PackageOperationRecord empty;
    empty.operation_id = makeDashedUuid();
    empty.operation_type = static_cast<PackageOperationType> (42); // out of range: written as set_export
    ASSERT_TRUE (journal.writeRecord (empty));

    expectSameRecord (journal.readRecord (full.recordFile), full);
    const auto emptyBack = journal.readRecord (journal.recordFileFor (empty.operation_id));
    // The number 42 is lost on the way: the record holds "set_export" on disk, so reading gives
    // setExport and not the value that was put in.
    EXPECT_EQ (emptyBack.operation_type, PackageOperationType::setExport);
    EXPECT_EQ (emptyBack.started_at, 0);
    EXPECT_EQ (emptyBack.temp_path, juce::File());

    const auto text = full.recordFile.loadFileAsString();
    // containsAnyOf looks for either character, so a single line feed at the end of the file would
    // fail as well.
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
    EXPECT_FALSE (dir.file ("package-operations").getChildFile (full.operation_id + ".writing.json").exists());

    // The skip leaves the test at this point, so the checks that do not need jq stand above it and
    // still run on a machine without it.
    if (! tarvelo::test::haveProgram ("jq"))
        GTEST_SKIP() << "jq is not installed";
    // Builds the compact array as jq -c prints it, ["operation_id","operation_type",...], with the
    // line feed that jq adds after each result.
    const auto row = "[\"" + diskOrder.joinIntoString ("\",\"") + "\"]\n";
    for (const auto& id : { full.operation_id, empty.operation_id })
    {
        // keys_unsorted lists the keys as they stand in the file. The plain keys filter would sort
        // them and hide a wrong order.
        const auto keys = runCommand ({ "jq", "-c", "keys_unsorted",
                                        journal.recordFileFor (id).getFullPathName().toStdString() }, false);
        ASSERT_EQ (keys.exitCode, 0) << keys.output;
        EXPECT_EQ (juce::String (keys.output), row);
    }
    // Shows how unset values look on disk: the protocol is the number 0, while times and paths are
    // empty strings. A null would come out of tostring as "null", so "set_export|0|||" proves that
    // the last three are empty text and not null.
    const auto values = runCommand ({ "jq", "-r", "[.operation_type, .recovery_protocol, .started_at, .completed_at, .temp_path] | map(tostring) | join(\"|\")",
                                      journal.recordFileFor (empty.operation_id).getFullPathName().toStdString() },
                                    false);
    EXPECT_EQ (values.output, "set_export|0|||\n");
}

// The first half works in whatever zone the machine has and computes the expected text from
// juce::Time; the second half sets known zones and compares with fixed texts.
TEST (PackageOperationJournalTest, TimesAreLocalIsoWithMillisecondsAndOffset)
{
    // The samples fall in March 2024, July 2024 and on 2 January 1970, so in a zone with summer
    // time they need different offsets. The 007 milliseconds check zero padding: the text must end
    // in ".007" before the offset, not ".7".
    for (const std::int64_t ms : { (std::int64_t) 1709644029250, (std::int64_t) 1720000000007, (std::int64_t) 86400000 })
    {
        const auto text = recordTimeText (ms);
        const juce::Time time (ms);
        const auto offset = time.getUTCOffsetSeconds();
        // Turns seconds into signed hours and minutes. For 19800 seconds, 19800 / 3600 gives 5 and
        // 330 % 60 gives 30, so "+05:30"; -10800 gives "-03:00". A zero offset is written as "Z",
        // not "+00:00".
        const auto expectedOffset = offset == 0 ? juce::String ("Z")
                                                : juce::String::formatted ("%+03d:%02d", offset / 3600, std::abs (offset / 60) % 60);
        // getMonth counts from 0, hence the + 1.
        EXPECT_EQ (text, juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(), time.getMonth() + 1,
                                                  time.getDayOfMonth(), time.getHours(), time.getMinutes(),
                                                  time.getSeconds(), time.getMilliseconds())
                             + expectedOffset);
        // The way back must give the exact millisecond, so the written text may not round anything
        // off.
        EXPECT_EQ (recordTimeFromText (text), ms);
    }
    // Zero stands for "no time" and is written as empty text, not as a date in 1970.
    EXPECT_EQ (recordTimeText (0), "");

    // Under other zones (POSIX zone texts need no time-zone database).
    const auto* previous = std::getenv ("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string previousZone = previous != nullptr ? previous : "";
    // POSIX zone texts count westward, so the sign is the reverse of the ISO offset: "CET-1" is
    // one hour ahead of UTC and gives +01:00, and "<-03>3" gives -03:00. The angle brackets allow
    // digits and signs in a zone name. All four rows are the same instant.
    const std::pair<const char*, const char*> zones[] = { { "CET-1", "2024-03-05T14:07:09.250+01:00" },
                                                          { "<+0530>-5:30", "2024-03-05T18:37:09.250+05:30" },
                                                          { "<-03>3", "2024-03-05T10:07:09.250-03:00" },
                                                          { "UTC0", "2024-03-05T13:07:09.250Z" } };
    for (const auto& [zone, expected] : zones)
    {
        ::setenv ("TZ", zone, 1);
        ::tzset();
        // These checks are EXPECT on purpose of the flow below: an ASSERT would leave the test at
        // once and skip restoring TZ.
        EXPECT_EQ (recordTimeText (1709644029250), expected) << zone;
        EXPECT_EQ (recordTimeFromText (expected), 1709644029250) << zone;
    }
    // TZ belongs to the whole process, so it is put back for the tests that follow. A variable
    // that was not set is removed again, since an empty TZ is not the same as none.
    if (previous != nullptr)
        ::setenv ("TZ", previousZone.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
    EXPECT_EQ (recordTimeFromText (""), 0);
    EXPECT_EQ (recordTimeFromText ("yesterday"), 0);
    // Bare digits are not taken as a millisecond count; only the ISO form is read, and other text
    // gives 0.
    EXPECT_EQ (recordTimeFromText ("1709644029250"), 0);
    // The offset in the text decides the instant, not the zone of the machine: 13:07 with "Z" and
    // 14:07 with "+01:00" both give the same number.
    EXPECT_EQ (recordTimeFromText ("2024-03-05T13:07:09.250Z"), 1709644029250);
    EXPECT_EQ (recordTimeFromText ("2024-03-05T14:07:09.250+01:00"), 1709644029250);
}

TEST (PackageOperationJournalTest, LenientReadingTable)
{
    TempDir dir;
    PackageOperationJournal journal;
    journal.initialise (dir.path());
    const auto file = dir.file ("r.json");
    struct Case
    {
        const char* content;
        int recoveryProtocol;
        PackageOperationType type;
        const char* id;
    };
    // A missing recovery_protocol reads as 0, and a whole number that fits is kept. One that is
    // present but is text, a fraction, null or too large for an int gives -1, so it can be told
    // from a record without the key. In the last row the number is too large even for 64 bits, and
    // the whole record reads as empty: the id "x" is lost and the protocol is 0. Type names are
    // case-sensitive, and an unknown one reads as setExport.
    const Case cases[] = {
        { R"({"operation_id":"x"})", 0, PackageOperationType::setExport, "x" },
        { R"({"recovery_protocol":1,"operation_type":"backup_import","operation_id":"y"})", 1, PackageOperationType::backupImport, "y" },
        { R"({"recovery_protocol":"1","operation_type":"Backup_Import"})", -1, PackageOperationType::setExport, "" },
        { R"({"recovery_protocol":1.5,"operation_type":"nonsense"})", -1, PackageOperationType::setExport, "" },
        { R"({"recovery_protocol":null,"operation_type":5})", -1, PackageOperationType::setExport, "" },
        { R"({"recovery_protocol":99999999999})", -1, PackageOperationType::setExport, "" },
        { R"(["operation_id","x"])", 0, PackageOperationType::setExport, "" },
        { R"(not json)", 0, PackageOperationType::setExport, "" },
        { R"({"operation_id":"x","recovery_protocol":123456789012345678901})", 0, PackageOperationType::setExport, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        ASSERT_TRUE (file.replaceWithText (c.content));
        const auto record = journal.readRecord (file);
        EXPECT_EQ (record.recovery_protocol, c.recoveryProtocol);
        EXPECT_EQ (record.operation_type, c.type);
        EXPECT_EQ (record.operation_id, c.id);
        // Holds for the unreadable rows too: the record still says which file it came from when
        // nothing could be taken from it.
        EXPECT_EQ (record.recordFile, file);
    }

    // Paths are full paths or nothing: a "~" would name a home folder.
    ASSERT_TRUE (file.replaceWithText (R"({"temp_path":"~/x","staging_path":"relative/y","backup_path":"/z","package_path":"~/p",)"
                                       R"("destination_path":"/a/../b","target_set_path":"/a/./b","retained_backup":"/a/.."})"));
    // Paths holding "." or ".." are dropped rather than resolved: "/a/../b" gives an empty File,
    // not "/b". Of the paths in this record only "/z" is kept.
    const auto paths = journal.readRecord (file);
    EXPECT_EQ (paths.temp_path, juce::File());
    EXPECT_EQ (paths.staging_path, juce::File());
    EXPECT_EQ (paths.destination_path, juce::File());
    EXPECT_EQ (paths.target_set_path, juce::File());
    EXPECT_EQ (paths.retained_backup, juce::File());
    EXPECT_EQ (paths.backup_path, juce::File ("/z"));
    EXPECT_EQ (paths.package_path, "~/p"); // a text, not a path

    // Deeper than the JSON guard allows, a folder, a missing file: empty.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100)));
    EXPECT_TRUE (journal.readRecord (file).operation_id.isEmpty());
    EXPECT_TRUE (journal.readRecord (dir.path()).operation_id.isEmpty());
    // A missing file gives an empty record that still names the file asked for, so the caller
    // needs to look at the id to learn whether anything was read.
    EXPECT_EQ (journal.readRecord (dir.file ("absent.json")).recordFile, dir.file ("absent.json"));
}

TEST (PackageOperationJournalTest, RecordsOverOneMebibyteAreNotRead)
{
    TempDir dir;
    PackageOperationJournal journal;
    journal.initialise (dir.path());
    auto record = fullRecord (journal, dir.path());
    const auto json = record.toJson();
    // The spaces go in before the closing brace, so the text remains valid JSON and its size is
    // the only reason for it not to be read.
    const auto padded = json.dropLastCharacters (1) + juce::String::repeatedString (" ", (int) PackageOperationJournal::maxRecordBytes) + "}";
    ASSERT_TRUE (record.recordFile.replaceWithText (padded));
    EXPECT_TRUE (journal.readRecord (record.recordFile).operation_id.isEmpty());

    // Fills up to exactly the limit. With L bytes of JSON, dropping the brace leaves L - 1, the
    // padding adds max - L and the brace adds 1, which makes max. The count is in UTF-8 bytes
    // because that is what the file will hold.
    const auto fits = json.dropLastCharacters (1)
                      + juce::String::repeatedString (" ", (int) PackageOperationJournal::maxRecordBytes - json.getNumBytesAsUTF8()) + "}";
    ASSERT_EQ (fits.getNumBytesAsUTF8(), (size_t) PackageOperationJournal::maxRecordBytes);
    ASSERT_TRUE (record.recordFile.replaceWithText (fits));
    // The limit is inclusive: a record of exactly maxRecordBytes is still read.
    EXPECT_EQ (journal.readRecord (record.recordFile).operation_id, record.operation_id);
}

TEST (PackageOperationJournalTest, WritesGoThroughTheWritingFileAndAFailedWriteKeepsTheOldRecord)
{
    TempDir dir;
    PackageOperationJournal journal;
    journal.initialise (dir.path());
    const auto id = journal.begin (PackageOperationType::bankExport, "/p.tarvelobankpkg", "tarvelo.package.bank");
    ASSERT_TRUE (isCanonicalDashedUuid (id));
    const auto recordFile = dir.file (id + ".json");
    const auto writing = dir.file (id + ".writing.json");

    // A stale temporary of a crashed write is replaced, then gone.
    ASSERT_TRUE (writing.replaceWithText ("{\"half\":"));
    journal.updateStage (id, "staging", "staging");
    EXPECT_FALSE (writing.exists());
    EXPECT_EQ (journal.readRecord (recordFile).stage, "staging");

    // The temporary cannot be made (a folder with something in it holds its
    // name): the update fails and the record stays as it was.
    ASSERT_TRUE (writing.getChildFile ("blocker").create());
    EXPECT_FALSE (journal.markStaged (id, dir.file ("s.tarvelo"), dir.file ("d.tarvelo")));
    const auto kept = journal.readRecord (recordFile);
    // Neither the old stage nor the empty phase may change: a failed update must leave the
    // previous record complete, not partly updated.
    EXPECT_EQ (kept.stage, "staging");
    EXPECT_EQ (kept.publication_phase, "");
    ASSERT_TRUE (writing.deleteRecursively());

    // The rename cannot replace the target (a folder holds the record's name).
    PackageOperationRecord blocked;
    blocked.operation_id = makeDashedUuid();
    // Here the temporary can be written, and only the last step fails, because a file cannot be
    // renamed over a folder that has something in it.
    ASSERT_TRUE (dir.file (blocked.operation_id + ".json").getChildFile ("x").create());
    EXPECT_FALSE (journal.writeRecord (blocked));
    // After a failed rename the temporary has to be cleaned up, so no half-finished write is left
    // beside the records.
    EXPECT_FALSE (dir.file (blocked.operation_id + ".writing.json").exists());
}

TEST (PackageOperationJournalTest, UpdatesFinishingAndPublicationPhases)
{
    TempDir dir;
    CapturingLogger log;
    PackageOperationJournal journal;
    journal.initialise (dir.path());
    const auto before = juce::Time::currentTimeMillis();
    const auto id = journal.begin (PackageOperationType::setExport, "/p.tarvelopkg", "tarvelo.package.set");
    auto record = journal.readRecord (journal.recordFileFor (id));
    EXPECT_EQ (record.stage, "started");
    EXPECT_EQ (record.status, "started");
    EXPECT_GE (record.started_at, before);
    // begin uses one time for both fields, so a record that was not updated since can be seen by
    // their being equal.
    EXPECT_EQ (record.started_at, record.updated_at);
    EXPECT_TRUE (log.contains ("PackageOperation begin id=" + id + " type=set_export package=/p.tarvelopkg"));

    // Despite its name, setStagingPath fills temp_path; staging_path comes from markStaged. The
    // checks on temp_path and staging_path below hold the two apart.
    journal.setStagingPath (id, dir.file ("stage"));
    journal.setDestinationPath (id, dir.file ("out.tarvelopkg"));
    journal.setTargetSetPath (id, dir.file ("t.tarvelo"));
    // markStaged also sets the destination, replacing "out.tarvelopkg" from setDestinationPath
    // with "d.tarvelo". The target set path is left as it was.
    ASSERT_TRUE (journal.markStaged (id, dir.file ("s.tarvelo"), dir.file ("d.tarvelo")));
    ASSERT_TRUE (journal.markReplacing (id, dir.file ("d.tarvelo.tmp-t.backup")));
    record = journal.readRecord (journal.recordFileFor (id));
    EXPECT_EQ (record.temp_path, dir.file ("stage"));
    EXPECT_EQ (record.staging_path, dir.file ("s.tarvelo"));
    EXPECT_EQ (record.destination_path, dir.file ("d.tarvelo"));
    EXPECT_EQ (record.target_set_path, dir.file ("t.tarvelo"));
    EXPECT_EQ (record.backup_path, dir.file ("d.tarvelo.tmp-t.backup"));
    EXPECT_EQ (record.publication_phase, "replacing");
    journal.markPublished (id);
    record = journal.readRecord (journal.recordFileFor (id));
    EXPECT_EQ (record.publication_phase, "published");
    // Publishing clears the backup path that markReplacing had stored, so a published record no
    // longer points to a backup.
    EXPECT_EQ (record.backup_path, juce::File());

    // The four files are, in order, the staging primary, its wal, its shm and the backup; an empty
    // File means that one was not kept.
    ASSERT_TRUE (journal.markPublishedWithRetainedArtifacts (id, { dir.file ("p"), {}, {}, {} }));
    record = journal.readRecord (journal.recordFileFor (id));
    EXPECT_EQ (record.retained_staging_primary, dir.file ("p"));
    EXPECT_EQ (record.backup_path, juce::File());

    // Each ending deletes the record; later updates of the id do nothing.
    const std::function<void (const juce::String&)> endings[] = {
        [&] (const juce::String& op) { journal.complete (op); },
        [&] (const juce::String& op) { journal.fail (op, "disk full"); },
        [&] (const juce::String& op) { journal.cancel (op); },
    };
    // Each ending gets an operation of its own, because the ending deletes the record and leaves
    // nothing for the next one to act on.
    for (const auto& end : endings)
    {
        const auto op = journal.begin (PackageOperationType::backupExport, "/b", "tarvelo.package.backup_bundle");
        end (op);
        EXPECT_FALSE (journal.recordFileFor (op).exists());
        journal.updateStage (op, "staging", "staging");
        EXPECT_FALSE (journal.markReplacing (op, dir.file ("x")));
        EXPECT_FALSE (journal.retainForReport (op, "r", { dir.file ("p"), {}, {}, {} }));
        // Checked a second time because a late update could otherwise bring the record back, and
        // an operation that has ended would look unfinished.
        EXPECT_FALSE (journal.recordFileFor (op).exists());
    }
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains (" message=disk full"));
}

TEST (PackageOperationJournalTest, RecordsUnderTheCallersIdsNeedCanonicalIds)
{
    TempDir dir;
    CapturingLogger log;
    PackageOperationJournal journal;
    journal.initialise (dir.path());
    const auto good = makeDashedUuid();
    EXPECT_TRUE (isCanonicalDashedUuid (good));
    // Each entry breaks the canonical form in one way: upper case, braces, one character short, a
    // wrong separator at index 8, a letter that is not hexadecimal, and nothing at all.
    const juce::StringArray refused { good.toUpperCase(), "{" + good + "}", good.substring (1),
                                      good.replaceSection (8, 1, "_"), good.replaceSection (0, 1, "g"), "" };
    for (const auto& id : refused)
    {
        SCOPED_TRACE (id);
        EXPECT_FALSE (isCanonicalDashedUuid (id));
        EXPECT_FALSE (journal.beginSetImportUnderRecoveryProtocol (id, good, "/p", "tarvelo.package.set"));
        // The token is held to the same form as the id, so each bad text is tried in both places
        // with a good value in the other.
        EXPECT_FALSE (journal.beginSetImportUnderRecoveryProtocol (good, id, "/p", "tarvelo.package.set"));
        // Nor does any other record take an id its caller made unless it is canonical.
        EXPECT_EQ (journal.begin (PackageOperationType::bankImport, "/p", "tarvelo.package.bank", id), "");
    }
    EXPECT_TRUE (log.contains ("PackageOperationJournal: refusing a Set-import record with a non-canonical id or token"));
    EXPECT_TRUE (log.contains ("PackageOperationJournal: refusing a record with a non-canonical id"));
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles), 0);

    // An operation that took its lock under an id it made gets its record
    // under that very id.
    const auto chosen = makeDashedUuid();
    EXPECT_EQ (journal.begin (PackageOperationType::bankImport, "/p", "tarvelo.package.bank", chosen), chosen);
    EXPECT_EQ (journal.readRecord (journal.recordFileFor (chosen)).operation_id, chosen);
    // Deletes this record so that only the Set import remains in the folder.
    journal.complete (chosen);

    const auto token = makeDashedUuid();
    // The same good id was part of refused calls above, and it is still free because those calls
    // wrote nothing.
    ASSERT_TRUE (journal.beginSetImportUnderRecoveryProtocol (good, token, "/p", "tarvelo.package.set"));
    const auto record = journal.readRecord (journal.recordFileFor (good));
    EXPECT_EQ (record.operation_type, PackageOperationType::setImport);
    EXPECT_EQ (record.recovery_protocol, 1);
    EXPECT_EQ (record.operation_token, token);
    // Looks at the text on disk, past the lenient reader, to pin the exact spelling "set_import".
    EXPECT_EQ (readJson (journal.recordFileFor (good))["operation_type"].toString(), "set_import");
    EXPECT_TRUE (log.contains ("PackageOperation begin id=" + good + " type=set_import protocol=1 package=/p"));
}

TEST (PackageOperationJournalTest, EndOfASetImportKeepsARecordOnlyForFilesLeftBehind)
{
    TempDir dir;
    PackageOperationJournal journal;
    journal.initialise (dir.path());

    const auto clean = makeDashedUuid();
    ASSERT_TRUE (journal.beginSetImportUnderRecoveryProtocol (clean, makeDashedUuid(), "/p", "tarvelo.package.set"));
    // With no files left behind the record is deleted and the message comes back unchanged; the
    // detail "ok" does not appear in it.
    const auto done = journal.recordRetainedArtifacts (clean, {}, PackageOperationJournal::Outcome::complete, "Imported.", "ok");
    EXPECT_TRUE (done.recorded);
    EXPECT_FALSE (done.hasRetained);
    EXPECT_EQ (done.message, "Imported.");
    EXPECT_FALSE (journal.recordFileFor (clean).exists());

    const auto kept = makeDashedUuid();
    ASSERT_TRUE (journal.beginSetImportUnderRecoveryProtocol (kept, makeDashedUuid(), "/p", "tarvelo.package.set"));
    const SetImportRetainedFiles retained { dir.file ("s.tarvelo"), {}, dir.file ("s.tarvelo-shm"), dir.file ("old.backup") };
    // The note starts with a space so it can be put straight after a sentence. Files are separated
    // by "; ", and the empty wal entry is passed over without leaving a gap or a stray separator.
    const auto note = " Files kept on disk: " + dir.file ("s.tarvelo").getFullPathName() + "; "
                      + dir.file ("s.tarvelo-shm").getFullPathName() + "; " + dir.file ("old.backup").getFullPathName() + ".";
    EXPECT_EQ (keptFilesNote (retained), note);
    const auto left = journal.recordRetainedArtifacts (kept, retained, PackageOperationJournal::Outcome::fail, "Import failed.", "publish failed");
    EXPECT_TRUE (left.recorded);
    EXPECT_TRUE (left.hasRetained);
    EXPECT_EQ (left.message, "Import failed." + note);
    const auto record = journal.readRecord (journal.recordFileFor (kept));
    // The outcome was fail, yet the record is kept with a status of its own instead of being
    // deleted as fail does.
    EXPECT_EQ (record.status, "retained_for_report");
    // The two texts go to different places: "publish failed" is stored in the record's hint, while
    // "Import failed." goes into the returned message. Both get the same note.
    EXPECT_EQ (record.cleanup_hint, "publish failed" + note);
    EXPECT_GT (record.completed_at, 0);
    EXPECT_EQ (record.retained_staging_shm, dir.file ("s.tarvelo-shm"));
    EXPECT_EQ (record.retained_staging_wal, juce::File());

    // Without a record the note still reaches the operator, with the warning.
    const auto lost = journal.recordRetainedArtifacts (makeDashedUuid(), retained, PackageOperationJournal::Outcome::cancel, "Canceled.", "c");
    EXPECT_FALSE (lost.recorded);
    EXPECT_EQ (lost.message, "Canceled." + note + " (this could not be recorded, so it will not be reported again -- remove these files by hand)");
    // With an empty id there was no record to begin with, so the message carries the note but not
    // the warning. hasRetained is still true, since it tells of the files and not of the record.
    const auto noId = journal.recordRetainedArtifacts ("", retained, PackageOperationJournal::Outcome::cancel, "Canceled.", "c");
    EXPECT_FALSE (noId.recorded);
    EXPECT_TRUE (noId.hasRetained);
    EXPECT_EQ (noId.message, "Canceled." + note);
}
