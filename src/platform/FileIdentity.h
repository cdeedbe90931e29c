#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// Which file a path names right now: its device and inode. On Linux a file
// deleted (or replaced by a rename) while a program holds it open still
// accepts writes, which then land in a file nobody can see; comparing the
// identity taken when the file was opened with the one its path names now
// tells whether a write would still reach the file under that name.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false; // false: the path named no file when it was read

    bool operator== (const FileIdentity&) const = default;
};

// The identity of what the path names now (symbolic links followed); not
// valid when nothing is there. Any thread.
FileIdentity fileIdentityOf (const juce::File& file);

// True when the path names a regular file or a named pipe (symbolic links
// followed): not a folder, a socket or a device, whose reading may never end
// (/dev/zero). A pipe's reader must not wait on it unasked: its open waits
// for a writer, and its data may never come. Any thread.
bool isRegularFileOrPipe (const juce::File& file);

// True only when both identities are valid and equal.
bool sameFileIdentity (const FileIdentity& a, const FileIdentity& b) noexcept;

// The absolute path with every symbolic link in it resolved, also where the
// path does not exist yet: the existing part is resolved by the system, a
// dangling link is followed to where it points (so the name says where the
// file would be made), and "." and ".." steps of the missing part are
// applied. Nothing else changes: letter case and backslashes are part of
// Linux file names and stay. A relative text comes back as it is. Any thread.
juce::String resolvedPath (const juce::String& path);

// The text that tells one file from another, for lock keys and same-file
// checks: "inode:" + device + ":" + inode of what the path names now when
// something is there (links followed; so hard links and links to one file
// agree), else the resolved path. It is the same in every process of this
// computer and stays the same for the life of the file; a file replaced by a
// rename is a new file. Empty for an empty path. Any thread.
juce::String fileIdentityText (const juce::String& path);

} // namespace tarvelo::platform
