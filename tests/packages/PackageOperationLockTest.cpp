// Per-operation locks across real processes: a child holding the other side,
// a child waiting while the lock file is removed at release, and the lock
// names checked against the same hash computed by Python.
#include "packages/PackageOperationLock.h"

#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>


using namespace tarvelo;
using tarvelo::test::ChildProcess;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

TEST (PackageOperationLockTest, AChildHoldingTheOperationLockKeepsUsOutUntilItEnds)
{
    TempDir dir;
    const auto name = packageOperationLockName ("0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40");
    ChildProcess child;
    ASSERT_TRUE (tarvelo::test::startLockHolder (child, dir.path(), name));

    PackageOperationLock lock (name, dir.path());
    EXPECT_FALSE (lock.tryEnter());
    EXPECT_FALSE (lock.isHeld());
    lock.release(); // nothing held: the child's lock file stays
    EXPECT_TRUE (lock.getLockFile().existsAsFile());

    child.kill();
    EXPECT_TRUE (lock.tryEnter());
    EXPECT_TRUE (lock.isHeld());
    EXPECT_EQ (tarvelo::test::tryLockFromAnotherProcess (dir.path(), name), 3);
    lock.release();
    EXPECT_FALSE (lock.isHeld());
    EXPECT_FALSE (lock.getLockFile().exists());
    EXPECT_EQ (tarvelo::test::tryLockFromAnotherProcess (dir.path(), name), 0);
}

TEST (PackageOperationLockTest, ReleaseRemovesTheFileWhileHeldAndAWaitingChildStillExcludesUs)
{
    TempDir dir;
    const auto name = setImportOperationLockName ("5d1c3a2b-0e4f-4a6b-9c8d-7e6f5a4b3c2d");
    PackageOperationLock lock (name, dir.path());
    ASSERT_TRUE (lock.tryEnter());
    ASSERT_TRUE (lock.tryEnter()); // a second enter of the holder is still one hold
    ASSERT_TRUE (lock.getLockFile().existsAsFile());

    // The child waits for the lock, polling the file we are about to remove.
    // (Started from this thread: a child dies with the thread that forked it.)
    const auto ready = dir.file ("child-holds");
    ChildProcess child;
    ASSERT_TRUE (child.start ({ tarvelo::test::builtExecutable ("tarvelo_named_lock_helper").getFullPathName().toStdString(),
                                "hold", dir.path().getFullPathName().toStdString(), name.toStdString(),
                                ready.getFullPathName().toStdString() }));
    lock.release();
    EXPECT_FALSE (lock.isHeld());
    ASSERT_TRUE (tarvelo::test::waitUntil ([&] { return ready.existsAsFile() || ! child.isRunning(); }, 30000));
    ASSERT_TRUE (ready.existsAsFile());

    // The child holds a fresh file: we stay out, and so does a third process.
    EXPECT_TRUE (lock.getLockFile().existsAsFile());
    EXPECT_FALSE (lock.tryEnter());
    EXPECT_EQ (tarvelo::test::tryLockFromAnotherProcess (dir.path(), name), 3);
    child.kill();
    EXPECT_TRUE (lock.tryEnter());
}

TEST (PackageOperationLockTest, LockNamesMatchPythonsHashOfTheDestination)
{
    const juce::StringArray destinations {
        "/home/op/Sets/Morning Show.tarvelo",
        "/HOME/OP/SETS/MORNING SHOW.TARVELO",
        juce::CharPointer_UTF8 ("/home/op/Sets/\xc3\x89t\xc3\xa9 \xe9\x9f\xb3.tarvelo"),
        "/home/op/odd\\Name.tarvelo",
        "/x",
    };
    // One Python run hashes them all, one name per line.
    std::vector<std::string> argv { "python3", "-c",
                                    "import sys\n"
                                    "for path in sys.argv[1:]:\n"
                                    "    h = 0\n"
                                    "    for c in path.encode('utf-8', 'surrogateescape').decode('utf-8').replace('\\\\', '/'):\n"
                                    "        c = c.lower() if 'A' <= c <= 'Z' else c\n"
                                    "        h = (101 * h + ord(c)) % (1 << 64)\n"
                                    "    print('Tarvelo-SetDest-%016x' % h)\n" };
    for (const auto& destination : destinations)
        argv.push_back (destination.toStdString());
    const auto python = runCommand (argv, false);
    ASSERT_EQ (python.exitCode, 0) << python.output;
    juce::StringArray expected;
    expected.addLines (juce::String::fromUTF8 (python.output.c_str()).trimEnd());
    ASSERT_EQ (expected.size(), destinations.size()) << python.output;
    for (int i = 0; i < destinations.size(); ++i)
        EXPECT_EQ (setImportDestinationLockName (juce::File (destinations[i])), expected[i]) << destinations[i];
    EXPECT_EQ (setImportDestinationLockName (juce::File ("/home/op/a.tarvelo")),
               setImportDestinationLockName (juce::File ("/HOME/op/A.tarvelo")));
    EXPECT_EQ (setImportDestinationLockName ({}), "");
    // Only ASCII letters fold, whatever the locale.
    EXPECT_NE (setImportDestinationLockName (juce::File (juce::CharPointer_UTF8 ("/a/\xc3\x89.tarvelo"))),
               setImportDestinationLockName (juce::File (juce::CharPointer_UTF8 ("/a/\xc3\xa9.tarvelo"))));
    EXPECT_EQ (packageOperationLockName ("abc"), "Tarvelo-PackageOp-abc");
    EXPECT_EQ (setImportOperationLockName ("abc"), "Tarvelo-SetImportOp-abc");
}
