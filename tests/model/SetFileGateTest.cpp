// Opening Set files: the two open modes, the version gate's decision table,
// bad input, the operator texts, the open log line and the side files.
#include "SetFileFixtures.h"
#include "SetOpenAttempt.h"
#include "model/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;
using R = SchemaRefusalReason;
using F = SetOpenFailure;

namespace
{
using Outcome = SetOpenAttempt;

// The gate's answer for the file; a refused store is left closed.
Outcome tryOpen (const juce::File& file, Mode mode)
{
    const auto o = attemptSetOpen (file, mode);
    // Checked on each attempt, so a refusal that leaves the store open fails whichever test made
    // it. The check is not fatal, because the outcome must still be returned.
    EXPECT_EQ (o.storeLeftOpen, o.opened);
    return o;
}

// Both sides of a comparison go through this text, which makes a mismatch readable. It covers the
// kind and the reason but not the message or the file fault; tests that care about those compare
// them separately.
juce::String describe (const Outcome& o)
{
    return o.opened ? "opened" : "kind " + juce::String ((int) o.kind) + " reason " + juce::String ((int) o.reason);
}

// A current file with one pad; its Bank lowers the volume and the pad
// overrides its own.
void writeSmallCurrentFile (const juce::File& file)
{
    // Neither gain is 0.0 and the pad's state is not 'inherit', so the table row that overwrites
    // the live audio with those values really changes the file.
    SetModel model;
    model.banks[0].audioDefaults.gainDb = -3.0f;
    auto& pad = model.getOrCreateCart (0, 0);
    pad.name = "Only pad";
    pad.audio.gainState = InheritState::override;
    pad.audio.gainOverrideDb = -9.0f;
    writeCurrentFile (file, model);
}

// These are openings, not whole messages: the table compares them with startsWith, so further
// detail may follow.
const juce::String newerText = "This Set was written by a newer Tarvelo schema version.";
const juce::String migrationText = "This Set's audio migration metadata is invalid or unreadable.";
const juce::String recoveryText = "This Set's downgrade-recovery audio metadata is missing, incomplete, or unreadable.";
} // namespace

// Each row builds a file (from a fresh current file, or from nothing) and
// states what a read-write and a read-only open make of it. Files refused by
// the gate, and every file opened read-only, must stay byte for byte as they
// were.
TEST (SetFileGateTest, DecisionTable)
{
    // A needed update is a failed open but not a refusal, and it carries no reason, so the text
    // check for refused files passes it by.
    const Outcome opened { true }, needsUpdate { false, F::SchemaUpdateRequired };
    const auto refused = [] (R r) { return Outcome { false, F::Refused, r }; };
    // Turns a piece of SQL into a builder that writes a fresh current file and then edits it. The
    // pointer alone is captured, which holds because the SQL is passed as string literals that
    // outlive the table.
    const auto onCurrent = [] (const char* sql) {
        return [sql] (const juce::File& f) { writeSmallCurrentFile (f); execOnFile (f, sql); };
    };

    struct Case
    {
        const char* name;
        // std::function lets a row name a plain writer function or give a lambda that builds the
        // file step by step.
        std::function<void (const juce::File&)> build;
        Outcome readWrite, readOnly;
    };
    // The rows also fix which finding wins. A 20 in either version field means a newer schema, but
    // a malformed meta version is reported first, even under user_version 20. An 18 in either
    // field opens for writing and asks for an update read-only. A lost migration marker is a
    // migration fault, while a lost intent marker beside a valid migration marker is a recovery
    // fault. Marker values are compared exactly: '1 ' with a space is refused.
    const Case cases[] = {
        { "current file", writeSmallCurrentFile, opened, opened },
        { "user_version 20, no meta table", [] (const juce::File& f) { execOnFile (f, "PRAGMA user_version = 20; CREATE TABLE x(a);"); },
          refused (R::newerSchema), refused (R::newerSchema) },
        { "schema_version 20", onCurrent ("UPDATE meta SET value = '20' WHERE key = 'schema_version';"),
          refused (R::newerSchema), refused (R::newerSchema) },
        { "user_version 20 over meta 19", onCurrent ("PRAGMA user_version = 20;"), refused (R::newerSchema), refused (R::newerSchema) },
        { "malformed meta version with user_version 20",
          onCurrent ("PRAGMA user_version = 20; UPDATE meta SET value = '019' WHERE key = 'schema_version';"),
          refused (R::invalidMigrationMetadata), refused (R::invalidMigrationMetadata) },
        { "user_version 18 under meta 19", onCurrent ("PRAGMA user_version = 18;"), opened, needsUpdate },
        { "meta 18 over user_version 19", onCurrent ("UPDATE meta SET value = '18' WHERE key = 'schema_version';"),
          opened, needsUpdate },
        { "older file never migrated", writeSchema17File, opened, needsUpdate },
        { "live audio overwritten by an older writer",           onCurrent ("UPDATE banks SET default_gain_db = 0.0;"
                     "UPDATE carts SET audio_gain_state = 'inherit', audio_gain_override_db = 0.0;"),
          opened, needsUpdate },
        { "migration marker set, intent marker lost",
          onCurrent ("DELETE FROM meta WHERE key = 'v18_audio_intent_owner_initialized';"),
          refused (R::invalidRecoveryMetadata), refused (R::invalidRecoveryMetadata) },
        { "migration marker lost at version 19", onCurrent ("DELETE FROM meta WHERE key = 'v18_audio_inheritance_migrated';"),
          refused (R::invalidMigrationMetadata), refused (R::invalidMigrationMetadata) },
        { "intent marker without migration marker",
          [] (const juce::File& f) { writeSchema17File (f); execOnFile (f, "INSERT INTO meta VALUES ('v18_audio_intent_owner_initialized', '1');"); },
          refused (R::invalidMigrationMetadata), refused (R::invalidMigrationMetadata) },
        { "migration marker '1 '", onCurrent ("UPDATE meta SET value = '1 ' WHERE key = 'v18_audio_inheritance_migrated';"),
          refused (R::invalidMigrationMetadata), refused (R::invalidMigrationMetadata) },
        { "intent marker 'true'", onCurrent ("UPDATE meta SET value = 'true' WHERE key = 'v18_audio_intent_owner_initialized';"),
          refused (R::invalidRecoveryMetadata), refused (R::invalidRecoveryMetadata) },
        { "a pad added by an older writer has no intent copy",
          onCurrent ("INSERT INTO carts(id, bank_id, slot) SELECT 99, id, 23 FROM banks LIMIT 1;"),
          refused (R::invalidRecoveryMetadata), refused (R::invalidRecoveryMetadata) },
        { "intent rows in a file never migrated",
          [] (const juce::File& f) {
              // Schema 17 has no intent tables, so they are made by hand here. Neither marker is
              // set and the pad table stays empty; the single Bank row is enough for the refusal.
              writeSchema17File (f);
              execOnFile (f, "CREATE TABLE v18_audio_bank_intent(bank_id INTEGER PRIMARY KEY, default_gain_db REAL NOT NULL,"
                             " default_fade_in_ms INTEGER NOT NULL, default_fade_out_ms INTEGER NOT NULL);"
                             "CREATE TABLE v18_audio_cart_intent(cart_id INTEGER PRIMARY KEY, bank_id INTEGER NOT NULL,"
                             " slot INTEGER NOT NULL, audio_gain_state TEXT NOT NULL, audio_fade_in_state TEXT NOT NULL,"
                             " audio_fade_out_state TEXT NOT NULL, audio_gain_override_db REAL NOT NULL,"
                             " audio_fade_in_override_ms INTEGER NOT NULL, audio_fade_out_override_ms INTEGER NOT NULL);"
                             "INSERT INTO v18_audio_bank_intent VALUES (1, 0.0, 0, 250);");
          },
          refused (R::invalidRecoveryMetadata), refused (R::invalidRecoveryMetadata) },
        { "meta table without its primary key",
          [] (const juce::File& f) {
              // Version 5 is well formed, older than the current schema and present once, so the
              // refusal can come from nothing but the shape of the table.
              execOnFile (f, "CREATE TABLE meta(key TEXT, value TEXT NOT NULL); INSERT INTO meta VALUES ('schema_version', '5');");
          },
          refused (R::invalidMigrationMetadata), refused (R::invalidMigrationMetadata) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The expected outcome travels with its mode, so both columns of a row run through the
        // same checks.
        for (auto [mode, expected] : { std::pair { Mode::ReadWrite, c.readWrite }, std::pair { Mode::ReadOnly, c.readOnly } })
        {
            // Each mode gets its own folder and a newly built file. A read-write open may update
            // the file, and the read-only open after it would then meet a different one.
            TempDir dir;
            const auto file = dir.file ("show.tarvelo");
            c.build (file);
            // Taken once the builder has closed its connections, so the bytes are complete and the
            // opening is the sole thing that can change them.
            const auto before = fileBytes (file);
            const auto got = tryOpen (file, mode);
            EXPECT_EQ (describe (got), describe (expected)) << (mode == Mode::ReadOnly ? "read-only" : "read-write");
            // A read-write open that succeeds is left out, since it may bring an older file up to
            // date.
            if (mode == Mode::ReadOnly || got.kind == F::Refused)
            {
                EXPECT_TRUE (fileBytes (file) == before) << "file changed";
            }
            if (got.kind == F::Refused)
            {
                // The last text is the fallback for whatever reason is not named here. A row with
                // a further refusal reason would be held against the recovery text, so it needs a
                // branch of its own.
                const auto& text = got.reason == R::newerSchema ? newerText
                                   : got.reason == R::invalidMigrationMetadata ? migrationText : recoveryText;
                EXPECT_TRUE (got.message.startsWith (text)) << got.message;
            }
        }
    }
}

TEST (SetFileGateTest, SchemaVersionTextMustBeAPlainDecimal)
{
    // The values are complete SQL literals, quotes included, because they are pasted into the
    // statement. They cover a leading zero, a space, a trailing letter and both signs. The X'...'
    // one is a blob, which a TEXT column stores unconverted, so the type of the value is tested
    // too.
    for (const char* value : { "'019'", "' 19'", "'19x'", "'-1'", "'+19'", "X'3139'" })
    {
        SCOPED_TRACE (value);
        TempDir dir;
        const auto file = dir.file ("a.tarvelo");
        writeSmallCurrentFile (file);
        execOnFile (file, juce::String ("UPDATE meta SET value = ") + value + " WHERE key = 'schema_version';");
        // One copy serves both modes: neither open may change the file, so the comparison after
        // the loop covers the two of them together.
        const auto before = fileBytes (file);
        for (auto mode : { Mode::ReadWrite, Mode::ReadOnly })
        {
            const auto got = tryOpen (file, mode);
            EXPECT_EQ (describe (got), describe ({ false, F::Refused, R::invalidMigrationMetadata }));
        }
        EXPECT_TRUE (fileBytes (file) == before);
    }
    // Two rows under the key (possible only without the primary key) are
    // as unreadable as a bad value.
    TempDir dir;
    // The two rows agree on 17, an acceptable version, and are refused all the same: the key must
    // lead to one row.
    const auto file = dir.file ("b.tarvelo");
    execOnFile (file, "CREATE TABLE meta(key TEXT, value TEXT NOT NULL);"
                      "INSERT INTO meta VALUES ('schema_version', '17'), ('schema_version', '17');");
    EXPECT_EQ (tryOpen (file, Mode::ReadWrite).reason, R::invalidMigrationMetadata);
}

TEST (SetFileGateTest, MissingPathCreatesANewSetOnlyWhenWritable)
{
    TempDir dir;
    // The path has two folder levels that this test does not make itself.
    const auto file = dir.file ("new/folder/show.tarvelo");

    // The read-only attempt has to come first, because the read-write open below creates the file.
    const auto readOnly = tryOpen (file, Mode::ReadOnly);
    // A missing file is a database error and not a refusal, as there is no content to judge.
    EXPECT_EQ (describe (readOnly), describe ({ false, F::DatabaseError }));
    EXPECT_EQ (readOnly.message, "Could not open the set file:\ndatabase not open");
    // A read-only open must not leave an empty file behind at a mistyped path.
    EXPECT_FALSE (file.exists());

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    EXPECT_EQ (store.file(), file);
    EXPECT_EQ (store.openMode(), Mode::ReadWrite);
    // Zero is the version the store found when it opened the file, before the tables were made.
    // The file itself ends up at 19, as the tool reads below.
    EXPECT_EQ (store.storedSchemaVersion(), 0);
    // Closing comes before the outside checks, so the tool reads a finished file that no
    // connection here still holds.
    ASSERT_TRUE (store.close());
    EXPECT_EQ (store.file(), juce::File());

    // What a new file holds, seen from outside.
    EXPECT_EQ (sqliteCli (file, "PRAGMA user_version;"), "19");
    // WAL mode is recorded in the database file, so another program sees it as well.
    EXPECT_EQ (sqliteCli (file, "PRAGMA journal_mode;"), "wal");
    // The whole list is compared in a fixed order, so a key that is added to new files must be
    // added here too.
    EXPECT_EQ (sqliteCli (file, "SELECT key || '=' || value FROM meta ORDER BY key;"),
               "s15_truepeak_repaired=1\nschema_version=19\nv18_audio_inheritance_migrated=1\n"
               "v18_audio_intent_owner_initialized=1");
    // The empty name leaves two bars side by side. The creation time differs on each run, so the
    // query tests that it is not empty, which yields 1.
    EXPECT_EQ (sqliteCli (file, "SELECT id || '|' || name || '|' || (created_at != '') FROM sets;"), "main||1");
    // Three columns joined without a separator: 'restart', 'normal' and 'multi'.
    EXPECT_EQ (sqliteCli (file, "SELECT default_cart_play_mode || default_cart_behavior || default_cart_concurrency FROM set_settings;"),
               "restartnormalmulti");
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM set_settings_kv WHERE key LIKE 'multi_instance.%';"), "6");
    // The inner query sorts the names before they are joined, and SQLite's own tables are left
    // out. A new table in the schema has to be added to this list.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type='table' "
                                "AND name NOT LIKE 'sqlite_%' ORDER BY name);"),
               "banks carts cue_usage deck_queue meta set_history_logs set_settings set_settings_kv sets "
               "v18_audio_bank_intent v18_audio_cart_intent");
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
}

// A new Set on a volume that fills while its tables are made: the refusal
// gives SQLite's reason, not the "database not open" of the connection the
// failed open has closed. The file size limit stands in for the full disk.
TEST (SetFileGateTest, ANewSetThatCannotBeWrittenSaysWhySQLiteRefused)
{
    TempDir dir;
    const auto file = dir.file ("full/show.tarvelo");
    // The folder is made beforehand so that the failure comes from writing the database and not
    // from a missing directory.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    rlimit before {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process on a write past the limit. Ignored, it lets the write
    // return an error that SQLite can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges. 2048 bytes is half of SQLite's default page, too little
    // for the first page.
    small.rlim_cur = 2048;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    SQLiteSetStore store;
    // Results are kept in locals and asserted after the limit is lifted. A fatal assertion in
    // between would return early and leave the limit and the ignored signal in force for later
    // tests.
    const bool opened = store.open (file, Mode::ReadWrite);
    const auto message = opened ? juce::String() : store.openFailureMessage();
    ::setrlimit (RLIMIT_FSIZE, &before);
    // The handler comes back after the limit is lifted; in the other order a write in between
    // could end the process.
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (opened);
    // Past the limit a write fails with EFBIG, which SQLite reports as an
    // I/O error (a full disk reads "database or disk is full"); the path
    // follows on a line of its own.
    EXPECT_EQ (message, "Could not open the set file:\ndisk I/O error\nCould not write " + file.getFullPathName()
                            + ": disk I/O error");
}

TEST (SetFileGateTest, DamagedOrTruncatedFilesAreRefusedWithAText)
{
    // The lambda returns nothing, as fatal assertions require, and a failed one leaves the lambda
    // but not the test.
    const auto build = [] (const juce::File& file, bool truncate) {
        auto model = makeVariedModel();
        writeCurrentFile (file, *model);
        auto bytes = fileBytes (file);
        // The damage starts at the fourth page and spares the last, so the file must be long
        // enough to have pages in between.
        ASSERT_GT (bytes.getSize(), 12u * 4096u);
        // Truncation keeps the first half, whose header still describes the longer file. The other
        // way overwrites the first 64 bytes of each page from the fourth to the last but one,
        // where a b-tree page keeps its header. With 20 pages that is pages 4 to 19; the first
        // page, with the database header, stays intact.
        if (truncate)
            bytes.setSize (bytes.getSize() / 2);
        else
            for (size_t i = 3 * 4096; i < bytes.getSize() - 4096; i += 4096)
                for (size_t k = 0; k < 64; ++k)
                    bytes[i + k] = (char) (0xA5 ^ k);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    };

    for (bool truncate : { false, true })
    {
        for (auto mode : { Mode::ReadWrite, Mode::ReadOnly })
        {
            SCOPED_TRACE (juce::String (truncate ? "truncated" : "damaged pages") + (mode == Mode::ReadOnly ? " read-only" : ""));
            TempDir dir;
            const auto file = dir.file ("bad.tarvelo");
            build (file, truncate);

            SQLiteSetStore store;
            // Whether the open itself fails is left free. What must hold is that this stays false,
            // by a failed open, a failed read or a snapshot without content.
            bool presented = false;
            if (store.open (file, mode))
            {
                // Whatever the gate let through, the read must refuse the
                // damaged rows instead of presenting a partial Set.
                SetSnapshot snapshot;
                presented = store.readSnapshot (snapshot, "main", {}) && snapshot.hasContent;
            }
            else
            {
                // Said as what it is, not as a fault of the Set's metadata.
                EXPECT_EQ (store.openFailureMessage(),
                           "Could not open the set file:\n" + setFileFaultText (SetFileFault::damaged));
            }
            EXPECT_FALSE (presented);
        }
    }

    // The cue pads' table itself unreadable: the gate's own look at the pads
    // meets SQLite's "malformed" and says the file is damaged, in either mode.
    for (auto mode : { Mode::ReadWrite, Mode::ReadOnly })
    {
        TempDir dir;
        const auto file = dir.file ("bad pads.tarvelo");
        writeCurrentFile (file, *makeVariedModel());
        // Both numbers are read from the file, so the test does not depend on where SQLite placed
        // the table.
        int rootPage = 0, pageSize = 0;
        {
            // The block ends both statements and then the connection before the bytes are read and
            // replaced.
            SQLiteDatabase db;
            ASSERT_TRUE (db.open (file));
            auto root = db.prepare ("SELECT rootpage FROM sqlite_schema WHERE name = 'carts';");
            ASSERT_TRUE (root.step());
            rootPage = root.columnInt (0);
            auto size = db.prepare ("PRAGMA page_size;");
            ASSERT_TRUE (size.step());
            pageSize = size.columnInt (0);
        }
        // Page numbers start at 1, and page 1 holds the database header and the schema. A value of
        // 0 would also make the offset below wrap around.
        ASSERT_GT (rootPage, 1);
        auto bytes = fileBytes (file);
        // A b-tree page starts with its type byte. Root page 5 with pages of 4096 bytes, for
        // example, lies at offset 4 * 4096 = 16384.
        bytes[(size_t) (rootPage - 1) * (size_t) pageSize] = 0; // no such page type
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // Unlike the scattered damage above, this must fail at the open, before a snapshot is ever
        // asked for.
        const auto o = tryOpen (file, mode);
        EXPECT_FALSE (o.opened) << describe (o);
        EXPECT_EQ (o.fault, SetFileFault::damaged) << describe (o);
        EXPECT_EQ (o.message, "Could not open the set file:\n" + setFileFaultText (SetFileFault::damaged));
        EXPECT_EQ (fileBytes (file), bytes) << "a refused file stays as it was";
    }
}

TEST (SetFileGateTest, ReadWriteOpenLogsItsTimingsAndReadOnlyStaysSilent)
{
    TempDir dir;
    // The space in the name checks that the file name is logged whole; the fields are therefore
    // cut out after the extension and not by counting words from the start.
    const auto file = dir.file ("Timed Show.tarvelo");
    // Written before the catcher is installed, because this helper opens read-write itself and
    // would add a line of its own.
    writeSmallCurrentFile (file);

    LogCatcher log;
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadOnly));
    }
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    }
    // The read-write store has been destroyed by now, so the count shows that its closing logs
    // nothing more.
    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    const auto line = log.lines[0];
    EXPECT_TRUE (line.startsWith ("[db-open] file=Timed Show.tarvelo closeMs=")) << line;
    const auto fields = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (".tarvelo ", false, false), " ", "");
    // Fatal, because the loop and the last check index three fields.
    ASSERT_EQ (fields.size(), 3) << line;
    for (int i = 0; i < 3; ++i)
    {
        // For "openMs=1.25" the value is "1.25" and the part after the point is "25". Two decimals
        // are required, and a minus sign fails the character test.
        const auto value = fields[i].fromFirstOccurrenceOf ("=", false, false);
        EXPECT_EQ (value.fromFirstOccurrenceOf (".", false, false).length(), 2) << fields[i];
        EXPECT_TRUE (value.containsOnly ("0123456789.")) << fields[i];
    }
    EXPECT_TRUE (fields[0].startsWith ("closeMs=") && fields[1].startsWith ("openMs=") && fields[2].startsWith ("schemaMs="));
}

// Closing a store never removes SQLite's side files by hand: with another
// connection still open they hold committed saves that are not yet in the
// main file, and deleting them would lose those saves.
TEST (SetFileGateTest, ClosingAStoreKeepsOtherConnectionsCommittedSaves)
{
    TempDir dir;
    const auto file = dir.file ("shared.tarvelo");
    const auto wal = dir.file ("shared.tarvelo-wal");
    const auto shm = dir.file ("shared.tarvelo-shm");
    // This leaves a closed file, so the side files seen later belong to the two stores below.
    writeSmallCurrentFile (file);

    SQLiteSetStore first, second;
    ASSERT_TRUE (first.open (file, Mode::ReadWrite));
    ASSERT_TRUE (second.open (file, Mode::ReadWrite));
    // The model is built anew and not read from the file. Saving it replaces what was there, which
    // is why the reader finds one pad, without the earlier "Only pad".
    SetModel model;
    model.displayName = "Saved by the second store";
    model.getOrCreateCart (1, 4).name = "Late pad";
    ASSERT_TRUE (second.save (model));

    // The first store closes while the second still has the file open, so this is not the last
    // connection and the side files must stay.
    ASSERT_TRUE (first.close());
    EXPECT_TRUE (wal.existsAsFile());
    EXPECT_TRUE (shm.existsAsFile());

    {
        // The reader's scope ends before the second store closes; were it still open, that close
        // would not be the last one and the side files would remain.
        SQLiteSetStore reader;
        ASSERT_TRUE (reader.open (file, Mode::ReadOnly));
        SetSnapshot snapshot;
        ASSERT_TRUE (reader.readSnapshot (snapshot, "main", {}));
        EXPECT_EQ (snapshot.displayName, "Saved by the second store");
        ASSERT_EQ (snapshot.carts.size(), 1u);
        EXPECT_EQ (snapshot.carts[0].name, "Late pad");
    }

    // The last connection to close hands SQLite the chance to fold the WAL
    // into the file and remove both side files itself.
    ASSERT_TRUE (second.close());
    // Checked before the tool runs, since opening a WAL database can create the side files again.
    EXPECT_FALSE (wal.exists());
    EXPECT_FALSE (shm.exists());
    EXPECT_EQ (sqliteCli (file, "SELECT name FROM carts;"), "Late pad");
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
}

TEST (SetFileGateTest, CloseWithALiveStatementKeepsTheStoreOpen)
{
    TempDir dir;
    const auto file = dir.file ("a.tarvelo");
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    {
        // The statement is never stepped; merely being prepared and not yet finalised is enough
        // for SQLite to refuse the close.
        auto statement = store.database().prepare ("SELECT 1;");
        EXPECT_FALSE (store.close());
        EXPECT_TRUE (store.isOpen());
        // A failed close must leave the store's state as it was, the path included, so the caller
        // can go on using it or try again.
        EXPECT_EQ (store.file(), file);
    }
    // The statement is gone with its scope, and the same call now succeeds.
    EXPECT_TRUE (store.close());
    EXPECT_FALSE (store.isOpen());
}
