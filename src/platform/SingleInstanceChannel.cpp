/*
 * Moves a command line between two processes over a Unix-domain socket, with the named lock
 * deciding which side a process is on. tryBecomePrimary takes the lock, clears a leftover socket
 * file, binds, listens and starts the Listener thread, which serves one connection at a time.
 * forwardToPrimary connects, sends the bytes, closes its sending half to mark the end and waits
 * for one reply byte. The lock is held while the socket file is created or removed, so neither
 * step can hit another primary's file.
 */
#include "platform/SingleInstanceChannel.h"
#include "platform/ThreadStop.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarvelo::platform
{

namespace
{
constexpr char replyAccepted = 'A';
constexpr char replyRefused = 'R';

juce::String systemError (const char* what)
{
    return juce::String (what) + ": " + juce::String (std::strerror (errno));
}

// The socket's address: the file in the folder, or, when that path does not
// fit into sockaddr_un, an abstract name made from the folder's path.
// Abstract names have no file (so are never stale) and no permissions: both
// ends then rely on the peer check alone.
struct SocketAddress
{
    sockaddr_un address {};
    socklen_t length = 0;
    bool abstract = false;
};

SocketAddress makeAddress (const juce::File& socketFile)
{
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    const std::string path = socketFile.getFullPathName().toStdString();

    // The strict comparison keeps room for the terminating zero: with Linux's 108-byte sun_path, a
    // path of 107 bytes still fits and one of 108 takes the abstract name.
    if (path.size() < sizeof (result.address.sun_path))
    {
        std::memcpy (result.address.sun_path, path.c_str(), path.size() + 1);
        result.length = (socklen_t) (offsetof (sockaddr_un, sun_path) + path.size() + 1);
        return result;
    }

    // The prefix has 17 characters and the hash at most 8 hex digits, so the name fits whatever
    // the path's length. Both processes reach the same name because they hash the same full path.
    const auto name = "tarvelo-instance-"
                      + juce::String::toHexString (juce::DefaultHashFunctions::generateHash (socketFile.getFullPathName(),
                                                                                             0x7fffffff))
                            .toStdString();
    result.abstract = true;
    result.address.sun_path[0] = '\0';
    std::memcpy (result.address.sun_path + 1, name.data(), name.size());
    // In an abstract name every byte within the length counts, so the length stops right after the
    // name, with no terminating zero.
    result.length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

int makeSocket()
{
    return ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Waits for fd to become ready for `events` until the deadline; false on
// time-out or error.
bool waitReady (int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // Worked out anew each round, so an interrupted poll() does not extend the deadline. A
        // remainder under one millisecond rounds to 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, events, 0 };
        const int r = ::poll (&p, 1, (int) left.count());
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll (int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0)
    {
        if (! waitReady (fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which by default
        // ends the process. MSG_DONTWAIT leaves the waiting to waitReady, so the deadline holds
        // even when only part of the data fits.
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= (std::size_t) n;
    }
    return true;
}

bool peerIsSameUser (int fd)
{
    // The kernel fills in these credentials; a failed query counts as a different user.
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}
} // namespace

//==============================================================================
class SingleInstanceChannel::Listener final : public juce::Thread
{
public:
    // Takes ownership of listenFd, which the destructor closes. A failed wake pipe shows in
    // canWake(), and the thread must then not be started: nothing could wake its poll().
    Listener (int listenFd, CommandLineHandler handlerToUse)
        : juce::Thread ("Tarvelo instance listener"), fd (listenFd), handler (std::move (handlerToUse))
    {
        if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
    }

    ~Listener() override
    {
        stop();
        for (int p : wakePipe)
            if (p >= 0)
                ::close (p);
        ::close (fd);
    }

    bool canWake() const noexcept { return wakePipe[0] >= 0; }

    void stop()
    {
        // The exit flag alone would not end a poll() without time-out; the byte wakes it, and the
        // flag is set first so that the woken thread finds it.
        signalThreadShouldExit();
        if (wakePipe[1] >= 0)
        {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
        }
        stopThreadAndWait (*this, 5000, "instance.channel");
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd p[2] { { fd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            const int r = ::poll (p, 2, -1);
            if (r < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((p[1].revents & POLLIN) != 0 || threadShouldExit())
                return;
            if ((p[0].revents & POLLIN) == 0)
                continue;

            const int connection = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            serve (connection);
            ::close (connection);
        }
    }

private:
    void serve (int connection)
    {
        if (! peerIsSameUser (connection))
            return; // another user's process: closed without a word

        // One deadline covers the whole exchange, receipt included. Connections are served in
        // turn, so a stalled sender holds up the others for about readTimeoutMs at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (readTimeoutMs);
        std::string received;
        char buffer[4096];

        for (;;)
        {
            if (! waitReady (connection, POLLIN, deadline))
                return; // too slow: dropped
            const auto n = ::recv (connection, buffer, sizeof (buffer), MSG_DONTWAIT);
            if (n < 0)
            {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return;
            }
            if (n == 0)
                break; // the sender finished
            received.append (buffer, (std::size_t) n);
            // Checked after each block of up to 4096 bytes, so the text never grows past 65536 +
            // 4096 = 69632 bytes; exactly 65536 is still accepted.
            if (received.size() > maxCommandLineBytes)
            {
                sendAll (connection, &replyRefused, 1, deadline);
                return;
            }
        }

        // The receipt goes out before the handler runs, so a slow handler does not make this
        // sender time out. An empty command line is acknowledged and passed on too.
        sendAll (connection, &replyAccepted, 1, deadline);
        if (handler)
            handler (juce::String::fromUTF8 (received.data(), (int) received.size()));
    }

    const int fd;
    const CommandLineHandler handler;
    int wakePipe[2] { -1, -1 };
};

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (juce::File folderToUse)
    : folder (std::move (folderToUse)),
      socketFile (folder.getChildFile (socketFileName)),
      primaryLock (lockName, folder)
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    stopListening();
    if (primaryLock.isHeld())
        primaryLock.exit();
}

void SingleInstanceChannel::stopListening()
{
    if (listener != nullptr)
    {
        // The listener goes before its socket file does. The lock is still held here, so the file
        // removed cannot be a new primary's.
        listener.reset();
        const auto address = makeAddress (socketFile);
        if (! address.abstract)
            ::unlink (address.address.sun_path);
    }
    listening = false;
}

bool SingleInstanceChannel::tryBecomePrimary (CommandLineHandler handler)
{
    if (listening)
        return true;

    // After stopListening() the lock is still held, so this object can start listening again
    // without taking it a second time.
    if (! primaryLock.isHeld() && ! primaryLock.tryEnter())
    {
        lastError = primaryLock.getLastError().isNotEmpty() ? primaryLock.getLastError()
                                                            : juce::String ("another instance is running");
        return false;
    }

    // Undoes a failed start: closes the given socket, if any, and releases the lock so that
    // another process can become primary. Callers build the reason first, before close() can
    // overwrite errno.
    auto giveUp = [this] (const juce::String& why, int fdToClose)
    {
        lastError = why;
        if (fdToClose >= 0)
            ::close (fdToClose);
        primaryLock.exit();
        return false;
    };

    const auto address = makeAddress (socketFile);
    if (! address.abstract)
    {
        // A socket file left by an instance that died: we hold the lock, so
        // nobody listens on it any more.
        struct stat st {};
        // lstat() looks at the entry itself: a symbolic link or an ordinary file is refused, not
        // followed or deleted.
        if (::lstat (address.address.sun_path, &st) == 0)
        {
            if (! S_ISSOCK (st.st_mode))
                return giveUp ("not a socket: " + socketFile.getFullPathName(), -1);
            if (::unlink (address.address.sun_path) != 0)
                return giveUp (systemError ("cannot remove stale socket"), -1);
        }
    }

    const int fd = makeSocket();
    if (fd < 0)
        return giveUp (systemError ("socket"), -1);

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address.address), address.length) != 0)
        return giveUp (systemError ("bind"), fd);
    if (! address.abstract)
        ::chmod (address.address.sun_path, 0600);
    if (::listen (fd, 8) != 0)
        return giveUp (systemError ("listen"), fd);

    // From here the listener owns fd, so the failure path below destroys the listener instead of
    // passing fd to giveUp, which would close it twice.
    listener = std::make_unique<Listener> (fd, std::move (handler));
    if (! listener->canWake() || ! listener->startThread())
    {
        listener.reset(); // closes fd
        if (! address.abstract)
            ::unlink (address.address.sun_path);
        lastError = "cannot start the listener thread";
        primaryLock.exit();
        return false;
    }

    listening = true;
    lastError.clear();
    return true;
}

SingleInstanceChannel::ForwardResult SingleInstanceChannel::forwardToPrimary (const juce::String& commandLine,
                                                                              int timeoutMs)
{
    const std::string bytes = commandLine.toStdString();
    if (bytes.size() > maxCommandLineBytes)
    {
        lastError = "command line too long to hand over";
        return ForwardResult::refused;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (1, timeoutMs));
    const auto address = makeAddress (socketFile);

    for (;;)
    {
        const int fd = makeSocket();
        if (fd < 0)
        {
            lastError = systemError ("socket");
            return ForwardResult::unreachable;
        }

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address.address), address.length) == 0)
        {
            // Checked before sending, so the command line does not go to another user's process.
            if (! peerIsSameUser (fd))
            {
                ::close (fd);
                lastError = "the socket belongs to another user";
                return ForwardResult::unreachable;
            }
            char reply = 0;
            // Closing the sending half gives the primary its end of input; without it serve()
            // would wait for more until its deadline and drop the connection unanswered.
            const bool sent = sendAll (fd, bytes.data(), bytes.size(), deadline) && ::shutdown (fd, SHUT_WR) == 0;
            const bool answered = sent && waitReady (fd, POLLIN, deadline) && ::recv (fd, &reply, 1, 0) == 1;
            ::close (fd);

            if (answered && reply == replyAccepted)
                return ForwardResult::delivered;
            if (answered && reply == replyRefused)
            {
                lastError = "the running instance refused the command line";
                return ForwardResult::refused;
            }
            lastError = "the running instance did not answer";
            return ForwardResult::unreachable;
        }

        // Kept because close() may overwrite errno, and the choice and message below need the
        // connect error.
        const int connectError = errno;
        ::close (fd);
        // ENOENT means there is no socket file, ECONNREFUSED that nobody listens on it. Both also
        // occur while a primary is starting, so they lead to the lock test instead of an immediate
        // failure.
        if (connectError != ENOENT && connectError != ECONNREFUSED && connectError != EINTR && connectError != EAGAIN)
        {
            errno = connectError;
            lastError = systemError ("connect");
            return ForwardResult::unreachable;
        }

        // Nobody listens: either the primary is between taking its lock and
        // listening, or it is gone. Its lock tells which.
        if (primaryLock.tryEnter())
        {
            // Given back at once: the caller must still win it through tryBecomePrimary, and
            // another process may get there first.
            primaryLock.exit();
            lastError = "no running instance";
            return ForwardResult::noPrimary;
        }

        if (std::chrono::steady_clock::now() >= deadline)
        {
            lastError = "the running instance is not listening";
            return ForwardResult::unreachable;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

// The caller owns the returned descriptor and must close it. A failed socket() also comes out as
// -1.
int SingleInstanceChannel::connectRaw (const juce::File& folder)
{
    const auto address = makeAddress (folder.getChildFile (socketFileName));
    const int fd = makeSocket();
    if (fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&address.address), address.length) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

juce::String SingleInstanceChannel::getLastError() const
{
    return lastError;
}

} // namespace tarvelo::platform
