#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The counts of one library import run, and the source path of every file
// the library refused to commit (in commit order).
struct LibraryImportTally
{
    int imported = 0;
    int duplicate = 0;
    int unsupported = 0;
    int inaccessible = 0;
    int failed = 0;
    juce::StringArray failedFiles;
};

// "<label>: 12 imported, 3 duplicate, 1 failed", "<label>: nothing imported".
juce::String formatImportSummary (const juce::String& label, const LibraryImportTally& tally);

// The status text that ends a run: its summary, then " - canceled" and
// " - scan limit reached" as they apply.
juce::String formatImportEndStatus (const juce::String& label, const LibraryImportTally& tally, bool canceled,
                                    bool scanLimitReached);

// "imported=1 duplicate=2 unsupported=0 inaccessible=0 failed=0", for the
// import log lines.
juce::String describeImportTally (const LibraryImportTally& tally);

} // namespace tarvelo
