#include "platform/CoreDumps.h"

#include "platform/ProcessInfo.h"

#include <algorithm>

#include <sys/resource.h>

namespace tarvelo::platform
{
namespace
{
std::int64_t limitValue (rlim_t v)
{
    return v == RLIM_INFINITY ? -1 : (std::int64_t) v;
}
} // namespace

CoreDumpLimits readCoreDumpLimits()
{
    CoreDumpLimits limits;
    rlimit rl {};
    if (::getrlimit (RLIMIT_CORE, &rl) != 0)
        return limits;
    limits.ok = true;
    limits.soft = limitValue (rl.rlim_cur);
    limits.hard = limitValue (rl.rlim_max);
    return limits;
}

CoreDumpLimits raiseCoreDumpLimit()
{
    rlimit rl {};
    if (::getrlimit (RLIMIT_CORE, &rl) != 0)
        return {};
    bool ok = true;
    if (rl.rlim_cur != rl.rlim_max)
    {
        rl.rlim_cur = rl.rlim_max;
        ok = ::setrlimit (RLIMIT_CORE, &rl) == 0;
    }
    auto limits = readCoreDumpLimits();
    limits.ok = limits.ok && ok;
    return limits;
}

juce::String readCorePattern()
{
    return readKernelTextFile ("/proc/sys/kernel/core_pattern", 4096).trimEnd();
}

bool readCoreUsesPid()
{
    return readKernelTextFile ("/proc/sys/kernel/core_uses_pid", 64).trim() == "1";
}

juce::StringArray keepEarlierCoreDumpApart (const juce::File& folder, const juce::String& corePattern,
                                            bool coreUsesPid, int keep)
{
    juce::StringArray renamed;
    const auto name = corePattern.trim();
    if (coreUsesPid || name.isEmpty() || name.containsAnyOf ("%/|") || ! folder.isDirectory())
        return renamed;

    const auto dump = folder.getChildFile (name);
    if (dump.existsAsFile())
    {
        const auto stamp = dump.getLastModificationTime().formatted ("%Y%m%d-%H%M%S");
        auto aside = folder.getChildFile (name + "." + stamp);
        for (int n = 2; aside.exists(); ++n)
            aside = folder.getChildFile (name + "." + stamp + "-" + juce::String (n));
        if (dump.moveFileTo (aside))
            renamed.add (aside.getFileName());
    }

    // Of the dumps renamed aside earlier, the newest `keep` stay.
    auto kept = folder.findChildFiles (juce::File::findFiles, false, name + ".*");
    std::sort (kept.begin(), kept.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() > b.getLastModificationTime(); });
    for (int i = std::max (0, keep); i < kept.size(); ++i)
        kept.getReference (i).deleteFile();
    return renamed;
}

} // namespace tarvelo::platform
