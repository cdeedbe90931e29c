#pragma once

// Copies a package archive entry by entry into a new one, letting a test
// change, drop or add entries on the way: a damaged or crafted package made
// from a real one. Header only: the tests that include it link the
// packages library.

#include "packages/ZipArchiveReader.h"
#include "packages/ZipArchiveWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tarvelo::test
{

// Given an entry's name and bytes, the bytes to write (nullopt drops it).
using EntryRewrite = std::function<std::optional<juce::MemoryBlock> (const juce::String& name, const juce::MemoryBlock& bytes)>;

inline bool rewritePackage (const juce::File& source, const juce::File& target, const EntryRewrite& rewrite,
                            const std::vector<std::pair<juce::String, juce::String>>& addedTextEntries = {})
{
    juce::Array<std::pair<juce::String, juce::MemoryBlock>> entries;
    {
        ZipArchiveReader reader (source);
        if (! reader.isOpen())
            return false;
        for (int i = 0; i < reader.getNumEntries(); ++i)
        {
            auto stream = reader.openEntry (i);
            if (stream == nullptr)
                return false;
            juce::MemoryBlock bytes;
            stream->readIntoMemoryBlock (bytes);
            entries.add ({ reader.getEntry (i).name, std::move (bytes) });
        }
    }
    target.deleteFile();
    ZipArchiveWriter writer (target);
    for (const auto& [name, bytes] : entries)
        if (auto changed = rewrite (name, bytes))
            if (! writer.addEntry (name, std::move (*changed), ZipArchiveWriter::Compression::deflate))
                return false;
    for (const auto& [name, text] : addedTextEntries)
        if (! writer.addEntry (name, { text.toRawUTF8(), text.getNumBytesAsUTF8() }, ZipArchiveWriter::Compression::deflate))
            return false;
    return writer.finish();
}

inline juce::StringArray packageEntryNames (const juce::File& package)
{
    juce::StringArray names;
    ZipArchiveReader reader (package);
    for (int i = 0; i < reader.getNumEntries(); ++i)
        names.add (reader.getEntry (i).name);
    return names;
}

inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

inline juce::String textOfBytes (const juce::MemoryBlock& bytes)
{
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

inline juce::MemoryBlock bytesOfText (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

} // namespace tarvelo::test
