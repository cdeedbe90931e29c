#include "platform/ProcessInfo.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill ((pid_t) pid, 0) != 0 && errno != EPERM)
        return false;
    const auto stat = readKernelTextFile (("/proc/" + std::to_string (pid) + "/stat").c_str());
    const auto state = processStateFromStat (stat);
    return state != 'Z' && state != 'X';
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
