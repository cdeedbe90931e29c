// The probes that classify a Set file's version stamps and its durable copy
// of the audio settings: each edit below is something an older version, a
// hand edit or damage could leave behind.
#include "SetFileFixtures.h"
#include "model/SetFileProbes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
using Owner = AudioIntentOwnerState;
using Verdict = AudioIntentVerdict;

// Replaces an intent table by one declared with `create` (named t_new),
// keeping its rows.
juce::String redeclare (const char* table, const juce::String& create)
{
    // SQLite cannot add a foreign key, STRICT or WITHOUT ROWID to an existing table, so the table
    // is rebuilt and takes over the old name. SELECT * copies by position, so `create` has to list
    // the columns in the order of the original.
    return create + "; INSERT INTO t_new SELECT * FROM " + table + "; DROP TABLE " + table
           + "; ALTER TABLE t_new RENAME TO " + table + ";";
}

// Shared by the STRICT and WITHOUT ROWID cases, which append their option to it, so that the
// option is what the probe objects to and not a column.
const char* bankIntentColumns = "(bank_id INTEGER PRIMARY KEY, default_gain_db REAL NOT NULL,"
                                " default_fade_in_ms INTEGER NOT NULL, default_fade_out_ms INTEGER NOT NULL)";
} // namespace

// The owner state judges how the intent tables are declared, the verdict whether their rows are
// valid and agree with the live banks and carts. In this table a malformed declaration goes with
// unverifiable, whatever the rows say.
TEST (SetFileProbesTest, AudioIntentOwnerStatesAndVerdicts)
{
    struct Case
    {
        const char* name;
        // SQL run on a freshly saved file; an empty string leaves the file as saved.
        juce::String edit;
        Owner owner;
        Verdict verdict;
    };
    // This and the next condition select the same Bank, the one with the lowest id, once in banks
    // and once in its intent row. The leading space lets them be appended straight to a statement.
    const juce::String bank1 = " WHERE id = (SELECT MIN(id) FROM banks)";
    const juce::String intent1 = " WHERE bank_id = (SELECT MIN(id) FROM banks)";
    // Writes the value to the live column and to its copy, so the two agree. An unverifiable
    // verdict then comes from the value itself and not from a difference.
    const auto bothGains = [&] (const char* value) {
        return "UPDATE banks SET default_gain_db = " + juce::String (value) + bank1 + ";"
               + "UPDATE v18_audio_bank_intent SET default_gain_db = " + value + intent1 + ";";
    };
    // The same for the fade-out, so 5001 fails for its range although both sides hold it.
    const auto bothFadeOuts = [&] (const char* value) {
        return "UPDATE banks SET default_fade_out_ms = " + juce::String (value) + bank1 + ";"
               + "UPDATE v18_audio_bank_intent SET default_fade_out_ms = " + value + intent1 + ";";
    };
    // The limits are inclusive: gain from -60 to 12 dB, fades from 0 to 5000 ms. An integer 3
    // passes because a REAL column stores it as 3.0, whereas 'loud' stays text, and 'Inherit'
    // fails because state names are case-sensitive. "Differs" needs valid rows that pair up with
    // the live ones but hold other values; a pad that is added, removed or moved to another slot
    // breaks the pairing and is unverifiable. Emptied copies are still well declared, but with
    // Banks present they cannot vouch for anything.
    const Case cases[] = {
        { "as saved", "", Owner::canonicalWithRows, Verdict::matches },
        { "gain at -60.0", bothGains ("-60.0"), Owner::canonicalWithRows, Verdict::matches },
        { "gain at 12.0", bothGains ("12.0"), Owner::canonicalWithRows, Verdict::matches },
        { "gain written as an integer", bothGains ("3"), Owner::canonicalWithRows, Verdict::matches },
        { "fade at 0 and 5000", bothFadeOuts ("5000") + "UPDATE banks SET default_fade_in_ms = 0;"
                                                        "UPDATE v18_audio_bank_intent SET default_fade_in_ms = 0;",
          Owner::canonicalWithRows, Verdict::matches },
        { "gain at -60.5", bothGains ("-60.5"), Owner::canonicalWithRows, Verdict::unverifiable },
        { "gain at 12.5", bothGains ("12.5"), Owner::canonicalWithRows, Verdict::unverifiable },
        { "fade at 5001", bothFadeOuts ("5001"), Owner::canonicalWithRows, Verdict::unverifiable },
        { "state 'Inherit'", "UPDATE v18_audio_cart_intent SET audio_gain_state = 'Inherit' WHERE cart_id = 1;"
                             "UPDATE carts SET audio_gain_state = 'Inherit' WHERE id = 1;",
          Owner::canonicalWithRows, Verdict::unverifiable },
        { "gain as text", "UPDATE v18_audio_bank_intent SET default_gain_db = 'loud'" + intent1 + ";",
          Owner::canonicalWithRows, Verdict::unverifiable },
        { "copies emptied while the Set has Banks", "DELETE FROM v18_audio_cart_intent; DELETE FROM v18_audio_bank_intent;",
          Owner::canonicalEmpty, Verdict::unverifiable },
        { "a pad without copy", "INSERT INTO carts(id, bank_id, slot) SELECT 999, MIN(id), 200 FROM banks;",
          Owner::canonicalWithRows, Verdict::unverifiable },
        { "a copy without pad", "DELETE FROM carts WHERE id = 1;", Owner::canonicalWithRows, Verdict::unverifiable },
        { "a pad moved to another slot", "UPDATE carts SET slot = 300 WHERE id = 1;", Owner::canonicalWithRows,
          Verdict::unverifiable },
        { "legacy gain edited, newer columns reset by an older writer",
          "UPDATE carts SET gain_db = -1.0, audio_gain_state = 'inherit', audio_gain_override_db = 0.0 WHERE id = 2;",
          Owner::canonicalWithRows, Verdict::differs },
        { "Bank default reset", "UPDATE banks SET default_fade_in_ms = 0, default_fade_out_ms = 250, default_gain_db = 0.0;",
          Owner::canonicalWithRows, Verdict::differs },
        { "extra index", "CREATE INDEX extra ON v18_audio_cart_intent (bank_id);", Owner::malformed, Verdict::unverifiable },
        { "trigger", "CREATE TRIGGER t AFTER DELETE ON v18_audio_bank_intent BEGIN SELECT 1; END;", Owner::malformed,
          Verdict::unverifiable },
        { "extra column", "ALTER TABLE v18_audio_bank_intent ADD COLUMN extra INTEGER;", Owner::malformed,
          Verdict::unverifiable },
        { "foreign key", redeclare ("v18_audio_bank_intent",
                                    "CREATE TABLE t_new(bank_id INTEGER PRIMARY KEY REFERENCES banks(id), default_gain_db REAL "
                                    "NOT NULL, default_fade_in_ms INTEGER NOT NULL, default_fade_out_ms INTEGER NOT NULL)"),
          Owner::malformed, Verdict::unverifiable },
        { "STRICT", redeclare ("v18_audio_bank_intent", juce::String ("CREATE TABLE t_new") + bankIntentColumns + " STRICT"),
          Owner::malformed, Verdict::unverifiable },
        { "WITHOUT ROWID",
          redeclare ("v18_audio_bank_intent", juce::String ("CREATE TABLE t_new") + bankIntentColumns + " WITHOUT ROWID"),
          Owner::malformed, Verdict::unverifiable },
        { "only one table", "DROP TABLE v18_audio_cart_intent;", Owner::malformed, Verdict::unverifiable },
        { "a view in place of a table", "DROP TABLE v18_audio_cart_intent; CREATE VIEW v18_audio_cart_intent AS SELECT 1;",
          Owner::malformed, Verdict::unverifiable },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own directory and file, so one edit cannot affect the next case.
        TempDir dir;
        const auto file = dir.file ("p.tarvelo");
        auto model = makeVariedModel();
        writeCurrentFile (file, *model);
        if (c.edit.isNotEmpty())
            execOnFile (file, c.edit);

        SQLiteDatabase db;
        // The probes run on a read-only connection, so they have to reach their answer without
        // writing. A failure here ends the whole test, not just this case.
        ASSERT_TRUE (db.openReadOnly (file));
        // The casts make a failure print plain numbers; the case name comes from the trace above.
        EXPECT_EQ ((int) probeAudioIntentOwner (db), (int) c.owner);
        EXPECT_EQ ((int) verifyAudioIntentOwner (db), (int) c.verdict);
    }
}

// The counterpart of the "copies emptied" case: the owner state is again canonicalEmpty, but here
// no Bank or pad lacks its copy, so the verdict is a match. The file does not exist beforehand;
// the read-write open creates it with its tables and stamps.
TEST (SetFileProbesTest, EmptySetIsACanonicalEmptyMatchingOwner)
{
    TempDir dir;
    const auto file = dir.file ("empty.tarvelo");
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    }
    SQLiteDatabase db;
    ASSERT_TRUE (db.openReadOnly (file));
    EXPECT_EQ (probeAudioIntentOwner (db), Owner::canonicalEmpty);
    // With no rows there is nothing that could be out of range, so empty tables count as valid.
    EXPECT_TRUE (audioIntentRowsAreValid (db));
    EXPECT_EQ (verifyAudioIntentOwner (db), Verdict::matches);
    EXPECT_EQ (probeMetaTable (db), MetaTableState::canonical);
    const auto version = readStoredSchemaVersion (db);
    EXPECT_TRUE (version.isValid());
    EXPECT_EQ (version.version, 19);
}

// Nothing may be read from a meta table unless its declaration is exactly the expected one, since
// the version and the markers decide which migrations run.
TEST (SetFileProbesTest, MetaTableMustBeCanonical)
{
    struct Case
    {
        const char* name;
        const char* create;
        MetaTableState state;
    };
    // Types are compared without regard to case, but names, key, NOT NULL, defaults and extra
    // objects all count. UNIQUE on value is caught through the second index that SQLite creates
    // for it, next to the one behind the text primary key. The view offers a believable version 19
    // and is still malformed, because it is not a table.
    const Case cases[] = {
        { "no table", "CREATE TABLE other(a);", MetaTableState::absent },
        { "canonical", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);", MetaTableState::canonical },
        { "lower-case types", "CREATE TABLE meta(key text primary key, value text not null);", MetaTableState::canonical },
        { "extra column", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL, note TEXT);", MetaTableState::malformed },
        { "no primary key", "CREATE TABLE meta(key TEXT, value TEXT NOT NULL);", MetaTableState::malformed },
        { "nullable value", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);", MetaTableState::malformed },
        { "value with default", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');",
          MetaTableState::malformed },
        { "integer key", "CREATE TABLE meta(key INTEGER PRIMARY KEY, value TEXT NOT NULL);", MetaTableState::malformed },
        { "second unique index", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL UNIQUE);",
          MetaTableState::malformed },
        { "trigger", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "CREATE TRIGGER m AFTER INSERT ON meta BEGIN SELECT 1; END;",
          MetaTableState::malformed },
        { "a view", "CREATE VIEW meta AS SELECT 'schema_version' AS key, '19' AS value;", MetaTableState::malformed },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        const auto file = dir.file ("m.db");
        execOnFile (file, c.create);
        SQLiteDatabase db;
        ASSERT_TRUE (db.openReadOnly (file));
        EXPECT_EQ (probeMetaTable (db), c.state);
        const auto version = readStoredSchemaVersion (db);
        const auto marker = readMetaMarker (db, "v18_audio_inheritance_migrated");
        // A malformed table passes its state on to both readers, so a caller can tell it from a
        // value that is merely not there. The canonical tables in this list have no rows, so they
        // give the same answer as a file without the table: absent.
        if (c.state == MetaTableState::malformed)
        {
            EXPECT_EQ (version.status, StoredSchemaVersion::Status::malformed);
            EXPECT_EQ (marker, MetaMarkerState::malformed);
        }
        else
        {
            EXPECT_EQ (version.status, StoredSchemaVersion::Status::absent);
            EXPECT_EQ (marker, MetaMarkerState::absent);
        }
    }
}
