#include "analysis/CancellableFileCopy.h"

#include "platform/AtomicRename.h"
#include "platform/FileIdentity.h"

namespace tarvelo
{

namespace
{
constexpr int copyBlockBytes = 262144;
constexpr int copyWriteBufferBytes = 16384;

bool cancelled (const std::function<bool()>& isCancelled)
{
    return isCancelled && isCancelled();
}
} // namespace

bool copyFileWithCancel (const juce::File& source, const juce::File& destination,
                         const std::function<bool()>& isCancelled)
{
    // Only a regular file: opening a named pipe waits for a writer that may
    // never come, and a device such as /dev/zero never ends.
    if (cancelled (isCancelled) || ! platform::isRegularFile (source))
        return false;
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;
    {
        juce::FileOutputStream out (destination, copyWriteBufferBytes);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> block (copyBlockBytes);
        for (;;)
        {
            if (cancelled (isCancelled))
                return false;
            const int got = in.read (block.get(), copyBlockBytes);
            if (got < 0 || in.getStatus().failed())
                return false;
            if (got == 0)
                break;
            if (! out.write (block.get(), (size_t) got))
                return false;
        }
        if (cancelled (isCancelled))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The copy is what the library will record as the asset's file: it must
    // survive a power loss as soon as this returns, and so must its entry in
    // its (usually new) folder and that folder's own entry. Some file
    // systems refuse to sync a folder; that alone does not fail the copy.
    if (! platform::syncFileToDisk (destination))
        return false;
    const auto folder = destination.getParentDirectory();
    platform::syncFolderToDisk (folder);
    platform::syncFolderToDisk (folder.getParentDirectory());
    return true;
}

} // namespace tarvelo
