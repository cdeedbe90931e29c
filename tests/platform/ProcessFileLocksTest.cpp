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
