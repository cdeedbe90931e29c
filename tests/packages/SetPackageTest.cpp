/*
 * Builds small Set databases, packs them into packages in temporary folders, then runs the import
 * planner and the staged import on them and checks results, error texts and the files left on
 * disk. In the tests that use PackageRig, writeSetDatabase fills the rig's Set file, pack copies
 * it into the package, and plan or retargetStagedSetMediaPaths reads that package back. The
 * package is a snapshot, so a later change to the Set file counts only after another pack. The
 * last test lays out its own folders, because the import there must write to a small mounted
 * volume.
 */
#include "packages/PackageMediaExtraction.h"
#include "packages/PackageMediaRegistration.h"
#include "packages/SetImportDestination.h"
#include "packages/SetImportTexts.h"
#include "packages/SetPackageImport.h"
#include "packages/ZipArchiveReader.h"

#include "model/SQLiteDatabase.h"
#include "HostilePackages.h"
#include "support/SetPackageFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A Set database as an exporter packs it, made with plain SQL: two Banks,
// three cue pads (one without a file) and the Set's default route.
void writeSetDatabase (const juce::File& file, const juce::StringArray& padPaths, const juce::String& extraSql = {})
{
    // A second call on the same path must start from nothing, because CREATE TABLE fails on a
    // table that is already there. The hostile-package test does call this twice on one file.
    file.deleteFile();
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (file));
    // The two Bank rows are inserted by column position: id, name, routing mode, output bus, cue
    // to headphones. Drums is therefore mode 1 on bus 3, and Beds is mode 0 on bus 0 with cue on.
    // The plan test expects these very values, so a new or moved column means changing the VALUES
    // lists too.
    ASSERT_TRUE (db.exec ("CREATE TABLE banks (id INTEGER PRIMARY KEY, name TEXT, default_routing_mode INTEGER NOT NULL DEFAULT 1,"
                          " default_output_bus INTEGER NOT NULL DEFAULT 0, default_cue_to_headphones INTEGER NOT NULL DEFAULT 0);"
                          "CREATE TABLE carts (id INTEGER PRIMARY KEY, bank_id INTEGER, slot INTEGER, name TEXT,"
                          " file_path TEXT NOT NULL DEFAULT '', media_asset_id TEXT, output_bus INTEGER NOT NULL DEFAULT 0,"
                          " routing_mode INTEGER NOT NULL DEFAULT 0, cue_to_headphones INTEGER NOT NULL DEFAULT 0);"
                          "CREATE TABLE set_settings_kv (key TEXT PRIMARY KEY, value TEXT);"
                          "CREATE TABLE set_history_logs (id INTEGER PRIMARY KEY, event_type TEXT, event_message TEXT,"
                          " details_json TEXT, created_at TEXT);"
                          "INSERT INTO banks VALUES (1, 'Drums', 1, 3, 0), (2, 'Beds', 0, 0, 1);"
                          "INSERT INTO set_settings_kv VALUES ('routing.default_output_bus', '2'),"
                          " ('routing.default_cue_to_headphones', '1');"));
    // Pads alternate between the Banks: pad 0 goes to Bank 1 (1 + 0 % 2), pad 1 to Bank 2, pad 2
    // to Bank 1 again. The index also becomes the slot, the output bus and the number in "Pad 0"
    // and "asset-0", which later checks use to find a pad.
    for (int i = 0; i < padPaths.size(); ++i)
    {
        auto insert = db.prepare ("INSERT INTO carts (bank_id, slot, name, file_path, media_asset_id, output_bus, routing_mode)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1);");
        ASSERT_TRUE (insert.bindInt (1, 1 + i % 2) && insert.bindInt (2, i) && insert.bindText (3, "Pad " + juce::String (i))
                     && insert.bindText (4, padPaths[i]) && insert.bindText (5, "asset-" + juce::String (i))
                     && insert.bindInt (6, i));
        // An INSERT yields no row, so the result of step() says nothing about success; failed() is
        // what tells.
        insert.step();
        ASSERT_FALSE (insert.failed());
    }
    if (extraSql.isNotEmpty())
    {
        // Runs after the rows are in, so the extra SQL can rename the filled carts table or put a
        // trigger on it.
        ASSERT_TRUE (db.exec (extraSql)) << db.lastError();
    }
    // A database in WAL mode may keep its latest changes in a -wal file beside it. DELETE mode
    // leaves the content in the main file, the one path that is handed to the packer.
    ASSERT_TRUE (db.exec ("PRAGMA journal_mode=DELETE;"));
    db.close();
}

// Returns the first column of the first row as text. A file that won't open and a query without a
// row give different marker strings, so a failed comparison shows which of the two happened.
// Opening read-only keeps the check from changing the staged Set it looks at.
juce::String queryOne (const juce::File& file, const juce::String& sql)
{
    SQLiteDatabase db;
    if (! db.openReadOnly (file))
        return "<unopenable>";
    auto statement = db.prepare (sql);
    return statement && statement.step() ? statement.columnText (0) : juce::String ("<none>");
}

// The paths are built from dir, so dir has to stay the first member: members are initialized in
// the order they are declared. These are paths only. A test creates the Set file's folder before
// writing the Set, while pack creates the package's folder itself.
struct PackageRig
{
    TempDir dir;
    juce::File setFile = dir.file ("source/set.tarvelo");
    juce::File packageFile = dir.file ("incoming/Show.tarvelopkg");
    juce::File mediaFolder = dir.file ("appdata/imported-media/by-key");
    juce::File probeFolder = dir.file ("appdata/staging");

    juce::File makeMedia (const juce::String& relative, const juce::String& bytes)
    {
        auto file = dir.file (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (bytes);
        return file;
    }

    // A Set of two pads, "studio/kick.wav" and "studio/snare.wav" holding
    // these texts, packed with its media; the two files.
    std::pair<juce::File, juce::File> packKickAndSnare (const juce::String& kickBytes, const juce::String& snareBytes)
    {
        auto kick = makeMedia ("studio/kick.wav", kickBytes);
        auto snare = makeMedia ("studio/snare.wav", snareBytes);
        setFile.getParentDirectory().createDirectory();
        // The order matters to callers: the kick becomes pad 0 in slot 0 and the snare pad 1 in
        // slot 1. The pads store the same full paths that go into mediaPaths below, which ties
        // each pad to its packed file.
        writeSetDatabase (setFile, { kick.getFullPathName(), snare.getFullPathName() });
        SetPackageContents contents;
        contents.includeMedia = true;
        contents.mediaPaths = { kick.getFullPathName(), snare.getFullPathName() };
        pack (contents);
        return { kick, snare };
    }

    // Takes the contents by value so that it can fill in setFile on its own copy; a test sets just
    // the options it is about, and pack ({}) gives a package without media. It returns void
    // because ASSERT_TRUE can only be used in a void function.
    void pack (SetPackageContents contents)
    {
        contents.setFile = setFile;
        packageFile.getParentDirectory().createDirectory();
        juce::String error;
        ASSERT_TRUE (writeSetPackage (packageFile, contents, error)) << error;
    }

    // Uses EXPECT rather than ASSERT because it returns a value. The plan comes back after a
    // refusal too, since tests read its failure kind and report. A null index means that no media
    // library is consulted.
    SetPackage::ImportPlan plan (bool expectOk = true, const PackageLibraryIndex* index = nullptr)
    {
        SetPackage::ImportPlan result;
        juce::String error;
        std::atomic<double> progress { 0.0 };
        EXPECT_EQ (SetPackage::buildPreviewImportPlan (packageFile, mediaFolder, probeFolder, index, result, error,
                                                       &progress, CancelToken()),
                   expectOk)
            << error;
        return result;
    }
};
} // namespace

TEST (SetPackageTest, APlanReadsIdentityMediaRoutingAndChecksumsFromOneProbeCopy)
{
    PackageRig rig;
    rig.setFile.getParentDirectory().createDirectory();
    // The third pad has an empty path, and the checks below show that it counts neither as a media
    // reference nor as a cue: three pads give two of each. The two named files don't exist on disk
    // either, yet their references are still listed.
    writeSetDatabase (rig.setFile, { "/studio/kick.wav", "/studio/gone.wav", "" });
    rig.pack ({});
    const auto plan = rig.plan();

    EXPECT_EQ (plan.integrityStatus, 0);
    EXPECT_EQ (plan.checkedFileCount, 3);
    EXPECT_EQ (plan.setName, "Show");
    EXPECT_EQ (plan.packageExtension, "tarvelopkg");
    EXPECT_FALSE (plan.mediaIncluded);
    EXPECT_FALSE (plan.legacyPackageFormat);
    ASSERT_EQ (plan.mediaRefs.size(), 2u);
    EXPECT_EQ (plan.mediaRefs[0].filePath, "/studio/kick.wav");
    EXPECT_EQ (plan.mediaRefs[0].mediaAssetId, "asset-0");
    EXPECT_FALSE (plan.mediaRefsUnreadable);
    EXPECT_TRUE (plan.routing.setDefaultsPresent);
    EXPECT_EQ (plan.routing.setDefaultBus, 2);
    EXPECT_TRUE (plan.routing.setDefaultCueToHeadphones);
    ASSERT_EQ (plan.routing.banks.size(), 2u);
    EXPECT_EQ (plan.routing.banks[0].defaultBus, 3);
    EXPECT_EQ (plan.routing.banks[1].routingMode, 0);
    ASSERT_EQ (plan.routing.cues.size(), 2u);
    // Cue 1 is pad 1, which went to Bank 2 (1 + 1 % 2), so its key is "Beds": a cue names its Bank
    // by name here, not by id.
    EXPECT_EQ (plan.routing.cues[1].bankKey, "Beds");
    // The probe lived under the staging folder and is gone; nothing beside the package.
    EXPECT_TRUE (rig.probeFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_EQ (rig.packageFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SetPackageTest, StructuralRefusalsAndIntegrityFailuresGiveTheirKindsAndReports)
{
    // One row holds the package to build and the outcome to expect. Empty version and type strings
    // stand for a package with legacy descriptors. The integrity figure is compared only where
    // planOk is true.
    struct Case
    {
        const char* what;
        juce::String formatVersion, packageType;
        bool checksums;
        bool tamper;
        bool planOk;
        int failureKind, category, integrity;
        bool legacyWarningFirst;
    };
    // The first row has both a newer major version and a wrong type and expects kind 3, while the
    // wrong type alone gives kind 2, so the version decides first. Version "1.4" still plans,
    // because a higher minor number is accepted. Missing checksums and a changed byte don't refuse
    // the plan; they show in its category and integrity status.
    const Case cases[] = {
        { "newer format", "2.0", "tarvelo.package.bank", true, false, false, 3, 5, 2, false },
        { "bank type", "1", "tarvelo.package.bank", true, false, false, 2, 4, 2, false },
        { "minor version", "1.4", "tarvelo.package.set", true, false, true, 0, 0, 0, false },
        { "legacy descriptors", "", "", true, false, true, 0, 0, 0, true },
        { "no checksums", "1", "tarvelo.package.set", false, false, true, 0, 1, 1, false },
        { "tampered byte", "1", "tarvelo.package.set", true, true, true, 0, 8, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every row gets a rig of its own, so no package or probe file of one case can influence
        // the next.
        PackageRig rig;
        rig.setFile.getParentDirectory().createDirectory();
        writeSetDatabase (rig.setFile, { "/studio/kick.wav" });
        SetPackageContents contents;
        contents.packageFormatVersion = c.formatVersion;
        contents.packageType = c.packageType;
        contents.withChecksums = c.checksums;
        rig.pack (contents);
        if (c.tamper)
        {
            // The Set entry carries one changed byte; its checksum line is the original's.
            juce::MemoryBlock original, tampered;
            ASSERT_TRUE (rig.setFile.loadFileAsData (original));
            tampered = original;
            // XOR with a nonzero value is certain to change the byte. Offset 100 is the first byte
            // after SQLite's 100-byte file header, so the header itself stays intact.
            static_cast<char*> (tampered.getData())[100] ^= 0x5a;
            const juce::String manifest = "{\"package_type\": \"tarvelo.package.set\"}";
            const juce::String descriptor = "{\"package_format_version\": \"1\", \"display_name\": \"Show\"}";
            // The checksum lines are computed over the original Set bytes, but over the same
            // manifest and descriptor texts that are archived below. Exactly one entry then
            // disagrees with its line; if the texts differed as well, the case would no longer be
            // about the Set data alone.
            std::vector<PackageEntry> checksummed;
            addPackageTextEntry (checksummed, "manifest.json", manifest);
            addPackageTextEntry (checksummed, "tarvelo-set.json", descriptor);
            checksummed.push_back ({ "set-data/set.tarvelo", {}, original });
            const auto lines = buildChecksumManifest (checksummed, {});
            rig.packageFile.deleteFile();
            ZipArchiveWriter writer (rig.packageFile);
            // The byte count leaves out the terminating null, so the archived entry holds exactly
            // the characters of the text.
            auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
            ASSERT_TRUE (writer.addEntry ("manifest.json", text (manifest), ZipArchiveWriter::Compression::deflate));
            ASSERT_TRUE (writer.addEntry ("tarvelo-set.json", text (descriptor), ZipArchiveWriter::Compression::deflate));
            ASSERT_TRUE (writer.addEntry ("set-data/set.tarvelo", tampered, ZipArchiveWriter::Compression::deflate));
            ASSERT_TRUE (writer.addEntry (checksumManifestEntryPath, text (lines), ZipArchiveWriter::Compression::deflate));
            ASSERT_TRUE (writer.finish());
        }
        const auto plan = rig.plan (c.planOk);
        EXPECT_EQ (plan.failureKind, c.failureKind);
        EXPECT_EQ (plan.validationReport.category, c.category);
        if (c.planOk)
        {
            EXPECT_EQ (plan.integrityStatus, c.integrity);
        }
        EXPECT_EQ (plan.legacyPackageFormat, c.legacyWarningFirst);
        if (c.legacyWarningFirst)
        {
            EXPECT_EQ (plan.warnings[0], "Legacy package format detected. This package will be imported as a Tarvelo Set Package.");
        }
        // The two refused rows also carry integrity 2, so planOk is needed to narrow this to the
        // tampered package, which still plans but has to warn.
        if (c.integrity == 2 && c.planOk)
        {
            EXPECT_TRUE (plan.warnings.joinIntoString ("\n").contains ("failed integrity validation"));
        }
    }
}

TEST (SetPackageTest, HostileSetDataEndsWithoutRunningItsViewsAndOversizedSetDataIsDamaged)
{
    {
        PackageRig rig;
        rig.setFile.getParentDirectory().createDirectory();
        // The view takes the name carts and offers the columns of the real table, so a query on
        // carts would be accepted. Its recursion has no end: x runs 1, 2, 3 and on, giving paths
        // p1, p2, p3, so reading all rows would never finish.
        writeSetDatabase (rig.setFile, { "/studio/kick.wav" },
                          "ALTER TABLE carts RENAME TO real_carts;"
                          "CREATE VIEW carts AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r)"
                          " SELECT x AS id, 1 AS bank_id, x AS slot, 'n' AS name, 'p' || x AS file_path, '' AS media_asset_id,"
                          " 0 AS output_bus, 0 AS routing_mode, 0 AS cue_to_headphones FROM r;");
        rig.pack ({});
        // Run on a worker as the program does; the plan must come back on its
        // own (the view is never queried) or, at worst, on Cancel.
        CancelToken cancel;
        auto plan = std::make_shared<SetPackage::ImportPlan>();
        // The worker uses rig by reference. That holds even if an ASSERT leaves the test early,
        // because the destructor of a future from std::async waits for its task, and done is
        // destroyed before rig.
        auto done = std::async (std::launch::async, [&rig, plan, cancel]
        {
            juce::String error;
            return SetPackage::buildPreviewImportPlan (rig.packageFile, rig.mediaFolder, rig.probeFolder, nullptr, *plan,
                                                       error, nullptr, cancel);
        });
        if (done.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
            cancel.cancel();
        // After a Cancel the worker gets another 60 seconds to stop, so this part may take two
        // minutes before it fails. The result is fetched only once the future is ready, as get()
        // would otherwise block without a limit.
        ASSERT_EQ (done.wait_for (std::chrono::seconds (60)), std::future_status::ready);
        EXPECT_TRUE (done.get());
        EXPECT_TRUE (plan->mediaRefs.empty());
        // Tells a Set whose pads could not be read from one that has no media: both leave
        // mediaRefs empty, and only this flag separates them. The plan as a whole still succeeds.
        EXPECT_TRUE (plan->mediaRefsUnreadable);
        EXPECT_TRUE (plan->routing.cues.empty());

        // The import refuses a Set that defines a view (a Set of this program
        // has none), before any media is written and leaving no staging file.
        const auto destination = rig.dir.file ("sets/Show.tarvelo");
        StagedSetImport staged;
        SetPackage::ImportResult result;
        juce::String error;
        SetImportRetainedFiles retained;
        // The worker writes error, result and staged through references, so they may be read only
        // after it has finished. The ASSERT on the future below makes sure of that.
        auto imported = std::async (std::launch::async, [&]
        {
            return retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, nullptr, result, staged,
                                                error, nullptr, cancel, {}, retained);
        });
        ASSERT_EQ (imported.wait_for (std::chrono::seconds (60)), std::future_status::ready);
        EXPECT_FALSE (imported.get());
        EXPECT_TRUE (error.contains ("trigger(s) or view(s)")) << error;
        EXPECT_FALSE (staged.isPending());
        EXPECT_TRUE (destination.getParentDirectory().findChildFiles (juce::File::findFiles, true).isEmpty());
    }
    {
        PackageRig rig;
        rig.setFile.getParentDirectory().createDirectory();
        // A sparse file of zeros just past the limit: cheap on disk, tiny deflated.
        const int fd = ::open (rig.setFile.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        // Growing a file with ftruncate leaves a hole that reads as zeros. The size is one byte
        // over the constant, so the case follows along if the limit is changed.
        ASSERT_EQ (::ftruncate (fd, SetPackage::maxSetDataBytes + 1), 0);
        ::close (fd);
        rig.pack ({});
        const auto plan = rig.plan (false);
        // The size limit is separate from the checksums: this package is intact and still refused.
        // An integrity status of 0 therefore doesn't mean that a plan succeeded.
        EXPECT_EQ (plan.integrityStatus, 0); // its checksums passed
        EXPECT_EQ (plan.validationReport.category, 14);
        // The report made for a failed plan has to keep the category the plan already found.
        EXPECT_EQ (failedPlanReport (plan, {}).category, 14);
        EXPECT_TRUE (rig.probeFolder.findChildFiles (juce::File::findFiles, true).isEmpty());
    }
}

TEST (SetPackageTest, ImportedMediaDifferingFromTheLibrarysFileBecomesItsOwnRegistration)
{
    PackageRig rig;
    const auto [kick, snare] = rig.packKickAndSnare ("the package's kick", "the same snare");

    // This machine's library: another kick under the same original path, the same snare elsewhere.
    const auto libraryKick = rig.makeMedia ("library/kick.wav", "this machine's other kick");
    // The two pads cover both outcomes. The kick has the same original path but other content, so
    // it must be copied; the snare has another path but the same content, so the library's file is
    // reused. Path alone must not decide, or pad 0 would play the wrong sound.
    const auto librarySnare = rig.makeMedia ("library/snare.wav", "the same snare");
    // Makes paths comparable by using forward slashes and lower case: "C:\Studio\Kick.wav" becomes
    // "c:/studio/kick.wav". The index gets this function along with keys made by it; keys made in
    // any other way would not be found.
    auto keyOf = [] (const juce::String& p) { return p.replaceCharacter ('\\', '/').toLowerCase(); };
    const PackageLibraryIndex index ({ { keyOf (kick.getFullPathName()), libraryKick },
                                       { keyOf (snare.getFullPathName()), librarySnare } },
                                     keyOf);

    const auto plan = rig.plan (true, &index);
    EXPECT_TRUE (plan.mediaIncluded);
    // Counts the media in the package, before it is known which files the library can supply. The
    // import then splits these two into one copied and one reused.
    EXPECT_EQ (plan.mediaCount, 2);

    const auto destination = rig.dir.file ("sets/Show.tarvelo");
    StagedSetImport staged;
    SetPackage::ImportResult result;
    juce::String error;
    SetImportRetainedFiles retained;
    ASSERT_TRUE (retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, &index, result, staged, error,
                                              nullptr, CancelToken(), {}, retained))
        << error;
    EXPECT_EQ (result.mediaCopiedCount, 1);
    EXPECT_EQ (result.mediaReusedCount, 1);
    ASSERT_EQ (result.pendingRegistrations.size(), 1u);
    const auto& pending = result.pendingRegistrations[0];
    EXPECT_EQ (pending.originalPath, kick.getFullPathName());
    // The kick's original path already belongs to another file in this library. The new file is
    // therefore registered under its own extracted path, while originalPath still records where it
    // came from.
    EXPECT_TRUE (pending.keyedByContent);
    EXPECT_TRUE (pending.file.isAChildOf (rig.mediaFolder));
    EXPECT_EQ (pending.file.loadFileAsString(), "the package's kick");
    EXPECT_EQ (registrationSourcePath (pending), pending.file.getFullPathName());
    // The title is the name of the pad that plays the file, and the kick was written as pad 0.
    EXPECT_EQ (pending.title, "Pad 0");

    // The staged Set's pads point at the extracted kick and the library's snare.
    EXPECT_EQ (queryOne (staged.getStagingFile(), "SELECT file_path FROM carts WHERE slot = 0;"), pending.file.getFullPathName());
    // The staged file has to be read here, before publishing: afterwards the import is no longer
    // pending and its staging file is gone.
    EXPECT_EQ (queryOne (staged.getStagingFile(), "SELECT file_path FROM carts WHERE slot = 1;"), librarySnare.getFullPathName());
    // The map runs from the new path to the original one, not the other way round.
    EXPECT_EQ (result.pathMap[pending.file.getFullPathName()], kick.getFullPathName());

    // Published only where nothing is: a Set that appears meanwhile stays the operator's.
    destination.getParentDirectory().createDirectory();
    ASSERT_TRUE (destination.replaceWithText ("the operator's Set"));
    const auto refused = staged.publishAsNew ({}, "canceled");
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (destination.loadFileAsString(), "the operator's Set");
    // A refused publish also ends the import. Its staging file is removed, so the operator's Set
    // is the one file left in the folder, and another attempt has to start from the package again.
    EXPECT_FALSE (staged.isPending());
    EXPECT_EQ (destination.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (SetPackageTest, AnImportCanceledOrRefusedLeavesNoStagingFile)
{
    PackageRig rig;
    rig.setFile.getParentDirectory().createDirectory();
    writeSetDatabase (rig.setFile, { "/studio/kick.wav" });
    rig.pack ({});
    const auto destination = rig.dir.file ("sets/Show.tarvelo");

    CancelToken canceled;
    // Canceled before the call, so the import has to notice the token itself and report the
    // cancellation as its error.
    canceled.cancel();
    StagedSetImport staged;
    SetPackage::ImportResult result;
    juce::String error;
    SetImportRetainedFiles retained;
    EXPECT_FALSE (retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, nullptr, result, staged, error,
                                               nullptr, canceled, {}, retained));
    EXPECT_EQ (error, "Package import canceled");

    // A Set database that is not one fails the hardened open.
    rig.setFile.replaceWithText (juce::String::repeatedString ("not a database ", 400));
    // The package holds a copy, so the bad content has to be packed again. Its checksums are made
    // from these same bytes and therefore match, which leaves opening the database as the step
    // that fails. The text is 6000 bytes (400 times 15), well over SQLite's 100-byte header, so
    // the file isn't refused merely for being short.
    rig.pack ({});
    EXPECT_FALSE (retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, nullptr, result, staged, error,
                                               nullptr, CancelToken(), {}, retained));
    EXPECT_EQ (error, "Package Set data failed a structural integrity check (corrupt or hostile database) and was not imported.");
    EXPECT_FALSE (staged.isPending());
    // Accepts both a folder that was never created and one left empty; what counts is that no file
    // stays in it.
    EXPECT_TRUE (! destination.getParentDirectory().exists()
                 || destination.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == 0);
}

// The imported Set's own file cannot be written where it is to go (a package
// opened from a folder this user cannot write to, here one that is a plain
// file): the refusal names that file and the system's reason, and nothing
// about the package being damaged.
TEST (SetPackageTest, AnImportWhoseSetFileCannotBeWrittenNamesItAndTheReason)
{
    PackageRig rig;
    rig.setFile.getParentDirectory().createDirectory();
    writeSetDatabase (rig.setFile, { "/studio/kick.wav" });
    rig.pack ({});
    const auto notAFolder = rig.dir.file ("sets");
    // A plain file in the folder's place makes the write fail for root too, whom folder
    // permissions would not stop.
    ASSERT_TRUE (notAFolder.replaceWithText ("a file where the folder should be"));
    const auto destination = notAFolder.getChildFile ("Show.tarvelo");

    StagedSetImport staged;
    SetPackage::ImportResult result;
    juce::String error;
    SetImportRetainedFiles retained;
    EXPECT_FALSE (retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, nullptr, result, staged, error,
                                               nullptr, CancelToken(), {}, retained));
    // Only the folder part of the path is checked, and the file name after the slash is left open.
    // The reason at the end is the system's text for a path that leads through something that
    // isn't a folder.
    EXPECT_TRUE (error.startsWith ("Could not write " + notAFolder.getFullPathName() + "/")) << error;
    EXPECT_TRUE (error.endsWith (": Not a directory. Nothing was imported.")) << error;
    // The second argument is the general text about a damaged package. A write failure must come
    // through unchanged instead of being replaced by it.
    EXPECT_EQ (importFailureOperatorText (error, "damaged"), error);
    EXPECT_FALSE (staged.isPending());
}

// A media file this machine cannot write (its folder in the cache cannot be
// made) refuses the whole import, naming the file and the system's reason,
// and nothing stays: no staging file, no media, no pad pointed back at the
// exporting machine's path.
TEST (SetPackageTest, AnImportWhoseMediaCannotBeWrittenIsRefusedAndLeavesNothing)
{
    PackageRig rig;
    const auto [kick, snare] = rig.packKickAndSnare ("the package's kick", "the package's snare");

    // The folder of a media file in the cache is taken from its entry name, so the package is read
    // to learn it. An entry "media/assets/k1/snare.wav", for example, gives k1/snare.wav under the
    // media folder. The inner block closes the reader before the import opens the package.
    juce::File snareTarget;
    {
        ZipArchiveReader reader (rig.packageFile);
        for (int i = 0; i < reader.getNumEntries(); ++i)
            if (const auto name = reader.getEntry (i).name; name.endsWith ("/snare.wav"))
                snareTarget = rig.mediaFolder.getChildFile (name.fromFirstOccurrenceOf ("media/assets/", false, false));
    }
    // Without a matching entry the path would be empty, and the blocking file below would not
    // stand where the import wants to write.
    ASSERT_NE (snareTarget, juce::File());
    ASSERT_TRUE (rig.mediaFolder.createDirectory());
    ASSERT_TRUE (snareTarget.getParentDirectory().replaceWithText ("a file where the folder should be"));

    const auto destination = rig.dir.file ("sets/Show.tarvelo");
    StagedSetImport staged;
    SetPackage::ImportResult result;
    juce::String error;
    SetImportRetainedFiles retained;
    EXPECT_FALSE (retargetStagedSetMediaPaths (rig.packageFile, destination, rig.mediaFolder, nullptr, result, staged,
                                               error, nullptr, CancelToken(), {}, retained));
    EXPECT_TRUE (error.startsWith ("Could not write " + snareTarget.getFullPathName() + ": ")) << error;
    EXPECT_TRUE (error.contains ("Not a directory")) << error;
    const juce::String damaged = "This package appears incomplete or damaged and cannot be imported safely.";
    EXPECT_EQ (importFailureOperatorText (error, damaged), error);
    EXPECT_FALSE (staged.isPending());
    EXPECT_TRUE (! destination.getParentDirectory().exists()
                 || destination.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == 0);
    // The one child is the blocking file put there above. The kick could be written, so a second
    // child would mean that its folder was left behind after the snare failed.
    EXPECT_EQ (rig.mediaFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // The clean-up may remove only what the import made, so the file that was there before has to
    // survive.
    EXPECT_TRUE (snareTarget.getParentDirectory().existsAsFile());
}

// Hostile packages imported into a profile on a small volume of its own (a
// tmpfs mounted in this test process's own mount namespace): an entry that
// declares more than the volume has free (4 GB of zeros), an entry whose data
// runs past its declared size, two entries of one name, a name that is not
// UTF-8, and Set data with a trigger. Each is refused before anything stays:
// no media in the cache, no staging file beside the destination; the size
// refusal names both figures.
TEST (SetPackageTest, HostilePackagesAreRefusedBeforeAnythingStays)
{
    // The volume is mounted for this process alone, which takes root and a separate mount
    // namespace; elsewhere the test is skipped, not failed.
    if (! hasOwnSharedMemory())
        GTEST_SKIP() << "needs a mount namespace of its own (TARVELO_TEST_OWN_SHM=1, as root)";
    TempDir dir;
    const auto profile = dir.file ("profile");
    SmallVolume volume (profile);
    ASSERT_TRUE (volume.mounted()) << volume.error();

    // Only the folders the import writes to lie on the small volume. Sources and packages stay in
    // dir outside it, so they use none of its space and don't show up when files under the profile
    // are listed.
    const auto mediaFolder = profile.getChildFile ("imported-media/by-key");
    const auto setsFolder = profile.getChildFile ("sets");
    const auto kick = dir.file ("studio/kick.wav");
    kick.getParentDirectory().createDirectory();
    {
        // A fixed seed gives the same bytes in every run, and random data hardly compresses. The
        // size, 256 * 1024 = 262144 bytes, is part of the figure expected in the "huge" case, so
        // the two must change together.
        juce::MemoryBlock bytes (256 * 1024);
        juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (kick.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto setFile = dir.file ("source/set.tarvelo");
    setFile.getParentDirectory().createDirectory();
    // The second pad's path has no file here and is left out of mediaPaths, so the base package
    // carries only the kick.
    writeSetDatabase (setFile, { kick.getFullPathName(), "/studio/huge.wav" });
    SetPackageContents contents;
    contents.setFile = setFile;
    contents.includeMedia = true;
    contents.mediaPaths = { kick.getFullPathName() };
    const auto base = dir.file ("base.tarvelopkg");
    juce::String error;
    ASSERT_TRUE (writeSetPackage (base, contents, error)) << error;

    const auto withTrigger = dir.file ("trigger.tarvelopkg");
    // Overwrites the Set file; the base package was packed earlier and keeps its own copy. The
    // trigger would delete all Banks at the first update of a pad, and pointing pads at new media
    // paths is such an update.
    writeSetDatabase (setFile, { kick.getFullPathName() },
                      "CREATE TRIGGER t AFTER UPDATE ON carts BEGIN DELETE FROM banks; END;");
    ASSERT_TRUE (writeSetPackage (withTrigger, contents, error)) << error;

    struct Case
    {
        const char* mode;
        juce::StringArray errorHas;
    };
    // Each fragment of a row must occur in the error. For "huge" the need is 4000000000 + 262144 =
    // 4000262144 bytes. A duplicate name and a name that isn't UTF-8 both end with the Set entry
    // reported as missing, so neither copy of a doubled entry is picked.
    const Case cases[] = {
        // 4,000,000,000 declared plus the 256 KiB the pad plays.
        { "huge", { "Not enough free space", "(4000262144 bytes)", "bytes) are free in " + mediaFolder.getFullPathName() } },
        { "overrun", { "failed integrity validation" } },
        { "duplicate", { "Package is missing set-data/set.tarvelo" } },
        { "nonutf8", { "Package is missing set-data/set.tarvelo" } },
        { "trigger", { "trigger(s) or view(s)" } },
    };
    // The cases share one volume, so a file left behind by one of them would make the following
    // ones fail as well.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        auto package = withTrigger;
        // The trigger package was written above by the normal packer, since its fault lies in the
        // Set data; the others are made by altering the base package.
        if (juce::String (c.mode) != "trigger")
        {
            package = dir.file (juce::String (c.mode) + ".tarvelopkg");
            ASSERT_TRUE (craftPackage (c.mode, base, package, dir));
        }
        StagedSetImport staged;
        SetPackage::ImportResult result;
        SetImportRetainedFiles retained;
        // The string is shared by all cases. Clearing it keeps an earlier message from satisfying
        // this case's fragments.
        error.clear();
        EXPECT_FALSE (retargetStagedSetMediaPaths (package, setsFolder.getChildFile ("Show.tarvelo"), mediaFolder, nullptr,
                                                   result, staged, error, nullptr, CancelToken(), {}, retained));
        for (const auto& fragment : c.errorHas)
            EXPECT_TRUE (error.contains (fragment)) << error.toStdString() << " lacks " << fragment;
        EXPECT_EQ (filesWrittenUnder (profile), juce::StringArray()) << filesWrittenUnder (profile).joinIntoString ("\n");
        // Only the refusal for lack of space may be recognized as such; the other four must not be
        // taken for a full disk.
        EXPECT_TRUE (isInsufficientSpaceRefusal (error) == (juce::String (c.mode) == "huge"));
        package.deleteFile();
    }

    // A package listing 50 media items that no cue pad plays imports: only
    // the file a pad plays is written, the others count as invalid.
    const auto unused = dir.file ("unused.tarvelopkg");
    ASSERT_TRUE (craftPackage ("unused", base, unused, dir));
    StagedSetImport staged;
    SetPackage::ImportResult result;
    SetImportRetainedFiles retained;
    ASSERT_TRUE (retargetStagedSetMediaPaths (unused, setsFolder.getChildFile ("Show.tarvelo"), mediaFolder, nullptr, result,
                                              staged, error, nullptr, CancelToken(), {}, retained))
        << error;
    EXPECT_EQ (result.mediaCopiedCount, 1);
    EXPECT_EQ (result.mediaInvalidCount, 50);
    // Counts under the media folder alone, because the staged Set still lies in the sets folder at
    // this point.
    EXPECT_EQ (filesWrittenUnder (mediaFolder).size(), 1);
    // This import is never published, so its staging file is removed here while the volume is
    // still in use.
    staged.discard();
}
