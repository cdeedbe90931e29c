#pragma once

#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Naming helpers of the Set lifecycle: the stored text forms of the cue pad
// playback settings, the free "Untitled" name of a new Set, the file name a
// new Set file gets, and a scope timer for the phases of a Set switch. Free
// functions, any thread (the folder reads touch only closed Set files).

// Exact, case-sensitive matches of "restart"/"piano"/"toggle",
// "normal"/"looped" and "multi"/"single"; anything else gives the fallback.
CartPlayMode parseCartPlayMode (const juce::String& text, CartPlayMode fallback);
CartBehavior parseCartBehavior (const juce::String& text, CartBehavior fallback);
CartConcurrency parseCartConcurrency (const juce::String& text, CartConcurrency fallback);

// "Untitled" when the list lacks it (case-sensitive), else "Untitled N" with
// the first free N from 2.
juce::String nextUntitledSetName (const juce::StringArray& existingNames);

// A closed Set file's stored display name, else its file name without
// extension (also when the file cannot be read).
juce::String storedSetDisplayName (const juce::File& file);

// The name a Set file goes by in messages: empty for the empty file; for
// the open Set's file (`openSetFile`, same-file rule) the open Set's name
// when it has one, else the file name without extension; for any other file
// storedSetDisplayName.
juce::String setDisplayNameForFile (const juce::File& file, const juce::File& openSetFile,
                                    const juce::String& openSetName);

// The name of every "*.tarvelo" file lying directly in the folder (not in
// sub-folders): its stored display name, else its file name without
// extension (also when the file cannot be read).
juce::StringArray setDisplayNamesInFolder (const juce::File& folder);

// "set_" + the 32 lower-case hex digits of a new random UUID + ".tarvelo".
// The name never depends on the Set's display name.
juce::String newSetFileName();

// Adds the time spent in a scope (high-resolution milliseconds) to a running
// total when it ends, by any path.
class ScopedElapsedAccumulator final
{
public:
    explicit ScopedElapsedAccumulator (double& totalMs);
    ScopedElapsedAccumulator (double& totalMs, double startMs) noexcept : total (totalMs), start (startMs) {}
    ~ScopedElapsedAccumulator();
    ScopedElapsedAccumulator (const ScopedElapsedAccumulator&) = delete;
    ScopedElapsedAccumulator& operator= (const ScopedElapsedAccumulator&) = delete;

private:
    double& total;
    double start;
};

} // namespace tarvelo
