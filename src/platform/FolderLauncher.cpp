#include "platform/FolderLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarvelo::platform
{

bool launchWithSinglePathArgument (const char* program, const juce::String& path)
{
    if (program == nullptr || path.isEmpty())
        return false;
    std::string name (program);
    std::string argument (path.toStdString());
    char* argv[] = { name.data(), argument.data(), nullptr };
    pid_t pid = -1;
    if (posix_spawnp (&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Reaped off the caller's thread: a file manager may stay in the
    // foreground of its launcher for as long as it runs.
    try
    {
        std::thread ([pid]
        {
            int status = 0;
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }).detach();
    }
    catch (const std::system_error&)
    {
        int status = 0;
        waitpid (pid, &status, 0);
    }
    return true;
}

bool revealFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    return launchWithSinglePathArgument ("xdg-open", folder.getFullPathName());
}

bool openLinkInBrowser (const juce::String& link)
{
    return launchWithSinglePathArgument ("xdg-open", link);
}

} // namespace tarvelo::platform
