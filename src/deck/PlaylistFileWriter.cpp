/*
 * Writes the bytes to a temporary sibling of the destination, flushes and closes it, then moves it
 * into place, so a failure before the move leaves the destination as it was. Each file step goes
 * through a replaceable operation, with defaults filled in at the start of the call. The caller is
 * told of each stage and may cancel there until the commit starts. Every exit after the temporary
 * file is named deletes it.
 */
#include "deck/PlaylistFileWriter.h"

#include "platform/AtomicRename.h"

namespace tarvelo::deck
{

namespace
{
const char* const cancelledText = "Playlist export was cancelled.";

void fillDefaults (PlaylistAtomicFileOps& ops)
{
    if (! ops.createOutputStream)
        ops.createOutputStream = [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file, 32'768);
            if (stream->failedToOpen())
                return nullptr;
            return stream;
        };
    if (! ops.write)
        ops.write = [] (juce::OutputStream& stream, const void* data, size_t size)
        {
            // An empty block may have no data pointer, so zero bytes count as written without
            // touching the stream.
            return size == 0 || stream.write (data, size);
        };
    if (! ops.flush)
        ops.flush = [] (juce::OutputStream& stream)
        {
            // A caller that supplies another kind of stream must supply its own flush too, or the
            // write ends at this step.
            auto* file = dynamic_cast<juce::FileOutputStream*> (&stream);
            if (file == nullptr)
                return false;
            file->flush(); // fsync, on this platform
            // The flush returns nothing, so only the status tells of an error. Bytes still in the
            // 32,768-byte buffer reach the disk here, so a full disk may show up now and not at
            // the write.
            return file->getStatus().wasOk();
        };
    if (! ops.replaceFile)
        ops.replaceFile = [] (const juce::File& source, const juce::File& destination)
        {
            return platform::renameOverAtomically (source, destination);
        };
    if (! ops.moveFile)
        ops.moveFile = [] (const juce::File& source, const juce::File& destination)
        {
            // Linux's plain rename would replace an existing destination.
            return platform::renameWithoutReplacing (source, destination);
        };
}
} // namespace

juce::File playlistTemporaryFileFor (const juce::File& destination)
{
    // Staying in the destination's folder keeps the final move a plain rename, and the random part
    // keeps two exports to one name from sharing a temporary file.
    return destination.getSiblingFile ("." + destination.getFileName() + ".tarvelo-" + juce::Uuid().toString() + ".tmp");
}

PlaylistAtomicWriteResult writePlaylistFileAtomically (const juce::File& destination, const juce::MemoryBlock& bytes,
                                                       PlaylistOverwritePolicy policy, juce::String& error,
                                                       PlaylistAtomicFileOps ops, PlaylistAtomicWriteControl control)
{
    error.clear();
    const auto cancelled = [&] { return control.isCancelled && control.isCancelled(); };
    if (cancelled())
    {
        error = cancelledText;
        return PlaylistAtomicWriteResult::Cancelled;
    }
    if (destination.getFullPathName().isEmpty())
    {
        error = "Export destination is empty.";
        return PlaylistAtomicWriteResult::Failed;
    }
    fillDefaults (ops);

    const auto temporary = playlistTemporaryFileFor (destination);
    std::unique_ptr<juce::OutputStream> stream;
    // Closes the stream before deleting its file. Resetting a stream already closed does nothing,
    // so commit failures use this too.
    const auto fail = [&] (const char* text, PlaylistAtomicWriteResult result = PlaylistAtomicWriteResult::Failed)
    {
        stream.reset();
        temporary.deleteFile();
        error = text;
        return result;
    };
    // A cancellation point: the stage is told, then a cancel request ends the write.
    const auto stopsAt = [&] (int stage)
    {
        // The callback runs before the cancel check, so a cancel requested from inside it takes
        // effect at the same stage.
        if (control.onStage)
            control.onStage (stage);
        return cancelled();
    };

    stream = ops.createOutputStream (temporary);
    if (stream == nullptr)
        return fail ("Could not create the playlist export temporary file.");
    if (stopsAt (0))
        return fail (cancelledText, PlaylistAtomicWriteResult::Cancelled);
    if (! ops.write (*stream, bytes.getData(), bytes.getSize()))
        return fail ("Could not write the complete playlist export temporary file.");
    if (stopsAt (1))
        return fail (cancelledText, PlaylistAtomicWriteResult::Cancelled);
    if (! ops.flush (*stream))
        return fail ("Could not flush the playlist export temporary file.");
    if (stopsAt (2))
        return fail (cancelledText, PlaylistAtomicWriteResult::Cancelled);
    stream.reset();
    if (stopsAt (3))
        return fail (cancelledText, PlaylistAtomicWriteResult::Cancelled);

    // From here on the commit completes or fails; it is never cancelled.
    platform::syncFolderToDisk (temporary.getParentDirectory());
    const bool committed = policy == PlaylistOverwritePolicy::ReplaceExisting ? ops.replaceFile (temporary, destination)
                                                                              : ops.moveFile (temporary, destination);
    if (committed)
    {
        temporary.deleteFile(); // a copy-and-keep move may leave it behind
        return PlaylistAtomicWriteResult::Written;
    }
    // Existence is looked at only after the move has failed, to choose the result; it never
    // decides whether to move.
    if (policy == PlaylistOverwritePolicy::RefuseExisting && destination.exists())
        return fail ("The playlist export destination already exists.", PlaylistAtomicWriteResult::DestinationExists);
    return fail ("Could not atomically replace the playlist export destination.");
}

} // namespace tarvelo::deck
