/*
 * Turns M3U and M3U8 playlists into an import preview and builds playlist text for export. On
 * import the raw bytes are checked for limits and NULs, decoded to text and cut into lines; each
 * path line is then resolved to an absolute path and looked up in the caller's path index. Export
 * runs the other way and refuses the whole list if one row has no usable path. Both directions
 * share the path tests, and no state is kept between calls, so failures come back as error text.
 */
#include "deck/PlaylistFileFormat.h"

#include "platform/PathText.h"
#include "platform/TextEncodings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace tarvelo::deck
{

namespace
{
// Shared by the byte check and both size checks of parsePlaylistFile. The figure is spelled out,
// so it has to change together with playlistMaxInputBytes.
const char* const tooLargeText = "Playlist exceeds the 10 MiB input limit.";

bool isAsciiLetter (juce::juce_wchar c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// A letter, a colon, then a slash or backslash.
bool isDriveLetterPath (const juce::String& line)
{
    return line.length() >= 3 && isAsciiLetter (line[0]) && line[1] == ':' && (line[2] == '\\' || line[2] == '/');
}

// Absolute as written: a slash or backslash first, or a letter and a colon.
bool isWrittenAbsolute (const juce::String& line)
{
    // Wider than isDriveLetterPath: "C:song.mp3" passes here although no slash follows the colon.
    return line.startsWithChar ('/') || line.startsWithChar ('\\')
        || (line.length() >= 2 && isAsciiLetter (line[0]) && line[1] == ':');
}

// An absolute line with "." or ".." segments resolved as a relative line's
// are (platform::joinPathAsText), a drive letter kept in front; a line
// without such segments stays as written.
juce::String withoutDotSegments (const juce::String& line)
{
    // Whole segments are compared, so the dots in "song.mp3" or "a..b" do not count.
    const auto segments = juce::StringArray::fromTokens (line, "/\\", "");
    if (! segments.contains (".") && ! segments.contains (".."))
        return line;
    // The first two characters are set aside so that the join sees only the rest: for
    // "C:\a\..\b.mp3" it gets "\a\..\b.mp3", and "C:" is put back in front.
    if (line.length() >= 2 && isAsciiLetter (line[0]) && line[1] == ':')
        return line.substring (0, 2) + platform::joinPathAsText ({}, line.substring (2));
    return platform::joinPathAsText ({}, line);
}

juce::String suggestedNameOf (const juce::File& playlistFile)
{
    return playlistFile.getFileNameWithoutExtension().trim().substring (0, playlistSuggestedNameLength);
}

void finishPreview (PlaylistImportPreview& preview)
{
    // One matched line is enough to import. With 3 matched and 1 unmatched, canImport and
    // hasUnresolved are both true; with 0 matched and 4 unmatched both are false and only the
    // message is set.
    preview.canImport = preview.matchedCount > 0;
    preview.hasUnresolved = preview.matchedCount > 0
                         && (preview.unmatchedCount + preview.unsupportedCount + preview.ambiguousCount) > 0;
    preview.message = preview.matchedCount == 0 ? juce::String ("No playlist paths resolved to Media Library assets.")
                                                : juce::String();
}
} // namespace

//==============================================================================
bool checkPlaylistInputLimits (const void* data, std::size_t size, juce::String& error)
{
    if (size > playlistMaxInputBytes)
    {
        error = tooLargeText;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::size_t lineBytes = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        // A zero character marks the end of the text in parsePlaylistText, so a NUL let through
        // here would silently drop every line after it.
        if (bytes[i] == 0)
        {
            error = "Playlist contains an embedded NUL byte.";
            return false;
        }
        if (bytes[i] == '\n')
        {
            lineBytes = 0;
            continue;
        }
        // Counts raw bytes before decoding, a carriage return included but not the line feed. A
        // line of exactly playlistMaxLineBytes still passes.
        if (++lineBytes > playlistMaxLineBytes)
        {
            error = "Playlist contains a line longer than 64 KiB.";
            return false;
        }
    }
    return true;
}

bool decodePlaylistText (const void* data, std::size_t size, bool utf8Only, juce::String& text, int& encoding,
                         juce::String& error)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // Skips a UTF-8 byte order mark whatever the extension. Left in, it would stand before the '#'
    // of a first "#EXTM3U" line, which would then be counted as a path.
    if (size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        bytes += 3;
        size -= 3;
    }
    // UTF-8 has to be tried first: Windows-1252 accepts most UTF-8 bytes too, but as wrong
    // characters. The bytes C3 A9, an e with an acute accent in UTF-8, would become two
    // characters.
    if (platform::isStrictUtf8 (bytes, size))
    {
        // The cast to int relies on the caller having run checkPlaylistInputLimits first.
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
        encoding = 0;
        return true;
    }
    if (utf8Only)
    {
        error = "M3U8 playlist is not valid UTF-8.";
        return false;
    }
    if (! platform::decodeWindows1252 (bytes, size, text))
    {
        error = "M3U playlist is neither valid UTF-8 nor valid Windows-1252.";
        return false;
    }
    encoding = 1;
    return true;
}

juce::String parseUriScheme (const juce::String& line)
{
    const int colon = line.indexOfChar (':');
    if (colon < 1 || ! isAsciiLetter (line[0]) || isDriveLetterPath (line))
        return {};
    for (int i = 0; i < colon; ++i)
    {
        const auto c = line[i];
        if (! (isAsciiLetter (c) || isAsciiDigit (c) || c == '+' || c == '-' || c == '.'))
            return {};
    }
    return line.substring (0, colon).toLowerCase();
}

bool containsNulOrLineBreak (const juce::String& text)
{
    // A juce::String ends at its first NUL; the code points are checked for
    // the cases that could carry one in anyway.
    return text.containsChar ('\n') || text.containsChar ('\r') || text.containsChar (0);
}

juce::String sanitisePlaylistTitle (const juce::String& title)
{
    // A break is only remembered here and turned into a space once more text follows, so "A\r\nB"
    // becomes "A B" and breaks at either end leave nothing. A title must stay on its #EXTINF line,
    // or its remainder would be read back as a path.
    juce::String out;
    bool inBreak = false;
    for (auto p = title.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\n' || c == '\r')
        {
            inBreak = true;
            continue;
        }
        if (inBreak && out.isNotEmpty() && ! out.endsWithChar (' '))
            out += " ";
        inBreak = false;
        out += juce::String::charToString (c);
    }
    return out.trim();
}

namespace
{
// JUCE's URL decodes %XX escapes into bytes and reads them back as UTF-8
// without checking them: an escape of a lone lead byte ("%C3" at the end)
// makes it read past its buffer, and "%00" ends the text there, so that
// "a.mp3%00.txt" would name "a.mp3". Such a line is refused before it gets
// there.
bool percentEscapesDecodeToUtf8 (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const auto hex = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c); };
    std::string decoded;
    decoded.reserve (utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        // A '%' without two hex digits after it is kept as it stands. For "%C3" the digits 12 and
        // 3 give (12 << 4) | 3 = 195, and the extra step of 2 moves past them.
        if (utf8[i] == '%' && i + 2 < utf8.size() && hex (utf8[i + 1]) >= 0 && hex (utf8[i + 2]) >= 0)
        {
            decoded.push_back ((char) ((hex (utf8[i + 1]) << 4) | hex (utf8[i + 2])));
            i += 2;
        }
        else
        {
            decoded.push_back (utf8[i]);
        }
    }
    return decoded.find ('\0') == std::string::npos && platform::isStrictUtf8 (decoded.data(), decoded.size());
}
} // namespace

bool resolvePlaylistEntryPath (const juce::String& line, const juce::File& playlistFile, juce::String& path)
{
    // Cleared first, so a line refused for its scheme does not leave the path of an earlier call
    // behind.
    path.clear();
    // The scheme is tested before isWrittenAbsolute, so "C:song.mp3" is refused as scheme "c" and
    // never taken for an absolute path.
    const auto scheme = parseUriScheme (line);
    if (scheme.isNotEmpty())
    {
        if (scheme != "file" || ! line.startsWithIgnoreCase ("file://"))
            return false;
        if (! percentEscapesDecodeToUtf8 (line))
            return false;
        const juce::URL url ("file" + line.substring (4));
        if (! url.isLocalFile())
            return false;
        path = url.getLocalFile().getFullPathName();
    }
    else if (isWrittenAbsolute (line))
    {
        // Kept as text rather than passed through juce::File, so a Windows path without dot
        // segments keeps its drive letter and backslashes on other platforms.
        path = withoutDotSegments (line);
    }
    else
    {
        path = platform::joinPathAsText (playlistFile.getParentDirectory().getFullPathName(), line);
    }
    // Checked after decoding, because an escape such as "%0A" in a file URL turns into a line
    // break only then.
    return path.isNotEmpty() && ! containsNulOrLineBreak (path);
}

//==============================================================================
PlaylistParseResult parsePlaylistText (const void* data, std::size_t size, bool utf8Only,
                                       const juce::File& playlistFile, const PlaylistPathIndex& index)
{
    PlaylistParseResult result;
    if (! checkPlaylistInputLimits (data, size, result.error))
        return result;
    juce::String text;
    if (! decodePlaylistText (data, size, utf8Only, text, result.encoding, result.error))
        return result;

    auto& preview = result.preview;
    preview.suggestedName = suggestedNameOf (playlistFile);

    std::set<juce::String> matchedAssets;
    int lineNumber = 0;
    // Walks the text once; lines are cut at each line feed, the piece after
    // the last one being a line too.
    auto lineStart = text.getCharPointer();
    for (auto p = lineStart;; ++p)
    {
        const auto c = *p;
        if (c != 0 && c != '\n')
            continue;
        // Blank and comment lines are counted too, so the number matches what a text editor shows.
        ++lineNumber;
        auto line = juce::String (lineStart, p);
        // Once the terminator is reached, every way through the rest of the body must break or
        // return, or the loop would step past the end of the text.
        const bool lastLine = c == 0;
        lineStart = p;
        if (! lastLine)
            ++lineStart;
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        // Trimming serves only the blank test. The line itself keeps its spaces, since they may
        // belong to a file name.
        if (line.trim().isEmpty() || line.startsWithChar ('#'))
        {
            if (lastLine)
                break;
            continue;
        }

        // Exactly playlistMaxPathEntries lines pass; the next one ends the read with an error, and
        // finishPreview is not run on the partial preview.
        if (++preview.pathEntryCount > playlistMaxPathEntries)
        {
            result.error = "Playlist contains more than 10,000 path entries.";
            return result;
        }
        // Each entry lands in exactly one of the four status counts, so after a finished read they
        // add up to pathEntryCount.
        PlaylistImportEntry entry;
        entry.lineNumber = lineNumber;
        entry.text = line;
        if (! resolvePlaylistEntryPath (line, playlistFile, entry.resolvedPath))
        {
            entry.status = PlaylistEntryStatus::Unsupported;
            ++preview.unsupportedCount;
        }
        else if (const auto found = findPlaylistPathCandidates (index, entry.resolvedPath); found.empty())
        {
            entry.status = PlaylistEntryStatus::Unmatched;
            ++preview.unmatchedCount;
        }
        else
        {
            for (const auto& candidate : found)
                entry.candidateAssetIds.add (candidate.mediaAssetId);
            if (found.size() == 1)
            {
                const auto& only = found.front();
                entry.status = PlaylistEntryStatus::Matched;
                ++preview.matchedCount;
                // Repeats are counted but still imported: an asset listed three times gives 3
                // matches, 3 items and 2 duplicates.
                if (! matchedAssets.insert (only.mediaAssetId).second)
                    ++preview.duplicateCount;
                preview.items.push_back ({ only.mediaAssetId, only.title, only.durationMs });
            }
            else
            {
                // Several assets share this path. None is put in the items; the entry lists them
                // all in candidateAssetIds.
                entry.status = PlaylistEntryStatus::Ambiguous;
                ++preview.ambiguousCount;
            }
        }
        preview.entries.push_back (std::move (entry));
        if (lastLine)
            break;
    }
    finishPreview (preview);
    result.ok = true;
    return result;
}

PlaylistParseResult parsePlaylistText (const juce::MemoryBlock& bytes, bool utf8Only, const juce::File& playlistFile,
                                       const PlaylistPathIndex& index)
{
    return parsePlaylistText (bytes.getData(), bytes.getSize(), utf8Only, playlistFile, index);
}

PlaylistParseResult parsePlaylistFile (const juce::File& playlistFile, const PlaylistPathIndex& index)
{
    PlaylistParseResult result;
    // Lower-cased, so ".M3U8" is accepted and also selects strict UTF-8 decoding below.
    const auto extension = playlistFile.getFileExtension().toLowerCase();
    if (extension != ".m3u" && extension != ".m3u8")
    {
        result.error = "Playlist file must use the .m3u or .m3u8 extension.";
        return result;
    }
    if (! playlistFile.existsAsFile())
    {
        result.error = "Playlist file does not exist.";
        return result;
    }
    if (playlistFile.getSize() > (juce::int64) playlistMaxInputBytes)
    {
        result.error = tooLargeText;
        return result;
    }
    juce::FileInputStream in (playlistFile);
    if (! in.openedOk())
    {
        result.error = "Playlist file could not be opened for reading.";
        return result;
    }
    juce::MemoryBlock bytes;
    std::vector<char> chunk (65'536);
    for (;;)
    {
        const int got = in.read (chunk.data(), (int) chunk.size());
        if (got == 0)
            break;
        if (got < 0 || in.getStatus().failed())
        {
            result.error = "Playlist file read failed.";
            return result;
        }
        // Tested before the append, so the block never grows past the limit.
        if (bytes.getSize() + (std::size_t) got > playlistMaxInputBytes)
        {
            // The file grew after its size was checked.
            result.error = tooLargeText;
            return result;
        }
        // Running out of memory while the block grows is reported as a failed read instead of an
        // exception reaching the caller.
        try
        {
            bytes.append (chunk.data(), (std::size_t) got);
        }
        catch (const std::bad_alloc&)
        {
            result.error = "Playlist file read failed.";
            return result;
        }
    }
    return parsePlaylistText (bytes, extension == ".m3u8", playlistFile, index);
}

//==============================================================================
PlaylistExportBuild buildPlaylistExport (const std::vector<PlaylistExportRow>& rows)
{
    PlaylistExportBuild build;
    // Goes through all rows before giving up, so the caller gets every row without a path, with
    // its index, and not just the first.
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i].localPath.isEmpty())
            build.missingRows.push_back ({ rows[(size_t) i].mediaAssetId, i });
    if (! build.missingRows.empty())
    {
        build.error = "One or more saved playlist rows have no current local path.";
        return build;
    }

    juce::String text ("#EXTM3U\n");
    for (const auto& row : rows)
    {
        // Each path has to read back as one path line. "C:song.mp3" looks absolute but parses as
        // scheme "c", and a line break would split the path in two. An absolute path cannot start
        // with '#', which the reader would skip.
        if (! isWrittenAbsolute (row.localPath) || parseUriScheme (row.localPath).isNotEmpty()
            || containsNulOrLineBreak (row.localPath))
        {
            build.error = "A saved playlist row contains an invalid absolute local path.";
            return build;
        }
        // Whole seconds, rounded down: 245,900 ms is written as 245, and a negative duration as 0.
        const auto seconds = std::max<std::int32_t> (row.durationMs, 0) / 1000;
        text << "#EXTINF:" << juce::String (seconds) << "," << sanitisePlaylistTitle (row.title) << "\n"
             << row.localPath << "\n";
    }
    // The pointer belongs to `text`, which must stay unchanged until the bytes are copied.
    const auto utf8 = text.toRawUTF8();
    build.data.append (utf8, std::strlen (utf8));
    build.ok = true;
    return build;
}

} // namespace tarvelo::deck
