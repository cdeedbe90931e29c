/*
 * Rewrites one text column of the Cue table in an imported Set file and checks that nothing else
 * it compares has changed. mutateColumn works in one transaction: it checks the schema, takes
 * snapshots of the Cues and the other tables as encoded text, applies the mapping, takes the
 * snapshots again and compares them before committing. Then it checkpoints the WAL, closes and
 * removes the sidecars. Failures before the commit roll back, while later ones leave the rewritten
 * content in the file and say so through `committed`. retargetFilePaths and remapAssetIds only
 * supply the column and the mapping.
 */
#include "packages/ImportedSetMutation.h"

#include "model/SQLiteDatabase.h"

#include <map>
#include <vector>

namespace tarvelo
{

namespace
{
const juce::String setWriteTag ("[package.setwrite] ");

struct ColumnInfo
{
    juce::String name, type;
    int pk = 0;
};

// A failure text, or none.
using Failure = std::optional<juce::String>;

// Table and column names cannot be bound as parameters, so they are pasted into the SQL text.
// Allowing only letters, digits and underscores means that no quote inside a name can end the
// quoted identifier early; an empty name fails too.
bool isPlainSqlName (const juce::String& name)
{
    return name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

// Builds an SQL expression that turns a cell into text carrying its storage type, so values that
// merely look alike stay different: integer 1 gives i:1, text "1" gives t:31 and NULL gives n.
// Reals are printed with 20 significant digits, more than the 17 needed to tell any two doubles
// apart.
juce::String encodedColumn (const juce::String& name)
{
    const auto q = quoted (name);
    return "CASE typeof(" + q + ") WHEN 'null' THEN 'n' WHEN 'integer' THEN 'i:' || " + q
           + " WHEN 'real' THEN 'r:' || printf('%!.20g', " + q + ") WHEN 'text' THEN 't:' || hex(" + q
           + ") ELSE 'b:' || hex(" + q + ") END";
}

// Must produce exactly what encodedColumn yields for a text cell, since the two are compared as
// strings: uppercase because SQLite's hex() is, and group size 0 so that no spaces appear. "Ab"
// gives t:4162.
juce::String encodeText (const juce::String& text)
{
    return "t:" + juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0).toUpperCase();
}

// NULL, numeric and blob cells all decode to an empty string, so a mapping cannot tell them from
// empty text.
juce::String decodeText (const juce::String& encoded)
{
    if (! encoded.startsWith ("t:"))
        return {};
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (encoded.substring (2));
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

// The connection of one rewrite, with the readers every step shares.
struct SetRewrite
{
    SQLiteDatabase db;

    Failure readColumns (const juce::String& table, std::vector<ColumnInfo>& columns)
    {
        auto statement = db.prepare ("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1);");
        if (! statement)
            return "could not prepare the schema read for " + table + ": " + db.lastError();
        if (! statement.bindText (1, table))
            return "could not bind the schema read for " + table;
        while (statement.step())
        {
            ColumnInfo column { statement.columnText (0), statement.columnText (1), statement.columnInt (2) };
            if (! isPlainSqlName (column.name))
                return "the imported Set has an unsupported column name in " + table;
            if (statement.columnInt (3) != 0)
                return "the imported Set has a hidden or GENERATED column `" + column.name + "` in `" + table
                       + "`; canonical Sets have none, and package-defined generated state would change outside the authorized delta";
            columns.push_back (column);
        }
        if (statement.failed())
            return "the schema read for " + table + " failed: " + db.lastError();
        return {};
    }

    // Runs a query with one text parameter that must return exactly one row, which the second
    // step() confirms. Use `count` only when no failure comes back.
    Failure countProbe (const juce::String& sql, const juce::String& value, std::int64_t& count)
    {
        auto statement = db.prepare (sql);
        if (! statement)
            return "could not prepare a schema probe: " + db.lastError();
        if (! statement.bindText (1, value))
            return "could not bind a schema probe: " + db.lastError();
        if (! statement.step())
            return juce::String ("a schema probe") + (statement.failed() ? " failed" : " returned no row");
        count = statement.columnText (0).getLargeIntValue();
        if (statement.step())
            return juce::String ("a schema probe returned more than one row");
        if (statement.failed())
            return juce::String ("a schema probe failed after its row");
        return {};
    }

    // Keys each Cue by id and keeps its encoded cells in the order of `columns`, so an index found
    // in the column list also addresses the cell. The id and its type lead the SELECT, which is
    // why cell i is read from result column 2 + i.
    Failure cueSnapshot (const std::vector<ColumnInfo>& columns, std::map<int, juce::StringArray>& cues)
    {
        juce::StringArray encoded;
        for (const auto& column : columns)
            encoded.add (encodedColumn (column.name));
        auto statement = db.prepare ("SELECT \"id\", typeof(\"id\"), " + encoded.joinIntoString (", ") + " FROM \"carts\";");
        if (! statement)
            return "could not prepare the Cue snapshot: " + db.lastError();
        while (statement.step())
        {
            if (statement.columnText (1) != "integer")
                return juce::String ("the imported Set has a Cue whose id is not an integer");
            const auto id = statement.columnInt (0);
            juce::StringArray values;
            for (int i = 0; i < (int) columns.size(); ++i)
                values.add (statement.columnText (2 + i));
            if (! cues.emplace (id, values).second)
                return "the imported Set has more than one Cue with id " + juce::String (id)
                       + " -- identity is not unique, so a remap could rewrite the wrong Cue";
        }
        if (statement.failed())
            return "the Cue snapshot failed: " + db.lastError();
        return {};
    }

    // SQLite promises no row order without ORDER BY, so the rows are sorted here to make two reads
    // comparable. Duplicates stay in the list, so losing one of two equal rows still shows.
    Failure sortedRows (const juce::String& sql, const juce::String& prepareText, const juce::String& failText,
                        juce::StringArray& rows)
    {
        auto statement = db.prepare (sql);
        if (! statement)
            return prepareText + db.lastError();
        while (statement.step())
            rows.add (statement.columnText (0));
        if (statement.failed())
            return failText + db.lastError();
        rows.sort (false);
        return {};
    }

    // Gathers what is compared beside the Cue cells: the rows of the other tables and the schema
    // itself. The schema goes under the key sqlite_master, which cannot clash because names
    // starting with sqlite_ are left out of the table list.
    Failure tableSnapshot (std::map<juce::String, juce::StringArray>& tables)
    {
        juce::StringArray names;
        {
            auto statement = db.prepare ("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                                         "ESCAPE '\\' AND name <> 'carts' ORDER BY name;");
            if (! statement)
                return "could not prepare the table list: " + db.lastError();
            while (statement.step())
                names.add (statement.columnText (0));
            if (statement.failed())
                return "the table list failed: " + db.lastError();
        }
        for (const auto& table : names)
        {
            if (! isPlainSqlName (table))
                return juce::String ("the imported Set has an unsupported table name");
            std::vector<ColumnInfo> columns;
            if (auto failure = readColumns (table, columns))
                return failure;
            juce::StringArray rows;
            if (! columns.empty())
            {
                juce::StringArray encoded;
                for (const auto& column : columns)
                    encoded.add (encodedColumn (column.name));
                // An encoded cell holds no '|', as text and blobs are hex, so a joined row can be
                // split in only one way and content cannot move between cells unnoticed.
                if (auto failure = sortedRows ("SELECT " + encoded.joinIntoString (" || '|' || ") + " FROM " + quoted (table) + ";",
                                               "could not prepare the content read for " + table + ": ",
                                               "the content read for " + table + " failed: ", rows))
                    return failure;
            }
            tables[table] = rows;
        }
        juce::StringArray schema;
        // Covers indexes, views and triggers as well, along with the definition of carts, whose
        // rows the table loop leaves out.
        const juce::String schemaColumns = encodedColumn ("type") + " || '|' || " + encodedColumn ("name") + " || '|' || "
                                           + encodedColumn ("tbl_name") + " || '|' || " + encodedColumn ("sql");
        if (auto failure = sortedRows ("SELECT " + schemaColumns + " FROM sqlite_master;", "could not prepare the schema read: ",
                                       "the schema read failed: ", schema))
            return failure;
        tables["sqlite_master"] = schema;
        return {};
    }
};

// Zeroes the counts but keeps the other flags of the copy it is given, so a failure after the
// commit still reports `committed` and `sidecarsRetained`.
ImportedSetMutationResult failed (ImportedSetMutationResult result, const juce::String& message)
{
    result.ok = false;
    result.mappedCount = result.writtenCount = result.clearedCount = 0;
    result.message = message;
    juce::Logger::writeToLog (setWriteTag + "FAILED -- " + message);
    return result;
}

// The verification of step 12: only the written cells of the target column changed.
Failure verifyOnlyWrittenCellsChanged (const std::map<int, juce::StringArray>& before,
                                       const std::map<int, juce::StringArray>& after,
                                       const std::map<juce::String, juce::StringArray>& tablesBefore,
                                       const std::map<juce::String, juce::StringArray>& tablesAfter,
                                       const std::map<int, juce::String>& written, int targetIndex,
                                       const juce::String& column)
{
    const juce::String tail ("; nothing is published");
    // Equal sizes, together with every old id being found again below, mean that no Cue was added
    // either.
    if (before.size() != after.size())
        return "verification: the Cue count changed during the mutation (" + juce::String ((int) before.size()) + " -> "
               + juce::String ((int) after.size()) + ")" + tail;
    for (const auto& [id, values] : before)
    {
        const auto prefix = "verification: cart " + juce::String (id);
        const auto found = after.find (id);
        if (found == after.end())
            return prefix + " vanished during the mutation" + tail;
        if (found->second.size() != values.size())
            return prefix + " changed shape during the mutation" + tail;
        // A written target cell is exempt here only because the next loop holds it to its exact
        // value.
        const bool wasWritten = written.count (id) > 0;
        for (int i = 0; i < values.size(); ++i)
            if (! (wasWritten && i == targetIndex) && values[i] != found->second[i])
                return prefix + " had its `" + column + "` changed, which this mutation was not permitted to touch" + tail;
    }
    for (const auto& [id, value] : written)
    {
        const auto& values = after.at (id);
        if (targetIndex < 0 || targetIndex >= values.size())
            return "verification: the target column vanished" + tail;
        if (values[targetIndex] != encodeText (value))
            return "verification: cart " + juce::String (id)
                   + " does not hold the value that was written for it -- the update was suppressed or rewritten" + tail;
    }
    if (tablesBefore.size() != tablesAfter.size())
        return "verification: the imported Set's table list changed during the mutation" + tail;
    for (const auto& [table, rows] : tablesBefore)
    {
        const auto found = tablesAfter.find (table);
        if (found == tablesAfter.end() || found->second != rows)
            return "verification: `" + table + "` changed during the mutation, which this mutation was not permitted to touch" + tail;
    }
    return {};
}
} // namespace

// Unless a failure ends the run or the schema is legacy, the mapping is called once per Cue in
// ascending id order. nullopt leaves the Cue alone; an empty string is a value to write, and the
// verification expects it as empty text, not NULL.
ImportedSetMutationResult ImportedSetMutation::mutateColumn (const juce::File& setFile, const juce::String& column,
                                                            const Mapping& mapping, const std::function<bool()>& shouldStop)
{
    ImportedSetMutationResult result;
    SetRewrite rewrite;
    auto& db = rewrite.db;
    if (! db.openHardened (setFile, false))
        return failed (result, "the imported Set could not be opened, hardened, or failed its structural check");
    // No step below asks shouldStop itself; it acts through the connection, so a stop shows up as
    // a failing statement and takes that statement's error path.
    if (shouldStop)
        db.setProgressHandler (shouldStop);
    // IMMEDIATE takes the write lock now, not at the first UPDATE, so no other connection can
    // write between the first snapshot and the commit.
    if (! db.exec ("BEGIN IMMEDIATE;"))
        return failed (result, "could not begin the mutation transaction: " + db.lastError());

    // The way out for failures between BEGIN and COMMIT. The message is built before the call, so
    // lastError() is read before ROLLBACK can replace it.
    auto refuse = [&] (const juce::String& message)
    {
        db.exec ("ROLLBACK;");
        db.close();
        return failed (result, message);
    };

    std::int64_t count = 0;
    if (auto failure = rewrite.countProbe ("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1;", "trigger", count))
        return refuse (*failure);
    if (count >= 1)
        return refuse ("the imported Set defines " + juce::String (count)
                       + " SQLite trigger(s); the canonical Set schema defines none, so this package could run its own code during the import and was refused");
    if (auto failure = rewrite.countProbe ("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1;", "carts", count))
        return refuse (*failure);
    if (count != 1)
        return refuse ("the imported Set has no Cue table (carts)");

    std::vector<ColumnInfo> columns;
    if (auto failure = rewrite.readColumns ("carts", columns))
        return refuse (*failure);
    int keyColumns = 0;
    bool idIsIntegerKey = false;
    int filePathIndex = -1, assetIdIndex = -1, targetIndex = -1;
    for (int i = 0; i < (int) columns.size(); ++i)
    {
        const auto& c = columns[(size_t) i];
        if (c.pk > 0)
        {
            ++keyColumns;
            // With a composite key this keeps only the last key column's verdict, which does not
            // matter because keyColumns then exceeds 1 and the Set is refused.
            idIsIntegerKey = c.name == "id" && c.type.equalsIgnoreCase ("INTEGER");
        }
        if (c.name == "file_path")
            filePathIndex = i;
        if (c.name == "media_asset_id")
            assetIdIndex = i;
        if (c.name == column)
            targetIndex = i;
    }
    if (keyColumns != 1 || ! idIsIntegerKey)
        return refuse ("the imported Set's Cue table does not have `id` as its sole INTEGER PRIMARY KEY, so a Cue cannot be addressed unambiguously");
    if (filePathIndex < 0)
        return refuse ("the imported Set's Cue table has no file_path column");
    // Only a missing media_asset_id is tolerated. Any other missing column leaves targetIndex at
    // -1 and makes the UPDATE fail to prepare, before targetIndex is used.
    const bool legacy = column == "media_asset_id" && assetIdIndex < 0;

    std::map<int, juce::StringArray> cuesBefore, cuesAfter;
    std::map<juce::String, juce::StringArray> tablesBefore, tablesAfter;
    if (auto failure = rewrite.cueSnapshot (columns, cuesBefore))
        return refuse (*failure);
    if (auto failure = rewrite.tableSnapshot (tablesBefore))
        return refuse (*failure);

    // Holds the value intended for each mapped Cue, including those that already had it, so the
    // verification covers both.
    std::map<int, juce::String> written;
    if (legacy)
    {
        juce::Logger::writeToLog (setWriteTag + "legacy schema (no media_asset_id) -- nothing to remap; the Set migration adds the column on open");
        result.legacySchema = true;
    }
    else
    {
        auto update = db.prepare ("UPDATE \"carts\" SET " + quoted (column) + " = ?1 WHERE \"id\" = ?2;");
        if (! update)
            return refuse ("could not prepare the Cue update: " + db.lastError());
        for (const auto& [id, values] : cuesBefore)
        {
            // Built from the first snapshot, so the mapping sees the original values and not the
            // effect of earlier updates.
            ImportedSetRow row { id, decodeText (values[filePathIndex]),
                                 assetIdIndex >= 0 ? decodeText (values[assetIdIndex]) : juce::String() };
            const auto value = mapping (row);
            if (! value.has_value())
                continue;
            // If three Cues map to nullopt, to their current value and to a new one, mappedCount
            // ends at 2 and writtenCount at 1.
            ++result.mappedCount;
            if (column == "media_asset_id" && value->isEmpty())
            {
                ++result.clearedCount;
                juce::Logger::writeToLog (setWriteTag + "no local asset for cart " + juce::String (id) + " (\"" + row.filePath
                                          + "\") -- clearing media_asset_id (raw-path fallback)");
            }
            written[id] = *value;
            if (values[targetIndex] == encodeText (*value))
                continue;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            update.reset();
            if (! update.bindText (1, *value) || ! update.bindInt (2, id))
                return refuse ("could not bind the update for cart " + juce::String (id) + ": " + db.lastError());
            update.step();
            if (update.failed())
                return refuse ("the update failed for cart " + juce::String (id) + ": " + db.lastError());
            ++result.writtenCount;
        }
    }

    // The second snapshots are read inside the same transaction, so they see the updates while a
    // rollback can still undo them.
    if (auto failure = rewrite.cueSnapshot (columns, cuesAfter))
        return refuse ("verification: " + *failure);
    if (auto failure = rewrite.tableSnapshot (tablesAfter))
        return refuse ("verification: " + *failure);
    if (auto failure = verifyOnlyWrittenCellsChanged (cuesBefore, cuesAfter, tablesBefore, tablesAfter, written,
                                                      targetIndex, column))
        return refuse (*failure);

    if (! db.exec ("COMMIT;"))
        return refuse ("the mutation could not be committed: " + db.lastError());
    // Later failures no longer go through refuse(): there is nothing left to roll back, and they
    // must report the file as changed.
    result.committed = true;

    juce::String details ("the checkpoint produced no usable result");
    bool complete = false;
    {
        // A commit can leave the new pages in the -wal file; the checkpoint copies them into the
        // main file, so that it is complete on its own.
        auto checkpoint = db.prepare ("PRAGMA wal_checkpoint(TRUNCATE);");
        if (checkpoint && checkpoint.step())
        {
            const auto busy = checkpoint.columnInt64 (0), log = checkpoint.columnInt64 (1),
                       checkpointed = checkpoint.columnInt64 (2);
            details = "busy=" + juce::String (busy) + " log=" + juce::String (log) + " checkpointed=" + juce::String (checkpointed);
            // A full TRUNCATE checkpoint reads 0, 0, 0. A busy of 1, or a log of -1, which SQLite
            // gives when there is no WAL, counts as incomplete. The extra step confirms that the
            // single row ended without an error.
            complete = busy == 0 && log >= 0 && checkpointed == log && ! checkpoint.step() && ! checkpoint.failed();
        }
    }
    if (! complete)
    {
        // The -wal file may now hold the only copy of committed pages, so it must stay beside the
        // Set.
        result.sidecarsRetained = true;
        db.close();
        return failed (result, "the mutation committed but its WAL checkpoint did not complete (" + details
                                   + "); the sidecars are retained with the file");
    }
    db.setProgressHandler ({});
    if (! db.close())
    {
        result.sidecarsRetained = true;
        return failed (result, "the mutation committed and checkpointed but the connection could not be closed: "
                                   + db.lastError() + "; the sidecars are retained with the file");
    }
    // This point needs a complete checkpoint and a successful close, after which the main file no
    // longer depends on the sidecars. A failed deletion is therefore logged and does not change
    // the result.
    for (const auto* suffix : { "-wal", "-shm" })
    {
        const juce::File sidecar (setFile.getFullPathName() + suffix);
        if (sidecar.exists() && ! sidecar.deleteFile())
            juce::Logger::writeToLog (setWriteTag + "could not remove the empty sidecar " + sidecar.getFileName()
                                      + " (content is checkpointed; harmless)");
    }
    result.ok = true;
    return result;
}

// Paths match as exact text or, when both are absolute, as juce::File objects, which follow the
// platform's case rules; the absolute test comes first because juce::File expects absolute paths.
// The first match in key order wins, and a Cue whose path matches nothing keeps it.
ImportedSetMutationResult ImportedSetMutation::retargetFilePaths (const juce::File& setFile,
                                                                  const std::map<juce::String, juce::String>& pathMap,
                                                                  const std::function<bool()>& shouldStop)
{
    return mutateColumn (
        setFile, "file_path",
        [&] (const ImportedSetRow& row) -> std::optional<juce::String>
        {
            if (row.filePath.isEmpty())
                return std::nullopt;
            for (const auto& [from, to] : pathMap)
                if (from == row.filePath || (juce::File::isAbsolutePath (from) && juce::File::isAbsolutePath (row.filePath)
                                             && juce::File (from) == juce::File (row.filePath)))
                    return to;
            return std::nullopt;
        },
        shouldStop);
}

// The old id only decides whether a Cue takes part; the new one is looked up by the path the Set
// holds at the time of the call. After retargetFilePaths that is the new path, so the order of the
// two calls matters. An empty answer clears the id.
ImportedSetMutationResult ImportedSetMutation::remapAssetIds (const juce::File& setFile,
                                                              const std::function<juce::String (const juce::String&)>& assetIdOf,
                                                              const std::function<bool()>& shouldStop)
{
    return mutateColumn (
        setFile, "media_asset_id",
        [&] (const ImportedSetRow& row) -> std::optional<juce::String>
        {
            if (row.mediaAssetId.isEmpty())
                return std::nullopt;
            return assetIdOf (row.filePath);
        },
        shouldStop);
}

} // namespace tarvelo
