// Whether a JACK server listens, told from its socket, and that no client
// open is tried (nor libjack's process state set up) while none does.
#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/JackServerPresence.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <unistd.h>

namespace tarvelo
{
namespace
{
using platform::jack2ServerSocketPath;
using platform::jackServerMayBeRunning;

TEST (JackServerPresenceTest, TheSocketPathFollowsJacksOwnNaming)
{
    struct Case
    {
        const char* server;
        int uid;
        bool promiscuous;
        const char* path;
    };
    const Case cases[] = {
        { "default", 1000, false, "/dev/shm/jack_default_1000_0" },
        { "tarvelo-test-0-slot0", 0, false, "/dev/shm/jack_tarvelo-test-0-slot0_0_0" },
        { "a/b\\c", 7, false, "/dev/shm/jack_a_b_c_7_0" },
        { "studio", 1000, true, "/dev/shm/jack_studio_0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (jack2ServerSocketPath (c.server, c.uid, c.promiscuous), c.path) << c.server;
}

TEST (JackServerPresenceJackTest, NoServerNoOpenAndLibjacksStateIsNeverSetUp)
{
    if (! test::JackServer::available())
        GTEST_SKIP() << "needs jackd";
    const auto& jack = platform::JackLibrary::get();
    ASSERT_TRUE (jack.loaded());
    const auto* symbol = reinterpret_cast<const void*> (jack.clientOpen);

    test::JackServer server;
    ASSERT_TRUE (server.start()); // also names it the default server of this process
    EXPECT_TRUE (jackServerMayBeRunning (symbol));
    {
        platform::JackClientLock lock;
        EXPECT_NE (lock.lookUpClient(), nullptr);
    }

    // A server that ended cleanly removed its metadata database; opens
    // tried now must not bring it back.
    server.stop();
    EXPECT_FALSE (jackServerMayBeRunning (symbol));
    const juce::File database ("/dev/shm/jack_db-" + juce::String ((int) ::getuid()));
    const bool databaseWasThere = database.exists();
    for (int i = 0; i < 3; ++i)
    {
        platform::JackClientLock lock;
        EXPECT_EQ (lock.open ("tarvelo-presence"), nullptr);
        EXPECT_EQ (lock.lookUpClient(), nullptr);
    }
    if (! databaseWasThere)
    {
        EXPECT_FALSE (database.exists()) << "a client open was tried with no server listening";
    }

    // Back again: found at once.
    ASSERT_TRUE (server.start());
    EXPECT_TRUE (jackServerMayBeRunning (symbol));
    platform::JackClientLock lock;
    EXPECT_NE (lock.lookUpClient(), nullptr);
}

} // namespace
} // namespace tarvelo
