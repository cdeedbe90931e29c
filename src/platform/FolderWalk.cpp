#include "platform/FolderWalk.h"

namespace tarvelo::platform
{

void forEachFileBelow (const juce::File& folder, const std::function<void (const FileBelow&)>& visit)
{
    if (! folder.isDirectory())
        return;
    // FollowSymlinks::no keeps the iterator out of linked folders; a link is
    // still reported with what it points at (stat), so it is told apart here.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink())
            visit ({ file, true, 0, {} });
        else if (! entry.isDirectory())
            visit ({ file, false, entry.getFileSize(), entry.getModificationTime() });
    }
}

std::int64_t folderBytesBelow (const juce::File& folder)
{
    std::int64_t total = 0;
    forEachFileBelow (folder, [&total] (const FileBelow& found) { total += found.bytes; });
    return total;
}

} // namespace tarvelo::platform
