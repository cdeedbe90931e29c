#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvelo::deck
{

enum class PlaylistOverwritePolicy
{
    RefuseExisting = 0,
    ReplaceExisting = 1
};

enum class PlaylistAtomicWriteResult
{
    Written = 0,
    DestinationExists = 1,
    Cancelled = 2,
    Failed = 3
};

// The file operations of one write, each replaceable (tests put failing or
// counting ones in). An empty member takes its default for that call.
struct PlaylistAtomicFileOps
{
    // Default: a file output stream with a 32 KiB buffer; none when it fails to open.
    std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> createOutputStream;
    // Default: the stream's own write of all the bytes.
    std::function<bool (juce::OutputStream&, const void*, size_t)> write;
    // Default: a file output stream is flushed to disk and reports whether
    // its status is still good; any other stream reports false.
    std::function<bool (juce::OutputStream&)> flush;
    // Default: renamed over the destination in one step.
    std::function<bool (const juce::File& source, const juce::File& destination)> replaceFile;
    // Default: moved only where no destination exists; the move itself
    // refuses one, so a file that appears meanwhile is never replaced.
    std::function<bool (const juce::File& source, const juce::File& destination)> moveFile;
};

// Stages: 0 the temporary file is open, 1 the bytes are written, 2 flushed,
// 3 the file is closed.
struct PlaylistAtomicWriteControl
{
    std::function<bool()> isCancelled;   // read at each stage; may be empty
    std::function<void (int stage)> onStage; // called from the writing thread; may be empty
};

// Puts an exported playlist's bytes at `destination`: a temporary sibling
// (".<name>.tarvelo-<32 hex digits>.tmp") is written, flushed to disk and
// closed, then moved onto the destination, which thus keeps its old content
// or gets all of the new, never a part. Runs wholly on the caller's thread
// (the playlist export worker) and touches no shared state. `error` is
// emptied first and set on every result but Written; the temporary file is
// gone on every return.
PlaylistAtomicWriteResult writePlaylistFileAtomically (const juce::File& destination, const juce::MemoryBlock& bytes,
                                                       PlaylistOverwritePolicy policy, juce::String& error,
                                                       PlaylistAtomicFileOps ops = {},
                                                       PlaylistAtomicWriteControl control = {});

// The temporary sibling's name for a destination, with a new random part.
juce::File playlistTemporaryFileFor (const juce::File& destination);

} // namespace tarvelo::deck
