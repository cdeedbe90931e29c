// The library's files as a whole: the reset, which must not delete what it
// does not own or pull a database from under another process, and the
// release for a backup restore.
#include "LibraryTestSupport.h"

#include "platform/OpenFileHolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// gtest builds a new fixture for each test, so every test has its own `dir`. root() and db() only
// name paths: nothing lies there until open() or touch() makes it.
class MediaLibraryStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // Creates the file (with a parent folder) and returns it.
    static juce::File touch (const juce::File& file)
    {
        // replaceWithText() makes no missing folders, so the parent comes first. Neither result is
        // checked; a failed write shows only in the assertions that look for the file later.
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }

    TempDir dir;
};
} // namespace

TEST_F (MediaLibraryStorageTest, AResetOverAnOperatorsFolderDeletesOnlyTheLibrarysAssetFolders)
{
    const auto uploads = dir.file ("Operator Media");
    // Each of these misses the year/month/asset-folder form in one way: no hex digits after
    // "media_", a plain file inside a month, "misc" in place of a year and month, a month of one
    // digit, and capitals in the hex part.
    const auto kept = {
        touch (uploads.getChildFile ("2024/05/media_old/take.wav")),
        touch (uploads.getChildFile ("2024/05/notes.txt")),
        touch (uploads.getChildFile ("misc/media_0123456789ab/x.wav")),
        touch (uploads.getChildFile ("2024/5/media_0123456789ab/x.wav")),
        touch (uploads.getChildFile ("2024/07/media_0123456789AB/x.wav")),
    };
    // These three do have the form. Only the first gets a row in the database below, yet all three
    // must go: the reset finds folders by place and name, not by the asset list, hence the count
    // of 3 against one loaded asset.
    touch (uploads.getChildFile ("2024/05/media_0123456789ab/take.wav"));
    touch (uploads.getChildFile ("2024/06/media_abcdefabcdef/take.wav"));
    touch (uploads.getChildFile ("2025/01/media_aaaaaaaaaaaa/take.wav"));

    MediaLibrary library;
    library.setUploadsDirectoryOverride (uploads);
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    // The row is written past the library, so its list in memory knows nothing of it until
    // reloadAssets() runs.
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("media_0123456789ab", "/a.wav")));
    ASSERT_TRUE (library.reloadAssets());
    ASSERT_EQ (library.getAssetCount(), 1u);

    const auto result = library.resetLibrary();
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.databaseDeleted);
    EXPECT_EQ (result.removedAssetDirectories, 3);
    EXPECT_EQ (result.error, "");

    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_FALSE (uploads.getChildFile ("2024/05/media_0123456789ab").exists());
    EXPECT_FALSE (uploads.getChildFile ("2024/06").exists()) << "an emptied month goes";
    // Emptied parents go as well: 2025/01 held one asset folder, so first the month and then the
    // year is left empty. The year 2024 stays because 05 and 07 still hold kept files.
    EXPECT_FALSE (uploads.getChildFile ("2025").exists()) << "an emptied year goes";
    EXPECT_TRUE (uploads.getChildFile ("2024/05").isDirectory()) << "a month with other files stays";

    // A fresh, empty library in its place.
    EXPECT_TRUE (library.isOpen());
    EXPECT_EQ (library.getAssetCount(), 0u);
    // The override has to outlast the reset, or later imports would land in the default folder.
    EXPECT_EQ (library.getUploadsDirectory(), uploads);
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_assets;"), "0");
    EXPECT_EQ (schemaStamp (db()), "15");
}

TEST_F (MediaLibraryStorageTest, AResetOfTheDefaultFolderStartsOverWithNothingLeft)
{
    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    const auto uploads = root().getChildFile ("uploads/media");
    touch (uploads.getChildFile ("2026/03/media_0123456789ab/take.wav"));
    // With no override the uploads folder is the library's own, so even a file of no known form is
    // deleted here, where the operator's folder above kept its notes.txt.
    touch (uploads.getChildFile ("stray.txt"));
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("media_0123456789ab", "/a.wav")));
    LibraryChangeCounter changes;
    library.addChangeListener (&changes);

    const auto result = library.resetLibrary();
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.databaseDeleted);
    // Only asset folders are counted, so the stray file and the emptied year and month add nothing
    // to the 1.
    EXPECT_EQ (result.removedAssetDirectories, 1);
    EXPECT_TRUE (uploads.isDirectory());
    EXPECT_EQ (uploads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_assets;"), "0");
    deliverLibraryMessages();
    // The messages of open() were not delivered before the listener was added, so one of them may
    // be counted too; only a lower bound holds.
    EXPECT_GE (changes.count, 1);
    // `changes` is destroyed before `library`, being declared after it, so it must be taken off
    // the listener list first.
    library.removeChangeListener (&changes);
}

TEST_F (MediaLibraryStorageTest, AResetIsRefusedWhileAnotherProcessHoldsTheDatabase)
{
    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    // This holds the take.wav file, not its folder, so the checks below follow the file itself.
    const auto assetFolder = touch (root().getChildFile ("uploads/media/2026/03/media_0123456789ab/take.wav"));
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("media_0123456789ab", "/a.wav")));
    ASSERT_TRUE (library.reloadAssets());

    SqliteShell other (db(), dir.path());
    ASSERT_TRUE (other.send ("SELECT count(*) FROM media_assets;"));
    // The shell runs in its own time. Without this wait the reset could come before the other
    // process has the file open, and would then rightly succeed.
    ASSERT_TRUE (waitUntil ([&] { return other.holdsConnection(); }));
    ASSERT_EQ (platform::findProcessHoldingFiles ({ db() }, false), other.pid());

    const auto result = library.resetLibrary();
    EXPECT_FALSE (result.ok);
    EXPECT_FALSE (result.databaseDeleted);
    // The refusal must come before any asset folder is deleted; otherwise the rows that survive
    // would point to audio that is gone.
    EXPECT_EQ (result.removedAssetDirectories, 0);
    EXPECT_EQ (result.error, "Could not delete " + db().getFullPathName());
    EXPECT_EQ (library.getLastError(), result.error);

    // Nothing deleted, and the library still works.
    EXPECT_TRUE (assetFolder.existsAsFile());
    EXPECT_TRUE (library.isOpen());
    EXPECT_EQ (library.getAssetCount(), 1u);
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_assets;"), "1");
    auto m = MediaCueMarkerRow { 0, {}, "media_0123456789ab", 1, 1.0, 0, {}, 0 };
    // A write that succeeds shows more than isOpen(): the connection is usable again after the
    // refused reset.
    EXPECT_TRUE (library.insertCueMarkerIfFree (m));

    // Once the other process is gone, the reset goes ahead.
    other.end();
    const auto later = library.resetLibrary();
    EXPECT_TRUE (later.ok) << later.error;
    EXPECT_FALSE (assetFolder.exists());
}

TEST_F (MediaLibraryStorageTest, AReleaseWaitsUntilNoProcessHoldsTheDatabase)
{
    juce::String error;
    {
        // open() never ran here, so there is no database path, and the error says so instead of
        // naming a holder.
        MediaLibrary unopened;
        EXPECT_FALSE (unopened.releaseForBackupRestore (error, 1000));
        EXPECT_EQ (error, "Media Library database path is not configured.");
    }

    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    // The messages of open() are delivered before the listener joins, so the count of exactly 1
    // below belongs to the release.
    deliverLibraryMessages();
    LibraryChangeCounter changes;
    library.addChangeListener (&changes);
    SqliteShell other (db(), dir.path());
    ASSERT_TRUE (other.send ("SELECT count(*) FROM media_assets;"));
    ASSERT_TRUE (waitUntil ([&] { return other.holdsConnection(); }));
    ASSERT_EQ (platform::findProcessHoldingFiles ({ db() }, false), other.pid());

    // A time-out of 0 tries once.
    EXPECT_FALSE (library.releaseForBackupRestore (error, 0));
    EXPECT_EQ (error, "Could not release Media Library database for backup restore: process "
                          + juce::String (other.pid()) + " for " + db().getFullPathName());
    EXPECT_EQ (library.getLastError(), error);
    // A failed release still leaves the library closed, unlike a refused reset, which leaves it
    // open. The second release below therefore starts from a closed library.
    EXPECT_FALSE (library.isOpen());
    deliverLibraryMessages();
    EXPECT_EQ (changes.count, 1);

    // With time to wait, the release succeeds once the holder is gone.
    std::atomic<int> outcome { -1 };
    std::thread waiter ([&]
    {
        // The thread has its own error text, so it shares only the atomic `outcome` with the test.
        // Ten minutes is a ceiling for slow machines, not an expected wait.
        juce::String waitError;
        outcome = library.releaseForBackupRestore (waitError, 600000) ? 1 : 0;
    });
    // The holder may end before or after the thread's first try; the release has to succeed in
    // both orders.
    other.end();
    waiter.join();
    EXPECT_EQ (outcome.load(), 1);
    library.removeChangeListener (&changes);
}

TEST_F (MediaLibraryStorageTest, AReleaseOfAMissingDatabaseFailsAfterItsTimeOut)
{
    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    ASSERT_TRUE (library.close());
    // The empty suffix names the database itself, the others SQLite's side files. The library is
    // closed first so that it holds none of them.
    for (const auto* suffix : { "", "-wal", "-shm" })
        juce::File (db().getFullPathName() + suffix).deleteFile();

    juce::String error;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // No process holds anything here. A missing file is also a reason to keep trying, so the call
    // fails only once the 50 ms have passed.
    EXPECT_FALSE (library.releaseForBackupRestore (error, 50));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 50.0) << "it waited out its time-out";
    EXPECT_EQ (error, "Could not release Media Library database for backup restore: missing for "
                          + db().getFullPathName());
}
