/*
 * Lists the numeric folders under a /proc root, works out a file name for each and keeps those
 * that match exactly. A process can vanish between two of these reads; the helpers then yield
 * empty text, or the owner becomes -1, and the scan goes on.
 */
#include "platform/ProgramProcesses.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tarvelo::platform
{

namespace
{

juce::String readLinkText (const std::string& path)
{
    char target[4096];
    // readlink does not end the text with a zero byte, so the returned length marks its end.
    const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
    if (length <= 0)
        return {};
    return juce::String::fromUTF8 (target, static_cast<int> (length));
}

// argv[0] of a cmdline file: the text up to its first zero byte.
juce::String firstCommandLineArgument (const juce::File& cmdline)
{
    juce::FileInputStream in (cmdline);
    if (! in.openedOk())
        return {};
    char buffer[4096];
    const auto read = in.read (buffer, static_cast<int> (sizeof (buffer)));
    if (read <= 0)
        return {};
    // Without a zero byte in the buffer, find returns the end of what was read and the whole piece
    // is taken.
    const auto* end = std::find (buffer, buffer + read, '\0');
    return juce::String::fromUTF8 (buffer, static_cast<int> (end - buffer));
}

// "/opt/tool (deleted)" gives "tool"; text with neither the suffix nor a slash passes through
// whole.
juce::String fileNameOfPath (const juce::String& path)
{
    // A deleted executable shows as "/path (deleted)".
    return path.upToLastOccurrenceOf (" (deleted)", false, false).fromLastOccurrenceOf ("/", false, false);
}

} // namespace

ProgramProcessScan scanProgramProcesses (const juce::File& procRoot, const juce::String& executableName)
{
    ProgramProcessScan scan;
    const auto rootPath = procRoot.getFullPathName().toStdString();
    DIR* folder = ::opendir (rootPath.c_str());
    if (folder == nullptr)
        return scan;
    // Set before an entry is looked at, so an empty list with ok means nothing matched, not that
    // listing failed.
    scan.ok = true;
    while (const auto* entry = ::readdir (folder))
    {
        const std::string name (entry->d_name);
        if (name.empty() || ! std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto processFolder = rootPath + "/" + name;
        const auto exePath = readLinkText (processFolder + "/exe");
        auto fileName = fileNameOfPath (exePath);
        if (fileName.isEmpty())
            fileName = fileNameOfPath (firstCommandLineArgument (juce::File (processFolder + "/cmdline")));
        // Testing for empty keeps an empty executableName from matching processes whose name could
        // not be found.
        if (fileName.isEmpty() || fileName != executableName)
            continue;
        struct stat info {};
        const auto owner = ::stat (processFolder.c_str(), &info) == 0 ? (std::int64_t) info.st_uid : (std::int64_t) -1;
        scan.processes.push_back ({ juce::String (name).getLargeIntValue(), fileName, exePath, owner });
    }
    ::closedir (folder);
    // readdir promises no order, so the order by pid is made here.
    std::sort (scan.processes.begin(), scan.processes.end(),
               [] (const ProgramProcess& a, const ProgramProcess& b) { return a.pid < b.pid; });
    return scan;
}

juce::String runningExecutablePath()
{
    return readLinkText ("/proc/self/exe");
}

} // namespace tarvelo::platform
