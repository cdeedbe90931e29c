/*
 * Turns loaded history entries into list indexes, display text and export files. Filtering yields
 * positions in the entry list instead of copies, and these stay meaningful only while that list is
 * unchanged. An export goes the other way: it carries its own rows, which become one CSV or JSON
 * string in memory before the atomic write. Details are stored as text and parsed anew by each
 * function that needs their structure, with a plain fallback when parsing fails.
 */
#include "sets/SetHistoryExport.h"

#include "platform/AtomicFileWrite.h"
#include "platform/CsvText.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{
namespace
{

constexpr int jsonDecimalPlaces = 15;

bool parsesAsObjectOrArray (const juce::String& text, juce::var& parsed)
{
    if (text.isEmpty())
        return false;
    if (juce::JSON::parse (text, parsed).failed())
        return false;
    // A bare number or string can be valid JSON, but it has no structure to lay out, so callers
    // treat it as raw text.
    return parsed.isObject() || parsed.isArray();
}

} // namespace

juce::String humanizeEventType (const juce::String& eventType)
{
    if (eventType.isEmpty())
        return "(unknown)";
    // Only the first letter is changed; later words keep the case they were stored with.
    const auto spaced = eventType.replaceCharacter ('.', ' ').replaceCharacter ('_', ' ');
    return spaced.substring (0, 1).toUpperCase() + spaced.substring (1);
}

juce::String summarizeDetailsJson (const juce::String& detailsJson)
{
    juce::var parsed;
    if (detailsJson.isEmpty() || juce::JSON::parse (detailsJson, parsed).failed())
        return {};
    // An array parses but is no object, so "[1, 2]" ends here with an empty summary.
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return {};

    // Only non-zero numbers and true flags make an item; strings, nested values and false are
    // passed over. For example {"cart_count": 3, "bank_count": 0, "media_included": true} gives "3
    // cart, media included".
    juce::StringArray items;
    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const auto& value = property.value;
        if ((value.isInt() || value.isInt64() || value.isDouble()) && ! value.isBool())
        {
            const auto text = value.toString();
            // The zero test works on the text, where a floating-point zero reads "0.0" and an
            // integer zero "0".
            if (text != "0" && text != "0.0")
                items.add (text + " " + name.replace ("_count", "").replaceCharacter ('_', ' '));
        }
        else if (value.isBool() && (bool) value)
        {
            items.add (name.replaceCharacter ('_', ' '));
        }
    }
    return items.joinIntoString (", ");
}

juce::String historyDetailsText (const SetHistoryLog::Entry& entry)
{
    juce::String text;
    text << "Event:      " << humanizeEventType (entry.eventType) << "  (" << entry.eventType << ")\n"
         << "Time:       " << entry.createdAt << "\n"
         << "Message:    " << entry.eventMessage << "\n\n";
    juce::var parsed;
    // Details that are not an object or array are shown exactly as stored, so unreadable text
    // still reaches the reader.
    if (entry.detailsJson.isEmpty())
        text << "Details:    (none)\n";
    else if (parsesAsObjectOrArray (entry.detailsJson, parsed))
        text << "Details:\n" << juce::JSON::toString (parsed, false, jsonDecimalPlaces) << "\n";
    else
        text << "Details (raw):\n" << entry.detailsJson << "\n";
    return text;
}

void hideSavesAfterDraftPromotion (const std::vector<SetHistoryLog::Entry>& entries, std::vector<int>& visible)
{
    const auto count = (int) entries.size();
    int promotion = -1;
    // Entries run newest first, so the first match is the newest promotion and higher indexes are
    // older events.
    for (int i = 0; i < count && promotion < 0; ++i)
        if (entries[(size_t) i].eventType == "set.promoted_from_draft")
            promotion = i;
    if (promotion < 0)
        return;

    // The run ends at the first other event, so saves older than that stay listed. With saved,
    // promoted, saved, created, renamed, the promotion is 1 and end is 4, which hides indexes 2
    // and 3.
    int end = promotion + 1;
    while (end < count
           && (entries[(size_t) end].eventType == "set.created" || entries[(size_t) end].eventType == "set.saved"))
        ++end;
    // Compares the stored indexes, not positions in the vector, so it also works when the list has
    // already been narrowed.
    std::erase_if (visible, [promotion, end] (int index) { return index > promotion && index < end; });
}

std::vector<int> filterHistoryEntries (const std::vector<SetHistoryLog::Entry>& entries, const juce::String& searchText)
{
    const auto query = searchText.trim().toLowerCase();
    std::vector<int> visible;
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& e = entries[(size_t) i];
        if (query.isEmpty() || e.eventType.toLowerCase().contains (query)
            || e.eventMessage.toLowerCase().contains (query) || e.detailsJson.toLowerCase().contains (query))
            visible.push_back (i);
    }
    // Done only without a query, so that a search can still find the hidden saves.
    if (query.isEmpty())
        hideSavesAfterDraftPromotion (entries, visible);
    return visible;
}

juce::String historySummaryText (int visibleCount, int loadedCount)
{
    juce::String text;
    // Reaching the limit is enough for the prefix, so a history of exactly 200 rows gets it too.
    if (loadedCount >= SetHistoryLog::maxEntries)
        text << "Showing latest " << SetHistoryLog::maxEntries << " entries  " << juce::String::fromUTF8 ("\xc2\xb7")
             << "  ";
    text << visibleCount << "/" << loadedCount << " visible";
    return text;
}

juce::String setHistoryCsvText (const SetHistoryExport& data)
{
    // The column names must stay in the order in which the loop writes the fields.
    juce::String text ("created_at,event_type,event_message,details_json\r\n");
    for (const auto& row : data.rows)
        text << platform::safeCsvField (row.createdAt) << "," << platform::safeCsvField (row.eventType) << ","
             << platform::safeCsvField (row.eventMessage) << "," << platform::safeCsvField (row.detailsJson) << "\r\n";
    return text;
}

juce::String setHistoryJsonText (const SetHistoryExport& data, juce::Time exportedAt)
{
    juce::Array<juce::var> entries;
    for (const auto& row : data.rows)
    {
        // The var made from this pointer below takes shared ownership of the object, so it is not
        // deleted by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("created_at", row.createdAt);
        entry->setProperty ("event_type", row.eventType);
        entry->setProperty ("event_message", row.eventMessage);
        // The stored text is exported for every row; the parsed form is added beside it only when
        // it is an object or array.
        entry->setProperty ("details_raw", row.detailsJson);
        juce::var parsed;
        if (parsesAsObjectOrArray (row.detailsJson, parsed))
            entry->setProperty ("details", parsed);
        entries.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("export_type", "tarvelo.set_history");
    root->setProperty ("exported_at", SetsRegistry::timestamp (exportedAt));
    root->setProperty ("set_name", data.setName);
    root->setProperty ("stable_set_id", data.stableSetId);
    root->setProperty ("source_file", data.sourceFile);
    root->setProperty ("entry_count", (int) data.rows.size());
    root->setProperty ("total_loaded", data.totalLoaded);
    root->setProperty ("filter", data.filter);
    // Zero means that fewer entries than the limit were loaded.
    root->setProperty ("limited_to_latest", data.totalLoaded >= SetHistoryLog::maxEntries ? SetHistoryLog::maxEntries : 0);
    root->setProperty ("entries", entries);
    return juce::JSON::toString (juce::var (root), false, jsonDecimalPlaces);
}

juce::File historyExportTarget (const juce::File& chosen, const juce::String& extension)
{
    // The empty file passes through unchanged, so no name is made up from an extension alone.
    if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (extension))
        return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + extension);
}

bool writeSetHistoryCsv (const SetHistoryExport& data, const juce::File& destination, juce::String& error)
{
    return platform::writeFileAtomically (destination, setHistoryCsvText (data), error);
}

bool writeSetHistoryJson (const SetHistoryExport& data, const juce::File& destination, juce::String& error)
{
    // The clock is read here and handed in, so the text builder gives the same output for the same
    // arguments.
    return platform::writeFileAtomically (destination, setHistoryJsonText (data, juce::Time::getCurrentTime()), error);
}

} // namespace tarvelo
