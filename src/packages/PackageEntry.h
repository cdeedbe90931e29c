#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// One archive entry as an exporter will write it, handed to the checksum
// manifest builder: the bytes of a file on disk (read when hashed, never
// held), or bytes in memory (generated JSON texts, descriptors).
struct PackageEntry
{
    juce::String entryPath;
    juce::File sourceFile;   // empty for an in-memory entry
    juce::MemoryBlock bytes; // the entry's bytes when sourceFile is empty
};

// Appends an in-memory entry holding the text's UTF-8 bytes.
void addPackageTextEntry (std::vector<PackageEntry>& entries, const juce::String& entryPath, const juce::String& text);

} // namespace tarvelo
