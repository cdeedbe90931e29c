#include "platform/JournalReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvelo::platform
{

namespace
{

constexpr std::size_t maxErrorBytes = 64 * 1024;

// Descriptors of the child's output; closed when the reader goes.
struct PipePair
{
    int readEnd = -1;
    int writeEnd = -1;

    ~PipePair()
    {
        closeRead();
        closeWrite();
    }
    bool open()
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
    void closeRead()
    {
        if (readEnd >= 0)
            ::close (readEnd);
        readEnd = -1;
    }
    void closeWrite()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);
        writeEnd = -1;
    }
};

using Clock = std::chrono::steady_clock;

int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? static_cast<int> (left) : 0;
}

void killAndReap (pid_t pid)
{
    ::kill (pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Waits for the child until the deadline; false when it is still running.
bool reapBefore (pid_t pid, Clock::time_point deadline, int& status)
{
    for (;;)
    {
        const auto reaped = ::waitpid (pid, &status, WNOHANG);
        if (reaped == pid)
            return true;
        if (reaped < 0 && errno != EINTR)
            return true; // nothing left to wait for
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

juce::String textOf (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

} // namespace

JournalReadResult readJournal (const JournalReadOptions& options)
{
    JournalReadResult result;
    const auto programName = options.program.toStdString();

    PipePair out, err;
    if (! out.open() || ! err.open())
    {
        result.error = "could not create a pipe for " + options.program;
        return result;
    }

    std::vector<std::string> argumentBytes { programName };
    for (const auto& argument : options.arguments)
        argumentBytes.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : argumentBytes)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, out.writeEnd, 1);
    ::posix_spawn_file_actions_adddup2 (&actions, err.writeEnd, 2);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    // The child starts with no blocked signals and default handlers, so
    // that the kill below and a closed pipe end it as they would any program.
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);
    sigaddset (&defaultSignals, SIGPIPE);
    sigaddset (&defaultSignals, SIGTERM);
    sigaddset (&defaultSignals, SIGINT);
    ::posix_spawnattr_setsigmask (&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const auto spawnError = ::posix_spawnp (&pid, programName.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    out.closeWrite();
    err.closeWrite();
    if (spawnError != 0)
    {
        result.error = spawnError == ENOENT ? options.program + " was not found on PATH"
                                            : "could not start " + options.program + ": " + juce::String (std::strerror (spawnError));
        return result;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (options.timeoutMs);
    std::string output, errorOutput;
    bool outputCut = false, timedOut = false;
    char buffer[65536];
    while (out.readEnd >= 0 || err.readEnd >= 0)
    {
        pollfd fds[2];
        nfds_t count = 0;
        for (const int fd : { out.readEnd, err.readEnd })
            if (fd >= 0)
                fds[count++] = { fd, POLLIN, 0 };
        const auto left = millisecondsLeft (deadline);
        if (left == 0)
        {
            timedOut = true;
            break;
        }
        const auto ready = ::poll (fds, count, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (nfds_t i = 0; i < count; ++i)
        {
            if (fds[i].revents == 0)
                continue;
            const bool isOutput = fds[i].fd == out.readEnd;
            auto& target = isOutput ? output : errorOutput;
            const auto bound = isOutput ? options.maxOutputBytes : maxErrorBytes;
            const auto wanted = std::min (sizeof (buffer), bound - std::min (bound, target.size()));
            const auto got = wanted > 0 ? ::read (fds[i].fd, buffer, wanted) : 0;
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0)
                target.append (buffer, static_cast<std::size_t> (got));
            if (got > 0 && target.size() < bound)
                continue;
            if (isOutput && got > 0)
                outputCut = true; // the bound is reached: read no more
            (isOutput ? out : err).closeRead();
        }
        if (outputCut)
            break;
    }
    out.closeRead();
    err.closeRead();

    int status = 0;
    if (timedOut || outputCut || ! reapBefore (pid, deadline, status))
    {
        killAndReap (pid);
        if (! outputCut)
        {
            result.error = options.program + " did not finish within "
                           + (options.timeoutMs % 1000 == 0 ? juce::String (options.timeoutMs / 1000) + " s"
                                                            : juce::String (options.timeoutMs) + " ms");
            return result;
        }
    }

    const auto errorText = textOf (errorOutput).trim();
    if (outputCut)
        output.erase (output.find_last_of ('\n') == std::string::npos ? 0 : output.find_last_of ('\n') + 1);
    const auto outputText = textOf (output);
    static const juce::String noJournal ("No journal files were found.");
    if (errorText.contains (noJournal) || outputText.contains (noJournal))
    {
        result.error = noJournal;
        return result;
    }
    if (! outputCut && WIFSIGNALED (status))
    {
        result.error = options.program + " ended by signal " + juce::String (WTERMSIG (status));
        return result;
    }
    if (! outputCut && WIFEXITED (status) && WEXITSTATUS (status) != 0)
    {
        result.error = options.program + " exited with status " + juce::String (WEXITSTATUS (status));
        if (const auto firstLine = errorText.upToFirstOccurrenceOf ("\n", false, false).trim(); firstLine.isNotEmpty())
            result.error << ": " << firstLine;
        return result;
    }
    result.ok = true;
    result.output = outputText;
    return result;
}

juce::StringArray crashJournalArguments()
{
    return { "--no-pager", "-o", "json", "-r", "--since=-7d",
             "--output-fields=MESSAGE,_PID,_COMM,_EXE,SYSLOG_IDENTIFIER,COREDUMP_EXE,COREDUMP_SIGNAL_NAME",
             "MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1", "+", "_TRANSPORT=kernel" };
}

} // namespace tarvelo::platform
