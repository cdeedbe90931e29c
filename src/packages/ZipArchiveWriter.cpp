/*
 * Collects entries in an open libzip archive and has libzip write them out in one go at finish().
 * The first add opens the archive through begin(); both add methods then build a libzip source and
 * hand it to addSource(), which registers it. zip_close() in finish() does the reading,
 * compressing and writing, and for an in-place write calls back into InPlaceOutput for the output
 * steps. An error on the way goes through fail(), which keeps the first message, sets the failed
 * flag and drops the archive, so the writer cannot be used again.
 */
#include "packages/ZipArchiveWriter.h"

#include "platform/AtomicRename.h"

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvelo
{

// The archive file of an in-place write: libzip is told the archive does not
// exist yet, so it never reads it, and writes it through these calls into
// the very file the caller named (no temporary of libzip's own).
struct ZipArchiveWriter::InPlaceOutput
{
    std::string path;
    // Minus one means no file is open: before BEGIN_WRITE, after a commit and after a rollback.
    // closeFile() relies on it to do nothing on a second call, such as the destructor's after a
    // commit.
    int fd = -1;
    zip_error_t error {};

    explicit InPlaceOutput (std::string pathToWrite) : path (std::move (pathToWrite)) { zip_error_init (&error); }
    ~InPlaceOutput()
    {
        closeFile();
        zip_error_fini (&error);
    }

    zip_int64_t failWith (int zipError, int systemError)
    {
        zip_error_set (&error, zipError, systemError);
        return -1;
    }

    bool closeFile()
    {
        if (fd < 0)
            return true;
        const bool closed = ::close (fd) == 0;
        // Cleared even when close fails, since the number may already belong to another file and a
        // second close could hit that one.
        fd = -1;
        return closed;
    }

    zip_int64_t writeAll (const void* data, zip_uint64_t length)
    {
        auto* bytes = static_cast<const char*> (data);
        zip_uint64_t done = 0;
        while (done < length)
        {
            // One write may take fewer bytes than asked: of 100 bytes, 60 may go first, then done
            // is 60 and the next call offers the last 40. A signal restarts the call, while zero
            // bytes counts as a failure so that the loop cannot spin forever.
            const auto wrote = ::write (fd, bytes + done, (size_t) (length - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return failWith (ZIP_ER_WRITE, errno);
            done += (zip_uint64_t) wrote;
        }
        return (zip_int64_t) length;
    }

    static zip_int64_t callback (void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto& out = *static_cast<InPlaceOutput*> (state);
        switch (command)
        {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_STAT:
                // A new archive: libzip creates it rather than reading one.
                return out.failWith (ZIP_ER_READ, ENOENT);
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data (&out.error, data, length);
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
            // The writer owns this object through inPlaceOutput, so freeing the source deletes
            // nothing here.
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_BEGIN_WRITE:
                out.fd = ::open (out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                return out.fd < 0 ? out.failWith (ZIP_ER_OPEN, errno) : 0;
            case ZIP_SOURCE_WRITE:
                return out.writeAll (data, length);
            case ZIP_SOURCE_SEEK_WRITE:
            {
                auto* args = ZIP_SOURCE_GET_ARGS (zip_source_args_seek_t, data, length, &out.error);
                if (args == nullptr)
                    return -1;
                // libzip moves back to complete an entry's local header once its sizes and CRC are
                // known, so the output has to be seekable.
                return ::lseek (out.fd, (off_t) args->offset, args->whence) < 0 ? out.failWith (ZIP_ER_SEEK, errno) : 0;
            }
            case ZIP_SOURCE_TELL_WRITE:
            {
                const auto at = ::lseek (out.fd, 0, SEEK_CUR);
                return at < 0 ? out.failWith (ZIP_ER_TELL, errno) : (zip_int64_t) at;
            }
            case ZIP_SOURCE_COMMIT_WRITE:
            {
                const bool synced = ::fsync (out.fd) == 0;
                // Saved before closeFile(), whose own close call may overwrite errno. The file is
                // closed whether or not the flush worked, and a failed flush takes precedence in
                // the report.
                const int syncError = errno;
                if (! out.closeFile() || ! synced)
                    return out.failWith (ZIP_ER_WRITE, synced ? errno : syncError);
                return 0;
            }
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
                out.closeFile();
                ::unlink (out.path.c_str());
                return 0;
            default:
                return out.failWith (ZIP_ER_OPNOTSUPP, 0);
        }
    }
};

namespace
{
constexpr zip_uint32_t deflateLevel = 6;

juce::String libzipErrorText (zip_error_t* error)
{
    return juce::String::fromUTF8 (zip_error_strerror (error));
}
} // namespace

ZipArchiveWriter::ZipArchiveWriter (juce::File destinationFile, Placement placementToUse)
    : destination (std::move (destinationFile)), placement (placementToUse)
{
}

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
    // A finished writer also has a null archive, so without this test an add after finish() would
    // open the destination again and replace the result.
    if (failed || finished)
        return false;
    int code = 0;
    if (placement == Placement::inPlace)
    {
        inPlaceOutput = std::make_unique<InPlaceOutput> (destination.getFullPathName().toStdString());
        zip_error_t sourceError;
        zip_error_init (&sourceError);
        auto* source = zip_source_function_create (&InPlaceOutput::callback, inPlaceOutput.get(), &sourceError);
        if (source != nullptr)
        {
            archive = zip_open_from_source (source, ZIP_CREATE | ZIP_TRUNCATE, &sourceError);
            // The source passes to the archive only when the open succeeds; on failure it still
            // belongs to this code.
            if (archive == nullptr)
                zip_source_free (source);
        }
        if (archive == nullptr)
        {
            const auto text = libzipErrorText (&sourceError);
            zip_error_fini (&sourceError);
            return fail ("Could not create " + destination.getFullPathName() + ": " + text);
        }
        zip_error_fini (&sourceError);
    }
    else
    {
        archive = zip_open (destination.getFullPathName().toRawUTF8(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    }
    // Null here can only come from zip_open(), as the in-place branch has already returned on
    // failure. That call reports through a plain code, hence the temporary error object.
    if (archive == nullptr)
    {
        zip_error_t zipError;
        zip_error_init_with_code (&zipError, code);
        const auto text = libzipErrorText (&zipError);
        zip_error_fini (&zipError);
        return fail ("Could not create " + destination.getFullPathName() + ": " + text);
    }
    // The 0.001 is the smallest change in the fraction that libzip reports, so a long write makes
    // about a thousand calls instead of one for each block.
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
    // zip_source_buffer() neither copies nor frees these bytes (its last argument is 0), and they
    // are read in finish(). The list keeps each block in place while more are added, so the
    // pointers given to libzip stay valid.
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
    // Without an overwrite flag libzip refuses a name already present, which gives ZIP_ER_EXISTS.
    // A refused source still belongs to this method and has to be freed here.
    const auto index = zip_file_add (archive, entryPath.toRawUTF8(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
    {
        zip_source_free (source);
        const bool duplicate = zip_error_code_zip (zip_get_error (archive)) == ZIP_ER_EXISTS;
        return fail (duplicate ? "The archive already holds an entry named " + entryPath
                               : "Could not add " + entryPath + ": " + libzipErrorText (zip_get_error (archive)));
    }
    const auto method = compression == Compression::deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    // The archive owns the source by now, so a failure here leaves its release to the discard in
    // fail(). Milliseconds are cut to whole seconds: 1999 becomes 1.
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
        // libzip has removed what it wrote (it rolls the write back); the
        // archive is still open and is only freed here.
        return fail (canceled ? juce::String ("ZIP write canceled")
                              : "Could not write " + destination.getFullPathName() + ": "
                                    + libzipErrorText (zip_get_error (archive)));
    }
    // A successful zip_close() has freed the archive, so the pointer must be cleared before
    // discard() runs again from fail() or the destructor.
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
    // The archive goes first because its buffer sources still point into heldBytes. For an
    // in-place write this also frees the callback source, whose state must still exist then; the
    // destructor ensures it by calling discard() before the members are destroyed.
    if (archive != nullptr)
    {
        zip_discard (archive);
        archive = nullptr;
    }
    heldBytes.clear();
}

} // namespace tarvelo
