/*
 * Turns the counts of a LibraryImportTally into text: the short summary for a reader, the same
 * summary with its end marks, and a fixed key=value form for the log.
 */
#include "app/library/LibraryImportTally.h"

namespace tarvelo
{

juce::String formatImportSummary (const juce::String& label, const LibraryImportTally& tally)
{
    juce::StringArray parts;
    const auto part = [&parts] (int count, const char* word)
    {
        // Counts of 0 are left out and the rest keep this fixed order: 3 imported, 0 duplicate and
        // 1 failed under the label "Drop" gives "Drop: 3 imported, 1 failed".
        if (count > 0)
            parts.add (juce::String (count) + word);
    };
    part (tally.imported, " imported");
    part (tally.duplicate, " duplicate");
    part (tally.unsupported, " unsupported");
    part (tally.inaccessible, " inaccessible");
    part (tally.failed, " failed");
    return label + ": " + (parts.isEmpty() ? juce::String ("nothing imported") : parts.joinIntoString (", "));
}

juce::String formatImportEndStatus (const juce::String& label, const LibraryImportTally& tally, bool canceled,
                                    bool scanLimitReached)
{
    return formatImportSummary (label, tally) + (canceled ? " - canceled" : "")
           + (scanLimitReached ? " - scan limit reached" : "");
}

// Zero counts are written out here too, so each log line has the same five keys.
juce::String describeImportTally (const LibraryImportTally& tally)
{
    juce::String text;
    text << "imported=" << tally.imported << " duplicate=" << tally.duplicate << " unsupported=" << tally.unsupported
         << " inaccessible=" << tally.inaccessible << " failed=" << tally.failed;
    return text;
}

} // namespace tarvelo
