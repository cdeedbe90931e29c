/*
 * Classifies the state of an open Set database by having SQLite count things: schema objects,
 * matching columns, rows that break a rule. The counts are compared with fixed expectations and
 * become an enum value or a bool. The checks are layered: the meta readers first let
 * probeMetaTable approve the table, and verifyAudioIntentOwner goes through probeAudioIntentOwner
 * and audioIntentRowsAreValid before it compares live values with the copy. Nothing is cached
 * between calls. A probe may run several statements, so a caller that needs one consistent picture
 * while another connection writes must hold a transaction around it.
 */
#include "model/SetFileProbes.h"

#include "model/SQLiteDatabase.h"
#include "model/SetFileSchema.h"

#include <array>
#include <limits>

namespace tarvelo
{

namespace
{
// Runs a statement that gives one row of integer counts; false when it
// cannot be prepared, gives no row or fails.
template <size_t N>
bool readCounts (SQLiteDatabase& db, const juce::String& sql, std::array<std::int64_t, N>& out)
{
    // A failed step returns before out is touched, so the caller's zero-filled array stays zero
    // and the result must be tested, not the numbers. Only the first row is read, and the SQL has
    // to give at least N columns.
    auto statement = db.prepare (sql);
    if (! statement.step())
        return false;
    for (size_t i = 0; i < N; ++i)
        out[i] = statement.columnInt64 ((int) i);
    return true;
}

// Zero is the passing answer, so a failed read must not look like one: count starts at 0 and would
// pass by itself, which is why the result of readCounts is tested first.
bool countIsZero (SQLiteDatabase& db, const juce::String& sql)
{
    std::array<std::int64_t, 1> count {};
    return readCounts (db, sql, count) && count[0] == 0;
}

// The C library's atoi, without its undefined overflow: leading blanks, an
// optional sign, digits up to the first other character.
std::int64_t atoiLike (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value stays far below the 64-bit limit and cannot overflow.
        // The text "2147483647" passes, while "2147483648" gives -1 whatever its sign.
        if (value > std::numeric_limits<std::int32_t>::max())
            return -1; // out of range: no plain decimal text can match
        ++p;
    }
    return negative ? -value : value;
}

// (rows, text rows, largest text value) of the meta rows under one key.
struct MetaRows
{
    std::int64_t rows = 0;
    // Falls below rows when a value is not stored as text. The TEXT affinity of the column turns
    // an inserted number into text, but a blob stays a blob.
    std::int64_t textRows = 0;
    // Stands for the stored value only when rows and textRows are both 1; with several rows it is
    // merely the largest text.
    juce::String text;
};

bool readMetaRows (SQLiteDatabase& db, const juce::String& key, MetaRows& out)
{
    // An aggregate without GROUP BY gives one row even when no key matches, so a failed step here
    // is an error and not an absent key. COALESCE turns the NULL that SUM and MAX give over no
    // rows into 0 and an empty text.
    auto statement = db.prepare ("SELECT COUNT(*),"
                                 "       COALESCE(SUM(CASE WHEN typeof(value)='text' THEN 1 ELSE 0 END), 0),"
                                 "       COALESCE(MAX(CASE WHEN typeof(value)='text' THEN value ELSE '' END), '') "
                                 "FROM meta WHERE key=?1;");
    if (! statement.bindText (1, key) || ! statement.step())
        return false;
    out.rows = statement.columnInt64 (0);
    out.textRows = statement.columnInt64 (1);
    out.text = statement.columnText (2);
    return true;
}

struct IntentColumn
{
    const char* name;
    const char* type;
    // 0 for the INTEGER PRIMARY KEY columns: SQLite reports whether NOT NULL was declared, and
    // they are declared without it.
    int notNull;
    int pk;
};

bool columnsMatch (SQLiteDatabase& db, const char* table, std::initializer_list<IntentColumn> expected)
{
    // The table name is pasted between single quotes, so it has to be a plain name from the code
    // with no quote in it. table_xinfo also lists hidden and generated columns, which table_info
    // would leave out.
    auto statement = db.prepare (juce::String ("SELECT cid, name, upper(trim(type)), \"notnull\", dflt_value IS NULL, pk, hidden "
                                               "FROM pragma_table_xinfo('")
                                 + table + "') ORDER BY cid;");
    if (! statement.isValid())
        return false;
    int position = 0;
    for (auto& column : expected)
    {
        // A table that does not exist gives no rows, so it fails at the first step; one with too
        // few columns fails at the first it lacks.
        if (! statement.step())
            return false;
        if (statement.columnInt (0) != position || statement.columnText (1) != column.name
            || statement.columnText (2) != column.type || statement.columnInt (3) != column.notNull
            || statement.columnInt (4) != 1 || statement.columnInt (5) != column.pk || statement.columnInt (6) != 0)
            return false;
        ++position;
    }
    // Exactly these columns: the next step must end the rows cleanly.
    return ! statement.step() && ! statement.failed();
}

bool storedSqlIs (SQLiteDatabase& db, const char* table, const char* canonical)
{
    // Comparing the declaration catches what the column list does not show, such as a CHECK or
    // COLLATE clause. Case, blanks, tabs, line ends and double quotes are levelled out first:
    // "bank_id INTEGER PRIMARY KEY" becomes "bank_idintegerprimarykey". SQLite stores the text
    // without IF NOT EXISTS, so the canonical text has none either.
    auto statement = db.prepare ("SELECT lower(replace(replace(replace(replace(replace(sql, ' ', ''), char(9), ''),"
                                 " char(10), ''), char(13), ''), '\"', '')) FROM sqlite_master WHERE type='table' AND name=?1;");
    if (! statement.bindText (1, table) || ! statement.step())
        return false;
    return statement.columnText (0) == canonical;
}
} // namespace

// version is written only on success. A database where it was never set reports 0, which is a
// reading and not a failure.
bool readUserVersion (SQLiteDatabase& db, std::int32_t& version)
{
    auto statement = db.prepare ("PRAGMA user_version;");
    if (! statement.step())
        return false;
    version = statement.columnInt (0);
    return true;
}

MetaTableState probeMetaTable (SQLiteDatabase& db)
{
    std::array<std::int64_t, 2> objects {};
    if (! readCounts (db, "SELECT COUNT(*),"
                          "       COALESCE(SUM(CASE WHEN type='table' THEN 1 ELSE 0 END), 0) "
                          "FROM sqlite_master WHERE name='meta';", objects))
        return MetaTableState::malformed;
    if (objects[0] == 0)
        return MetaTableState::absent;
    // A view named meta gives { 1, 0 } and a table that shares the name with a trigger gives { 2,
    // 1 }; neither is accepted.
    if (objects[0] != 1 || objects[1] != 1)
        return MetaTableState::malformed;

    // All columns, then those that fit as key, then those that fit as value. A third column gives
    // { 3, 1, 1 } and fails. NOT NULL is not asked of key, because createScript declares it as a
    // bare TEXT PRIMARY KEY.
    std::array<std::int64_t, 3> columns {};
    if (! readCounts (db, "SELECT COUNT(*),"
                          " COALESCE(SUM(CASE WHEN name='key' AND upper(trim(type))='TEXT' AND pk=1 AND hidden=0"
                          "                   AND dflt_value IS NULL THEN 1 ELSE 0 END), 0),"
                          " COALESCE(SUM(CASE WHEN name='value' AND upper(trim(type))='TEXT' AND \"notnull\"=1 AND pk=0"
                          "                   AND hidden=0 AND dflt_value IS NULL THEN 1 ELSE 0 END), 0) "
                          "FROM pragma_table_xinfo('meta');", columns)
        || columns != std::array<std::int64_t, 3> { 2, 1, 1 })
        return MetaTableState::malformed;

    // SQLite makes one unique index by itself for a TEXT primary key, hence { 1, 1 }. An added
    // UNIQUE on value would give { 2, 1 }.
    std::array<std::int64_t, 2> indexes {};
    if (! readCounts (db, "SELECT COALESCE(SUM(CASE WHEN \"unique\"=1 THEN 1 ELSE 0 END), 0),"
                          " COALESCE(SUM(CASE WHEN \"unique\"=1 AND origin='pk' AND partial=0 THEN 1 ELSE 0 END), 0) "
                          "FROM pragma_index_list('meta');", indexes)
        || indexes != std::array<std::int64_t, 2> { 1, 1 })
        return MetaTableState::malformed;

    // A trigger could change or refuse a stamp while it is being written, so a table that carries
    // one is not accepted.
    if (! countIsZero (db, "SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND tbl_name='meta';"))
        return MetaTableState::malformed;
    return MetaTableState::canonical;
}

StoredSchemaVersion readStoredSchemaVersion (SQLiteDatabase& db)
{
    using Status = StoredSchemaVersion::Status;
    switch (probeMetaTable (db))
    {
        case MetaTableState::malformed: return { Status::malformed, 0 };
        case MetaTableState::absent:    return { Status::absent, 0 };
        case MetaTableState::canonical: break;
    }

    MetaRows rows;
    if (! readMetaRows (db, setfile::schemaVersionKey, rows))
        return { Status::malformed, 0 };
    if (rows.rows == 0)
        return { Status::absent, 0 };
    if (rows.rows != 1 || rows.textRows != 1)
        return { Status::malformed, 0 };

    // Turning the number back into text rejects all but the plain spelling: "18" survives the
    // round trip, while "018", "+18", "18a" and the empty text (read as 0) do not. The result lies
    // between 0 and 2147483647, so the cast below loses nothing.
    const auto number = atoiLike (rows.text);
    if (number < 0 || juce::String (number) != rows.text)
        return { Status::malformed, 0 };
    return { Status::valid, (std::int32_t) number };
}

MetaMarkerState readMetaMarker (SQLiteDatabase& db, const juce::String& key)
{
    switch (probeMetaTable (db))
    {
        case MetaTableState::malformed: return MetaMarkerState::malformed;
        case MetaTableState::absent:    return MetaMarkerState::absent;
        case MetaTableState::canonical: break;
    }
    MetaRows rows;
    if (! readMetaRows (db, key, rows))
        return MetaMarkerState::malformed;
    if (rows.rows == 0)
        return MetaMarkerState::absent;
    // Any other value, such as "0" or "true", is malformed and not absent, so a caller cannot
    // mistake a damaged marker for one that was never set.
    if (rows.rows == 1 && rows.textRows == 1 && rows.text == "1")
        return MetaMarkerState::set;
    return MetaMarkerState::malformed;
}

bool audioIntentTablesAreCanonical (SQLiteDatabase& db)
{
    if (! columnsMatch (db, "v18_audio_bank_intent",
                        { { "bank_id", "INTEGER", 0, 1 },
                          { "default_gain_db", "REAL", 1, 0 },
                          { "default_fade_in_ms", "INTEGER", 1, 0 },
                          { "default_fade_out_ms", "INTEGER", 1, 0 } }))
        return false;
    if (! columnsMatch (db, "v18_audio_cart_intent",
                        { { "cart_id", "INTEGER", 0, 1 },
                          { "bank_id", "INTEGER", 1, 0 },
                          { "slot", "INTEGER", 1, 0 },
                          { "audio_gain_state", "TEXT", 1, 0 },
                          { "audio_fade_in_state", "TEXT", 1, 0 },
                          { "audio_fade_out_state", "TEXT", 1, 0 },
                          { "audio_gain_override_db", "REAL", 1, 0 },
                          { "audio_fade_in_override_ms", "INTEGER", 1, 0 },
                          { "audio_fade_out_override_ms", "INTEGER", 1, 0 } }))
        return false;
    if (! storedSqlIs (db, "v18_audio_bank_intent", setfile::canonicalBankIntentSql())
        || ! storedSqlIs (db, "v18_audio_cart_intent", setfile::canonicalCartIntentSql()))
        return false;

    // The first five counts must be 0: an INTEGER PRIMARY KEY is the rowid itself and needs no
    // index, and triggers or foreign keys could change the copy behind the caller's back. The last
    // two must both be 2: two ordinary tables in the main schema, neither WITHOUT ROWID nor
    // STRICT.
    std::array<std::int64_t, 7> counts {};
    return readCounts (db,
                       "SELECT (SELECT COUNT(*) FROM pragma_index_list('v18_audio_bank_intent')),"
                       "       (SELECT COUNT(*) FROM pragma_index_list('v18_audio_cart_intent')),"
                       "       (SELECT COUNT(*) FROM sqlite_master WHERE type='trigger'"
                       "          AND tbl_name IN ('v18_audio_bank_intent','v18_audio_cart_intent')),"
                       "       (SELECT COUNT(*) FROM pragma_foreign_key_list('v18_audio_bank_intent')),"
                       "       (SELECT COUNT(*) FROM pragma_foreign_key_list('v18_audio_cart_intent')),"
                       "       (SELECT COUNT(*) FROM pragma_table_list WHERE schema='main' AND type='table'"
                       "          AND name IN ('v18_audio_bank_intent','v18_audio_cart_intent')),"
                       "       (SELECT COUNT(*) FROM pragma_table_list WHERE schema='main' AND type='table'"
                       "          AND name IN ('v18_audio_bank_intent','v18_audio_cart_intent') AND wr=0 AND strict=0);",
                       counts)
           && counts == std::array<std::int64_t, 7> { 0, 0, 0, 0, 0, 2, 2 };
}

AudioIntentOwnerState probeAudioIntentOwner (SQLiteDatabase& db)
{
    std::array<std::int64_t, 2> objects {};
    if (! readCounts (db, "SELECT COUNT(*),"
                          "       COALESCE(SUM(CASE WHEN type='table' THEN 1 ELSE 0 END), 0) "
                          "FROM sqlite_master WHERE name IN ('v18_audio_bank_intent','v18_audio_cart_intent');", objects))
        return AudioIntentOwnerState::malformed;
    if (objects[0] == 0)
        return AudioIntentOwnerState::absent;
    // The tables count only as a pair, so one without the other gives { 1, 1 } and is malformed.
    // Their rows are counted after the form is known to be right.
    if (objects[0] != 2 || objects[1] != 2 || ! audioIntentTablesAreCanonical (db))
        return AudioIntentOwnerState::malformed;

    std::array<std::int64_t, 1> bankRows {}, cartRows {};
    if (! readCounts (db, "SELECT COUNT(*) FROM v18_audio_bank_intent;", bankRows)
        || ! readCounts (db, "SELECT COUNT(*) FROM v18_audio_cart_intent;", cartRows))
        return AudioIntentOwnerState::malformed;
    return (bankRows[0] > 0 || cartRows[0] > 0) ? AudioIntentOwnerState::canonicalWithRows
                                                : AudioIntentOwnerState::canonicalEmpty;
}

bool audioIntentRowsAreValid (SQLiteDatabase& db)
{
    // Bounds of the audio axes, as the statements compare them.
    const juce::String gainMin ("-60.0"), gainMax ("12.0"), fadeMin ("0"), fadeMax ("5000");
    // These fragments are joined with OR alone and so carry no parentheses; using one beside an
    // AND would need them. The typeof test makes a NULL count as a violation, where the
    // comparisons alone would give NULL and let it pass. Both bounds are allowed: a gain of 12.0
    // is in range, 12.1 is not.
    const auto gainOutOfShape = [&] (const char* column) {
        const juce::String c (column);
        return "typeof(" + c + ") NOT IN ('integer','real') OR " + c + " < " + gainMin + " OR " + c + " > " + gainMax;
    };
    const auto fadeOutOfShape = [&] (const char* column) {
        const juce::String c (column);
        return "typeof(" + c + ") != 'integer' OR " + c + " < " + fadeMin + " OR " + c + " > " + fadeMax;
    };
    const auto stateOutOfShape = [] (const char* column) {
        const juce::String c (column);
        return "typeof(" + c + ") != 'text' OR " + c + " NOT IN ('inherit','override')";
    };

    // Each statement counts violations. The two LEFT JOINs per table, one in each direction, find
    // a bank or cart without a copy and a copy without its owner. The last one checks the place:
    // cart 7 in slot 3 with a copy that says slot 4 counts as one.
    const juce::String statements[] = {
        "SELECT COUNT(*) FROM v18_audio_bank_intent WHERE typeof(bank_id) != 'integer' OR bank_id <= 0 OR "
            + gainOutOfShape ("default_gain_db") + " OR " + fadeOutOfShape ("default_fade_in_ms") + " OR "
            + fadeOutOfShape ("default_fade_out_ms") + ";",
        "SELECT COUNT(*) FROM v18_audio_cart_intent WHERE typeof(cart_id) != 'integer' OR cart_id <= 0"
        " OR typeof(bank_id) != 'integer' OR bank_id <= 0 OR typeof(slot) != 'integer' OR slot < 0 OR "
            + stateOutOfShape ("audio_gain_state") + " OR " + stateOutOfShape ("audio_fade_in_state") + " OR "
            + stateOutOfShape ("audio_fade_out_state") + " OR " + gainOutOfShape ("audio_gain_override_db") + " OR "
            + fadeOutOfShape ("audio_fade_in_override_ms") + " OR " + fadeOutOfShape ("audio_fade_out_override_ms") + ";",
        "SELECT COUNT(*) FROM ( SELECT bank_id FROM v18_audio_bank_intent GROUP BY bank_id HAVING COUNT(*) != 1);",
        "SELECT COUNT(*) FROM ( SELECT cart_id FROM v18_audio_cart_intent GROUP BY cart_id HAVING COUNT(*) != 1);",
        "SELECT COUNT(*) FROM banks b LEFT JOIN v18_audio_bank_intent i ON i.bank_id = b.id WHERE i.bank_id IS NULL;",
        "SELECT COUNT(*) FROM v18_audio_bank_intent i LEFT JOIN banks b ON b.id = i.bank_id WHERE b.id IS NULL;",
        "SELECT COUNT(*) FROM carts c LEFT JOIN v18_audio_cart_intent i ON i.cart_id = c.id WHERE i.cart_id IS NULL;",
        "SELECT COUNT(*) FROM v18_audio_cart_intent i LEFT JOIN carts c ON c.id = i.cart_id WHERE c.id IS NULL;",
        "SELECT COUNT(*) FROM carts c JOIN v18_audio_cart_intent i ON i.cart_id = c.id "
        "WHERE i.bank_id IS NOT c.bank_id OR i.slot IS NOT c.slot;",
    };
    for (auto& sql : statements)
        if (! countIsZero (db, sql))
            return false;
    return true;
}

AudioIntentVerdict verifyAudioIntentOwner (SQLiteDatabase& db)
{
    // An empty copy gets through only while banks and carts are empty too; with one bank in the
    // file the pairing check fails and the answer is unverifiable.
    const auto owner = probeAudioIntentOwner (db);
    if ((owner != AudioIntentOwnerState::canonicalEmpty && owner != AudioIntentOwnerState::canonicalWithRows)
        || ! audioIntentRowsAreValid (db))
        return AudioIntentVerdict::unverifiable;

    // IS NOT treats NULL as an ordinary value, so a NULL in a live column counts as a difference,
    // where != would skip the row. A row counts once however many of its columns differ.
    std::array<std::int64_t, 1> banksDiffering {}, cartsDiffering {};
    if (! readCounts (db, "SELECT COUNT(*) FROM banks b JOIN v18_audio_bank_intent i ON i.bank_id = b.id "
                          "WHERE b.default_gain_db IS NOT i.default_gain_db"
                          "    OR b.default_fade_in_ms IS NOT i.default_fade_in_ms"
                          "    OR b.default_fade_out_ms IS NOT i.default_fade_out_ms;", banksDiffering)
        || ! readCounts (db, "SELECT COUNT(*) FROM carts c JOIN v18_audio_cart_intent i ON i.cart_id = c.id "
                             "WHERE c.audio_gain_state IS NOT i.audio_gain_state"
                             "    OR c.audio_fade_in_state IS NOT i.audio_fade_in_state"
                             "    OR c.audio_fade_out_state IS NOT i.audio_fade_out_state"
                             "    OR c.audio_gain_override_db IS NOT i.audio_gain_override_db"
                             "    OR c.audio_fade_in_override_ms IS NOT i.audio_fade_in_override_ms"
                             "    OR c.audio_fade_out_override_ms IS NOT i.audio_fade_out_override_ms;", cartsDiffering))
        return AudioIntentVerdict::unverifiable;
    return banksDiffering[0] + cartsDiffering[0] > 0 ? AudioIntentVerdict::differs : AudioIntentVerdict::matches;
}

} // namespace tarvelo
