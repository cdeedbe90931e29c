/*
 * Reads the text files under /proc to measure another process's threads, CPU time and memory.
 * sampleThreads() takes a snapshot, threadUseBetween() turns two snapshots and the time between
 * them into rates, and describeThreadUse() prints those. The thread and whole-process CPU figures
 * go through the same stat-line parser. The memory functions stand apart and each read their own
 * file anew. A process that has gone shows up as an empty map, -1, or figures that stay zero.
 */
#include "support/ProcessThreads.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvelo::test
{
namespace
{
std::string readFirstLine (const std::string& path)
{
    // A file that cannot be opened leaves the line empty, which the stat parser then reports as
    // -1.
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    return line;
}

// utime + stime of a /proc .../stat line; -1 when unreadable.
long long cpuTicksOfStatLine (const std::string& text)
{
    // The last ')' is taken because the name itself may hold one: in "42 (a) b) S 1" the fields
    // start at "S". The size check below keeps substr from throwing on a cut line.
    const auto close = text.rfind (')');
    if (close == std::string::npos || close + 2 > text.size())
        return -1;
    // The fields after the command name, which may hold spaces; field 3 is
    // the state.
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name were cut off. With 120 in field 14 and 30
    // in field 15 the result is 150; a line that ends earlier gives -1.
    for (int index = 3; fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stoll (field);
        if (index == 15)
        {
            stime = std::stoll (field);
            return utime + stime;
        }
    }
    return -1;
}

// A thread's wakeups: the times it went to sleep by itself and was woken.
// A preemption (a nonvoluntary switch) is the machine's load, not the thread
// waking: on a busy machine an audio client's thread is preempted many times
// a second while it wakes once per cycle.
long long contextSwitchesOf (const std::string& statusPath)
{
    std::ifstream in (statusPath);
    long long total = 0;
    // The match must sit at the start of the line, since "nonvoluntary_ctxt_switches:" contains
    // the same words.
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            total += std::stoll (line.substr (line.find (':') + 1));
    return total;
}
} // namespace

long long clockTicksPerSecond()
{
    return ::sysconf (_SC_CLK_TCK);
}

long long processCpuTicks (pid_t pid)
{
    return cpuTicksOfStatLine (readFirstLine ("/proc/" + std::to_string (pid) + "/stat"));
}

std::map<pid_t, ThreadSample> sampleThreads (pid_t pid)
{
    std::map<pid_t, ThreadSample> threads;
    const auto taskDir = "/proc/" + std::to_string (pid) + "/task";
    DIR* dir = ::opendir (taskDir.c_str());
    if (dir == nullptr)
        return threads;
    while (const auto* entry = ::readdir (dir))
    {
        // Skips "." and ".."; the thread folders are named by number.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const auto base = taskDir + "/" + entry->d_name;
        ThreadSample sample;
        sample.tid = (pid_t) std::stol (entry->d_name);
        sample.name = readFirstLine (base + "/comm");
        sample.cpuTicks = cpuTicksOfStatLine (readFirstLine (base + "/stat"));
        sample.switches = contextSwitchesOf (base + "/status");
        // A thread can end between the directory read and the file reads. Its stat line is then
        // unreadable and the thread is left out.
        if (sample.cpuTicks >= 0)
            threads[sample.tid] = sample;
    }
    ::closedir (dir);
    return threads;
}

std::vector<ThreadUse> threadUseBetween (const std::map<pid_t, ThreadSample>& before,
                                         const std::map<pid_t, ThreadSample>& after, double seconds)
{
    std::vector<ThreadUse> use;
    const double ticks = (double) clockTicksPerSecond();
    for (const auto& [tid, later] : after)
    {
        // A thread that started after the first sample has no base to subtract from. A span of
        // zero or less would break the divisions below, so it yields no entries.
        const auto earlier = before.find (tid);
        if (earlier == before.end() || seconds <= 0.0)
            continue;
        // Ticks become seconds, then a share of the span: 50 ticks at 100 per second over 10 s is
        // 5 % of one core.
        use.push_back ({ tid, later.name, 100.0 * (double) (later.cpuTicks - earlier->second.cpuTicks) / ticks / seconds,
                         (double) (later.switches - earlier->second.switches) / seconds });
    }
    std::sort (use.begin(), use.end(), [] (const ThreadUse& a, const ThreadUse& b)
    {
        return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.wakeupsPerSecond > b.wakeupsPerSecond;
    });
    return use;
}

std::string describeThreadUse (const std::vector<ThreadUse>& use)
{
    std::string text;
    char line[160];
    for (const auto& t : use)
    {
        std::snprintf (line, sizeof (line), "  %s[%d] cpu=%.2f%% wakeups=%.1f/s\n", t.name.c_str(), (int) t.tid,
                       t.cpuPercent, t.wakeupsPerSecond);
        text += line;
    }
    return text;
}

ProcessMemoryFigures processMemoryOf (pid_t pid)
{
    ProcessMemoryFigures figures;
    std::ifstream in ("/proc/" + std::to_string (pid) + "/smaps_rollup");
    // The files count in kB and stoll stops at the unit, so "Rss: 12 kB" becomes 12288 bytes.
    const auto kib = [] (const std::string& line) { return std::stoll (line.substr (line.find (':') + 1)) * 1024; };
    for (std::string line; std::getline (in, line);)
    {
        // Set by the first line read, so a process using nothing can be told from one whose file
        // gave no text.
        figures.valid = true;
        if (line.rfind ("Rss:", 0) == 0)
            figures.rss = kib (line);
        else if (line.rfind ("Private_Clean:", 0) == 0 || line.rfind ("Private_Dirty:", 0) == 0)
            figures.privateBytes += kib (line);
        else if (line.rfind ("Shared_Clean:", 0) == 0 || line.rfind ("Shared_Dirty:", 0) == 0)
            figures.sharedBytes += kib (line);
    }
    return figures;
}

std::int64_t residentBytesOfMappings (pid_t pid, const std::string& part)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/smaps");
    std::int64_t total = 0;
    bool inside = false;
    for (std::string line; std::getline (in, line);)
    {
        // A mapping's header line starts with its address range.
        const auto dash = line.find ('-');
        // Only hex digits may stand before the first dash, as in "7f12a000-7f12b000 r-xp"; a
        // figure line such as "Rss: 12 kB" fails this.
        const bool header = dash != std::string::npos && dash > 0
                            && line.find_first_not_of ("0123456789abcdef") == dash;
        if (header)
            inside = line.find (part) != std::string::npos;
        else if (inside && line.rfind ("Rss:", 0) == 0)
            total += std::stoll (line.substr (line.find (':') + 1)) * 1024;
    }
    return total;
}

} // namespace tarvelo::test
