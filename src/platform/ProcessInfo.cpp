/*
 * Answers questions about processes from /proc text and a null signal. The liveness test combines
 * kill with the state letter, and the start time adds the ticks in the stat line to the boot time;
 * isProcessRunningSince joins both to tell a recorded process from a later one with the same id.
 * Text that cannot be read leans towards "running" rather than "gone".
 */
#include "platform/ProcessInfo.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace tarvelo::platform
{

juce::String readKernelTextFile (const char* path, std::size_t maxBytes)
{
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buf[4096];
    // Read in pieces until the end, because /proc files do not report their size beforehand. The
    // last piece may overshoot maxBytes, hence the cut after the loop.
    while (text.size() < maxBytes)
    {
        const auto n = ::read (fd, buf, sizeof (buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append (buf, (std::size_t) n);
    }
    ::close (fd);
    if (text.size() > maxBytes)
        text.resize (maxBytes);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

char processStateFromStat (const juce::String& statText)
{
    const int close = statText.lastIndexOfChar (')');
    if (close < 0)
        return 0;
    const auto rest = statText.substring (close + 1).trimStart();
    return rest.isEmpty() ? 0 : (char) rest[0];
}

bool isProcessRunning (std::int64_t pid)
{
    // A larger value would be narrowed by the cast to pid_t and could name some other process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill ((pid_t) pid, 0) != 0 && errno != EPERM)
        return false;
    const auto stat = readKernelTextFile (("/proc/" + std::to_string (pid) + "/stat").c_str());
    const auto state = processStateFromStat (stat);
    // An unreadable stat gives state 0, which counts as running because kill has already found the
    // process.
    return state != 'Z' && state != 'X';
}

std::int64_t processStartTicksFromStat (const juce::String& statText)
{
    // Field 22 of the line; the fields after the command name start with
    // field 3, the state.
    const int close = statText.lastIndexOfChar (')');
    if (close < 0)
        return 0;
    const auto fields = juce::StringArray::fromTokens (statText.substring (close + 1).trim(), " ", {});
    // Tokens start at field 3, so field 22 sits at index 19 and at least 20 tokens are needed.
    constexpr int startTimeIndex = 22 - 3;
    return fields.size() > startTimeIndex ? juce::jmax<juce::int64> (0, fields[startTimeIndex].getLargeIntValue()) : 0;
}

std::int64_t processStartTimeMs (std::int64_t pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return 0;
    const auto ticks = processStartTicksFromStat (readKernelTextFile (("/proc/" + std::to_string (pid) + "/stat").c_str()));
    const long ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    if (ticks <= 0 || ticksPerSecond <= 0)
        return 0;
    std::int64_t bootSeconds = 0;
    for (const auto& line : juce::StringArray::fromLines (readKernelTextFile ("/proc/stat")))
        if (line.startsWith ("btime "))
            bootSeconds = line.fromFirstOccurrenceOf (" ", false, false).trim().getLargeIntValue();
    if (bootSeconds <= 0)
        return 0;
    // With a boot time of 1000 s, 250 ticks and 100 ticks per second this is 1000000 + 2500 =
    // 1002500 ms.
    return bootSeconds * 1000 + ticks * 1000 / ticksPerSecond;
}

bool isProcessRunningSince (std::int64_t pid, std::int64_t recordedAtMs)
{
    if (! isProcessRunning (pid))
        return false;
    if (recordedAtMs <= 0)
        return true;
    // With a record at 10000 ms, a start at 11500 passes and one at 12001 does not.
    const auto started = processStartTimeMs (pid);
    // The boot time has whole seconds: a start within that of the record
    // still counts as the writer.
    return started <= 0 || started <= recordedAtMs + processStartSlackMs;
}

std::int64_t currentProcessId()
{
    return (std::int64_t) ::getpid();
}

juce::String hostName()
{
    char name[256] {};
    if (::gethostname (name, sizeof (name) - 1) != 0)
        return {};
    return juce::String::fromUTF8 (name);
}

} // namespace tarvelo::platform
