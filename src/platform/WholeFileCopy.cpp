#include "platform/WholeFileCopy.h"

#include "platform/AtomicRename.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::platform
{

juce::File unusedTimedSibling (const juce::File& file, const juce::String& infix)
{
    const auto base = file.getFileName() + infix + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto copy = file.getSiblingFile (base);
    for (int n = 2; copy.exists() || copy.isSymbolicLink(); ++n)
        copy = file.getSiblingFile (base + "-" + juce::String (n));
    return copy;
}

bool copyFileWhole (const juce::File& source, const juce::File& target)
{
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-" + juce::Uuid().toDashedString());
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    const int out = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        ::close (in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    while (ok)
    {
        const auto n = ::read (in, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;)
        {
            const auto written = ::write (out, buffer + done, (size_t) (n - done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
    }
    ::close (in);
    ok = ::fsync (out) == 0 && ok;
    ok = ::close (out) == 0 && ok;
    if (ok && platform::renameOverAtomically (temp, target))
        return true;
    temp.deleteFile();
    return false;
}

} // namespace tarvelo::platform
