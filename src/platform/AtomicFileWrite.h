#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace tarvelo::platform
{

// Every file the program writes goes through here: the new content is
// written to a temporary file beside the target, flushed to disk (fsync),
// and renamed over the target in one step, then the folder entry is flushed
// too. A crash or a full disk at any point leaves either the old file or
// the new one, never a half-written or missing target. The temporary file is
// removed whenever the write fails.

// Text file: the text as UTF-8 without byte-order mark, every line feed not
// preceded by a carriage return written as CR LF. The temporary file is named
// after the target's name without extension, ".tmp-", a dashed UUID and the
// target's extension. On failure returns false with the reason in error:
// the system's reason when the temporary file cannot be created,
// "could not write file body" or "could not rename temp to destination".
bool writeFileAtomically (const juce::File& target, const juce::String& text, juce::String& error);

// Raw bytes, written as given. The temporary file is hidden (a leading dot)
// and its name never ends with the target's suffix, so folder scans for
// "*.session.json", "*.lock" or "*.json" never see a write under way.
// Without syncToDisk the fsyncs are left out: still all-or-nothing for
// readers, but after a power loss the file may be empty. Only for records
// rewritten every few seconds from a thread that must not wait for the disk
// (a heartbeat), whose loss a reader already treats as "gone".
bool writeBytesAtomically (const juce::File& target, const void* data, std::size_t size,
                           juce::String& error, bool syncToDisk = true);

// The two halves of writeBytesAtomically, for a writer that may only learn
// at the last moment that its file must not appear any more (a writer that
// outlived its owner's shutdown). prepareBytesFile writes and flushes the
// hidden temporary file beside the target; publishPreparedFile renames it
// over the target (removing it when that fails); discardPreparedFile
// removes it. Every prepared file is published or discarded exactly once.
struct PreparedFile
{
    juce::File target;
    juce::File temporary;
    std::uint64_t device = 0; // the temporary file's identity, which the
    std::uint64_t inode = 0;  // target has once it is published
    bool syncToDisk = true;
};

bool prepareBytesFile (const juce::File& target, const void* data, std::size_t size, PreparedFile& prepared,
                       juce::String& error, bool syncToDisk = true);
bool publishPreparedFile (const PreparedFile& prepared, juce::String& error);
void discardPreparedFile (const PreparedFile& prepared);

// Whether the target is (still) the file this write published.
bool targetIsPreparedFile (const PreparedFile& prepared);

} // namespace tarvelo::platform
