// Files whose names are not UTF-8, reached again from the text the framework
// made of them (a folder listing, a dropped URI): through a link to the same
// bytes, as the command line does.
#include "platform/ByteNamedFiles.h"
#include "platform/CommandLineArguments.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
// Writes `bytes` as a file at the byte path `path`.
bool writeBytesAt (const std::string& path, const std::string& bytes)
{
    const int fd = ::open (path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    ::close (fd);
    return written;
}

// The entry as the framework lists it in its folder.
juce::File asListed (const juce::File& folder, const juce::String& startOfName)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().startsWith (startOfName))
            return entry.getFile();
    return {};
}
} // namespace

TEST (ByteNamedFilesTest, AListedOrDroppedNameThatIsNotUtf8IsReachedThroughALinkToTheSameBytes)
{
    test::TempDir dir;
    const auto aliases = dir.file ("links");
    const auto folder = dir.path().getFullPathName().toStdString();
    ASSERT_EQ (::mkdir ((folder + "/Caf\xe9 tunes").c_str(), 0755), 0); // a folder with such a name too
    const auto raw = folder + "/Caf\xe9 tunes/Th\xe9me.wav";
    ASSERT_TRUE (writeBytesAt (raw, "RIFF"));

    // As a folder listing reads it, and as a drop's URI decodes it.
    // The framework keeps the bytes in its text, which still names the file
    // but is no UTF-8 the decoder or the library's records can carry.
    const auto listedFolder = asListed (dir.path(), "Caf");
    ASSERT_NE (listedFolder, juce::File());
    EXPECT_TRUE (listedFolder.isDirectory());
    // Below it, the text no longer names anything (the framework's own
    // joins of texts lose the bytes): the walk finds them again.
    const auto listed = listedFolder.getChildFile (juce::String (juce::CharPointer_UTF8 ("Th\xe9me.wav")));
    const auto dropped = juce::File (juce::String::fromUTF8 (raw.data(), (int) raw.size()));
    for (const auto& seen : { listed, dropped })
    {
        const auto reached = reachableFile (seen, aliases);
        ASSERT_NE (reached, juce::File()) << seen.getFullPathName();
        EXPECT_TRUE (reached.isAChildOf (aliases));
        EXPECT_EQ (reached.getFileName(), "Th_me.wav");
        EXPECT_EQ (reached.loadFileAsString(), "RIFF");
        EXPECT_EQ (reached, utf8PathFor (raw, aliases)) << "the command line's link for the same file";
    }

    // A file that exists is itself; one that is not there, or a relative
    // path, is not found; without a link folder nothing is made.
    const auto plain = dir.file ("plain.wav");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    EXPECT_EQ (reachableFile (plain, aliases), plain);
    EXPECT_EQ (reachableFile (dir.file ("gone.wav"), aliases), juce::File());
    EXPECT_EQ (reachableFile (dropped, {}), juce::File());

    const auto paths = reachablePaths ({ plain.getFullPathName(), dropped.getFullPathName(), "relative.wav",
                                         dir.file ("gone.wav").getFullPathName() },
                                       aliases);
    juce::StringArray expected;
    expected.add (plain.getFullPathName());
    expected.add (utf8PathFor (raw, aliases).getFullPathName());
    expected.add ("relative.wav");
    expected.add (dir.file ("gone.wav").getFullPathName());
    EXPECT_EQ (paths, expected);
}

// The folder shown for a file: a link standing for a name that is not UTF-8
// shows the folder of the file it stands for; a plain file and a link of the
// operator's own show their own folder; a file in a folder whose own name is
// not UTF-8 shows the link's folder (nothing else could name it).
TEST (ByteNamedFilesTest, TheFolderHoldingALinkForANameThatIsNotUtf8IsTheLinkedFilesFolder)
{
    test::TempDir dir;
    const auto aliases = dir.file ("links");
    const auto beds = dir.file ("Latin Beds");
    ASSERT_TRUE (beds.createDirectory());
    const auto inBeds = beds.getFullPathName().toStdString() + "/Caf\xe9.wav";
    ASSERT_TRUE (writeBytesAt (inBeds, "RIFF"));
    const auto root = dir.path().getFullPathName().toStdString();
    ASSERT_EQ (::mkdir ((root + "/Caf\xe9 tunes").c_str(), 0755), 0);
    const auto inLatinFolder = root + "/Caf\xe9 tunes/Th\xe9me.wav";
    ASSERT_TRUE (writeBytesAt (inLatinFolder, "RIFF"));
    const auto plain = beds.getChildFile ("plain.wav");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const auto ownLink = dir.file ("Shortcuts").getChildFile ("plain link.wav");
    ASSERT_TRUE (ownLink.getParentDirectory().createDirectory());
    ASSERT_TRUE (plain.createSymbolicLink (ownLink, true));
    const auto latinFolderLink = utf8PathFor (inLatinFolder, aliases);

    const struct
    {
        juce::File file;
        juce::File folder;
    } cases[] = {
        { utf8PathFor (inBeds, aliases), beds },
        { plain, beds },
        { ownLink, ownLink.getParentDirectory() },
        { latinFolderLink, latinFolderLink.getParentDirectory() },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.file, juce::File());
        EXPECT_EQ (folderHolding (c.file), c.folder) << c.file.getFullPathName();
    }
}

TEST (ByteNamedFilesTest, NamesThatDifferOnlyInTheirNonUtf8BytesReachTheirOwnFiles)
{
    test::TempDir dir;
    const auto folder = dir.path().getFullPathName().toStdString();
    ASSERT_TRUE (writeBytesAt (folder + "/a\xe1.wav", "1"));
    ASSERT_TRUE (writeBytesAt (folder + "/a\xf9.wav", "2"));
    const auto links = dir.file ("links");
    juce::StringArray contents;
    for (const auto& entry : juce::RangedDirectoryIterator (dir.path(), false, "a*", juce::File::findFiles))
    {
        const auto reached = reachableFile (entry.getFile(), links);
        ASSERT_NE (reached, juce::File());
        EXPECT_TRUE (reached.isAChildOf (links));
        contents.add (reached.loadFileAsString());
    }
    contents.sort (false);
    EXPECT_EQ (contents.joinIntoString (","), "1,2");
}

} // namespace tarvelo::platform
