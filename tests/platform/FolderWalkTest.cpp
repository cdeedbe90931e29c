#include "platform/FolderWalk.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
void makeFile (const juce::File& file, int bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::MemoryBlock block ((size_t) bytes, true);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize())) << file.getFullPathName();
}

void makeLink (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0)
        << at.getFullPathName();
}

// What a walk saw, by path below the walked folder: the size of a file, -1
// for a link.
std::map<juce::String, std::int64_t> walk (const juce::File& folder)
{
    std::map<juce::String, std::int64_t> seen;
    platform::forEachFileBelow (folder, [&] (const platform::FileBelow& found)
    {
        seen[found.file.getRelativePathFrom (folder)] = found.isLink ? -1 : found.bytes;
        if (! found.isLink)
        {
            EXPECT_NE (found.modified, juce::Time()) << found.file.getFullPathName();
        }
        else
            EXPECT_EQ (found.bytes, 0) << found.file.getFullPathName();
    });
    return seen;
}
} // namespace

// A tree with a nested folder and links of every kind: to a folder and a
// file outside it, to a file inside it, back to its own root (a loop) and to
// nothing. Only the tree's own files count, each once; every link is seen as
// a link and never entered.
TEST (FolderWalkTest, LinksAreSeenButNeverFollowedInOrOutOfTheTree)
{
    TempDir dir;
    const auto tree = dir.file ("tree");
    makeFile (dir.file ("outside/big.bin"), 1000);
    makeFile (dir.file ("outside/dir/far.bin"), 2000);
    makeFile (tree.getChildFile ("a.bin"), 10);
    makeFile (tree.getChildFile (".hidden"), 5);
    makeFile (tree.getChildFile ("nested/b.bin"), 20);
    makeFile (tree.getChildFile ("nested/deeper/c.bin"), 30);
    ASSERT_TRUE (tree.getChildFile ("empty").createDirectory());
    makeLink (dir.file ("outside/dir"), tree.getChildFile ("to-outside-folder"));
    makeLink (dir.file ("outside/big.bin"), tree.getChildFile ("nested/to-outside-file"));
    makeLink (tree.getChildFile ("a.bin"), tree.getChildFile ("twin"));
    makeLink (tree, tree.getChildFile ("nested/deeper/loop"));
    makeLink (dir.file ("gone"), tree.getChildFile ("dangling"));
    makeLink (tree, dir.file ("tree-link"));

    const std::map<juce::String, std::int64_t> wholeTree {
        { ".hidden", 5 },           { "a.bin", 10 },
        { "nested/b.bin", 20 },     { "nested/deeper/c.bin", 30 },
        { "to-outside-folder", -1 }, { "nested/to-outside-file", -1 },
        { "twin", -1 },             { "nested/deeper/loop", -1 },
        { "dangling", -1 },
    };
    const struct
    {
        const char* folder;
        std::int64_t bytes;
        std::map<juce::String, std::int64_t> seen;
    } cases[] = {
        { "tree", 65, wholeTree },
        { "tree-link", 65, wholeTree }, // a linked root is walked as the tree it names
        { "tree/nested", 50, { { "b.bin", 20 }, { "deeper/c.bin", 30 }, { "to-outside-file", -1 }, { "deeper/loop", -1 } } },
        { "tree/empty", 0, {} },
        { "outside", 3000, { { "big.bin", 1000 }, { "dir/far.bin", 2000 } } },
        { "tree/a.bin", 0, {} },    // a file is no folder
        { "missing", 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto folder = dir.file (c.folder);
        EXPECT_EQ (platform::folderBytesBelow (folder), c.bytes) << c.folder;
        EXPECT_EQ (walk (folder), c.seen) << c.folder;
    }
}
