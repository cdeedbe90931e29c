// A Set file that cannot be written (a full disk, a "-shm" that cannot be
// made) is a failed open naming the path and the reason, never a refusal for
// bad metadata. The failures come from SQLite's own VFS layer: a shim over
// the default VFS fails the chosen operation the way the unix VFS does on a
// full tmpfs (a "-shm" that cannot grow is SQLITE_IOERR_SHMSIZE, a page
// write SQLITE_FULL). No mount is needed.
#include "SetFileFixtures.h"
#include "model/SQLiteSetStore.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>

namespace tarvelo
{
namespace
{
enum class DiskFault
{
    none,
    shmCannotGrow, // the new "-shm" cannot be given its pages
    pagesFull,     // every write of a page fails: nothing left on the disk
    sizeLimit      // no shim: a file size limit of 16 KiB, so that the first
                   // page is written and the 32 KiB "-shm" fails (EFBIG),
                   // as on the full tmpfs with about 16 KB free
};

// The default VFS with one injected fault, for files under one folder.
class FaultyVfs final
{
public:
    FaultyVfs (const juce::File& folderToFail, DiskFault faultToInject)
    {
        folder = folderToFail.getFullPathName().toStdString() + "/";
        fault = faultToInject;
        real = sqlite3_vfs_find (nullptr);
        vfs = *real;
        vfs.zName = "tarvelo-test-faulty";
        vfs.szOsFile = (int) sizeof (ShimFile) + real->szOsFile;
        vfs.xOpen = &open;
        sqlite3_vfs_register (&vfs, 1);
    }

    ~FaultyVfs() { sqlite3_vfs_unregister (&vfs); }

private:
    struct ShimFile
    {
        sqlite3_file base;
        sqlite3_file* inner;
        bool failing;
        alignas (16) char pad[1];
    };

    static sqlite3_file* inner (sqlite3_file* f) { return reinterpret_cast<ShimFile*> (f)->inner; }
    static bool failing (sqlite3_file* f) { return reinterpret_cast<ShimFile*> (f)->failing; }

    static int open (sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<ShimFile*> (file);
        shim->inner = reinterpret_cast<sqlite3_file*> (reinterpret_cast<char*> (shim) + sizeof (ShimFile));
        shim->failing = name != nullptr && std::strncmp (name, folder.c_str(), folder.size()) == 0;
        const int rc = real->xOpen (real, name, shim->inner, flags, outFlags);
        shim->base.pMethods = shim->inner->pMethods != nullptr ? &methods : nullptr;
        return rc;
    }

    static int close (sqlite3_file* f) { return inner (f)->pMethods->xClose (inner (f)); }
    static int read (sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return inner (f)->pMethods->xRead (inner (f), b, n, o); }
    static int write (sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
    {
        if (failing (f) && fault == DiskFault::pagesFull)
            return SQLITE_FULL;
        return inner (f)->pMethods->xWrite (inner (f), b, n, o);
    }
    static int truncate (sqlite3_file* f, sqlite3_int64 s) { return inner (f)->pMethods->xTruncate (inner (f), s); }
    static int sync (sqlite3_file* f, int flags) { return inner (f)->pMethods->xSync (inner (f), flags); }
    static int fileSize (sqlite3_file* f, sqlite3_int64* s) { return inner (f)->pMethods->xFileSize (inner (f), s); }
    static int lock (sqlite3_file* f, int l) { return inner (f)->pMethods->xLock (inner (f), l); }
    static int unlock (sqlite3_file* f, int l) { return inner (f)->pMethods->xUnlock (inner (f), l); }
    static int checkReserved (sqlite3_file* f, int* r) { return inner (f)->pMethods->xCheckReservedLock (inner (f), r); }
    static int control (sqlite3_file* f, int op, void* arg) { return inner (f)->pMethods->xFileControl (inner (f), op, arg); }
    static int sectorSize (sqlite3_file* f) { return inner (f)->pMethods->xSectorSize (inner (f)); }
    static int characteristics (sqlite3_file* f) { return inner (f)->pMethods->xDeviceCharacteristics (inner (f)); }
    static int shmMap (sqlite3_file* f, int page, int size, int extend, void volatile** out)
    {
        if (failing (f) && fault == DiskFault::shmCannotGrow && extend != 0)
            return SQLITE_IOERR_SHMSIZE;
        return inner (f)->pMethods->xShmMap (inner (f), page, size, extend, out);
    }
    static int shmLock (sqlite3_file* f, int o, int n, int flags) { return inner (f)->pMethods->xShmLock (inner (f), o, n, flags); }
    static void shmBarrier (sqlite3_file* f) { inner (f)->pMethods->xShmBarrier (inner (f)); }
    static int shmUnmap (sqlite3_file* f, int del) { return inner (f)->pMethods->xShmUnmap (inner (f), del); }
    static int fetch (sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return inner (f)->pMethods->xFetch (inner (f), o, n, p); }
    static int unfetch (sqlite3_file* f, sqlite3_int64 o, void* p) { return inner (f)->pMethods->xUnfetch (inner (f), o, p); }

    static inline const sqlite3_io_methods methods {
        3, &close, &read, &write, &truncate, &sync, &fileSize, &lock, &unlock, &checkReserved, &control,
        &sectorSize, &characteristics, &shmMap, &shmLock, &shmBarrier, &shmUnmap, &fetch, &unfetch
    };
    static inline sqlite3_vfs* real = nullptr;
    static inline std::string folder;
    static inline DiskFault fault = DiskFault::none;
    sqlite3_vfs vfs {};
};

class SetFileDiskFailureTest : public ::testing::Test
{
protected:
    test::TempDir temp;
    juce::File folder = temp.file ("disk");
};

// Each way a disk refuses the writes of a new Set. The open must fail as a
// database error, with the path and the reason in the operator text, and
// not as the audio metadata refusal it was taken for.
TEST_F (SetFileDiskFailureTest, aNewSetOnADiskThatTakesNoWritesNamesThePathAndTheReason)
{
    struct Case
    {
        const char* name;
        DiskFault fault;
        const char* reason;
    };
    const Case cases[] = {
        // The first read after WAL is switched on needs the "-shm" pages.
        { "shm cannot grow", DiskFault::shmCannotGrow, "disk I/O error" },
        // Nothing can be written, not even the first page.
        { "no page can be written", DiskFault::pagesFull, "No space left on device" },
        { "file size limit", DiskFault::sizeLimit, "disk I/O error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile ("copy.tarvelo");
        SQLiteSetStore store;
        bool opened = true;
        {
            test::LogCatcher log;
            std::optional<FaultyVfs> vfs;
            std::optional<test::ScopedFileSizeLimit> limit;
            if (c.fault == DiskFault::sizeLimit)
                limit.emplace (16 * 1024);
            else
                vfs.emplace (folder, c.fault);
            opened = store.open (target, SQLiteSetStore::OpenMode::ReadWrite);
            EXPECT_FALSE (log.contains ("malformed")) << log.lines.joinIntoString ("\n");
        }
        ASSERT_FALSE (opened);
        EXPECT_FALSE (store.isOpen());
        EXPECT_EQ (store.openFailureKind(), SetOpenFailure::DatabaseError);
        EXPECT_EQ (store.openRefusalReason(), SchemaRefusalReason::none);
        const auto text = store.openFailureMessage();
        EXPECT_FALSE (text.contains ("metadata")) << text;
        EXPECT_TRUE (text.contains ("Could not write " + target.getFullPathName() + ": ")) << text;
        EXPECT_TRUE (text.contains (c.reason)) << text;
        ASSERT_TRUE (folder.deleteRecursively());
    }
}

// An existing, healthy Set whose "-shm" cannot be made (a full disk) is
// neither damaged nor refused for its metadata.
TEST_F (SetFileDiskFailureTest, aHealthySetWhoseSideFileCannotBeMadeIsNotCalledDamaged)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("show.tarvelo");
    auto model = test::makeVariedModel();
    test::writeCurrentFile (target, *model);
    ASSERT_FALSE (juce::File (target.getFullPathName() + "-shm").exists());

    SQLiteSetStore store;
    {
        FaultyVfs vfs (folder, DiskFault::shmCannotGrow);
        ASSERT_FALSE (store.open (target, SQLiteSetStore::OpenMode::ReadWrite));
    }
    const auto text = store.openFailureMessage();
    EXPECT_NE (store.openFileFault(), SetFileFault::damaged) << text;
    EXPECT_NE (store.openFailureKind(), SetOpenFailure::Refused) << text;
    EXPECT_TRUE (text.contains (target.getFullPathName())) << text;

    ASSERT_TRUE (store.open (target, SQLiteSetStore::OpenMode::ReadWrite)) << store.openFailureMessage();
    EXPECT_TRUE (store.close());
}

} // namespace
} // namespace tarvelo
