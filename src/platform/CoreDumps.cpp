/*
 * Reads and raises the process's core size limit, and keeps an earlier dump from being overwritten
 * by the next. Raising ends in a fresh read, so the caller gets the limits the kernel now holds.
 * Keeping dumps apart takes two steps: the dump under the plain name is renamed with its time,
 * then the files named that way are walked newest first and those that break a bound are deleted.
 * The rename comes first so that the new dump is counted too.
 */
#include "platform/CoreDumps.h"

#include "platform/ProcessInfo.h"

#include <algorithm>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace tarvelo::platform
{
namespace
{
std::int64_t limitValue (rlim_t v)
{
    return v == RLIM_INFINITY ? -1 : (std::int64_t) v;
}

bool allDigits (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789");
}

// Only the names renamed aside here: "<name>.YYYYMMDD-HHMMSS" and
// "<name>.YYYYMMDD-HHMMSS-<n>". Any other file is not this code's to delete.
bool isKeptDumpName (const juce::String& fileName, const juce::String& name)
{
    if (! fileName.startsWith (name + "."))
        return false;
    const auto rest = fileName.substring (name.length() + 1);
    if (rest.length() < 15 || ! allDigits (rest.substring (0, 8), 8) || rest[8] != '-'
        || ! allDigits (rest.substring (9, 15), 6))
        return false;
    const auto number = rest.substring (15);
    // What follows the time is nothing or a dash with one to nine digits: "core.20261229-105212-2"
    // leaves "-2" and matches, while a lone "-" or "-old" does not.
    return number.isEmpty() || (number[0] == '-' && number.length() > 1 && number.length() <= 10
                                && number.substring (1).containsOnly ("0123456789"));
}

// What deleting the file would give back to the file system.
std::int64_t allocatedBytes (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    // st_blocks counts units of 512 bytes whatever the file system's block size, so the holes of a
    // sparse dump are not counted.
    return (std::int64_t) info.st_blocks * 512;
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
                                            bool coreUsesPid, const CoreDumpBounds& bounds,
                                            std::int64_t freeBytesOnVolume)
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
        // moveFileTo replaces an existing target, so a free name is looked for first: a second
        // dump with the same modification second gets "-2".
        for (int n = 2; aside.exists(); ++n)
            aside = folder.getChildFile (name + "." + stamp + "-" + juce::String (n));
        if (dump.moveFileTo (aside))
            renamed.add (aside.getFileName());
    }

    struct Aside
    {
        juce::File file;
        juce::Time modified;
        std::int64_t bytes;
    };
    std::vector<Aside> dumps;
    // This becomes the free space as if no kept dump existed, from which the lengths of those kept
    // are then taken. With the default bounds, 3 GiB free and two full dumps of 2 GiB, it reaches
    // 7 GiB: keeping the newest leaves 5, but keeping both would leave 3, below the 4 GiB reserve,
    // so the older one goes.
    std::int64_t freeWithoutAny = std::max<std::int64_t> (0, freeBytesOnVolume);
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
    {
        if (! isKeptDumpName (file.getFileName(), name) || file.isSymbolicLink())
            continue;
        dumps.push_back ({ file, file.getLastModificationTime(), file.getSize() });
        freeWithoutAny += allocatedBytes (file);
    }
    std::sort (dumps.begin(), dumps.end(), [] (const Aside& a, const Aside& b)
    {
        return a.modified != b.modified ? a.modified > b.modified : a.file.getFileName() > b.file.getFileName();
    });

    int count = 0;
    std::int64_t bytes = 0;
    for (const auto& k : dumps)
    {
        const auto after = bytes + k.bytes;
        if (count < bounds.count && after <= bounds.totalBytes && freeWithoutAny - after >= bounds.reserveFreeBytes)
        {
            ++count;
            bytes = after;
            continue;
        }
        k.file.deleteFile();
        // The dump renamed in this same call may itself pass a bound, for example when it is
        // larger than totalBytes, so its name is taken out of the result.
        renamed.removeString (k.file.getFileName());
    }
    return renamed;
}

juce::StringArray keepEarlierCoreDumpApart (const juce::File& folder, const juce::String& corePattern,
                                            bool coreUsesPid, int keep)
{
    CoreDumpBounds bounds;
    bounds.count = keep;
    return keepEarlierCoreDumpApart (folder, corePattern, coreUsesPid, bounds, folder.getBytesFreeOnVolume());
}

} // namespace tarvelo::platform
