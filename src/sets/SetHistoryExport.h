#pragma once

#include "sets/SetHistoryLog.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// What the Set History view shows and exports, as plain functions of the
// loaded entries so they can be tested without a window. Any thread.

// "set.promoted_from_draft" -> "Set promoted from draft"; "" -> "(unknown)".
juce::String humanizeEventType (const juce::String& eventType);

// One line for a details JSON object: "3 cart, media included". Empty for
// text that is not a JSON object.
juce::String summarizeDetailsJson (const juce::String& detailsJson);

// The details pane's text for one entry.
juce::String historyDetailsText (const SetHistoryLog::Entry& entry);

// Indexes of the entries the view lists for a search text: every entry whose
// type, message or details contain the trimmed query (ignoring case); with an
// empty query, all but the saves hidden by hideSavesAfterDraftPromotion.
std::vector<int> filterHistoryEntries (const std::vector<SetHistoryLog::Entry>& entries, const juce::String& searchText);

// Removes from `visible` the unbroken run of "set.created" / "set.saved"
// entries directly older than the newest "set.promoted_from_draft": the
// saves of the draft that are no longer interesting once it was promoted.
void hideSavesAfterDraftPromotion (const std::vector<SetHistoryLog::Entry>& entries, std::vector<int>& visible);

// "Showing latest 200 entries  ·  12/200 visible" or "12/40 visible".
juce::String historySummaryText (int visibleCount, int loadedCount);

// One export: the shown rows in display order and what describes them.
struct SetHistoryExport
{
    juce::String setName;
    juce::String stableSetId;
    juce::String sourceFile;
    juce::String filter;     // the search text as typed
    int totalLoaded = 0;
    std::vector<SetHistoryLog::Entry> rows;
};

// The header line, then one line per row; every field is written as
// platform::safeCsvField, so a message that starts like a formula stays text.
juce::String setHistoryCsvText (const SetHistoryExport& data);
juce::String setHistoryJsonText (const SetHistoryExport& data, juce::Time exportedAt);

// The file an export chosen as `chosen` goes to: `chosen` when its name
// already ends in `extension` (".csv", ".json"; any case), else `chosen`
// with `extension` added after its whole name ("Show.v2" -> "Show.v2.csv"),
// so that no other file is overwritten unasked.
juce::File historyExportTarget (const juce::File& chosen, const juce::String& extension);

// Write the export atomically (temporary file, then rename); false with the
// reason in `error` on failure, the destination then keeping what it held.
bool writeSetHistoryCsv (const SetHistoryExport& data, const juce::File& destination, juce::String& error);
bool writeSetHistoryJson (const SetHistoryExport& data, const juce::File& destination, juce::String& error);

} // namespace tarvelo
