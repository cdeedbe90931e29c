// Files that are not Sets, paths that are not files, files this user may not
// read or write, and the write lock another program holds: each is refused
// with its own reason before anything is written, and stays byte for byte
// as it was. Real files, real SQLite databases made by the sqlite3 tool, real
// second processes (flock(1), and a helper that opens as another user).
#include "SetFileFixtures.h"
#include "model/SetFileAccess.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "SetOpenAttempt.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;
using Fault = SetFileFault;

namespace
{

// Everything in the folder, with each file's bytes: what must not change.
std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories
                                                                                     | juce::File::ignoreHiddenFiles))
    {
        // Only regular files are read (a FIFO would block the read).
        const auto f = entry.getFile();
        struct stat st {};
        const bool regular = ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
        contents[f.getRelativePathFrom (folder)] = regular ? fileBytes (f) : juce::MemoryBlock();
    }
    return contents;
}

void writeVariedSet (const juce::File& file)
{
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);
}
} // namespace

// Each row makes one thing at "show.tarvelo" that is not a Set; neither mode
// opens it, each says its own reason, and the folder is left as it was (no
// tables added, no journal mode changed, no side files).
TEST (SetFileAccessTest, WhatIsNotASetIsRefusedWithItsOwnReasonAndLeftUntouched)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> build;
        Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        { "another program's SQLite database",
          [] (const juce::File& f) { execOnFile (f, "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES ('x');"); },
          Fault::notASet, "it is not a Tarvelo Set file." },
        { "an empty file", [] (const juce::File& f) { ASSERT_TRUE (f.create()); }, Fault::notASet,
          "it is not a Tarvelo Set file." },
        { "a Set made only half (meta and sets, no Banks)",
          [] (const juce::File& f) {
              execOnFile (f, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "CREATE TABLE sets(id TEXT PRIMARY KEY, name TEXT);");
          },
          Fault::notASet, "it is not a Tarvelo Set file." },
        { "random bytes",
          [] (const juce::File& f) {
              juce::MemoryBlock bytes (8192);
              juce::Random random (1234);
              random.fillBitsRandomly (bytes.getData(), bytes.getSize());
              ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
          },
          Fault::notASet, "it is not a Tarvelo Set file." },
        { "a text file", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("text\n", 900))); },
          Fault::notASet, "it is not a Tarvelo Set file." },
        { "a Set cut in half",
          [] (const juce::File& f) {
              writeVariedSet (f);
              auto bytes = fileBytes (f);
              ASSERT_GT (bytes.getSize(), 8192u);
              ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize() / 2));
          },
          Fault::damaged, "the file is damaged" },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, Fault::notAFile,
          "it is not a file" },
        { "a link in a loop",
          [] (const juce::File& f) {
              ASSERT_EQ (::symlink (f.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
          },
          Fault::notAFile, "it is not a file" },
        { "a link to nothing",
          [] (const juce::File& f) {
              ASSERT_EQ (::symlink (f.getSiblingFile ("gone.tarvelo").getFullPathName().toRawUTF8(),
                                    f.getFullPathName().toRawUTF8()), 0);
          },
          Fault::notAFile, "it is not a file" },
        { "a FIFO (never opened, so nothing blocks)",
          [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); },
          Fault::notAFile, "it is not a file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto mode : { Mode::ReadWrite, Mode::ReadOnly })
        {
            SCOPED_TRACE (mode == Mode::ReadOnly ? "read-only" : "read-write");
            TempDir dir;
            const auto file = dir.file ("show.tarvelo");
            c.build (file);
            const auto before = folderContents (dir.path());

            const auto got = attemptSetOpen (file, mode);
            EXPECT_FALSE (got.opened);
            EXPECT_EQ (got.kind, SetOpenFailure::DatabaseError);
            EXPECT_EQ ((int) got.fault, (int) c.fault);
            EXPECT_TRUE (got.message.startsWith ("Could not open the set file:\n" + juce::String (c.reason))) << got.message;
            EXPECT_FALSE (got.message.contains ("not an error")) << got.message;
            EXPECT_TRUE (folderContents (dir.path()) == before) << "something was written";
        }
    }

    // Only where nothing exists does a read-write open make a new Set.
    TempDir dir;
    const auto fresh = dir.file ("fresh.tarvelo");
    EXPECT_TRUE (attemptSetOpen (fresh, Mode::ReadWrite).opened);
    EXPECT_TRUE (attemptSetOpen (fresh, Mode::ReadOnly).opened);
}

TEST (SetFileAccessTest, ReadingASetsIdentityNeverWritesToAFileThatIsNotOne)
{
    TempDir dir;
    const auto foreign = dir.file ("foreign.tarvelo"), empty = dir.file ("empty.tarvelo");
    execOnFile (foreign, "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    ASSERT_TRUE (empty.create());
    const auto before = folderContents (dir.path());

    for (const auto& file : { foreign, empty })
    {
        juce::String id, fingerprint, name;
        SQLiteSetStore::readSetIdentity (file, id, fingerprint, name);
        EXPECT_TRUE (id.isEmpty());
        SQLiteSetStore::isSoftDeleted (file);
        SQLiteSetStore::probeSoftDeleteState (file);
    }
    EXPECT_TRUE (folderContents (dir.path()) == before);
    EXPECT_EQ (sqliteCli (foreign, "PRAGMA journal_mode;"), "delete");
}

// flock(1) from util-linux plays the other program.
TEST (SetFileAccessTest, ASetAnotherProgramHoldsTheWriteLockOfIsRefusedReadWriteAndStillReads)
{
    if (! haveProgram ("flock"))
        GTEST_SKIP() << "needs flock(1)";
    TempDir dir;
    const auto file = dir.file ("shared.tarvelo");
    writeVariedSet (file);
    const auto path = file.getFullPathName().toStdString();
    const auto othersCanLock = [&] { return runCommand ({ "flock", "--nonblock", path, "true" }).exitCode == 0; };

    {
        ChildProcess other;
        // No fork: the process the test ends is the one that holds the lock.
        ASSERT_TRUE (other.start ({ "flock", "--no-fork", "--exclusive", path, "sleep", "600" }));
        ASSERT_TRUE (waitUntil ([&] { return ! othersCanLock(); }));
        const auto before = fileBytes (file);

        const auto refused = attemptSetOpen (file, Mode::ReadWrite);
        EXPECT_FALSE (refused.opened);
        EXPECT_EQ (refused.fault, Fault::inUse);
        EXPECT_EQ (refused.message, "Could not open the set file:\nit is open for editing in another Tarvelo instance.");
        EXPECT_TRUE (fileBytes (file) == before);
        EXPECT_TRUE (attemptSetOpen (file, Mode::ReadOnly).opened);
    }

    // Held while this process has it open read-write, by every store of this
    // process at once; gone with the last one.
    ASSERT_TRUE (waitUntil (othersCanLock));
    auto first = std::make_unique<SQLiteSetStore>();
    ASSERT_TRUE (first->open (file, Mode::ReadWrite));
    EXPECT_FALSE (othersCanLock());
    SQLiteSetStore second;
    ASSERT_TRUE (second.open (file, Mode::ReadWrite)) << second.openFailureMessage();
    ASSERT_TRUE (first->close());
    EXPECT_FALSE (othersCanLock()) << "the second store still writes it";
    ASSERT_TRUE (second.close());
    EXPECT_TRUE (othersCanLock());
}

// A store whose Set another instance took over gives up writing it: the
// file's write lock is free for the new owner at once, though the connection
// stays open; that connection writes nothing more, and its close leaves the
// file and its "-wal" as the new owner wrote them (no checkpoint, no removal).
TEST (SetFileAccessTest, AStoreThatGaveUpWritingLeavesTheFileToTheNewOwnerAndNeverWritesItAgain)
{
    if (! haveProgram ("flock") || ! haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs flock(1) and sqlite3";
    TempDir dir;
    const auto file = dir.file ("taken.tarvelo");
    writeVariedSet (file);
    const auto path = file.getFullPathName().toStdString();
    const juce::File wal (file.getFullPathName() + "-wal");
    const auto othersCanLock = [&] { return runCommand ({ "flock", "--nonblock", path, "true" }).exitCode == 0; };

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
    ASSERT_FALSE (othersCanLock());
    ASSERT_TRUE (store.giveUpWriting());
    EXPECT_TRUE (store.hasGivenUpWriting());
    EXPECT_TRUE (othersCanLock());

    // The new owner writes, through SQLite's log beside the file.
    ASSERT_EQ (runCommand ({ "sqlite3", path, "CREATE TABLE owner_probe (n INTEGER); INSERT INTO owner_probe VALUES (1);" })
                   .exitCode,
               0);
    ASSERT_TRUE (wal.existsAsFile());
    EXPECT_FALSE (store.database().exec ("INSERT INTO owner_probe VALUES (2);"));
    EXPECT_FALSE (store.database().exec ("CREATE TABLE former_owner_probe (n INTEGER);"));

    const auto fileBefore = fileBytes (file);
    const auto walBefore = fileBytes (wal);
    ASSERT_TRUE (store.close());
    EXPECT_TRUE (fileBytes (file) == fileBefore) << "the closing store checkpointed into the file";
    ASSERT_TRUE (wal.existsAsFile()) << "the closing store removed the new owner's -wal";
    EXPECT_TRUE (fileBytes (wal) == walBefore);
    EXPECT_EQ (juce::String (runCommand ({ "sqlite3", path, "SELECT group_concat(n) FROM owner_probe;" }).output).trim(),
               "1");
}

// The tests run as root, whom permissions do not stop: a helper opens the
// file as the unprivileged user "nobody".
TEST (SetFileAccessTest, AFileThisUserMayNotReadOrWriteSaysSo)
{
    const auto helper = builtExecutable ("model_set_open_helper");
    ASSERT_TRUE (helper.existsAsFile());
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing to another user needs root";
    constexpr int nobody = 65534;

    TempDir dir;
    ASSERT_EQ (::chmod (dir.path().getFullPathName().toRawUTF8(), 0755), 0);
    const auto folder = dir.file ("shows");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto file = folder.getChildFile ("show.tarvelo");
    writeVariedSet (file);
    const auto run = [&] (const char* mode)
    {
        const auto result = runCommand ({ helper.getFullPathName().toStdString(), std::to_string (nobody), mode,
                                          file.getFullPathName().toStdString() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::String (result.output).trim();
    };
    const auto fault = [] (Fault f) { return "fault=" + juce::String ((int) f) + " "; };
    const auto before = fileBytes (file);

    // Readable, not writable (root's file, mode 0644): read-only opens,
    // read-write is refused as not writable before anything is written.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_TRUE (run ("ro").startsWith ("opened=1"));
    const auto readWrite = run ("rw");
    EXPECT_TRUE (readWrite.startsWith ("opened=0 kind=1 " + fault (Fault::notWritable))) << readWrite;
    EXPECT_TRUE (readWrite.contains ("this user may not write it")) << readWrite;

    // Not readable at all (mode 0600).
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    for (const char* mode : { "ro", "rw" })
    {
        const auto line = run (mode);
        EXPECT_TRUE (line.startsWith ("opened=0 kind=1 " + fault (Fault::permissionDenied))) << mode << ": " << line;
        EXPECT_TRUE (line.contains ("permission denied")) << line;
    }
    EXPECT_TRUE (fileBytes (file) == before);
}

TEST (SetFileAccessTest, AFailedSaveSaysWhyAndNeverNotAnError)
{
    TempDir dir;
    const auto file = dir.file ("busy.tarvelo");
    writeVariedSet (file);
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    SetModel model;
    ASSERT_TRUE (store.loadInto (model));

    // Another connection holds the write lock past the busy time-out.
    SQLiteDatabase other;
    ASSERT_TRUE (other.openConnection (file));
    ASSERT_TRUE (other.beginImmediate());
    model.renameBank (0, "Blocked");
    EXPECT_FALSE (store.save (model));
    EXPECT_EQ (store.lastSaveError(), "database is locked");
    other.rollback();
    EXPECT_TRUE (store.save (model));

    SQLiteSetStore readOnly;
    ASSERT_TRUE (store.close());
    ASSERT_TRUE (readOnly.open (file, Mode::ReadOnly));
    EXPECT_FALSE (readOnly.save (model));
    EXPECT_EQ (readOnly.lastSaveError(), "the Set file is open read-only");
}

// Why a write cannot be made, told from what the file system says: the
// system's name for each cause, and nothing where none shows (the cause then
// lies elsewhere, a lock, and the caller says so).
TEST (SetFileAccessTest, AWriteFailureReasonNamesTheFileSystemsCause)
{
    const struct
    {
        const char* name;
        SetFileWriteProbe probe;
        const char* reason;
    } cases[] = {
        { "writable, room left", { false, false, 0, 1u << 30 }, "" },
        { "free space unknown", { false, false, 0, std::nullopt }, "" },
        { "path through a file", { true, false, 0, 1u << 30 }, "a part of its path is not a folder (ENOTDIR)" },
        { "read-only mount", { false, true, 0, 1u << 30 }, "the file system is read-only (EROFS)" },
        { "read-only as access says", { false, false, EROFS, 1u << 30 }, "the file system is read-only (EROFS)" },
        { "read-only and full", { false, true, EROFS, 0 }, "the file system is read-only (EROFS)" },
        { "no permission", { false, false, EACCES, 1u << 30 }, "permission denied (EACCES)" },
        { "not permitted", { false, false, EPERM, 1u << 30 }, "permission denied (EACCES)" },
        { "full", { false, false, 0, 0 }, "the disk is full (No space left on device, ENOSPC)" },
        { "next to nothing left", { false, false, 0, 4096 }, "the disk is full (No space left on device, ENOSPC)" },
        { "just enough left", { false, false, 0, 64 * 1024 }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (setFileWriteFailureReason (c.probe), juce::String (c.reason)) << c.name;
}

// The probe on real paths: a file where a folder should be (at any depth)
// is told; a writable folder, an existing file in it and a new file in a
// folder still to be made give no reason, and the text names the path with
// the caller's reason.
TEST (SetFileAccessTest, AWriteFailureOnARealPathNamesItAndItsCause)
{
    TempDir dir;
    ASSERT_TRUE (dir.file ("blocker").replaceWithText ("a file where a folder should be"));
    const auto existing = dir.file ("shows/Show.tarvelo");
    writeVariedSet (existing);

    const struct
    {
        const char* name;
        juce::File file;
        const char* reason;
    } cases[] = {
        { "below a file", dir.file ("blocker/Show.tarvelo"), "a part of its path is not a folder (ENOTDIR)" },
        { "deep below a file", dir.file ("blocker/a/b/Show.tarvelo"), "a part of its path is not a folder (ENOTDIR)" },
        { "existing file", existing, "" },
        { "new file", dir.file ("shows/New.tarvelo"), "" },
        { "folder still to be made", dir.file ("new/folder/New.tarvelo"), "" },
    };
    for (const auto& c : cases)
    {
        const auto probe = probeSetFileWrite (c.file);
        EXPECT_EQ (setFileWriteFailureReason (c.file), juce::String (c.reason)) << c.name;
        if (juce::String (c.reason).isEmpty())
        {
            EXPECT_EQ (probe.accessError, 0) << c.name;
            EXPECT_FALSE (probe.readOnlyVolume) << c.name;
            EXPECT_TRUE (probe.freeBytes.has_value()) << c.name;
        }
        const auto expected = "could not write " + c.file.getFullPathName() + ": "
                              + (juce::String (c.reason).isNotEmpty() ? juce::String (c.reason) : "database is locked");
        EXPECT_EQ (setFileWriteFailureText (c.file, "database is locked"), expected) << c.name;
    }
    // A reason set out in lines reads as one line on the status line.
    EXPECT_EQ (setFileWriteFailureText (existing, "Could not open the set file:\nit is open elsewhere. "),
               "could not write " + existing.getFullPathName() + ": Could not open the set file: it is open elsewhere.");
}
