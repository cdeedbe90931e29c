// Storage cleanup on a real folder tree: which folders are offered and why,
// references compared after slash and case normalisation, Set files read
// read-only (and a Set that cannot be read keeping everything), links
// removed as links, and the texts of the confirmation, status and log.
#include "library/StorageCleanup.h"

#include "model/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// The block is zero-filled, so only the size of a file matters to these tests, and a count of 0
// leaves an empty file. A failed ASSERT returns from this helper alone; the calling test runs on
// with the failure recorded.
void writeBytes (const juce::File& file, int count)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::MemoryBlock block ((size_t) count, true);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
}

// A Set file with just the carts table the cleanup reads.
void writeSetFile (const juce::File& file, const juce::StringArray& paths)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.exec ("CREATE TABLE carts (id INTEGER PRIMARY KEY, file_path TEXT NOT NULL DEFAULT '');"));
    for (const auto& p : paths)
    {
        // A statement is prepared afresh for each path, so no binding carries over. An empty list
        // leaves an empty carts table, which is a readable Set that references nothing.
        auto insert = db.prepare ("INSERT INTO carts (file_path) VALUES (?1);");
        insert.bindText (1, p);
        insert.step();
        ASSERT_FALSE (insert.failed());
    }
    ASSERT_TRUE (db.close());
}

// Each test starts from a fresh tree with five folders that can be offered: four media folders
// directly under the root, and k1 one level down in "by-key". Their sizes all differ (90000, 5000,
// 3100, 10 and 0 bytes), so an order by size has no ties. A folder added here changes the entry
// counts that the tests below expect.
class StorageCleanupTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Initialised from dir, so it has to stay declared after it: members are built in declaration
    // order.
    juce::File root = dir.file ("Tarvelo/imported-media");

    void SetUp() override
    {
        writeBytes (root.getChildFile ("media_used/a.wav"), 3000);
        writeBytes (root.getChildFile ("media_used/b.wav"), 100);
        // The file sits one folder down, so its 5000 bytes are found only by a walk that goes into
        // subfolders.
        writeBytes (root.getChildFile ("media_free/deep/c.wav"), 5000);
        // Holds a folder but no file, and still counts as empty: 0 files, 0 bytes.
        ASSERT_TRUE (root.getChildFile ("media_empty/inner").createDirectory());
        writeBytes (root.getChildFile ("by-key/k1/d.wav"), 90000);
        writeBytes (root.getChildFile ("media_deleted_set/e.wav"), 10);
    }

    // Matches the last part of the path only, so k1 is found without "by-key". The pointer leads
    // into the caller's vector and lasts only as long as that vector is unchanged; null means no
    // such entry.
    const StorageCleanupEntry* find (const std::vector<StorageCleanupEntry>& entries, const juce::String& name)
    {
        for (const auto& e : entries)
            if (e.folder.getFileName() == name)
                return &e;
        return nullptr;
    }
};

TEST_F (StorageCleanupTest, VerdictsFollowTheReferencesAndKeyFoldersAreListedButNeverByKeyOrALink)
{
    // A key folder a Set plays, and a link under "by-key" to a folder
    // outside "imported-media".
    writeBytes (root.getChildFile ("by-key/k2/used.wav"), 20);
    const auto outside = dir.file ("outside");
    writeBytes (outside.getChildFile ("precious.wav"), 70);
    // The argument is the link to create, and the object it is called on is the target.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("by-key/linked"), true));

    // The pad names its file with backslashes and other letter case; the
    // other references are a deleted Set's.
    writeSetFile (dir.file ("sets/old.tarvelo"),
                  { root.getChildFile ("media_deleted_set/e.wav").getFullPathName(),
                    root.getChildFile ("by-key/k2/used.wav").getFullPathName() });
    StorageReferenceSources sources;
    sources.registryComplete = true;
    // Only a.wav is named, yet the whole media_used folder is kept, b.wav included: one referenced
    // file is enough.
    sources.padPaths = { root.getChildFile ("MEDIA_USED/A.wav").getFullPathName().replaceCharacter ('/', '\\') };
    // gone.tarvelo was never written, but its folder "sets" exists. The next test has the opposite
    // case, where the folder is missing too and the references become incomplete.
    sources.setFiles = { dir.file ("sets/old.tarvelo"), dir.file ("sets/gone.tarvelo") };
    const auto refs = collectStorageReferences (sources);
    EXPECT_TRUE (refs.complete); // a Set missing from a folder that is there references nothing

    const auto entries = collectStorageCleanupCandidates (root, refs);
    // The five folders of the fixture and k2. This has to be an ASSERT, since the loop below
    // indexes entries by the rows of the table.
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (find (entries, "by-key"), nullptr);
    EXPECT_EQ (find (entries, "linked"), nullptr);
    EXPECT_FALSE (isStorageCleanupFolder (root, root.getChildFile ("by-key")));
    // k1 at the same depth is accepted below, so it is the link that rules this one out, not its
    // place.
    EXPECT_FALSE (isStorageCleanupFolder (root, root.getChildFile ("by-key/linked")));
    EXPECT_FALSE (isStorageCleanupFolder (root, outside));
    // Only whole folders at the offered level qualify, not a folder inside one of them.
    EXPECT_FALSE (isStorageCleanupFolder (root, root.getChildFile ("media_free/deep")));
    EXPECT_TRUE (isStorageCleanupFolder (root, root.getChildFile ("by-key/k1")));

    const struct
    {
        const char* name;
        std::int64_t bytes;
        int files;
        int status;
        const char* reason;
    } expected[] = {
        { "k1", 90000, 1, StorageCleanupEntry::safeToRemove, storageReasonUnreferenced },
        { "media_free", 5000, 1, StorageCleanupEntry::safeToRemove, storageReasonUnreferenced },
        { "media_used", 3100, 2, StorageCleanupEntry::keptInUse, storageReasonReferenced },
        { "k2", 20, 1, StorageCleanupEntry::keptInUse, storageReasonReferenced },
        { "media_deleted_set", 10, 1, StorageCleanupEntry::keptInUse, storageReasonReferenced },
        { "media_empty", 0, 0, StorageCleanupEntry::safeToRemove, storageReasonEmpty },
    };
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        // Largest first: the table is in that order.
        EXPECT_EQ (entries[i].folder.getFileName(), e.name) << i;
        EXPECT_EQ (entries[i].totalBytes, e.bytes) << e.name;
        EXPECT_EQ (entries[i].fileCount, e.files) << e.name;
        EXPECT_EQ (entries[i].status, e.status) << e.name;
        EXPECT_EQ (entries[i].reason, e.reason) << e.name;
    }
    EXPECT_TRUE (entries[0].newestModified.startsWith (juce::String (juce::Time::getCurrentTime().getYear())));

    // A root that does not exist gives an empty list.
    EXPECT_TRUE (collectStorageCleanupCandidates (dir.file ("nowhere/imported-media"), refs).empty());
}

TEST_F (StorageCleanupTest, AnythingUnreadableSkipsEveryFolder)
{
    // A readable Set with no carts, so the first case below can fail only through its
    // registryComplete flag.
    writeSetFile (dir.file ("sets/good.tarvelo"), {});
    writeBytes (dir.file ("sets/garbage.tarvelo"), 0);
    ASSERT_TRUE (dir.file ("sets/garbage.tarvelo").replaceWithText ("not a database at all, just some text"));
    {
        // A database without a carts table.
        SQLiteDatabase db;
        ASSERT_TRUE (db.open (dir.file ("sets/nocarts.tarvelo")));
        ASSERT_TRUE (db.exec ("CREATE TABLE other (x INTEGER);"));
    }

    // Each row breaks one source and leaves the other intact, so a single unreadable source is
    // shown to be enough.
    const struct
    {
        const char* what;
        bool registryComplete;
        juce::File setFile;
    } cases[] = {
        { "closed or failed registry listing", false, dir.file ("sets/good.tarvelo") },
        { "Set file that is no database", true, dir.file ("sets/garbage.tarvelo") },
        { "Set file without carts", true, dir.file ("sets/nocarts.tarvelo") },
        { "Set file missing with its folder", true, dir.file ("unplugged/drive/show.tarvelo") },
    };
    for (const auto& c : cases)
    {
        StorageReferenceSources sources;
        sources.registryComplete = c.registryComplete;
        sources.setFiles = { c.setFile };
        const auto refs = collectStorageReferences (sources);
        EXPECT_FALSE (refs.complete) << c.what;
        const auto entries = collectStorageCleanupCandidates (root, refs);
        // Incomplete references do not shorten the list. Every folder is still listed, but as
        // skipped, even media_empty, which holds no file a Set could play.
        ASSERT_EQ (entries.size(), 5u) << c.what; // four media folders and the key folder k1
        for (const auto& e : entries)
        {
            EXPECT_EQ (e.status, StorageCleanupEntry::skipped) << c.what << " " << e.folder.getFileName();
            EXPECT_EQ (e.reason, storageReasonIncomplete) << c.what;
        }
    }

    // Reading a Set never writes it: both files stay byte for byte.
    StorageReferenceSources sources;
    sources.registryComplete = true;
    sources.setFiles = { dir.file ("sets/good.tarvelo"), dir.file ("sets/garbage.tarvelo") };
    juce::MemoryBlock good, garbage;
    ASSERT_TRUE (dir.file ("sets/good.tarvelo").loadFileAsData (good));
    ASSERT_TRUE (dir.file ("sets/garbage.tarvelo").loadFileAsData (garbage));
    // The result is dropped: only what the read does to the files on disk counts here.
    collectStorageReferences (sources);
    juce::MemoryBlock goodAfter, garbageAfter;
    ASSERT_TRUE (dir.file ("sets/good.tarvelo").loadFileAsData (goodAfter));
    ASSERT_TRUE (dir.file ("sets/garbage.tarvelo").loadFileAsData (garbageAfter));
    EXPECT_EQ (goodAfter, good);
    EXPECT_EQ (garbageAfter, garbage);
}

TEST_F (StorageCleanupTest, ALinkInsideARemovedFolderGoesAndItsTargetStays)
{
    writeBytes (dir.file ("outside/keep.wav"), 777);
    writeBytes (dir.file ("outside/dir/inner.wav"), 55);
    const auto folder = root.getChildFile ("media_free");
    // The raw pointers come from temporary strings that live until the end of the full expression,
    // so they are passed straight into the call.
    ASSERT_EQ (::symlink (dir.file ("outside/keep.wav").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (dir.file ("outside/dir").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("linkdir").getFullPathName().toRawUTF8()), 0);

    // The walk does not go through the link to a folder, and a link's
    // target is not counted as freed.
    const auto scan = scanStorageFolder (folder);
    // Just c.wav. The 777 and 55 bytes behind the links are left out.
    EXPECT_EQ (scan.bytes, 5000);
    // c.wav and the two links themselves; inner.wav behind linkdir is not among them.
    EXPECT_EQ (scan.files.size(), 3u);

    // A pad that plays the link keeps the folder.
    StorageReferences refs;
    // The set holds normalised paths, so a path put in by hand has to go through the same function
    // to match.
    refs.paths.insert (normaliseStoragePath (folder.getChildFile ("link.wav").getFullPathName()));
    EXPECT_EQ (describeStorageFolder (folder, refs).status, StorageCleanupEntry::keptInUse);

    // The delete takes no references and succeeds although the folder was just described as in
    // use. The status has to be checked before this call.
    EXPECT_TRUE (deleteStorageFolder (folder));
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (dir.file ("outside/keep.wav").existsAsFile());
    EXPECT_EQ (dir.file ("outside/keep.wav").getSize(), 777);
    EXPECT_TRUE (dir.file ("outside/dir/inner.wav").existsAsFile());
}

TEST_F (StorageCleanupTest, ConfirmationStatusAndLogTexts)
{
    // 1572864 / 1048576 = 1.5, so MB here means 1024 * 1024 bytes.
    EXPECT_EQ (storageCleanupConfirmText (1, 1572864),
               "Permanently remove 1 folder from disk?\n\nThis frees about 1.5 MB.\n\nTarvelo already confirmed none of "
               "the files are referenced by your Sets or Media Library. This cannot be undone.");
    // The confirmation does not round to one decimal: 5000 bytes appear with the digits
    // juce::String gives for 5000.0 / 1048576.0, about 0.0048.
    EXPECT_TRUE (storageCleanupConfirmText (2, 5000).startsWith ("Permanently remove 2 folders from disk?\n\nThis frees "
                                                                 "about " + juce::String (5000.0 / 1048576.0) + " MB."));
    // The last argument is the total, and the skipped count is derived from it: 3 - 2 = 1.
    EXPECT_EQ (storageCleanupLogLine (2, 5100, 3), "storage_cleanup.completed folders_removed=2 bytes_reclaimed=5100 "
                                                   "folders_skipped=1");
    EXPECT_EQ (storageCleanupStatusText (1, 1572864, 1), "Cleanup: 1/1 folder removed, 1.5 MB freed");
    // The status text does round to one decimal. Its last argument is also the total, shown after
    // the slash.
    EXPECT_EQ (storageCleanupStatusText (0, 0, 2), "Cleanup: 0/2 folders removed, 0.0 MB freed");
    // The drive letter is lowered like the rest and its colon stays.
    EXPECT_EQ (normaliseStoragePath ("C:\\Media\\A.WAV"), "c:/media/a.wav");
}

} // namespace
} // namespace tarvelo
