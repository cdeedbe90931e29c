// Usage:
//   tarvelo_restart_helper launch
//       opens a descriptor that a child would inherit, restarts itself
//       through requestCurrentExecutableRestart and ends (exit code 0 when
//       the new process was started, 3 when not);
//   tarvelo_restart_helper --tarvelo-wait-old-pid <pid> --tarvelo-wait-timeout-ms <ms>
//       (the restarted process) waits for the old process to end, then
//       writes into the file named by TARVELO_RESTART_RECORD one line each:
//       argv (joined by "|"), pid, sid, ppid, fd0..fd2 (what they point at),
//       fds (every open descriptor), wait (how the wait ended), mark (the
//       TARVELO_RESTART_MARK variable).
#include "platform/ProcessWait.h"
#include "platform/ProgramRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

std::string linkOf (const std::string& path)
{
    char buffer[4096] = {};
    const auto length = readlink (path.c_str(), buffer, sizeof (buffer) - 1);
    return length > 0 ? std::string (buffer, (size_t) length) : std::string ("?");
}

std::string openDescriptors()
{
    std::vector<int> numbers;
    DIR* folder = opendir ("/proc/self/fd");
    if (folder == nullptr)
        return "?";
    const int own = dirfd (folder);
    while (auto* entry = readdir (folder))
    {
        if (entry->d_name[0] == '.' || std::atoi (entry->d_name) == own)
            continue;
        numbers.push_back (std::atoi (entry->d_name));
    }
    closedir (folder);
    std::sort (numbers.begin(), numbers.end());
    std::string list;
    for (const auto number : numbers)
        list += (list.empty() ? "" : ",") + std::to_string (number);
    return list;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "launch") == 0)
    {
        // Inherited unless the restart closes it.
        [[maybe_unused]] const int leak = open ("/dev/zero", O_RDONLY);
        bool launched = false;
        const bool ok = tarvelo::platform::requestCurrentExecutableRestart ([&launched] { launched = true; });
        return ok && launched ? 0 : 3;
    }
    if (argc >= 5 && std::strcmp (argv[1], "--tarvelo-wait-old-pid") == 0)
    {
        const auto waited = tarvelo::platform::waitForProcessExit (std::atoi (argv[2]), std::atoi (argv[4]));
        const char* recordPath = std::getenv ("TARVELO_RESTART_RECORD");
        if (recordPath == nullptr)
            return 2;
        std::string args;
        for (int i = 0; i < argc; ++i)
            args += (i > 0 ? "|" : "") + std::string (argv[i]);
        const char* mark = std::getenv ("TARVELO_RESTART_MARK");
        const auto descriptors = openDescriptors(); // before the record's own is opened
        const std::string partial = std::string (recordPath) + ".partial";
        {
            std::ofstream out (partial);
            out << "argv=" << args << "\n"
                << "pid=" << getpid() << "\n"
                << "sid=" << getsid (0) << "\n"
                << "ppid=" << getppid() << "\n"
                << "fd0=" << linkOf ("/proc/self/fd/0") << "\n"
                << "fd1=" << linkOf ("/proc/self/fd/1") << "\n"
                << "fd2=" << linkOf ("/proc/self/fd/2") << "\n"
                << "fds=" << descriptors << "\n"
                << "wait=" << (waited == tarvelo::platform::ProcessWaitResult::timedOut ? "timedOut" : "ended") << "\n"
                << "mark=" << (mark != nullptr ? mark : "") << "\n";
        }
        return std::rename (partial.c_str(), recordPath) == 0 ? 0 : 2;
    }
    return 2;
}
