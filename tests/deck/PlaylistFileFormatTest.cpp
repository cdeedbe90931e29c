// Reading M3U and M3U8 playlists against the media library's path index and
// writing the exported text: the input limits, the two text encodings, how
// each kind of line is resolved, the preview's counts and the export bytes.
#include "deck/PlaylistFileFormat.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvelo;
using namespace tarvelo::deck;

namespace playlist_file_format_test
{

// Takes the length from the string and not from a terminator, so a NUL inside the text reaches the
// parser.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// The block carries no terminator, so its size has to be passed along.
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// A playlist of `total` bytes made of comment lines of at most 1,024 bytes.
std::string commentBytes (std::size_t total)
{
    std::string text;
    text.reserve (total);
    while (text.size() < total)
    {
        // Keeps one byte back for the line feed, so a full line is 1,023 characters plus the feed.
        // With one byte left, line is 0 and a lone '#' fills it; with two left, '#' and a feed do.
        // The text therefore ends at exactly total bytes.
        const auto line = std::min<std::size_t> (1023, total - text.size() - 1);
        text.append ("#");
        text.append (line > 0 ? line - 1 : 0, 'x');
        if (text.size() < total)
            text.push_back ('\n');
    }
    return text;
}

// The folder is the base for relative lines, and the name without its extension becomes the
// suggested playlist name, here "show".
const juce::File listFile ("/music/lists/show.m3u");

TEST (PlaylistFileFormatTest, InputLimitsAreCheckedOnFilesAndBytes)
{
    test::TempDir dir;
    const auto exact = dir.file ("exact.m3u");
    const auto over = dir.file ("over.m3u");
    const auto content = commentBytes (playlistMaxInputBytes);
    // 10 x 1,024 x 1,024 bytes. The limit itself is still accepted, and one byte more is refused.
    ASSERT_EQ (content.size(), 10'485'760u);
    ASSERT_TRUE (exact.replaceWithData (content.data(), content.size()));
    // Both temporary strings live until the end of the statement, so the pointer stays valid
    // during the write.
    ASSERT_TRUE (over.replaceWithData ((content + "#").data(), content.size() + 1));

    const auto read = parsePlaylistFile (exact, {});
    EXPECT_TRUE (read.ok) << read.error;
    // The content is nothing but comments, so a playlist without a single path still counts as
    // read successfully.
    EXPECT_EQ (read.preview.pathEntryCount, 0);
    EXPECT_EQ (parsePlaylistFile (over, {}).error, "Playlist exceeds the 10 MiB input limit.");
    // The same limit holds for bytes handed over directly, where no file size could have been
    // checked first.
    EXPECT_EQ (parsePlaylistText (bytesOf (content + "#"), false, listFile, {}).error,
               "Playlist exceeds the 10 MiB input limit.");

    // The line limit is 65,536 bytes without the line feed, but a carriage return counts: 65,535
    // letters plus CR just fit, and 65,536 plus CR are one too many. The fourth case shows that
    // comment lines are measured as well. The last passes its length explicitly, because a string
    // built from the bare literal would stop at the NUL.
    const struct { std::string bytes; const char* error; } cases[] = {
        { std::string (65'536, 'a') + "\n", "" },
        { std::string (65'535, 'a') + "\r\n", "" },
        { std::string (65'536, 'a') + "\r\n", "Playlist contains a line longer than 64 KiB." },
        { "a\n" + std::string (65'537, '#'), "Playlist contains a line longer than 64 KiB." },
        { std::string ("a.mp3\n\0b.mp3\n", 14), "Playlist contains an embedded NUL byte." },
    };
    for (const auto& c : cases)
    {
        const auto result = parsePlaylistText (bytesOf (c.bytes), false, listFile, {});
        EXPECT_EQ (result.error, juce::String (c.error)) << c.bytes.size() << " bytes";
        // ok and an empty error must go together, so a caller may test either one.
        EXPECT_EQ (result.ok, result.error.isEmpty());
    }

    // Neither file exists. The first still gets the extension message, so the extension is checked
    // before the disk, and the second gets past that check, so upper case is accepted.
    const struct { const char* name; const char* error; } files[] = {
        { "list.txt", "Playlist file must use the .m3u or .m3u8 extension." },
        { "missing.M3U8", "Playlist file does not exist." },
    };
    for (const auto& f : files)
        EXPECT_EQ (parsePlaylistFile (dir.file (f.name), {}).error, juce::String (f.error)) << f.name;
    // A folder with the right extension is not a file.
    ASSERT_TRUE (dir.file ("folder.m3u").createDirectory());
    EXPECT_EQ (parsePlaylistFile (dir.file ("folder.m3u"), {}).error, "Playlist file does not exist.");
}

TEST (PlaylistFileFormatTest, EncodingsFollowTheExtension)
{
    test::TempDir dir;
    // In the accepted rows encoding 0 goes with UTF-8 and 1 with Windows-1252. A lone E9 byte is
    // malformed UTF-8, so .m3u falls back to Windows-1252, where it is an e with an acute accent,
    // while .m3u8 is refused. 80 is the euro sign there, but 81 has no meaning, so that file fails
    // both ways. The literal after the byte order mark is split because "caf" would otherwise be
    // read as more hex digits.
    const struct { const char* name; std::string bytes; const char* error; int encoding; juce::String firstPath; } cases[] = {
        { "bom.m3u8", "\xEF\xBB\xBF", "", 0, {} },
        { "caf\xC3\xA9.m3u8", "\xEF\xBB\xBF" "caf\xC3\xA9.mp3\n", "", 0, juce::CharPointer_UTF8 ("caf\xC3\xA9.mp3") },
        { "latin.m3u", "caf\xE9.mp3\n", "", 1, juce::CharPointer_UTF8 ("caf\xC3\xA9.mp3") },
        { "latin.M3U8", "caf\xE9.mp3\n", "M3U8 playlist is not valid UTF-8.", 0, {} },
        { "euro.m3u", "\x80.mp3", "", 1, juce::CharPointer_UTF8 ("\xE2\x82\xAC.mp3") },
        { "undefined.m3u", "a\x81.mp3\n", "M3U playlist is neither valid UTF-8 nor valid Windows-1252.", 0, {} },
        // Two bytes that only look like the start of a byte order mark.
        { "short.m3u", "\xEF\xBB", "", 1, juce::CharPointer_UTF8 ("\xC3\xAF\xC2\xBB") },
    };
    for (const auto& c : cases)
    {
        // The names are UTF-8 bytes, and a juce::String made from a plain char pointer expects
        // ASCII, so the encoding has to be named.
        const auto file = dir.file (juce::CharPointer_UTF8 (c.name));
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto result = parsePlaylistFile (file, {});
        EXPECT_EQ (result.error, juce::String (c.error)) << c.name;
        // A refused file has no preview to check, so the encoding written in its row is never
        // compared.
        if (! result.ok)
            continue;
        EXPECT_EQ (result.encoding, c.encoding) << c.name;
        EXPECT_EQ (result.preview.suggestedName, file.getFileNameWithoutExtension()) << c.name;
        // A file holding just a byte order mark is a valid empty playlist: no error, but a message
        // that nothing was found.
        if (c.firstPath.isEmpty())
        {
            EXPECT_TRUE (result.preview.entries.empty()) << c.name;
            EXPECT_EQ (result.preview.message, "No playlist paths resolved to Media Library assets.") << c.name;
        }
        else
        {
            ASSERT_EQ (result.preview.entries.size(), 1u) << c.name;
            // Relative lines resolve against the playlist's own folder. The exact comparison also
            // shows that the byte order mark did not stay at the front of the first path.
            EXPECT_EQ (result.preview.entries[0].resolvedPath, dir.file (c.firstPath).getFullPathName()) << c.name;
        }
    }
}

// Dot segments are worked out on the text alone, and surplus ".." stops at the root: four steps up
// from /music/lists give /x.mp3. An absolute path is rewritten with forward slashes when it holds
// a dot segment; C:\Music\a.mp3 has none and stays as it is, while C:\Music\sub\..\a.mp3 becomes
// C:/Music/a.mp3.
TEST (PlaylistFileFormatTest, LinesResolveAsText)
{
    // The playlist lies in /music/lists; nothing of it needs to exist.
    const struct { juce::String line; bool ok; juce::String path; } cases[] = {
        { "a.mp3", true, "/music/lists/a.mp3" },
        { "../a.mp3", true, "/music/a.mp3" },
        { "./sub/../b.mp3", true, "/music/lists/b.mp3" },
        { "../../../../x.mp3", true, "/x.mp3" },
        { "sub\\c.mp3", true, "/music/lists/sub/c.mp3" },
        { "~/a.mp3", true, "/music/lists/~/a.mp3" },
        { "a.mp3  ", true, "/music/lists/a.mp3  " },
        { " #not a comment.mp3", true, "/music/lists/ #not a comment.mp3" },
        { "/srv/a.mp3", true, "/srv/a.mp3" },
        { "/srv/../a.mp3", true, "/a.mp3" },
        { "/srv/./x/../a.mp3", true, "/srv/a.mp3" },
        { "/../srv/a.mp3", true, "/srv/a.mp3" },
        { "/srv/a..b/.c.mp3", true, "/srv/a..b/.c.mp3" },
        { "C:\\Music\\sub\\..\\a.mp3", true, "C:/Music/a.mp3" },
        { "\\srv\\.\\a.mp3", true, "/srv/a.mp3" },
        { "C:\\Music\\a.mp3", true, "C:\\Music\\a.mp3" },
        { "c:/Music/a.mp3", true, "c:/Music/a.mp3" },
        { "\\a.mp3", true, "\\a.mp3" },
        { "\\\\server\\share\\a.mp3", true, "\\\\server\\share\\a.mp3" },
        { "file:///srv/a%20b.mp3", true, "/srv/a b.mp3" },
        { "FILE:///srv/a.mp3", true, "/srv/a.mp3" },
        { "File:///srv/x/y.mp3", true, "/srv/x/y.mp3" },
        { "file:/srv/a.mp3", false, {} },
        { "file:///srv/a%0Ab.mp3", false, {} },
        // Escapes that decode to malformed UTF-8 (a lone lead byte at the
        // end, a stray continuation byte) are refused, not read past.
        { "file:///fuzUz/b.mp3%C3", false, {} },
        { "file:///srv/%80a.mp3", false, {} },
        { "file:///srv/%C3%A9.mp3", true, juce::String (juce::CharPointer_UTF8 ("/srv/\xc3\xa9.mp3")) },
        // An escaped NUL would cut the path short and name another file.
        { "file:///srv/a.mp3%00.txt", false, {} },
        { "file:///srv/a.mp3%00", false, {} },
        { "file:///srv/%2500.mp3", true, "/srv/%00.mp3" },
        { "http://example.com/a.mp3", false, {} },
        { "https://example.com/a.mp3", false, {} },
        { "C:name.mp3", false, {} },
        { "x-app+1.2:thing", false, {} },
    };
    for (const auto& c : cases)
    {
        juce::String path;
        // Percent escapes are decoded once: %2500 becomes the three characters %00 and not a NUL,
        // so that line is accepted. After a refusal the path is left unchecked, as the result
        // promises nothing about it.
        EXPECT_EQ (resolvePlaylistEntryPath (c.line, listFile, path), c.ok) << c.line;
        if (c.ok)
        {
            EXPECT_EQ (path, c.path) << c.line;
        }
    }

    // A scheme starts with a letter, goes on with letters, digits, '+', '.' or '-', and comes back
    // in lower case. A single letter followed by a slash or backslash is a drive, so "C:/name" has
    // no scheme. "C:name" does have one, which is why the table above refuses C:name.mp3.
    const struct { juce::String line; juce::String scheme; } schemes[] = {
        { "http://x", "http" }, { "FILE://x", "file" }, { "C:name", "c" }, { "C:\\name", "" }, { "C:/name", "" },
        { ":x", "" }, { "1a:x", "" }, { "a b:x", "" }, { "a.b+c-d:x", "a.b+c-d" }, { "plain", "" },
    };
    for (const auto& s : schemes)
        EXPECT_EQ (parseUriScheme (s.line), s.scheme) << s.line;
}

TEST (PlaylistFileFormatTest, PathLinesAreMatchedAgainstTheIndex)
{
    // Maps a normalised path to the assets stored under it. The keys have to go through
    // normalisePlaylistPathKey, since that is what lets lines match in spite of other case or
    // other slashes; two assets under one key make a line ambiguous.
    PlaylistPathIndex index;
    index[normalisePlaylistPathKey ("/music/lists/A.mp3")] = { { "asset-a", "Song A", 215'000 } };
    index[normalisePlaylistPathKey ("/srv/B.mp3")] = { { "asset-b", "Song B", 3'000 } };
    index[normalisePlaylistPathKey ("/srv/twice.mp3")] = { { "asset-c", "C", 1 }, { "asset-d", "D", 2 } };

    const std::string text = "#EXTM3U\r\n"
                             "#EXTINF:215,whatever the file says\r\n"
                             "a.MP3\r\n"                   // 3: beside the playlist, other case
                             "\r\n"
                             "\\SRV\\b.mp3\n"             // 5: backslashes, other case
                             "/srv/B.mp3   \n"            // 6: trailing spaces stay
                             "file:///srv/B.mp3\n"        // 7: the same asset again
                             "/srv/twice.mp3\n"           // 8: two assets under one key
                             "file:///srv/B.mp3%00.txt\n" // 9: not B: an escaped NUL is refused
                             "http://example.com/a.mp3\n" // 10
                             "/srv/none.mp3";             // 11: last line without a line feed
    const auto result = parsePlaylistText (bytesOf (text), true, listFile, index);
    ASSERT_TRUE (result.ok) << result.error;
    const auto& p = result.preview;
    EXPECT_EQ (p.suggestedName, "show");
    EXPECT_EQ (p.pathEntryCount, 8);
    EXPECT_EQ (p.matchedCount, 3);
    EXPECT_EQ (p.unmatchedCount, 2);
    EXPECT_EQ (p.unsupportedCount, 2);
    EXPECT_EQ (p.ambiguousCount, 1);
    EXPECT_EQ (p.duplicateCount, 1);
    // Three matches are enough for an import although five lines found no single asset, so
    // canImport and hasUnresolved can both be true.
    EXPECT_TRUE (p.canImport);
    EXPECT_TRUE (p.hasUnresolved);
    EXPECT_TRUE (p.message.isEmpty());

    const struct { int line; PlaylistEntryStatus status; const char* text; int candidates; } expected[] = {
        { 3, PlaylistEntryStatus::Matched, "a.MP3", 1 },
        { 5, PlaylistEntryStatus::Matched, "\\SRV\\b.mp3", 1 },
        { 6, PlaylistEntryStatus::Unmatched, "/srv/B.mp3   ", 0 },
        { 7, PlaylistEntryStatus::Matched, "file:///srv/B.mp3", 1 },
        { 8, PlaylistEntryStatus::Ambiguous, "/srv/twice.mp3", 2 },
        { 9, PlaylistEntryStatus::Unsupported, "file:///srv/B.mp3%00.txt", 0 },
        { 10, PlaylistEntryStatus::Unsupported, "http://example.com/a.mp3", 0 },
        { 11, PlaylistEntryStatus::Unmatched, "/srv/none.mp3", 0 },
    };
    // Has to stop the test on a mismatch, because the loop uses the index of one list to read the
    // other.
    ASSERT_EQ (p.entries.size(), std::size (expected));
    for (size_t i = 0; i < p.entries.size(); ++i)
    {
        EXPECT_EQ (p.entries[i].lineNumber, expected[i].line) << i;
        EXPECT_EQ (p.entries[i].status, expected[i].status) << i;
        EXPECT_EQ (p.entries[i].text, expected[i].text) << i;
        EXPECT_EQ (p.entries[i].candidateAssetIds.size(), expected[i].candidates) << i;
    }
    ASSERT_EQ (p.items.size(), 3u);
    EXPECT_EQ (p.items[0].mediaAssetId, "asset-a");
    EXPECT_EQ (p.items[0].durationMs, 215'000);
    EXPECT_EQ (p.items[1].mediaAssetId, "asset-b");
    EXPECT_EQ (p.items[2].mediaAssetId, "asset-b");
    // The title comes from the index, not from the playlist's own text.
    EXPECT_EQ (p.items[2].title, "Song B");
}

TEST (PlaylistFileFormatTest, TenThousandPathLinesAreTheMost)
{
    std::string lines;
    // Each pass adds a comment and a path, so the text has 20,000 lines but 10,000 entries. It
    // passes, which shows that the limit counts paths and not lines.
    for (int i = 0; i < playlistMaxPathEntries; ++i)
        lines += "#EXTINF:1,x\n/srv/" + std::to_string (i) + ".mp3\n";
    // With an empty index each path is unmatched, and that is no error.
    const auto atLimit = parsePlaylistText (bytesOf (lines), true, listFile, {});
    EXPECT_TRUE (atLimit.ok) << atLimit.error;
    EXPECT_EQ (atLimit.preview.pathEntryCount, 10'000);
    EXPECT_EQ (atLimit.preview.unmatchedCount, 10'000);

    // The text already ends in a line feed, so the extra path is entry 10,001. It fails the whole
    // playlist; the surplus is not silently dropped.
    const auto over = parsePlaylistText (bytesOf (lines + "/srv/one-more.mp3"), true, listFile, {});
    EXPECT_FALSE (over.ok);
    EXPECT_EQ (over.error, "Playlist contains more than 10,000 path entries.");
}

TEST (PlaylistFileFormatTest, ExportWritesExtendedM3uWithLineFeedsOnly)
{
    // Durations are in milliseconds and are cut down to whole seconds: 215,999 gives 215, not 216.
    // A negative one is written as 0. The third title has line breaks at both ends and in the
    // middle, which would otherwise break up its #EXTINF line.
    const std::vector<PlaylistExportRow> rows {
        { "a", "First Song", 215'999, "/music/First Song.mp3" },
        { "b", "Jingle", 0, "C:\\Carts\\jingle.wav" },
        { "c", "\r\nTwo\r\n\nLines \nhere\n", -5, juce::CharPointer_UTF8 ("/music/caf\xC3\xA9.mp3") },
    };
    const auto build = buildPlaylistExport (rows);
    ASSERT_TRUE (build.ok) << build.error;
    EXPECT_EQ (textOf (build.data), "#EXTM3U\n"
                                    "#EXTINF:215,First Song\n"
                                    "/music/First Song.mp3\n"
                                    "#EXTINF:0,Jingle\n"
                                    "C:\\Carts\\jingle.wav\n"
                                    "#EXTINF:0,Two Lines here\n"
                                    "/music/caf\xC3\xA9.mp3\n");

    // No rows is a valid export and gives just the header.
    EXPECT_EQ (textOf (buildPlaylistExport ({}).data), "#EXTM3U\n");

    // Rows without a path are all collected before the export gives up, so the user can be told
    // about each of them. Row indexes count from zero, and no partial data is handed out.
    const auto missing = buildPlaylistExport ({ { "a", "A", 1, "/a.mp3" }, { "b", "B", 1, "" }, { "c", "C", 1, "" } });
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.error, "One or more saved playlist rows have no current local path.");
    EXPECT_EQ (missing.data.getSize(), 0u);
    ASSERT_EQ (missing.missingRows.size(), 2u);
    EXPECT_EQ (missing.missingRows[0].mediaAssetId, "b");
    EXPECT_EQ (missing.missingRows[0].rowIndex, 1);
    EXPECT_EQ (missing.missingRows[1].rowIndex, 2);

    // These are paths a playlist could not carry faithfully: relative ones, a drive without a
    // slash, a URL, and names with a line break, which would turn into two lines when read back.
    for (const auto* path : { "relative/a.mp3", "C:a.mp3", "file:///a.mp3", "/a\nb.mp3", "/a\rb.mp3" })
    {
        const auto invalid = buildPlaylistExport ({ { "a", "A", 1, path } });
        EXPECT_FALSE (invalid.ok) << path;
        EXPECT_EQ (invalid.error, "A saved playlist row contains an invalid absolute local path.") << path;
    }
}

TEST (PlaylistFileFormatTest, TitlesLoseTheirLineBreaks)
{
    // A run of line breaks, along with a space next to it, becomes one space: "a\r\n\r\nb" gives
    // "a b". Spaces at the ends go even when the title has no break at all.
    const struct { juce::String title; juce::String clean; } cases[] = {
        { "Plain", "Plain" },
        { "a\nb", "a b" },
        { "a\r\n\r\nb", "a b" },
        { "a \nb", "a b" },
        { "\nlead", "lead" },
        { "trail\n", "trail" },
        { "  spaced  ", "spaced" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sanitisePlaylistTitle (c.title), c.clean) << c.title;
}

} // namespace playlist_file_format_test
