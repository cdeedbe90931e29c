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

// True only when both identities are valid and equal.
bool sameFileIdentity (const FileIdentity& a, const FileIdentity& b) noexcept;

} // namespace tarvelo::platform
