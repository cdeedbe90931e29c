#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo::deckdrop
{

// The audio files of one dropped folder, or a run of audio files dropped
// one by one (`folderPath` empty).
struct CandidateGroup
{
    juce::String folderPath;
    juce::Array<juce::File> files;
};

// What a drop on the deck offers for import, in drop order.
struct Candidates
{
    std::vector<CandidateGroup> groups;
    // Dropped entries that are neither folders nor audio files, plus the
    // non-audio files found inside dropped folders.
    std::int32_t skippedCount = 0;
    bool limitReached = false; // a folder scan stopped at its limit
    bool cancelled = false;    // the cancel check said stop
};

// Walks the dropped paths in order on the caller's worker thread: a folder
// is scanned recursively (links not followed) and becomes a group of its
// own; consecutive audio files (by extension only, existing or not) share a
// group; anything else is counted as skipped. `cancelCheck` (may be empty)
// is asked before every path and during folder scans. Touches no shared
// state.
Candidates collectCandidates (const juce::StringArray& paths, std::int32_t fileLimit, std::int32_t folderLimit,
                              const std::function<bool()>& cancelCheck);

} // namespace tarvelo::deckdrop
