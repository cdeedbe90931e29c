// Fuzzes the playlist parser on untrusted bytes: the first byte picks an M3U8
// (UTF-8 only) or an M3U file; the rest is the file. The result must be
// consistent: its counts add up, no more than 10,000 path lines are taken,
// and no resolved path carries a line break.
#include "deck/PlaylistFileFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tarvelo::deck;
    if (size == 0)
        return 0;
    static const PlaylistPathIndex index {
        { normalisePlaylistPathKey ("/fuzz/lists/a.mp3"), { { "a", "A", 1000 } } },
        { normalisePlaylistPathKey ("/fuzz/b.mp3"), { { "b", "B", 2000 }, { "c", "C", 3000 } } },
        { normalisePlaylistPathKey ("C:\\Music\\d.mp3"), { { "d", "D", 4000 } } },
    };
    const bool utf8Only = (data[0] & 1) != 0;
    const auto result = parsePlaylistText (data + 1, size - 1, utf8Only, juce::File ("/fuzz/lists/list.m3u"), index);
    if (result.ok != result.error.isEmpty())
        std::abort();
    if (! result.ok)
        return 0;
    const auto& p = result.preview;
    if (p.pathEntryCount > playlistMaxPathEntries || p.pathEntryCount != (int) p.entries.size()
        || p.matchedCount + p.unmatchedCount + p.unsupportedCount + p.ambiguousCount != p.pathEntryCount
        || p.matchedCount != (int) p.items.size() || p.duplicateCount > p.matchedCount
        || p.canImport != (p.matchedCount > 0) || (result.encoding == 1 && utf8Only))
        std::abort();
    for (const auto& entry : p.entries)
        if (entry.status != PlaylistEntryStatus::Unsupported
            && (entry.resolvedPath.isEmpty() || containsNulOrLineBreak (entry.resolvedPath)))
            std::abort();
    return 0;
}
