#pragma once

#include "deck/PlaylistPathIndex.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelo::deck
{

// M3U and M3U8 playlist files: reading one against the media library's path
// index, and the text of an exported playlist. Plain functions on data, with
// no threads of their own: the playlist file flows call them on a worker.
// Every file read here comes from outside, so its size, its lines and its
// path lines are bounded before any of it is trusted.

inline constexpr std::size_t playlistMaxInputBytes = 10'485'760; // 10 MiB
inline constexpr std::size_t playlistMaxLineBytes = 65'536;
inline constexpr int playlistMaxPathEntries = 10'000;
inline constexpr int playlistSuggestedNameLength = 80;

enum class PlaylistEntryStatus
{
    Matched = 0,
    Unmatched = 1,
    Unsupported = 2,
    Ambiguous = 3
};

// One path line of the file.
struct PlaylistImportEntry
{
    int lineNumber = 0;    // 1-based, counting every line of the text
    juce::String text;     // the line as written, without its carriage return
    juce::String resolvedPath;
    PlaylistEntryStatus status = PlaylistEntryStatus::Unsupported;
    juce::StringArray candidateAssetIds; // empty unless Matched or Ambiguous
};

// What a playlist file offers, before anything is saved.
struct PlaylistImportPreview
{
    juce::String suggestedName;
    int pathEntryCount = 0;
    int matchedCount = 0;
    int unmatchedCount = 0;
    int unsupportedCount = 0;
    int ambiguousCount = 0;
    int duplicateCount = 0;
    bool canImport = false;
    bool hasUnresolved = false;
    juce::String message;
    std::vector<PlaylistImportEntry> entries;
    std::vector<PlaylistImportItem> items;
};

struct PlaylistParseResult
{
    bool ok = false;
    int encoding = 0; // 0 UTF-8, 1 Windows-1252
    PlaylistImportPreview preview;
    juce::String error; // empty when ok
};

struct PlaylistExportRow
{
    juce::String mediaAssetId;
    juce::String title;
    std::int32_t durationMs = 0;
    juce::String localPath; // empty when the row has no current local file
};

struct PlaylistMissingRow
{
    juce::String mediaAssetId;
    int rowIndex = 0;
};

struct PlaylistExportBuild
{
    bool ok = false;
    juce::MemoryBlock data;
    std::vector<PlaylistMissingRow> missingRows;
    juce::String error;
};

// Reads a ".m3u" or ".m3u8" file (at most 10 MiB) and parses it.
PlaylistParseResult parsePlaylistFile (const juce::File& playlistFile, const PlaylistPathIndex& index);

// Parses a playlist's bytes. `playlistFile` names the playlist and gives the
// folder that relative lines are resolved in; it is never read.
PlaylistParseResult parsePlaylistText (const void* data, std::size_t size, bool utf8Only,
                                       const juce::File& playlistFile, const PlaylistPathIndex& index);
PlaylistParseResult parsePlaylistText (const juce::MemoryBlock& bytes, bool utf8Only,
                                       const juce::File& playlistFile, const PlaylistPathIndex& index);

// The rows' extended M3U text: UTF-8 without a byte order mark, line feeds only.
PlaylistExportBuild buildPlaylistExport (const std::vector<PlaylistExportRow>& rows);

// Size, NUL and line-length limits, scanning in order and stopping at the
// first fault. False with the error text on a fault.
bool checkPlaylistInputLimits (const void* data, std::size_t size, juce::String& error);

// Drops a UTF-8 byte order mark, then decodes strict UTF-8, or (unless
// utf8Only) Windows-1252. False with the error text when neither fits.
bool decodePlaylistText (const void* data, std::size_t size, bool utf8Only, juce::String& text, int& encoding,
                         juce::String& error);

// A line's URI scheme in lower case, or empty when it has none (a drive
// letter followed by a slash or backslash is a path, not a scheme).
juce::String parseUriScheme (const juce::String& line);

bool containsNulOrLineBreak (const juce::String& text);

// Runs of NUL, line feed and carriage return become one space; then trimmed.
juce::String sanitisePlaylistTitle (const juce::String& title);

// The local path a playlist line names. A file URL goes through the
// framework's URL rules; a line without a scheme is handled as text only:
// absolute lines (a slash, a backslash, or a drive letter and colon first)
// are kept as written but for their "." and ".." segments, which are folded
// as in the others, which are joined to the playlist's folder. False for any
// other scheme or an unusable path.
bool resolvePlaylistEntryPath (const juce::String& line, const juce::File& playlistFile, juce::String& path);

} // namespace tarvelo::deck
