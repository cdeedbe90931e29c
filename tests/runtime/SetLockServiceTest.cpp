#include "RuntimeTestSupport.h"

#include "runtime/SetLockService.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Status = SetLockService::LockStatus;
using LockInfo = SetLockService::LockInfo;

namespace
{
struct LockFixture
{
    LockFixture()
    {
        identity.assign (dir.file ("instances"), nullptr);
        locks.initialise (dir.file ("instances/locks"), identity);
    }

    // A lock file of another instance of this computer.
    juce::File writeForeignLock (const juce::String& path, std::int64_t pid, std::int64_t heartbeatAgeMs,
                                 const juce::String& host)
    {
        LockInfo info;
        info.instanceId = "other-instance";
        info.instanceNumber = 5;
        info.pid = pid;
        info.host = host;
        info.setPath = path;
        info.lockMode = LockMode::readWrite;
        info.acquiredAtMs = info.heartbeatAtMs = runtimeNowMs() - heartbeatAgeMs;
        const auto file = locks.lockFileForPath (path);
        EXPECT_TRUE (SetLockService::writeLockFile (file, info));
        return file;
    }

    TempDir dir;
    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    const juce::String path = "/shows/Evening.tarvelo";
};
} // namespace

TEST (SetLockServiceTest, LockKeysFoldSlashesButKeepLetterCase)
{
    EXPECT_EQ (SetLockService::lockKeyForPath ("a"), "0000000000000061");
    EXPECT_EQ (SetLockService::lockKeyForPath (""), "0000000000000000");
    EXPECT_EQ (SetLockService::lockKeyForPath ("ab"), juce::String::toHexString ((juce::int64) (97 * 101 + 98)).paddedLeft ('0', 16));
    EXPECT_EQ (SetLockService::lockKeyForPath ("/shows/x.tarvelo"), SetLockService::lockKeyForPath ("\\shows\\x.tarvelo"));
    EXPECT_NE (SetLockService::lockKeyForPath ("/shows/x.tarvelo"), SetLockService::lockKeyForPath ("/Shows/x.tarvelo"));

    const auto key = SetLockService::lockKeyForPath ("/a/very/long/path/that/wraps/the/hash/many/times.tarvelo");
    EXPECT_EQ (key.length(), 16);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
}

TEST (SetLockServiceTest, StalenessFollowsHostProcessAndHeartbeat)
{
    const std::int64_t now = 5'000'000;
    const struct { const char* id; const char* host; std::int64_t pid; bool running; std::int64_t age; bool stale; } cases[] = {
        { "x", "studio", 10, true, 29999, false },
        { "x", "studio", 10, true, 30000, true },
        { "x", "studio", 10, false, 0, true },       // owner gone: at once
        { "x", "", 10, true, 29999, false },         // no host: judged like a local one
        { "x", "", 10, true, 30000, true },
        { "x", "OTHER", 10, false, 999999, false },  // another computer: never
        { "x", "Studio", 10, false, 0, true },       // host compared ignoring case
        { "x", "studio", 0, true, 0, true },         // no pid
        { "", "studio", 10, false, 999999, false },  // no owner at all
    };
    for (auto& c : cases)
    {
        LockInfo info;
        info.instanceId = c.id;
        info.host = c.host;
        info.pid = c.pid;
        info.heartbeatAtMs = now - c.age;
        EXPECT_EQ (SetLockService::isLockStaleAt (info, "studio", c.running, now), c.stale)
            << c.host << " pid " << c.pid << " running " << c.running << " age " << c.age;
    }
}

TEST (SetLockServiceTest, AcquireTakesFreshRecoversStaleAndRefusesLiveLocks)
{
    LockFixture f;
    const auto self = (std::int64_t) ::getpid(); // a process that surely runs
    const auto host = f.identity.host;

    f.writeForeignLock (f.path, self, 20000, host);
    auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::rejected);
    EXPECT_EQ (result.owner.instanceId, "other-instance");
    EXPECT_EQ (result.owner.instanceNumber, 5);

    f.writeForeignLock (f.path, pidOfEndedProcess(), 0, host);
    result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::recovered);
    EXPECT_EQ (result.prior.instanceId, "other-instance");
    EXPECT_EQ (result.lock.instanceId, f.identity.instanceId);
    EXPECT_EQ (result.lock.setPath, f.path);
    EXPECT_EQ (f.locks.heldLockKeys(), juce::StringArray (SetLockService::lockKeyForPath (f.path)));

    const auto otherSet = juce::String ("/shows/Late.tarvelo");
    f.writeForeignLock (otherSet, self, 40000, host);
    EXPECT_EQ (f.locks.acquire (otherSet, "", LockMode::readWrite).status, Status::recovered) << "silent for 40 s";

    const auto remoteSet = juce::String ("/shows/Remote.tarvelo");
    f.writeForeignLock (remoteSet, pidOfEndedProcess(), 999999, "another-machine");
    EXPECT_EQ (f.locks.acquire (remoteSet, "", LockMode::readWrite).status, Status::rejected);
}

TEST (SetLockServiceTest, AcquiringOwnLockRefreshesItAndKeepsItsStart)
{
    LockFixture f;
    const auto first = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    ASSERT_EQ (first.status, Status::acquired);

    auto aged = first.lock;
    aged.acquiredAtMs -= 60000;
    aged.heartbeatAtMs -= 60000;
    ASSERT_TRUE (SetLockService::writeLockFile (f.locks.lockFileForPath (f.path), aged));

    const auto again = f.locks.acquire (f.path, "other-sid", LockMode::playbackOnly);
    EXPECT_EQ (again.status, Status::acquired);
    EXPECT_EQ (again.lock.lockMode, LockMode::playbackOnly);
    EXPECT_EQ (again.lock.stableSetId, "sid");
    EXPECT_EQ (again.lock.acquiredAtMs, aged.acquiredAtMs);
    EXPECT_GT (again.lock.heartbeatAtMs, aged.heartbeatAtMs);
}

TEST (SetLockServiceTest, BadLockFilesCountAsNoLock)
{
    LockFixture f;
    const auto file = f.locks.lockFileForPath (f.path);
    file.getParentDirectory().createDirectory();
    const char* contents[] = {
        "{\"instance_number\": 3, \"pid\": 1}", // no instance id
        "{broken",
        nullptr, // oversized
    };
    for (auto* text : contents)
    {
        if (text != nullptr)
            file.replaceWithText (text);
        else
            file.replaceWithText ("{\"instance_id\":\"x\",\"pad\":\"" + juce::String::repeatedString ("p", 70000) + "\"}");
        f.locks.release (f.path);
        const auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
        EXPECT_EQ (result.status, Status::acquired) << (text != nullptr ? text : "oversized");
        EXPECT_TRUE (result.prior.instanceId.isEmpty());
        EXPECT_EQ (f.locks.readLock (f.path).instanceId, f.identity.instanceId);
    }
}

TEST (SetLockServiceTest, ReleaseTouchesOnlyLocksThisInstanceHoldsAndOwns)
{
    LockFixture f;
    // A file naming this instance, but never taken through this service.
    auto own = f.locks.makeOwnLockInfo (f.path, "sid", LockMode::readWrite);
    const auto file = f.locks.lockFileForPath (f.path);
    ASSERT_TRUE (SetLockService::writeLockFile (file, own));
    f.locks.release (f.path);
    EXPECT_TRUE (file.existsAsFile());

    ASSERT_EQ (f.locks.acquire (f.path, "sid", LockMode::readWrite).status, Status::acquired);
    f.locks.release (f.path);
    EXPECT_FALSE (file.exists());

    const juce::String paths[] = { "/a.tarvelo", "/b.tarvelo", "/c.tarvelo" };
    for (auto& p : paths)
        ASSERT_EQ (f.locks.acquire (p, "", LockMode::readWrite).status, Status::acquired);
    f.writeForeignLock ("/b.tarvelo", (std::int64_t) ::getpid(), 0, ""); // taken meanwhile
    f.locks.releaseAll();
    EXPECT_FALSE (f.locks.lockFileForPath ("/a.tarvelo").exists());
    EXPECT_EQ (f.locks.readLock ("/b.tarvelo").instanceId, "other-instance");
    EXPECT_FALSE (f.locks.lockFileForPath ("/c.tarvelo").exists());
    EXPECT_TRUE (f.locks.heldLockKeys().isEmpty());
}

TEST (SetLockServiceTest, ALockTakenByAnotherInstanceIsReportedOnceAndNeverWrittenBack)
{
    LockFixture f;
    ASSERT_EQ (f.locks.acquire (f.path, "sid", LockMode::readWrite).status, Status::acquired);
    ASSERT_EQ (f.locks.acquire ("/kept.tarvelo", "", LockMode::readWrite).status, Status::acquired);

    std::vector<std::pair<juce::File, LockInfo>> reports;
    f.locks.onLockLost = [&] (const juce::File& set, const LockInfo& owner) { reports.emplace_back (set, owner); };

    f.writeForeignLock (f.path, (std::int64_t) ::getpid(), 0, "");
    f.locks.checkHeldLocks();
    f.locks.refreshHeldLocks();
    f.locks.checkHeldLocks();

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, juce::File (f.path));
    EXPECT_EQ (reports[0].second.instanceId, "other-instance");
    EXPECT_EQ (f.locks.heldLockKeys(), juce::StringArray (SetLockService::lockKeyForPath ("/kept.tarvelo")));
    EXPECT_EQ (f.locks.readLock (f.path).instanceId, "other-instance");

    f.locks.release (f.path);
    EXPECT_EQ (f.locks.readLock (f.path).instanceId, "other-instance");
}

TEST (SetLockServiceTest, ForcedTakeOverAndUseBeforeInitialise)
{
    LockFixture f;
    auto result = f.locks.forceTakeOver (f.path, "sid", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::acquired);
    EXPECT_TRUE (result.prior.instanceId.isEmpty());

    f.writeForeignLock (f.path, (std::int64_t) ::getpid(), 0, "");
    result = f.locks.forceTakeOver (f.path, "sid", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::acquired);
    EXPECT_EQ (result.prior.instanceId, "other-instance");

    SetLockService uninitialised;
    for (auto r : { uninitialised.acquire (f.path, "", LockMode::readWrite),
                    uninitialised.forceTakeOver (f.path, "", LockMode::readWrite) })
    {
        EXPECT_EQ (r.status, Status::error);
        EXPECT_EQ (r.error, "SetLockService used before initialise()");
    }
}

TEST (SetLockServiceTest, LockFilesKeepTheirFormat)
{
    LockFixture f;
    const auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    const auto file = f.locks.lockFileForPath (f.path);
    EXPECT_EQ (file.getFileName(), SetLockService::lockKeyForPath (f.path) + ".lock");
    const auto bytes = rawBytes (file);
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);

    const auto json = juce::JSON::parse (textWithoutZeroBytes (file));
    juce::StringArray keys;
    for (auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "schema_version", "instance_id", "instance_number", "instance_name", "pid",
                                          "host", "set_path", "stable_set_id", "lock_mode", "acquired_at",
                                          "heartbeat_at" }));
    EXPECT_EQ (json["lock_mode"].toString(), "read_write");
    EXPECT_EQ ((int) json["schema_version"], 1);

    // Besides Set lock files, the folder holds only the guard of the
    // inter-process lock, which never reads as a Set lock.
    LockInfo info;
    for (auto& other : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (other == file)
            continue;
        EXPECT_EQ (other.getFileName(), juce::String (SetLockService::guardLockName) + ".lock");
        EXPECT_FALSE (SetLockService::readLockFile (other, info));
    }
}
