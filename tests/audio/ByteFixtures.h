#pragma once

// Small helpers for tests that build files byte by byte (MP3 frames, RIFF
// chunks) to hit exact structural cases.

#include <juce_core/juce_core.h>

#include <algorithm>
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

// Overwrites the contents (not the 4-byte headers) of `count` MPEG-1 Layer
// III frames at 44.1 kHz from the middle of the file on with 0xFF: the frame
// walk still finds every frame, JUCE's decoder fails on them.
inline Bytes spoilMp3FrameContents (Bytes bytes, size_t count = 10)
{
    static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 < bytes.size();)
    {
        const int index = bytes[at + 2] >> 4;
        if (bytes[at] == 0xFF && (bytes[at + 1] & 0xE0) == 0xE0 && index > 0 && index < 15)
        {
            starts.push_back (at);
            at += (size_t) (kbps[index] * 144000 / 44100 + ((bytes[at + 2] >> 1) & 1));
        }
        else
            ++at;
    }
    for (size_t f = starts.size() / 2; f < std::min (starts.size(), starts.size() / 2 + count); ++f)
        std::fill (bytes.begin() + (long) starts[f] + 4, bytes.begin() + (long) std::min (bytes.size(), starts[f] + 300), 0xFF);
    return bytes;
}

inline bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    return file.replaceWithData (bytes.data(), bytes.size());
}

} // namespace tarvelo::test
