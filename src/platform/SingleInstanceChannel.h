#pragma once

#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace tarvelo::platform
{

// Hands the command line of a later launch to the instance that is already
// running, for this user only.
//
// The instance that holds the per-user named lock "Tarvelo-PrimaryInstance"
// for its lifetime is the primary: it listens on the Unix-domain socket
// "tarvelo-instance.sock" in the given folder (the application-data root).
// A launch that cannot take the lock knows a primary is alive, connects,
// sends its command line and waits for the primary's receipt. The lock, not
// the socket file, tells whether a primary lives: a socket file left behind
// by a crash is stale and the next primary replaces it.
//
// The primary reads on a thread of its own ("Tarvelo instance listener"), so
// a launch is acknowledged even while the message thread is busy. It accepts
// only peers of its own user (SO_PEERCRED), reads at most
// maxCommandLineBytes within readTimeoutMs and refuses anything longer. A
// launch likewise talks only to a primary of its own user. When the socket's
// path is too long for a Unix-domain address, an abstract socket named after
// the path is used instead.
class SingleInstanceChannel final
{
public:
    static constexpr const char* lockName = "Tarvelo-PrimaryInstance";
    static constexpr const char* socketFileName = "tarvelo-instance.sock";
    static constexpr std::size_t maxCommandLineBytes = 64 * 1024;
    static constexpr int readTimeoutMs = 2000;

    // Called on the listener thread with each command line received.
    using CommandLineHandler = std::function<void (const juce::String& commandLine)>;

    explicit SingleInstanceChannel (juce::File folder);
    // Stops listening, removes the socket file it made and gives the lock back.
    ~SingleInstanceChannel();

    SingleInstanceChannel (const SingleInstanceChannel&) = delete;
    SingleInstanceChannel& operator= (const SingleInstanceChannel&) = delete;

    // Tries once, without waiting, to become the primary. On success any
    // stale socket file is replaced and the listener starts; false when
    // another live process is the primary or the socket cannot be made
    // (getLastError() says why; the lock is then given back).
    bool tryBecomePrimary (CommandLineHandler handler);
    bool isPrimary() const noexcept { return listening.load(); }

    // Stops taking launches (the socket goes) but keeps the lock until this
    // object goes. A launch made meanwhile waits for the lock's release and
    // then starts as the new primary, instead of being acknowledged by an
    // instance that is shutting down.
    void stopListening();

    enum class ForwardResult
    {
        delivered,   // the primary acknowledged the command line
        noPrimary,   // no live primary: this process may become it
        refused,     // the primary refused it (too long)
        unreachable  // a primary lives but did not answer in time
    };

    // Sends the command line to the primary and waits at most timeoutMs for
    // its receipt, retrying the connection while the primary is still
    // starting to listen. Never call on the primary itself.
    ForwardResult forwardToPrimary (const juce::String& commandLine, int timeoutMs);

    juce::File getSocketFile() const { return socketFile; }

    // A socket connected to the primary of that folder without any check or
    // protocol, for tests and tools; -1 when nothing listens.
    static int connectRaw (const juce::File& folder);
    juce::String getLastError() const;

private:
    class Listener;

    const juce::File folder;
    const juce::File socketFile;
    NamedLock primaryLock;
    std::unique_ptr<Listener> listener;
    std::atomic<bool> listening { false };
    juce::String lastError;
};

} // namespace tarvelo::platform
