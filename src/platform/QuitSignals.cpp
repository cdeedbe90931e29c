/*
 * Carries a signal to the message thread through a non-blocking pipe: writeSignalToPipe puts in
 * one byte, and JUCE's event loop calls drain(), which hands each byte to the handler. The write
 * end sits in a file-level atomic because a signal handler gets no object pointer, so a second
 * bridge would take it over from the first.
 */
#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::platform
{

static_assert (QuitSignalBridge::handledSignals[0] == SIGTERM && QuitSignalBridge::handledSignals[1] == SIGHUP
               && QuitSignalBridge::handledSignals[2] == SIGINT);

namespace
{
// The write end of the bridge's pipe, read by the signal handler.
std::atomic<int> signalWriteFd { -1 };

extern "C" void writeSignalToPipe (int signalNumber)
{
    // write() may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0)
    {
        const auto byte = (unsigned char) signalNumber;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

struct QuitSignalBridge::SavedActions
{
    struct sigaction previous[std::size (handledSignals)] {};
};

QuitSignalBridge::QuitSignalBridge (Handler onSignal) : handler (std::move (onSignal))
{
    int fds[2] { -1, -1 };
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd = fds[0];
    writeFd = fds[1];
    // Set before any handler is installed, so the first signal already finds the pipe.
    signalWriteFd = writeFd;

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { drain(); });

    saved = std::make_unique<SavedActions>();
    for (std::size_t i = 0; i < std::size (handledSignals); ++i)
    {
        struct sigaction action {};
        action.sa_handler = writeSignalToPipe;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (handledSignals[i], &action, &saved->previous[i]);
    }
    active = true;
}

QuitSignalBridge::~QuitSignalBridge()
{
    if (! active)
        return;
    for (std::size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &saved->previous[i], nullptr);
    // The earlier actions go back first and this is cleared before the pipe closes; otherwise a
    // signal could write into a closed or reused descriptor.
    signalWriteFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignalBridge::drain()
{
    unsigned char buffer[64];
    for (;;)
    {
        // Several signals may be waiting as bytes; the loop ends when the empty non-blocking pipe
        // makes read() return -1.
        const auto n = ::read (readFd, buffer, sizeof (buffer));
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (handler)
                handler ((int) buffer[i]);
    }
}

} // namespace tarvelo::platform
