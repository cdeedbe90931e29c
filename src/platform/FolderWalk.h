#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace tarvelo::platform
{

// One file that forEachFileBelow found.
struct FileBelow
{
    juce::File file;
    bool isLink = false;    // a symbolic link, to a file, to a folder or to nothing
    std::int64_t bytes = 0; // always 0 for a link
    juce::Time modified;    // never set for a link
};

// Calls `visit` for every file below `folder`, at any depth, in no set
// order; folders themselves are not visited. Links below `folder` are never
// followed: each is visited as itself (a link, with no bytes and no time),
// and what it points at is neither visited nor counted, wherever that is. So
// the walk never leaves the tree, counts nothing inside it twice, and a link
// loop cannot keep it going. `folder` itself may be a link: the tree is the
// one it names. Nothing is visited when `folder` is not a folder. Any thread.
void forEachFileBelow (const juce::File& folder, const std::function<void (const FileBelow&)>& visit);

// The sizes of the files below `folder` added up, by forEachFileBelow's
// rule: links count nothing. 0 when `folder` is not a folder. Any thread.
std::int64_t folderBytesBelow (const juce::File& folder);

} // namespace tarvelo::platform
