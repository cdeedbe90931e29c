/*
 * Copies a file by writing a synced temporary beside the target and renaming it into place without
 * replacing anything. Both copy functions get that temporary from writeWholeTemporaryCopy, and try
 * to delete it when no rename succeeds. One tries a single given name; the other asks
 * unusedTimedSibling for a new name whenever the last was taken.
 */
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
    // A link whose target is gone does not count as existing, yet holds the name, hence the second
    // test. Further copies in the same second end in -2, -3 and so on.
    for (int n = 2; copy.exists() || copy.isSymbolicLink(); ++n)
        copy = file.getSiblingFile (base + "-" + juce::String (n));
    return copy;
}

namespace
{
// The whole of `source` in a new hidden file beside `target`, synced; a null
// file when that failed (nothing is left behind then).
juce::File writeWholeTemporaryCopy (const juce::File& source, const juce::File& target)
{
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-" + juce::Uuid().toDashedString());
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return {};
    const int out = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        ::close (in);
        return {};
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
            // Zero is the end of the file; a negative count is a read error and fails the copy.
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;)
        {
            // A write may take fewer bytes than asked: if 65536 are offered and 4096 taken, the
            // next turn offers the other 61440.
            const auto written = ::write (out, buffer + done, (size_t) (n - done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
    }
    ::close (in);
    ok = ::fsync (out) == 0 && ok;
    // The call stands before "&& ok" so that it runs after an earlier failure too; the other way
    // round the descriptor would leak.
    ok = ::close (out) == 0 && ok;
    if (ok)
        return temp;
    temp.deleteFile();
    return {};
}
} // namespace

bool copyFileWhole (const juce::File& source, const juce::File& target, bool* targetExisted)
{
    if (targetExisted != nullptr)
        *targetExisted = false;
    const auto temp = writeWholeTemporaryCopy (source, target);
    if (temp == juce::File())
        return false;
    if (renameWithoutReplacing (temp, target, targetExisted))
        return true;
    temp.deleteFile();
    return false;
}

juce::File copyFileWholeBeside (const juce::File& file, const juce::String& infix,
                                const std::function<void (const juce::File&)>& beforePlacing)
{
    auto target = unusedTimedSibling (file, infix);
    // Written once: a retry changes only the target name, which stays in the same folder.
    const auto temp = writeWholeTemporaryCopy (file, target);
    if (temp == juce::File())
        return {};
    // Each refusal means another file took the name: a few hundred in a row
    // would be no race but something filling the folder.
    for (int attempt = 0; attempt < 256; ++attempt)
    {
        if (beforePlacing)
            beforePlacing (target);
        bool taken = false;
        if (renameWithoutReplacing (temp, target, &taken))
            return target;
        // A failure for any other reason would not be cured by a new name.
        if (! taken)
            break;
        target = unusedTimedSibling (file, infix);
    }
    temp.deleteFile();
    return {};
}

} // namespace tarvelo::platform
