/*
 * Starts a program with one argument and follows it to its end. The folder functions check the
 * directory first, the link function does not, and all of them hand "xdg-open" to
 * launchWithSinglePathArgument. That one spawns the child and normally leaves a detached thread to
 * wait for it and pass the raw wait status to onExit.
 */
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

bool launchWithSinglePathArgument (const char* program, const juce::String& path, std::function<void (int)> onExit)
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
        // onExit is copied, not moved, so the catch block still has it when no thread can be
        // started.
        std::thread ([pid, onExit]
        {
            int status = 0;
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (onExit)
                onExit (status);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // The child already runs here, so it is waited for on the caller's thread; onExit then
        // runs before the function returns true.
        int status = 0;
        waitpid (pid, &status, 0);
        if (onExit)
            onExit (status);
    }
    return true;
}

bool revealFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    return launchWithSinglePathArgument ("xdg-open", folder.getFullPathName());
}

bool revealFolderInFileManager (const juce::File& folder, std::function<void()> onNoAnswer)
{
    if (! folder.isDirectory())
        return false;
    return launchWithSinglePathArgument ("xdg-open", folder.getFullPathName(),
                                         [onNoAnswer = std::move (onNoAnswer)] (int status)
                                         {
                                             // A child ended by a signal has no exit code, so
                                             // WIFEXITED is tested first; exit code 0 alone counts
                                             // as an answer.
                                             const bool answered = WIFEXITED (status) && WEXITSTATUS (status) == 0;
                                             if (! answered && onNoAnswer)
                                                 onNoAnswer();
                                         });
}

bool openLinkInBrowser (const juce::String& link)
{
    return launchWithSinglePathArgument ("xdg-open", link);
}

} // namespace tarvelo::platform
