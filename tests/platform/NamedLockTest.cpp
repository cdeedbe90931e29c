/*
 * Exercises a lock that is a file in a folder, seen from other objects, another thread and other
 * processes. Holds inside one process do not shut each other out, so whether the lock is really
 * free is asked through tryLockFromAnotherProcess. The remaining checks cover the file's name and
 * mode, the wait and its timeout, and paths that can never be locked.
 */
#include "platform/AppDataPaths.h"
#include "platform/NamedLock.h"

#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using tarvelo::platform::NamedLock;
using namespace tarvelo::test;

namespace
{
// The results of tryLockFromAnotherProcess that the tests compare with: the probe got the lock, or
// found it held.
constexpr int obtained = 0;
constexpr int busy = 3;

double msSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
} // namespace

TEST (NamedLockTest, EachNameMapsToItsOwnPlainFile)
{
    // A byte that cannot stand in the name becomes % and two hex digits, so "../escape" turns into
    // "..%2Fescape" and stays a single file in the folder. The percent sign is escaped too:
    // "a%5Cb" gives "a%255Cb" and cannot collide with the name "a\b".
    const struct { const char* name; const char* file; } cases[] = {
        { "Tarvelo-AppSettings", "Tarvelo-AppSettings.lock" },
        { "Tarvelo-SetDest-00ff12ab34cd56ef", "Tarvelo-SetDest-00ff12ab34cd56ef.lock" },
        { "Local\\Tarvelo-MidiOut-0123456789abcdef", "Local%5CTarvelo-MidiOut-0123456789abcdef.lock" },
        { "../escape/attempt", "..%2Fescape%2Fattempt.lock" },
        { "Local_Tarvelo", "Local_Tarvelo.lock" },
        { "a%5Cb", "a%255Cb.lock" },
        { "Caf\xc3\xa9 lock", "Caf%C3%A9%20lock.lock" },
    };
    for (auto& c : cases)
        EXPECT_EQ (NamedLock::lockFileNameFor (juce::String (juce::CharPointer_UTF8 (c.name))), juce::String (c.file)) << c.name;

    // Without a folder argument the lock file lies in the application's data root.
    EXPECT_EQ (NamedLock ("Tarvelo-AppSettings").getLockFile(),
               tarvelo::platform::appDataRoot().getChildFile ("Tarvelo-AppSettings.lock"));
}

TEST (NamedLockTest, AHolderInAnotherProcessMakesEntryWaitThenFail)
{
    TempDir dir;
    ChildProcess holder;
    // The checks below count on the lock being held by the time this returns.
    ASSERT_TRUE (startLockHolder (holder, dir.path(), "Tarvelo-AppSettings"));

    NamedLock lock ("Tarvelo-AppSettings", dir.path());

    EXPECT_FALSE (lock.tryEnter());
    EXPECT_TRUE (lock.getLastError().contains ("held by another process")) << lock.getLastError();
    EXPECT_FALSE (lock.getLastError().contains ("timed out")) << "a try does not wait";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (lock.enter (1000));
    EXPECT_GE (msSince (start), 995.0);
    EXPECT_TRUE (lock.getLastError().contains ("timed out after 1000 ms")) << lock.getLastError();
    EXPECT_FALSE (lock.isHeld());

    // The kernel gives the lock back when its holder dies, however it dies.
    holder.kill();
    // This waits instead of trying once, so the release need not have happened the moment kill()
    // returns.
    EXPECT_TRUE (lock.enter (20000)) << lock.getLastError();
    EXPECT_EQ (tryLockFromAnotherProcess (dir.path(), "Tarvelo-AppSettings"), busy);
    lock.exit();
    EXPECT_EQ (tryLockFromAnotherProcess (dir.path(), "Tarvelo-AppSettings"), obtained);
}

TEST (NamedLockTest, HoldsInOneProcessAreCountedAndOnlyTheLastReleaseFreesIt)
{
    TempDir dir;
    const auto folder = dir.file ("not/yet/there");
    NamedLock first ("Tarvelo-PackageRecoverySweep", folder);
    NamedLock second ("Tarvelo-PackageRecoverySweep", folder);

    // The first entry also creates the nested folder, so it has to come before the link to that
    // folder is made.
    ASSERT_TRUE (first.tryEnter()) << first.getLastError();
    // The same folder reached through a link still names the same lock.
    ASSERT_TRUE (folder.createSymbolicLink (dir.file ("alias"), true));
    NamedLock third ("Tarvelo-PackageRecoverySweep", dir.file ("alias"));
    ASSERT_TRUE (first.tryEnter());
    EXPECT_EQ (first.getHoldCount(), 2);

    struct stat st {};
    ASSERT_EQ (::stat (first.getLockFile().getFullPathName().toRawUTF8(), &st), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits: only the owner may read and
    // write the file.
    EXPECT_EQ (st.st_mode & 07777, 0600u);

    bool otherThreadGotIt = false;
    std::thread ([&] { otherThreadGotIt = second.tryEnter(); }).join();
    EXPECT_TRUE (otherThreadGotIt);
    {
        // This hold ends with the block, so the third object adds nothing to the releases counted
        // below.
        NamedLock::ScopedHold hold (third, 0);
        EXPECT_TRUE (hold.isHeld());
    }

    // Three holds are left here, two of the first object and one of the second. Releasing first,
    // second, first leaves 2, 1 and 0, and only at 0 can another process get in. The second's hold
    // was taken on a thread that has since ended, so a hold belongs to the object and not to the
    // thread.
    const auto releaseAndProbe = [&] (NamedLock& lock) {
        lock.exit();
        return tryLockFromAnotherProcess (folder, "Tarvelo-PackageRecoverySweep");
    };
    EXPECT_EQ (releaseAndProbe (first), busy);
    EXPECT_EQ (releaseAndProbe (second), busy);
    EXPECT_EQ (releaseAndProbe (first), obtained);
    EXPECT_FALSE (first.isHeld());

    // A destroyed object gives back what it still held.
    {
        NamedLock scoped ("Tarvelo-PackageRecoverySweep", folder);
        ASSERT_TRUE (scoped.tryEnter());
        ASSERT_TRUE (scoped.tryEnter());
        EXPECT_EQ (tryLockFromAnotherProcess (folder, "Tarvelo-PackageRecoverySweep"), busy);
    }
    EXPECT_EQ (tryLockFromAnotherProcess (folder, "Tarvelo-PackageRecoverySweep"), obtained);
}

TEST (NamedLockTest, AnUnusableLockPathFailsAtOnceWithAReason)
{
    TempDir dir;
    dir.file ("Blocked.lock").createDirectory();
    dir.file ("plain-file").create();

    struct Case { const char* label; NamedLock lock; };
    // None of these can be cured by waiting: a directory cannot be opened as the lock file, and no
    // folder can be made beneath a regular file.
    Case cases[] = {
        { "a directory at the lock file's path", { "Blocked", dir.path() } },
        { "a regular file where the folder should be", { "Tarvelo-AppSettings", dir.file ("plain-file/sub") } },
        { "an empty name", { "", dir.path() } },
    };
    for (auto& c : cases)
    {
        // A lock that could be waited for would end in "timed out".
        EXPECT_FALSE (c.lock.enter (5000)) << c.label;
        EXPECT_FALSE (c.lock.getLastError().isEmpty()) << c.label;
        EXPECT_FALSE (c.lock.getLastError().contains ("timed out")) << c.label << ": " << c.lock.getLastError();
        EXPECT_FALSE (c.lock.isHeld()) << c.label;
    }

    // A symbolic link at the lock path is not followed.
    dir.file ("target").create();
    // The target is an ordinary file that could be locked, so the refusal below comes from the
    // link itself.
    ASSERT_TRUE (dir.file ("target").createSymbolicLink (dir.file ("Linked.lock"), true));
    NamedLock linked ("Linked", dir.path());
    EXPECT_FALSE (linked.tryEnter());
    EXPECT_FALSE (linked.getLastError().isEmpty());
}
