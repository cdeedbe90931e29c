/*
 * Replaces a file by filling a sibling temporary and renaming it over the target. Writes pass
 * through prepareTemporary, which records both paths, the file's identity and the sync choice in a
 * PreparedFile, and then publishPreparedFile, which acts on that record. The two write functions
 * chain both steps, while prepareBytesFile stops after the first and leaves the caller to publish
 * or discard. Until the rename succeeds the target is untouched.
 */
#include "platform/AtomicFileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
// Loops because write may accept only part of the data: of 10 bytes with 4 taken, the next call
// starts at data + 4 with 6 left. A size of 0 succeeds without a call.
bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= (std::size_t) n;
    }
    return true;
}

// Flushes the folder entry of a rename to disk. Best effort: some file
// systems refuse fsync on a directory, and the rename itself has happened.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd);
    ::close (fd);
}

bool prepareTemporary (const juce::File& target, const juce::File& temp, const char* data, std::size_t size,
                       PreparedFile& prepared, juce::String& error, bool syncToDisk)
{
    const auto tempPath = temp.getFullPathName();
    ::unlink (tempPath.toRawUTF8());

    // O_EXCL fails if the name exists, so the descriptor refers to a file created here, not to a
    // leftover or a symbolic link.
    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = juce::String (std::strerror (errno));
        return false;
    }

    // Keep the permissions of the file being replaced.
    struct stat existing {};
    // fchmod ignores the umask, so a target with mode 0600 stays 0600 although the new file began
    // as 0644 under umask 022. Without a regular file at the target, the creation mode stands.
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        ::fchmod (fd, existing.st_mode & 07777);

    struct stat written {};
    // The order matters: fsync can only flush bytes already written, and fstat needs the
    // descriptor still open. The close stands apart so that it happens even when one of these
    // fails, and its result counts because some file systems report write errors only then.
    const bool bodyWritten = writeAll (fd, data, size) && (! syncToDisk || ::fsync (fd) == 0) && ::fstat (fd, &written) == 0;
    const bool closed = ::close (fd) == 0;
    if (! (bodyWritten && closed))
    {
        error = "could not write file body";
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    prepared.target = target;
    prepared.temporary = temp;
    // A rename keeps device and inode, which lets targetIsPreparedFile recognise this file under
    // its new name.
    prepared.device = (std::uint64_t) written.st_dev;
    prepared.inode = (std::uint64_t) written.st_ino;
    prepared.syncToDisk = syncToDisk;
    error.clear();
    return true;
}

bool replaceThroughTemporary (const juce::File& target, const juce::File& temp,
                              const char* data, std::size_t size, juce::String& error, bool syncToDisk)
{
    PreparedFile prepared;
    return prepareTemporary (target, temp, data, size, prepared, error, syncToDisk)
           && publishPreparedFile (prepared, error);
}

// The UUID keeps simultaneous writers to one target off each other's temporary, and staying in the
// same folder keeps the rename within one file system.
juce::File hiddenTemporaryFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".tmp-" + juce::Uuid().toDashedString());
}

// Line ends are ASCII, so the UTF-8 bytes can be rewritten one by one.
std::string withCrLfLineEnds (const juce::String& text)
{
    const char* in = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::string out;
    out.reserve (size + size / 32 + 16);
    char previous = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        // previous holds the last input byte, so a line feed after a carriage return is left
        // alone: a LF b CR LF becomes a CR LF b CR LF.
        if (in[i] == '\n' && previous != '\r')
            out.push_back ('\r');
        out.push_back (in[i]);
        previous = in[i];
    }
    return out;
}
} // namespace

bool writeFileAtomically (const juce::File& target, const juce::String& text, juce::String& error)
{
    if (target == juce::File())
    {
        error = "no target file";
        return false;
    }
    const auto temp = target.getSiblingFile (target.getFileNameWithoutExtension() + ".tmp-"
                                             + juce::Uuid().toDashedString() + target.getFileExtension());
    const auto body = withCrLfLineEnds (text);
    return replaceThroughTemporary (target, temp, body.data(), body.size(), error, true);
}

bool writeBytesAtomically (const juce::File& target, const void* data, std::size_t size, juce::String& error,
                           bool syncToDisk)
{
    if (target == juce::File())
    {
        error = "no target file";
        return false;
    }
    return replaceThroughTemporary (target, hiddenTemporaryFor (target), static_cast<const char*> (data), size, error,
                                    syncToDisk);
}

bool prepareBytesFile (const juce::File& target, const void* data, std::size_t size, PreparedFile& prepared,
                       juce::String& error, bool syncToDisk)
{
    if (target == juce::File())
    {
        error = "no target file";
        return false;
    }
    return prepareTemporary (target, hiddenTemporaryFor (target), static_cast<const char*> (data), size, prepared, error,
                             syncToDisk);
}

bool publishPreparedFile (const PreparedFile& prepared, juce::String& error)
{
    const auto tempPath = prepared.temporary.getFullPathName();
    if (::rename (tempPath.toRawUTF8(), prepared.target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "could not rename temp to destination";
        ::unlink (tempPath.toRawUTF8());
        return false;
    }
    // The flush result is not reported, since the target already holds the new content.
    if (prepared.syncToDisk)
        syncFolder (prepared.target.getParentDirectory());
    error.clear();
    return true;
}

void discardPreparedFile (const PreparedFile& prepared)
{
    if (prepared.temporary != juce::File())
        ::unlink (prepared.temporary.getFullPathName().toRawUTF8());
}

// False also when the target is missing or another writer has since renamed its own file over it.
bool targetIsPreparedFile (const PreparedFile& prepared)
{
    struct stat info {};
    return ::stat (prepared.target.getFullPathName().toRawUTF8(), &info) == 0
           && (std::uint64_t) info.st_dev == prepared.device && (std::uint64_t) info.st_ino == prepared.inode;
}

} // namespace tarvelo::platform
