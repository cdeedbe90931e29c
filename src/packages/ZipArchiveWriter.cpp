#include "packages/ZipArchiveWriter.h"

#include "platform/AtomicRename.h"

#include <zip.h>

namespace tarvelo
{

namespace
{
constexpr zip_uint32_t deflateLevel = 6;

juce::String libzipErrorText (zip_error_t* error)
{
    return juce::String::fromUTF8 (zip_error_strerror (error));
}
} // namespace

ZipArchiveWriter::ZipArchiveWriter (juce::File destinationFile) : destination (std::move (destinationFile)) {}

ZipArchiveWriter::~ZipArchiveWriter()
{
    discard();
}

void ZipArchiveWriter::setProgressCallback (std::function<void (double)> callback)
{
    onProgress = std::move (callback);
}

void ZipArchiveWriter::setCancelCallback (std::function<bool()> callback)
{
    shouldCancel = std::move (callback);
}

bool ZipArchiveWriter::begin()
{
    if (archive != nullptr)
        return true;
    if (failed || finished)
        return false;
    int code = 0;
    archive = zip_open (destination.getFullPathName().toRawUTF8(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
    {
        zip_error_t zipError;
        zip_error_init_with_code (&zipError, code);
        const auto text = libzipErrorText (&zipError);
        zip_error_fini (&zipError);
        return fail ("Could not create " + destination.getFullPathName() + ": " + text);
    }
    zip_register_progress_callback_with_state (
        archive, 0.001,
        [] (zip_t*, double fraction, void* self)
        {
            auto& writer = *static_cast<ZipArchiveWriter*> (self);
            if (writer.onProgress)
                writer.onProgress (fraction);
        },
        nullptr, this);
    zip_register_cancel_callback_with_state (
        archive,
        [] (zip_t*, void* self) -> int
        {
            auto& writer = *static_cast<ZipArchiveWriter*> (self);
            if (writer.shouldCancel && writer.shouldCancel())
                writer.canceled = true;
            return writer.canceled ? 1 : 0;
        },
        nullptr, this);
    return true;
}

bool ZipArchiveWriter::addEntry (const juce::String& entryPath, juce::MemoryBlock bytes, Compression compression,
                                 juce::Time modified)
{
    if (! begin())
        return false;
    heldBytes.push_back (std::move (bytes));
    const auto& held = heldBytes.back();
    auto* source = zip_source_buffer (archive, held.getData(), held.getSize(), 0);
    if (source == nullptr)
        return fail ("Could not add " + entryPath + ": " + libzipErrorText (zip_get_error (archive)));
    return addSource (entryPath, source, compression, modified);
}

bool ZipArchiveWriter::addFileEntry (const juce::String& entryPath, const juce::File& source,
                                     Compression compression, juce::Time modified)
{
    if (! begin())
        return false;
    if (! source.existsAsFile())
        return fail ("Could not add " + entryPath + ": " + source.getFullPathName() + " does not exist");
    // Read at finish, block by block.
    auto* fileSource = zip_source_file (archive, source.getFullPathName().toRawUTF8(), 0, -1);
    if (fileSource == nullptr)
        return fail ("Could not add " + entryPath + ": " + libzipErrorText (zip_get_error (archive)));
    return addSource (entryPath, fileSource, compression, modified);
}

bool ZipArchiveWriter::addSource (const juce::String& entryPath, zip_source_t* source, Compression compression,
                                  juce::Time modified)
{
    if (entryPath.isEmpty())
    {
        zip_source_free (source);
        return fail ("An archive entry needs a name");
    }
    const auto index = zip_file_add (archive, entryPath.toRawUTF8(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
    {
        zip_source_free (source);
        const bool duplicate = zip_error_code_zip (zip_get_error (archive)) == ZIP_ER_EXISTS;
        return fail (duplicate ? "The archive already holds an entry named " + entryPath
                               : "Could not add " + entryPath + ": " + libzipErrorText (zip_get_error (archive)));
    }
    const auto method = compression == Compression::deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression (archive, (zip_uint64_t) index, method,
                                  compression == Compression::deflate ? deflateLevel : 0) != 0
        || zip_file_set_mtime (archive, (zip_uint64_t) index, (time_t) (modified.toMilliseconds() / 1000), 0) != 0)
        return fail ("Could not add " + entryPath + ": " + libzipErrorText (zip_get_error (archive)));
    ++numEntries;
    return true;
}

bool ZipArchiveWriter::finish()
{
    if (failed || finished)
        return false;
    if (numEntries == 0)
        return fail ("An archive needs at least one entry");
    if (zip_close (archive) != 0)
    {
        // libzip has removed its temporary (it rolls the write back); the
        // archive is still open and is only freed here.
        return fail (canceled ? juce::String ("ZIP write canceled")
                              : "Could not write " + destination.getFullPathName() + ": "
                                    + libzipErrorText (zip_get_error (archive)));
    }
    archive = nullptr;
    heldBytes.clear();
    finished = true;
    // libzip renames its temporary into place without flushing it first:
    // flush the bytes, then the folder entry, before anyone trusts the file.
    if (! platform::syncFileToDisk (destination))
    {
        destination.deleteFile();
        return fail ("Could not flush " + destination.getFullPathName() + " to disk");
    }
    platform::syncFolderToDisk (destination.getParentDirectory());
    return true;
}

bool ZipArchiveWriter::fail (const juce::String& text)
{
    failed = true;
    if (error.isEmpty())
        error = text;
    discard();
    return false;
}

void ZipArchiveWriter::discard()
{
    if (archive != nullptr)
    {
        zip_discard (archive);
        archive = nullptr;
    }
    heldBytes.clear();
}

} // namespace tarvelo
