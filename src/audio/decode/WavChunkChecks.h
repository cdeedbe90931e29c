#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tarvelo
{

// Structural checks of RIFF/RF64 WAVE files, read straight from the file
// (chunk headers and a few fmt fields only), before a decoder touches them.

// False for a missing file; the chunk walk for ".wav"/".bwf"; true otherwise.
bool isWavStructureValid (const juce::File& file);

// Walks every chunk of the file: sizes must fit the file, other chunks stay
// within 1 MiB each and 4 MiB together, LIST sub-chunks must tile their LIST,
// at most 8192 chunks, and a data chunk must be present.
bool validateWavChunks (const juce::File& file);

// The exact frame count from the data chunk's size and the fmt chunk's block
// alignment (which must agree with the reader's channels and bits).
// False for extensions other than ".wav"/".bwf".
bool exactWavLengthFromChunks (const juce::File& file, const juce::AudioFormatReader& reader, std::int64_t& frames);
bool exactWavFramesFromChunks (const juce::File& file, const juce::AudioFormatReader& reader, std::int64_t& frames);

// The whole frames of `frameBytes` bytes that the first data chunk really
// holds: its declared size (the ds64 data size in an RF64 file) bounded by
// the bytes the file has after the chunk's start. What a truncated file or
// one whose sizes read 0xFFFFFFFF (a streaming writer's) can play. False
// when no data chunk is found.
bool wavFramesHeldByFile (const juce::File& file, int frameBytes, std::int64_t& frames);

} // namespace tarvelo
