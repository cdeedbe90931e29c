#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace tarvelo::platform
{

// How readRegularFileBounded ended.
enum class BoundedFileReadStatus
{
    ok,
    notRegularFile, // missing, a folder, a FIFO, a device or a socket
    tooLarge,       // more than maxBytes, by its size or by what could be read
    readFailed      // opened, but a read failed part-way
};

// Reads a file from outside into `bytes`, never more than maxBytes + 1 of
// them: the path is opened without blocking (a FIFO planted under the name
// never holds the caller) and only a regular file is read. A file whose size
// is above maxBytes is refused before any byte is read; one that grows while
// it is read is refused once a byte past maxBytes arrives. `bytes` is empty
// unless the status is ok. Any thread.
BoundedFileReadStatus readRegularFileBounded (const juce::File& file, std::size_t maxBytes, std::string& bytes);

} // namespace tarvelo::platform
