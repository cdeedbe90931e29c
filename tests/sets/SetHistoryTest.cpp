/*
 * Checks the history log of a Set in four stages: the log that stores entries in SQLite, the
 * filter and text functions over its entries, the CSV and JSON export, and the view that joins
 * them. Entries run newest first throughout, and the filter answers with indexes into that list
 * rather than with copies. The log borrows the store's database through attach() and has to be
 * detached before the store closes. The view tests take the same path as a user: append, search,
 * select a row, export, then read the status messages.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetHistoryExport.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetHistoryViewComponent.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using Entry = SetHistoryLog::Entry;

// Builds a list in the log's own order, newest first: ids count down from the number of types to
// 1, so eight types get the ids 8 to 1. An index expected from the filter is therefore the
// position of the type in the braces. Details stay empty, so a search can match only the type or
// the message unless a test fills them in.
std::vector<Entry> entriesOfTypes (std::initializer_list<const char*> types)
{
    std::vector<Entry> entries;
    int id = (int) types.size();
    for (auto* type : types)
        entries.push_back (Entry { id--, type, juce::String ("message of ") + type, {}, "2024-05-01T10:00:00.000Z" });
    return entries;
}

class SetHistoryLogTest : public testing::Test
{
protected:
    // The declaration order matters, because members are destroyed in reverse: the log goes first,
    // then the store whose database it borrows, and the directory that holds the open file last.
    test::TempDir dir;
    juce::File setFile = dir.file ("show.tarvelo");
    SQLiteSetStore store;
    SetHistoryLog log;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // log attached to a store that did not open.
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        log.attach (&store.database());
    }
};

TEST_F (SetHistoryLogTest, KeepsTheNewest200AndReloadsThemFromTheFile)
{
    // One append more than the limit of 200: "save 1" drops out, which leaves "save 201" at the
    // front and "save 2" at the back.
    for (int i = 1; i <= 201; ++i)
        log.append ("set.saved", "save " + juce::String (i), "{\"cart_count\": " + juce::String (i) + "}");
    ASSERT_EQ (log.getEntries().size(), 200u);
    EXPECT_EQ (log.getEntries().front().eventMessage, "save 201");
    EXPECT_EQ (log.getEntries().back().eventMessage, "save 2");
    EXPECT_TRUE (log.getEntries().front().createdAt.contains ("T"));

    // Rows written straight into the file by other code appear after a reload.
    store.database().exec ("INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                           "VALUES ('set.restored', 'direct', NULL, datetime('now'));");
    // The raw INSERT goes past the log, so its list learns of the row only here. The list stays at
    // 200 entries, so the new row pushes an older one out, and its NULL details come back as an
    // empty string.
    log.reload();
    ASSERT_EQ (log.getEntries().size(), 200u);
    EXPECT_EQ (log.getEntries().front().eventMessage, "direct");
    EXPECT_EQ (log.getEntries().front().detailsJson, "");
    EXPECT_EQ (log.getEntries()[1].eventMessage, "save 201");
    EXPECT_GT (log.getEntries()[0].id, log.getEntries()[1].id);
    // The prefix about the latest entries depends on the second number: 200 loaded entries reach
    // the limit and show it, 40 do not. fromUTF8 is needed because a plain char literal given to
    // juce::String is expected to be ASCII.
    EXPECT_EQ (historySummaryText (12, 200), juce::String::fromUTF8 ("Showing latest 200 entries  \xc2\xb7  12/200 visible"));
    EXPECT_EQ (historySummaryText (12, 40), "12/40 visible");
}

TEST_F (SetHistoryLogTest, DetachedLogNeverTouchesTheStoreAgain)
{
    log.append ("set.created", "made", {});
    log.detach();
    EXPECT_FALSE (log.isAttached());

    // The store may now close (no statement of the log is alive) and go to
    // another thread; the log neither writes nor reads through it.
    ASSERT_TRUE (store.close());
    // Without a database the append is dropped altogether rather than kept in memory: the list
    // still has the one entry from before detach(). The reload after it empties the list, as there
    // is nothing to read from.
    log.append ("set.saved", "after detach", {});
    EXPECT_EQ (log.getEntries().size(), 1u);
    log.reload();
    EXPECT_TRUE (log.getEntries().empty());

    // Had the late append reached the file, the query would give both types joined by a comma.
    EXPECT_EQ (test::sqliteCliQuery (setFile, "SELECT group_concat(event_type) FROM set_history_logs;"), "set.created");
}

TEST (SetHistoryFilterTest, HidesTheSavesOfAPromotedDraftUnlessSearching)
{
    const auto entries = entriesOfTypes ({ "set.promoted_from_draft", "set.saved", "set.saved", "set.created",
                                           "bank.created", "set.saved", "set.promoted_from_draft", "set.saved" });
    // With no search text, the entries 1 to 3 go: two saves and the set.created that ends them,
    // just below the promotion at 0. The save at 5 stands below bank.created and stays. The save
    // at 7 does stand below a promotion, but no set.created follows it, and it stays too.
    EXPECT_EQ (filterHistoryEntries (entries, ""), (std::vector<int> { 0, 4, 5, 6, 7 }));
    EXPECT_EQ (filterHistoryEntries (entries, "   "), (std::vector<int> { 0, 4, 5, 6, 7 }));
    // A search turns the hiding off, so the draft's saves at 1 and 2 come back. Case does not
    // matter, and 0, 3, 4 and 6 drop out because they lack the word.
    EXPECT_EQ (filterHistoryEntries (entries, "SAVED"), (std::vector<int> { 1, 2, 5, 7 }));

    auto withAutoSave = entriesOfTypes ({ "set.auto_saved", "bank.renamed" });
    withAutoSave[1].detailsJson = "{\"note\": \"saved by hand\"}";
    // The search text is trimmed and looked up in the details as well: bank.renamed at 1 has
    // "saved" only in its note.
    EXPECT_EQ (filterHistoryEntries (withAutoSave, " Saved "), (std::vector<int> { 0, 1 }));
}

TEST (SetHistoryFilterTest, HumanizedTypesSummariesAndDetails)
{
    EXPECT_EQ (humanizeEventType ("set.promoted_from_draft"), "Set promoted from draft");
    EXPECT_EQ (humanizeEventType (""), "(unknown)");

    // Zero counts, false flags and strings are left out. A number is written before its key
    // without "_count", and a true flag gives just its key with spaces for underscores.
    EXPECT_EQ (summarizeDetailsJson ("{\"cart_count\": 0, \"bank_count\": 2, \"media_included\": true, \"note\": \"x\"}"),
               "2 bank, media included");
    EXPECT_EQ (summarizeDetailsJson ("{\"cart_count\": 3, \"gain\": 0.0, \"ratio\": 1.5, \"off\": false}"),
               "3 cart, 1.5 ratio");
    EXPECT_EQ (summarizeDetailsJson ("[1, 2]"), "");
    EXPECT_EQ (summarizeDetailsJson ("not json"), "");

    Entry entry { 1, "bank.imported", "Imported", "not json", "2024-05-01" };
    EXPECT_TRUE (historyDetailsText (entry).contains ("Details (raw):\nnot json\n"));
    EXPECT_TRUE (historyDetailsText (entry).startsWith ("Event:      Bank imported  (bank.imported)\nTime:       2024-05-01\n"
                                                         "Message:    Imported\n\n"));
    // An array is printed as parsed details here, although summarizeDetailsJson gives nothing for
    // one. Text that does not parse is shown raw instead.
    entry.detailsJson = "[1, 2]";
    EXPECT_TRUE (historyDetailsText (entry).contains ("Details:\n["));
    entry.detailsJson = "";
    EXPECT_TRUE (historyDetailsText (entry).endsWith ("Details:    (none)\n"));
}

TEST (SetHistoryExportTest, CsvQuotesFieldsAndAlwaysHasItsHeader)
{
    test::TempDir dir;
    SetHistoryExport data;
    juce::String error;

    const auto empty = dir.file ("empty.csv");
    ASSERT_TRUE (writeSetHistoryCsv (data, empty, error)) << error;
    EXPECT_EQ (empty.loadFileAsString(), "created_at,event_type,event_message,details_json\r\n");

    // Only fields that need it are quoted: the message has a comma and quotes, the details have
    // quotes, and quotes inside are doubled. The time and the type stay bare.
    data.rows.push_back (Entry { 1, "set.saved", "Saved \"Live\", at last", "{\"a\":1}", "2024-05-01T10:00:00.000Z" });
    const auto file = dir.file ("history.csv");
    ASSERT_TRUE (writeSetHistoryCsv (data, file, error)) << error;
    EXPECT_EQ (file.loadFileAsString(), "created_at,event_type,event_message,details_json\r\n"
                                        "2024-05-01T10:00:00.000Z,set.saved,\"Saved \"\"Live\"\", at last\","
                                        "\"{\"\"a\"\":1}\"\r\n");
}

TEST (SetHistoryExportTest, CsvCellsThatASpreadsheetWouldReadAsFormulasStayText)
{
    // Bank and cue names reach the history from packages and other
    // machines: each field that starts like a formula is quoted with a
    // leading apostrophe, wherever it stands in the row.
    const struct
    {
        const char* message;
        const char* written;
    } cases[] = {
        { "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"" },
        { "+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\"" },
        { "-2+3", "\"'-2+3\"" },
        { "@SUM(A1)", "\"'@SUM(A1)\"" },
        { "\t=1", "\"'\t=1\"" },
        { "\r=1", "\"'\r=1\"" },
        { "a=1", "a=1" },
        { "Bank -2", "Bank -2" },
    };
    for (const auto& c : cases)
    {
        SetHistoryExport data;
        // The same text fills all four text fields, so the expected row is one field repeated four
        // times. The last two cases show that only the first character counts: "a=1" and "Bank -2"
        // are written unchanged.
        data.rows.push_back (Entry { 1, c.message, c.message, c.message, c.message });
        const juce::String field (c.written);
        EXPECT_EQ (setHistoryCsvText (data), "created_at,event_type,event_message,details_json\r\n" + field + "," + field
                                                 + "," + field + "," + field + "\r\n")
            << c.message;
    }
}

TEST (SetHistoryExportTest, JsonKeysInOrderWithParsedDetailsOnlyForObjectsAndArrays)
{
    SetHistoryExport data;
    data.setName = "Show";
    data.stableSetId = "id-1";
    data.sourceFile = "/sets/show.tarvelo";
    data.filter = " saved ";
    data.totalLoaded = 200;
    data.rows.push_back (Entry { 2, "set.saved", "m", "{\"cart_count\":3}", "t2" });
    data.rows.push_back (Entry { 1, "set.created", "c", "plain", "t1" });

    // Months count from 0 in juce::Time, so 4 is May, and the final false makes the time UTC. The
    // exported time is later compared as a parsed time, so the check does not depend on the local
    // zone.
    const auto text = setHistoryJsonText (data, juce::Time (2024, 4, 1, 12, 0, 0, 0, false));
    const auto parsed = juce::JSON::parse (text);
    auto* root = parsed.getDynamicObject();
    ASSERT_NE (root, nullptr) << text;

    juce::StringArray keys;
    for (const auto& p : root->getProperties())
        keys.add (p.name.toString());
    // The properties of a juce::DynamicObject keep the order in which they were added, so
    // comparing the lists checks the order of the keys and not just their presence.
    EXPECT_EQ (keys, juce::StringArray ({ "export_type", "exported_at", "set_name", "stable_set_id", "source_file",
                                          "entry_count", "total_loaded", "filter", "limited_to_latest", "entries" }));
    EXPECT_EQ (parsed["export_type"].toString(), "tarvelo.set_history");
    EXPECT_EQ (juce::Time::fromISO8601 (parsed["exported_at"].toString()), juce::Time (2024, 4, 1, 12, 0, 0, 0, false));
    EXPECT_EQ ((int) parsed["entry_count"], 2);
    EXPECT_EQ (parsed["filter"].toString(), " saved ");
    EXPECT_EQ ((int) parsed["limited_to_latest"], 200);

    const auto& entries = *parsed["entries"].getArray();
    ASSERT_EQ (entries.size(), 2);
    juce::StringArray entryKeys;
    for (const auto& p : entries[0].getDynamicObject()->getProperties())
        entryKeys.add (p.name.toString());
    EXPECT_EQ (entryKeys, juce::StringArray ({ "created_at", "event_type", "event_message", "details_raw", "details" }));
    EXPECT_EQ ((int) entries[0]["details"]["cart_count"], 3);
    // "plain" is not JSON, so the entry has no "details" key at all, and its text is found only
    // under details_raw.
    EXPECT_FALSE (entries[1].hasProperty ("details"));
    EXPECT_EQ (entries[1]["details_raw"].toString(), "plain");
}

TEST (SetHistoryExportTest, TheFormatsExtensionIsAddedUnlessTheNameEndsInIt)
{
    const juce::File folder ("/tmp/exports");
    const struct
    {
        const char* chosen;
        const char* extension;
        const char* written;
    } cases[] = {
        { "Show.v2", ".csv", "Show.v2.csv" },
        { "Show.csv", ".csv", "Show.csv" },
        { "Show.CSV", ".csv", "Show.CSV" },
        { "Show", ".json", "Show.json" },
        { "Show.csv", ".json", "Show.csv.json" },
        { "Show History.json", ".json", "Show History.json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (historyExportTarget (folder.getChildFile (c.chosen), c.extension), folder.getChildFile (c.written))
            << c.chosen << " " << c.extension;
    EXPECT_EQ (historyExportTarget ({}, ".csv"), juce::File());
}

class SetHistoryViewTest : public test::UiTest
{
};

TEST_F (SetHistoryViewTest, ExportsTheShownRowsAndReportsThroughTheStatus)
{
    test::TempDir dir;
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (dir.file ("show.tarvelo"), SQLiteSetStore::OpenMode::ReadWrite));
    SetHistoryLog log;
    log.attach (&store.database());
    // The last type appended is the newest, so bank.created is row 0 and the draft's save and
    // creation lie below the promotion.
    for (auto* type : { "set.created", "set.saved", "set.promoted_from_draft", "bank.created" })
        log.append (type, juce::String ("did ") + type, {});

    SetHistoryViewComponent view (log);
    view.setName = "Show";
    juce::StringArray statuses;
    view.onStatus = [&statuses] (const juce::String& s) { statuses.add (s); };
    EXPECT_EQ (view.getVisibleRows().size(), 2u); // the draft's saves are hidden
    EXPECT_EQ (view.getSummaryText(), "2/4 visible");

    view.getSearchEditor().setText ("BANK", true); // the editor reports the change asynchronously
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return view.getVisibleRows().size() == 1; }));
    EXPECT_EQ (view.getVisibleRows(), (std::vector<int> { 0 }));
    view.getList().selectRow (0);
    EXPECT_TRUE (view.getDetailsText().startsWith ("Event:      Bank created  (bank.created)"));

    view.finishExport (dir.file ("chosen"), SetHistoryViewComponent::Format::csv);
    const auto written = dir.file ("chosen.csv");
    ASSERT_TRUE (written.existsAsFile());
    // The trim removes the final line break, which would otherwise count as an empty line. What
    // remains is the header and the one row that the search left visible.
    EXPECT_EQ (juce::StringArray::fromLines (written.loadFileAsString().trim()).size(), 2);
    EXPECT_EQ (statuses[0], "Exporting history...");
    EXPECT_EQ (statuses[1], juce::String::fromUTF8 ("History exported \xe2\x86\x92 ") + written.getFullPathName());

    view.finishExport ({}, SetHistoryViewComponent::Format::json);
    EXPECT_EQ (statuses[2], "History export canceled");

    // A name with a dot of its own keeps it: "Show.v2" never overwrites
    // "Show.csv".
    dir.file ("Show.csv").replaceWithText ("kept");
    view.finishExport (dir.file ("Show.v2"), SetHistoryViewComponent::Format::csv);
    EXPECT_TRUE (dir.file ("Show.v2.csv").existsAsFile());
    EXPECT_EQ (dir.file ("Show.csv").loadFileAsString(), "kept");
    // The "Show.v2" export added two statuses at 3 and 4. Removing them lets the next export's
    // start message land at 3 and its failure at 4.
    statuses.removeRange (3, 2);

    // A directory at the target path makes the write fail whatever the user's permissions are.
    dir.file ("folder.json").createDirectory();
    view.finishExport (dir.file ("folder.json"), SetHistoryViewComponent::Format::json);
    EXPECT_TRUE (statuses[4].startsWith ("History export failed: ")) << statuses[4];
    log.detach();
}

} // namespace
} // namespace tarvelo
