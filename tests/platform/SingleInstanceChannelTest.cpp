#include "platform/SingleInstanceChannel.h"

#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tarvelo::platform::SingleInstanceChannel;
using namespace tarvelo::test;

namespace
{
constexpr int delivered = 0, noPrimary = 3, unreachable = 5, closedWithoutReply = 6;

// What the primary's handler received, from its listener thread.
struct Received
{
    void add (const juce::String& text)
    {
        const std::lock_guard<std::mutex> hold (mutex);
        lines.add (text);
        event.signal();
    }
    juce::StringArray snapshot()
    {
        const std::lock_guard<std::mutex> hold (mutex);
        return lines;
    }
    std::mutex mutex;
    juce::StringArray lines;
    juce::WaitableEvent event { true };
};

SingleInstanceChannel::CommandLineHandler collectInto (Received& received)
{
    return [&received] (const juce::String& text) { received.add (text); };
}

// A later launch in another process; returns its exit code.
int forwardFromAnotherProcess (const juce::File& folder, const juce::String& commandLine, int timeoutMs,
                               const char* uid = nullptr)
{
    std::vector<std::string> argv { builtExecutable ("tarvelo_instance_forward_helper").getFullPathName().toStdString(),
                                    "forward", folder.getFullPathName().toStdString(), commandLine.toStdString(),
                                    std::to_string (timeoutMs) };
    if (uid != nullptr)
        argv.emplace_back (uid);
    ChildProcess child;
    if (! child.start (argv))
        return -1;
    return child.wait (60000);
}
} // namespace

TEST (SingleInstanceChannelTest, ALaterLaunchInAnotherProcessHandsOverItsCommandLine)
{
    TempDir dir;
    Received received;
    SingleInstanceChannel primary (dir.path());
    ASSERT_TRUE (primary.tryBecomePrimary (collectInto (received))) << primary.getLastError();
    EXPECT_TRUE (primary.isPrimary());

    const auto line = juce::String (juce::CharPointer_UTF8 ("\"/tmp/My Show \xc3\xa9t\xc3\xa9.tarvelo\" --flag"));
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), line, 10000), delivered);
    ASSERT_TRUE (received.event.wait (10000));
    EXPECT_EQ (received.snapshot(), juce::StringArray (line));

    // An empty command line is a launch too (it only brings the window up).
    received.event.reset();
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), {}, 10000), delivered);
    ASSERT_TRUE (received.event.wait (10000));
    EXPECT_EQ (received.snapshot().size(), 2);
}

TEST (SingleInstanceChannelTest, WithoutAPrimaryALaunchIsToldAtOnceAndMayBecomeIt)
{
    TempDir dir;
    // No primary is answered at once from the free lock; a launch that
    // waited for its time-out would answer "unreachable" instead.
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "x", 20000), noPrimary);

    // Once a primary has gone its socket file goes with it.
    Received received;
    {
        SingleInstanceChannel primary (dir.path());
        ASSERT_TRUE (primary.tryBecomePrimary (collectInto (received)));
        EXPECT_TRUE (primary.getSocketFile().exists());
    }
    EXPECT_FALSE (dir.file (SingleInstanceChannel::socketFileName).exists());
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "x", 20000), noPrimary);
}

TEST (SingleInstanceChannelTest, ASocketLeftByACrashedInstanceIsReplaced)
{
    TempDir dir;
    const auto socketPath = dir.file (SingleInstanceChannel::socketFileName).getFullPathName().toStdString();

    // What a killed primary leaves: a bound socket file nobody listens on.
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, socketPath.c_str());
        ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
    }

    Received received;
    SingleInstanceChannel primary (dir.path());
    ASSERT_TRUE (primary.tryBecomePrimary (collectInto (received))) << primary.getLastError();
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "after crash", 10000), delivered);
    ASSERT_TRUE (received.event.wait (10000));
    EXPECT_EQ (received.snapshot(), juce::StringArray ("after crash"));
}

TEST (SingleInstanceChannelTest, AnythingButASocketAtThatNameIsLeftAloneAndRefused)
{
    TempDir dir;
    ASSERT_TRUE (dir.file (SingleInstanceChannel::socketFileName).replaceWithText ("user data"));

    Received received;
    SingleInstanceChannel primary (dir.path());
    EXPECT_FALSE (primary.tryBecomePrimary (collectInto (received)));
    EXPECT_TRUE (primary.getLastError().contains ("not a socket")) << primary.getLastError();
    EXPECT_EQ (dir.file (SingleInstanceChannel::socketFileName).loadFileAsString(), "user data");
    // The lock was given back: another process can take it.
    EXPECT_EQ (tryLockFromAnotherProcess (dir.path(), SingleInstanceChannel::lockName), 0);
}

TEST (SingleInstanceChannelTest, TheLockNotTheSocketTellsWhetherAPrimaryLives)
{
    TempDir dir;
    ChildProcess holder; // a primary that holds its lock but does not answer
    ASSERT_TRUE (startLockHolder (holder, dir.path(), SingleInstanceChannel::lockName));

    SingleInstanceChannel second (dir.path());
    EXPECT_FALSE (second.tryBecomePrimary ({}));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "x", 600), unreachable);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 600.0);

    holder.kill();
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "x", 10000), noPrimary);
    Received received;
    EXPECT_TRUE (second.tryBecomePrimary (collectInto (received))) << second.getLastError();
}

TEST (SingleInstanceChannelTest, AnInstanceOnItsWayOutTakesNoMoreLaunches)
{
    TempDir dir;
    Received received;
    auto primary = std::make_unique<SingleInstanceChannel> (dir.path());
    ASSERT_TRUE (primary->tryBecomePrimary (collectInto (received)));

    primary->stopListening();
    EXPECT_FALSE (dir.file (SingleInstanceChannel::socketFileName).exists());
    // The launch waits for the lock, which the quitting instance still holds...
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "late", 600), unreachable);
    // ...and may start on its own once that instance is gone.
    primary.reset();
    EXPECT_EQ (forwardFromAnotherProcess (dir.path(), "late", 10000), noPrimary);
    EXPECT_TRUE (received.snapshot().isEmpty());
}

TEST (SingleInstanceChannelTest, ACommandLineOverTheCapIsRefusedOnBothSides)
{
    TempDir dir;
    Received received;
    SingleInstanceChannel primary (dir.path());
    ASSERT_TRUE (primary.tryBecomePrimary (collectInto (received)));

    const juce::String tooLong = juce::String::repeatedString ("a", (int) SingleInstanceChannel::maxCommandLineBytes + 1);
    SingleInstanceChannel sender (dir.path());
    EXPECT_EQ (sender.forwardToPrimary (tooLong, 5000), SingleInstanceChannel::ForwardResult::refused);

    // A sender that ignores the cap is cut off by the primary.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, primary.getSocketFile().getFullPathName().toRawUTF8());
    ASSERT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    const std::string bytes (SingleInstanceChannel::maxCommandLineBytes + 4096, 'b');
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += (std::size_t) n;
    }
    ::shutdown (fd, SHUT_WR);
    char reply = 0;
    EXPECT_EQ (::recv (fd, &reply, 1, 0), 1);
    EXPECT_EQ (reply, 'R');
    ::close (fd);

    EXPECT_EQ (sender.forwardToPrimary ("short", 5000), SingleInstanceChannel::ForwardResult::delivered);
    ASSERT_TRUE (received.event.wait (10000));
    EXPECT_EQ (received.snapshot(), juce::StringArray ("short"));
}

TEST (SingleInstanceChannelTest, APeerOfAnotherUserIsNotHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";

    // A folder whose socket path does not fit sockaddr_un: the channel uses an
    // abstract socket, which file permissions do not guard, so only the peer
    // check keeps the other user out.
    TempDir dir;
    auto folder = dir.path();
    while (folder.getChildFile (SingleInstanceChannel::socketFileName).getFullPathName().length() < 120)
        folder = folder.getChildFile ("a-long-folder-name");
    ASSERT_TRUE (folder.createDirectory());

    Received received;
    SingleInstanceChannel primary (folder);
    ASSERT_TRUE (primary.tryBecomePrimary (collectInto (received))) << primary.getLastError();
    EXPECT_FALSE (primary.getSocketFile().exists());

    // The other user's launch does not trust our primary, and says so at
    // once: its time-out is far longer than the wait for the helper, so a
    // launch that waited it out would fail that wait instead.
    EXPECT_EQ (forwardFromAnotherProcess (folder, "from nobody", 600000, "65534"), unreachable);

    // ...and our primary does not hear a peer that skips that check.
    ChildProcess raw;
    ASSERT_TRUE (raw.start ({ builtExecutable ("tarvelo_instance_forward_helper").getFullPathName().toStdString(), "raw",
                              folder.getFullPathName().toStdString(), "from nobody", "65534" }));
    EXPECT_EQ (raw.wait (60000), closedWithoutReply);

    EXPECT_EQ (forwardFromAnotherProcess (folder, "from us", 10000), delivered);
    ASSERT_TRUE (received.event.wait (10000));
    EXPECT_EQ (received.snapshot(), juce::StringArray ("from us"));
}
