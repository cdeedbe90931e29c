/*
 * Makes an in-memory entry, copying the UTF-8 bytes without a terminating NUL and leaving
 * sourceFile empty, which marks it as such.
 */
#include "packages/PackageEntry.h"

namespace tarvelo
{

void addPackageTextEntry (std::vector<PackageEntry>& entries, const juce::String& entryPath, const juce::String& text)
{
    PackageEntry entry;
    entry.entryPath = entryPath;
    entry.bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    entries.push_back (std::move (entry));
}

} // namespace tarvelo
