#pragma once

// Small helpers for tests that build files byte by byte (MP3 frames, RIFF
// chunks) to hit exact structural cases.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::test
{

using Bytes = std::vector<std::uint8_t>;

inline void append (Bytes& out, const Bytes& more) { out.insert (out.end(), more.begin(), more.end()); }

inline void appendText (Bytes& out, const std::string& text) { out.insert (out.end(), text.begin(), text.end()); }

inline void appendLe (Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

inline bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    return file.replaceWithData (bytes.data(), bytes.size());
}

} // namespace tarvelo::test
