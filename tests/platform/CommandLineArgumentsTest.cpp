#include "platform/CommandLineArguments.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{

TEST (CommandLineArgumentsTest, Utf8IsCheckedStrictly)
{
    const std::vector<std::pair<std::string, bool>> cases {
        { "", true },
        { "/shows/Show.tarvelo", true },
        { "/shows/Sh\xc3\xa9w.tarvelo", true },        // e-acute in UTF-8
        { "\xe2\x82\xac \xf0\x9f\x8e\xb5", true },     // euro sign, a musical note
        { "/shows/Sh\xe9w.tarvelo", false },           // e-acute in Latin-1
        { "\x80", false },                             // a lone continuation byte
        { "\xc0\xaf", false },                         // an overlong "/"
        { "\xed\xa0\x80", false },                     // a surrogate
        { "\xf4\x90\x80\x80", false },                 // above U+10FFFF
        { "\xe2\x82", false },                         // cut short
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (isValidUtf8 (bytes), valid) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}

// A file whose name is not UTF-8 is reached, bytes unchanged, through a link
// the program can name; valid arguments pass as they are.
TEST (CommandLineArgumentsTest, ANameThatIsNotUtf8IsReachedThroughALinkToTheSameBytes)
{
    test::TempDir dir;
    const auto aliases = dir.file ("links");
    const auto raw = dir.path().getFullPathName().toStdString() + "/Sh\xe9w.tarvelo";
    {
        const int fd = ::open (raw.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, "set", 3), 3);
        ::close (fd);
    }
    const std::string valid = dir.file ("Plain.tarvelo").getFullPathName().toStdString();
    const char* argv[] = { "tarvelo", "--some-option", raw.c_str(), valid.c_str() };

    const auto args = commandLineArgumentsAsText (4, argv, aliases);
    ASSERT_EQ (args.size(), 3);
    EXPECT_EQ (args[0], "--some-option");
    EXPECT_EQ (args[2], juce::String (valid));

    const juce::File link (args[1]);
    EXPECT_TRUE (link.isAChildOf (aliases));
    EXPECT_EQ (link.getFileName(), "Sh_w.tarvelo");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.loadFileAsString(), "set");
    char target[4096];
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target));
    ASSERT_GT (length, 0);
    EXPECT_EQ (std::string (target, (size_t) length), raw);

    // The same file gets the same link every time; a relative name is taken
    // from the current folder.
    EXPECT_EQ (commandLineArgumentsAsText (4, argv, aliases)[1], args[1]);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (dir.path().setAsCurrentWorkingDirectory());
    const char* relative[] = { "tarvelo", "Sh\xe9w.tarvelo" };
    EXPECT_EQ (commandLineArgumentsAsText (2, relative, aliases)[0], args[1]);
    cwd.setAsCurrentWorkingDirectory();
}

} // namespace
} // namespace tarvelo::platform
