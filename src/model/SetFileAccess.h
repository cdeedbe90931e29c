#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace tarvelo
{

// Why a path cannot be opened as a Set, in words an operator can act on.
// Told apart before anything is written to the file, so that a file that is
// not a Set is never changed by an attempt to open it.
enum class SetFileFault : std::int32_t
{
    none = 0,
    missing = 1,          // nothing at that path
    notAFile = 2,         // a folder, a device or FIFO, or a link that leads nowhere (or in a loop)
    permissionDenied = 3, // this user may not read the file (or reach its folder)
    notASet = 4,          // readable, but not a Tarvelo Set (another database, empty, another format)
    damaged = 5,          // a Set (or SQLite) file whose content is broken or cut short
    notWritable = 6,      // a Set this user may read but not write (file or its folder)
    inUse = 7             // another program holds the file's write lock
};

// The reason as the end of a sentence ("Could not open the set file:\n" +
// reason); empty for none.
juce::String setFileFaultText (SetFileFault fault);

// What the file system says about `file` without opening it (no descriptor
// is opened: closing one would drop this process's SQLite locks on the file).
// `forWriting` also asks whether the file and its folder may be written.
// Symbolic links are followed. Any thread.
SetFileFault checkSetFilePath (const juce::File& file, bool forWriting);

// What the file system says about writing at `file` (into an existing
// file, or a new one made there), learnt without writing anything.
struct SetFileWriteProbe
{
    bool pathThroughAFile = false;        // a part of the path above it is a file, not a folder
    bool readOnlyVolume = false;          // the file system is mounted read-only
    int accessError = 0;                  // errno of access (W_OK) on the file or its folder; 0 when allowed
    std::optional<std::uint64_t> freeBytes; // what the volume has left for this user; unset when unknown
};
SetFileWriteProbe probeSetFileWrite (const juce::File& file);

// Why nothing can be written, in words an operator can act on, with the
// system's name for it: "a part of its path is not a folder (ENOTDIR)",
// "the file system is read-only (EROFS)", "permission denied (EACCES)" or
// "the disk is full (No space left on device, ENOSPC)" (under 64 KiB left);
// empty when none of these shows (the cause then lies elsewhere, such as a
// lock).
juce::String setFileWriteFailureReason (const SetFileWriteProbe& probe);
// The same for `file` as probed now. Any thread.
juce::String setFileWriteFailureReason (const juce::File& file);

// "could not write <full path of file>: <reason>" with the reason the file
// system gives (setFileWriteFailureReason), else `otherReason`.
juce::String setFileWriteFailureText (const juce::File& file, const juce::String& otherReason);

// What the first 100 bytes of an existing regular file say, read through
// SQLite's own file layer (so that closing it keeps this process's SQLite
// locks on the file): none for an SQLite database that is whole as far as
// its header tells; notASet for an empty file or one that is not an SQLite
// database at all; damaged for a database shorter than its header says (cut
// short: checked only while no "-wal" file lies beside it, whose frames
// could still hold the missing pages). Nothing of SQLite's pager is
// involved, so no side file is made for a file that turns out bad.
SetFileFault checkSetFileHeader (const juce::File& file);

// SQLite's primary result code of a failed read, as a fault: "not a
// database" is notASet, a corrupt or short file is damaged, refused access is
// permissionDenied, anything else none.
SetFileFault setFileFaultForSqliteCode (int primaryResultCode);

} // namespace tarvelo
