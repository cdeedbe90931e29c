#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo
{

// One button of a BSI Stinger bank file (".stg"), as the file gives it.
struct BsiStingerButton
{
    std::int32_t number = 0;     // from the key; a number past 32 bits reads as the nearest limit
    juce::String file;           // the audio path exactly as written
    juce::String absoluteFile;   // the same text when it is an absolute path (isBsiStingerAbsolutePath), else empty
    juce::String caption;
    juce::String icon;           // kept, not used
    std::int32_t color = -1;     // Windows colour 0x00BBGGRR; -1 none
    std::int32_t fontColor = -1; // kept, not used
    bool superButton = false;    // kept, not used
    std::int32_t startPosition = 0; // ms
    std::int32_t endPosition = -1;  // ms; -1 to the end
    bool loopAudio = false;
};

// What reading one ".stg" file gave: the usable buttons (each naming a file)
// in ascending number order, or the operator-facing reason it failed. The
// Bank name is filled in every outcome.
struct BsiStingerBankFile
{
    bool ok = false;
    juce::String error;
    juce::String bankName;
    std::vector<BsiStingerButton> buttons;
};

// The most bytes of a ".stg" file that are read.
inline constexpr std::size_t maxBsiStingerBankFileBytes = 1048576;

// Reads and parses a ".stg" file (message thread or a worker): only a
// regular file counts, opened without blocking, and at most one byte past
// the limit is ever read.
BsiStingerBankFile loadBsiStingerBankFile (const juce::File& file);

// The text of a ".stg" file's bytes: a UTF-16 byte-order mark (either
// order) selects UTF-16, a UTF-8 one is skipped; well-formed UTF-8 reads as
// UTF-8, anything else as Windows-1252 by its full table.
juce::String decodeBsiStingerBankBytes (const std::string& bytes);

// The syntax of a ".stg" text; `baseName` is the file name without its
// extension, for the Bank name.
BsiStingerBankFile parseBsiStingerBankText (const juce::String& text, const juce::String& baseName);

// The base name without control characters, trimmed; "Imported Stinger
// Bank" when nothing is left.
juce::String makeBsiStingerBankName (const juce::String& baseName);

// The extension is ".stg", in any case.
bool isBsiStingerBankFile (const juce::File& file);

// Whether a path written in a ".stg" file is absolute: a Windows one ("\"
// as its first character or ":" as its second), or one of this machine
// ("/" first).
bool isBsiStingerAbsolutePath (const juce::String& path);

// The file an absolute path names on this machine: only a path of this
// machine ("/" first) can; a Windows path gives the empty File.
juce::File localFileOfBsiStingerPath (const juce::String& path);

} // namespace tarvelo
