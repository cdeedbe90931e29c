/*
 * Tells whether a Set file can be read or written, and why not, without writing to it. Path
 * checks, a look at the first 100 bytes and SQLite result codes all end in one fault type, which
 * has a single wording function. Write failures take a second route: a probe gathers facts about
 * the file or the nearest folder that exists, and the reason and text functions turn them into one
 * message. Nothing is remembered between calls, so each answer describes the disk at that moment.
 */
#include "model/SetFileAccess.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvelo
{

juce::String setFileFaultText (SetFileFault fault)
{
    switch (fault)
    {
        case SetFileFault::none: return {};
        case SetFileFault::missing: return "the file does not exist.";
        case SetFileFault::notAFile: return "it is not a file (a folder, or a link that leads nowhere).";
        case SetFileFault::permissionDenied: return "permission denied - this user may not read it.";
        case SetFileFault::notASet: return "it is not a Tarvelo Set file. Nothing in it was changed.";
        case SetFileFault::damaged: return "the file is damaged (cut short or corrupted). Nothing in it was changed.";
        case SetFileFault::notWritable: return "this user may not write it (or the folder it lies in).";
        case SetFileFault::inUse: return "it is open for editing in another Tarvelo instance.";
    }
    return {};
}

// Returns the first fault found, so kind comes before rights: a folder is notAFile even when it is
// also unreadable. Links are followed, and a link to a regular file passes.
SetFileFault checkSetFilePath (const juce::File& file, bool forWriting)
{
    if (file.getFullPathName().isEmpty())
        return SetFileFault::missing;
    const auto* path = file.getFullPathName().toRawUTF8();

    struct stat st {};
    if (::stat (path, &st) != 0)
    {
        switch (errno)
        {
            case ENOENT:
            {
                // A link whose target is gone is something, not nothing: a
                // new Set is never created through it.
                struct stat link {};
                return ::lstat (path, &link) == 0 ? SetFileFault::notAFile : SetFileFault::missing;
            }
            case ELOOP: return SetFileFault::notAFile;
            case EACCES: return SetFileFault::permissionDenied;
            default: return SetFileFault::missing;
        }
    }
    if (! S_ISREG (st.st_mode))
        return SetFileFault::notAFile;
    if (::access (path, R_OK) != 0)
        return errno == EACCES || errno == EPERM ? SetFileFault::permissionDenied : SetFileFault::notAFile;
    if (forWriting)
    {
        // SQLite writes beside the file too ("-wal", "-shm").
        const auto folder = file.getParentDirectory().getFullPathName();
        if (::access (path, W_OK) != 0 || ::access (folder.toRawUTF8(), W_OK) != 0)
            return SetFileFault::notWritable;
    }
    return SetFileFault::none;
}

SetFileWriteProbe probeSetFileWrite (const juce::File& file)
{
    SetFileWriteProbe probe;
    if (file.getFullPathName().isEmpty())
        return probe;
    // The file when it is there, else the nearest folder above it that is:
    // what a write would have to change first.
    auto existing = file;
    struct stat st {};
    // Climbs one folder at a time until something exists. For /a/b/c.set with only /a present,
    // existing ends as /a. The root is its own parent, which ends the loop with an empty probe.
    while (::stat (existing.getFullPathName().toRawUTF8(), &st) != 0)
    {
        if (errno == ENOTDIR)
        {
            probe.pathThroughAFile = true;
            return probe;
        }
        const auto parent = existing.getParentDirectory();
        if (parent == existing)
            return probe;
        existing = parent;
    }
    if (existing != file && ! S_ISDIR (st.st_mode))
    {
        probe.pathThroughAFile = true;
        return probe;
    }
    // When the file exists its parent is examined as well; after a climb, existing is already the
    // folder and both names mean the same place.
    const auto folder = S_ISDIR (st.st_mode) ? existing : existing.getParentDirectory();

    struct statvfs volume {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &volume) == 0)
    {
        probe.readOnlyVolume = (volume.f_flag & ST_RDONLY) != 0;
        // Root may use the blocks kept back for it.
        const auto blocks = ::geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
        // Block counts are in units of f_frsize. Both factors are widened first so that the
        // product is computed in 64 bits.
        probe.freeBytes = (std::uint64_t) blocks * (std::uint64_t) volume.f_frsize;
    }
    // The file and its folder (SQLite writes "-wal" and "-shm" beside it).
    for (const auto& path : { existing, folder })
        if (::access (path.getFullPathName().toRawUTF8(), W_OK) != 0)
        {
            probe.accessError = errno;
            break;
        }
    return probe;
}

juce::String setFileWriteFailureReason (const SetFileWriteProbe& probe)
{
    // The order picks the most basic cause when several hold: a broken path, then a read-only
    // volume, then rights, then space.
    if (probe.pathThroughAFile)
        return "a part of its path is not a folder (ENOTDIR)";
    if (probe.readOnlyVolume || probe.accessError == EROFS)
        return "the file system is read-only (EROFS)";
    if (probe.accessError == EACCES || probe.accessError == EPERM)
        return "permission denied (EACCES)";
    // Next to nothing left is full, whatever a write reported: a Set file
    // that cannot grow by a few pages cannot be saved.
    constexpr std::uint64_t nearlyFull = 64 * 1024;
    // An unknown amount of free space is not taken as full. With 4096-byte blocks, 15 free blocks
    // (61440 bytes) count as full and 16 (65536) do not.
    if (probe.freeBytes.has_value() && *probe.freeBytes < nearlyFull)
        return "the disk is full (No space left on device, ENOSPC)";
    return {};
}

juce::String setFileWriteFailureReason (const juce::File& file)
{
    return setFileWriteFailureReason (probeSetFileWrite (file));
}

juce::String setFileWriteFailureText (const juce::File& file, const juce::String& otherReason)
{
    auto reason = setFileWriteFailureReason (file);
    // What the probe finds outranks the caller's reason, which is used only when the probe
    // explains nothing and is flattened to one line.
    if (reason.isEmpty())
        reason = otherReason.trim().replace ("\n", " ");
    juce::String text = "could not write " + file.getFullPathName();
    if (reason.isNotEmpty())
        text << ": " << reason;
    return text;
}

// Reads through SQLite's own VFS because closing an ordinary descriptor would drop the POSIX locks
// this process holds on the same file through other connections. A result of none can also mean
// that the file could not be opened or measured.
SetFileFault checkSetFileHeader (const juce::File& file)
{
    auto* vfs = sqlite3_vfs_find (nullptr);
    if (vfs == nullptr)
        return SetFileFault::none;
    const std::string path (file.getFullPathName().toRawUTF8());
    std::vector<char> handle ((size_t) vfs->szOsFile);
    auto* f = reinterpret_cast<sqlite3_file*> (handle.data());
    int outFlags = 0;
    if (vfs->xOpen (vfs, path.c_str(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) != SQLITE_OK)
        return SetFileFault::none; // the open itself reports why

    SetFileFault fault = SetFileFault::none;
    sqlite3_int64 size = 0;
    unsigned char header[100] {};
    if (f->pMethods->xFileSize (f, &size) != SQLITE_OK)
        fault = SetFileFault::none;
    else if (size < (sqlite3_int64) sizeof (header) || f->pMethods->xRead (f, header, (int) sizeof (header), 0) != SQLITE_OK
             || std::memcmp (header, "SQLite format 3", 16) != 0)
        fault = SetFileFault::notASet;
    else
    {
        const auto be32 = [&] (int at)
        {
            return ((std::uint32_t) header[at] << 24) | ((std::uint32_t) header[at + 1] << 16)
                   | ((std::uint32_t) header[at + 2] << 8) | (std::uint32_t) header[at + 3];
        };
        const auto rawPageSize = ((std::uint32_t) header[16] << 8) | header[17];
        // Two bytes cannot hold 65536, so the format stores that page size as 1.
        const std::uint64_t pageSize = rawPageSize == 1 ? 65536u : rawPageSize;
        const auto pages = be32 (28);
        // The page count is kept only while the change counter agrees with
        // the version it was written for.
        const bool countValid = pages > 0 && be32 (24) == be32 (92);
        // With a "-wal" present, pages may still be waiting there to be copied over, so a short
        // main file proves nothing.
        const bool walBeside = juce::File (file.getFullPathName() + "-wal").existsAsFile();
        if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
            fault = SetFileFault::damaged;
        else if (countValid && ! walBeside && (std::uint64_t) pages * pageSize > (std::uint64_t) size)
            fault = SetFileFault::damaged;
    }
    f->pMethods->xClose (f);
    return fault;
}

SetFileFault setFileFaultForSqliteCode (int primaryResultCode)
{
    // The mask reduces an extended code to its primary one: 266 (SQLITE_IOERR_READ) becomes 10
    // (SQLITE_IOERR).
    switch (primaryResultCode & 0xff)
    {
        case SQLITE_NOTADB: return SetFileFault::notASet;
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT: return SetFileFault::damaged;
        case SQLITE_IOERR: return SetFileFault::damaged;
        case SQLITE_PERM:
        case SQLITE_AUTH: return SetFileFault::permissionDenied;
        // Here none means that the code names no file fault, not that the call succeeded;
        // SQLITE_BUSY and SQLITE_FULL end here.
        default: return SetFileFault::none;
    }
}

} // namespace tarvelo
