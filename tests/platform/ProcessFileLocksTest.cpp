#include "platform/ExclusiveFileLock.h"
#include "platform/NamedLock.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tarvelo::platform;
using namespace tarvelo::test;

namespace
{
// True while some open file description holds the file's flock: a lock taken
// through a fresh descriptor is refused even inside this process.
bool isFileLocked (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool refused = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return refused;
}
} // namespace

// A named lock and an exclusive file lock on one file, in either order: the
// second joins the first's hold instead of being refused by it, and the file
// stays locked until both have let go.
TEST (ProcessFileLocksTest, NamedAndExclusiveLocksOfOneFileShareOneHold)
{
    for (const int first : { 0, 1 })
    {
        TempDir dir;
        NamedLock named ("Tarvelo-Shared", dir.path());
        const auto file = named.getLockFile();
        ASSERT_TRUE (file.create());
        ExclusiveFileLock exclusive;

        struct Holder
        {
            const char* what;
            std::function<bool()> take;
            std::function<void()> release;
        };
        const Holder holders[] = {
            { "named", [&] { return named.tryEnter(); }, [&] { named.exit(); } },
            { "exclusive", [&] { return exclusive.acquire (file) == ExclusiveFileLock::Outcome::acquired; },
              [&] { exclusive.release(); } },
        };
        const auto& a = holders[first];
        const auto& b = holders[1 - first];

        ASSERT_TRUE (a.take()) << a.what;
        EXPECT_TRUE (b.take()) << b.what << " after " << a.what;
        a.release();
        EXPECT_TRUE (isFileLocked (file)) << b.what << " still holds it";
        b.release();
        EXPECT_FALSE (isFileLocked (file)) << "both let go, " << a.what << " first";
    }
}

// A yielded lock leaves the file to other processes at once while its holder
// keeps the descriptor; a later holder of this process takes the lock again
// on that descriptor when nobody else has it, or is refused while another
// does; the descriptor closes with the last holder.
TEST (ProcessFileLocksTest, AYieldedLockIsFreeForOthersAndIsTakenAgainOnlyWhereNobodyHoldsIt)
{
    TempDir dir;
    const auto file = dir.file ("yielded.tarvelo");
    ASSERT_TRUE (file.create());
    ExclusiveFileLock first;
    ASSERT_EQ (first.acquire (file), ExclusiveFileLock::Outcome::acquired);
    first.yieldToOtherProcesses();
    EXPECT_TRUE (first.isHeld());
    EXPECT_FALSE (isFileLocked (file));

    {
        // Another open file description stands for another process here.
        const int other = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (other, 0);
        ASSERT_EQ (::flock (other, LOCK_EX | LOCK_NB), 0);
        ExclusiveFileLock refused;
        EXPECT_EQ (refused.acquire (file), ExclusiveFileLock::Outcome::heldElsewhere);
        ::close (other);
    }

    ExclusiveFileLock second;
    ASSERT_EQ (second.acquire (file), ExclusiveFileLock::Outcome::acquired);
    EXPECT_TRUE (isFileLocked (file));
    first.release();
    EXPECT_TRUE (isFileLocked (file)) << "the second holder still writes it";
    second.release();
    EXPECT_FALSE (isFileLocked (file));
}
