// Bringing older Set files up to the current schema on a read-write open.
#include "SetFileFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;

namespace
{
// Opens read-only, and that mode refuses a file whose stamps are behind, so each call also checks
// that the file needs no further update. The checks are EXPECT rather than ASSERT because a fatal
// gtest assertion can only stand in a function returning void; after a failure the caller gets
// whatever the snapshot holds.
SetSnapshot readBack (const juce::File& file)
{
    SQLiteSetStore store;
    SetSnapshot snapshot;
    EXPECT_TRUE (store.open (file, Mode::ReadOnly)) << store.openFailureMessage();
    EXPECT_TRUE (store.readSnapshot (snapshot, "main", {}));
    return snapshot;
}

// Returns a pointer into the snapshot's own vector, so the snapshot has to outlive it: pass a
// named one, not a temporary. The result is null when no cart has the id, which expectAxes checks
// for.
const Cart* cartWithId (const SetSnapshot& s, int id)
{
    for (auto& c : s.carts)
        if (c.id == id)
            return &c;
    return nullptr;
}

// One expected audio setting per cart, filled by position: three states, then three values. { O,
// I, I, -6.0f, 0, 250 } reads as gain overridden at -6 dB, both fades inherited, with 0 ms and 250
// ms in their override fields. The values are compared even where the state is inherit.
struct AudioAxes
{
    InheritState gain, fadeIn, fadeOut;
    float gainDb;
    int fadeInMs, fadeOutMs;
};

void expectAxes (const Cart* cart, AudioAxes want)
{
    // A fatal failure here leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_NE (cart, nullptr);
    EXPECT_EQ (cart->audio.gainState, want.gain) << cart->name;
    EXPECT_EQ (cart->audio.fadeInState, want.fadeIn) << cart->name;
    EXPECT_EQ (cart->audio.fadeOutState, want.fadeOut) << cart->name;
    EXPECT_FLOAT_EQ (cart->audio.gainOverrideDb, want.gainDb) << cart->name;
    EXPECT_EQ (cart->audio.fadeInOverrideMs, want.fadeInMs) << cart->name;
    EXPECT_EQ (cart->audio.fadeOutOverrideMs, want.fadeOutMs) << cart->name;
}

// The version is stored twice, in the SQLite header and in the meta table, and both must agree.
// The literal 19 appears here for each test that checks stamps, so a schema bump has to change it.
void expectCurrentStamps (const juce::File& file)
{
    EXPECT_EQ (sqliteCli (file, "PRAGMA user_version;"), "19");
    EXPECT_EQ (sqliteCli (file, "SELECT value FROM meta WHERE key = 'schema_version';"), "19");
    // The inner ORDER BY fixes the order in which the keys are joined. The exact match also fails
    // if another v18 key is set to 1, not only if one of these two is absent.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(key) FROM (SELECT key FROM meta WHERE key LIKE 'v18%' AND value = '1' ORDER BY key);"),
               "v18_audio_inheritance_migrated,v18_audio_intent_owner_initialized");
}

// The word override is special only in certain places of a declaration, so it is legal as an
// enumerator name.
constexpr auto I = InheritState::inherit;
constexpr auto O = InheritState::override;
} // namespace

// Legacy audio that was not the historical default becomes an override that
// keeps the value; a looping pad of a version-2 file keeps looping as an
// overridden behaviour; everything else inherits and sounds as before.
TEST (SetFileMigrationTest, Schema2FileKeepsLoopAndLegacyAudioAsOverrides)
{
    TempDir dir;
    const auto file = dir.file ("v2.tarvelo");
    writeSchema2File (file);

    LogCatcher log;
    {
        // The inner scope ends the store before the file is examined through other connections.
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
        // Reports the version found when the file was opened, not the one it was brought to: it
        // stays 2 although the file is stamped 19 by now.
        EXPECT_EQ (store.storedSchemaVersion(), 2);
    }
    // Each step logs the stored version as its start, not the version the previous step reached:
    // "v2 -> v3", then "v2 -> v4", up to "v2 -> v10".
    for (int target = 3; target <= 10; ++target)
        EXPECT_TRUE (log.contains ("SQLiteSetStore: applying schema v2 -> v" + juce::String (target) + " migration")) << target;
    EXPECT_TRUE (log.contains ("SQLiteSetStore: applying one-time audio inheritance migration (stored schema v2)"));
    expectCurrentStamps (file);

    const auto s = readBack (file);
    ASSERT_TRUE (s.hasContent);
    ASSERT_EQ (s.carts.size(), 3u);
    // The historical default is 0 dB, 0 ms in and 250 ms out, and each of the three is judged
    // alone. Cart 1 differs only in gain (-6 dB), cart 2 in nothing, and cart 3 only in fade-out,
    // where 251 against 250 is enough to make an override.
    expectAxes (cartWithId (s, 1), { O, I, I, -6.0f, 0, 250 });
    expectAxes (cartWithId (s, 2), { I, I, I, 0.0f, 0, 250 });
    expectAxes (cartWithId (s, 3), { I, I, O, 0.0f, 0, 251 });
    // Cart 1 has loop = 1 in the old column and cart 2 has 0, so only the first gets an overridden
    // behaviour.
    EXPECT_EQ (cartWithId (s, 1)->playback.behaviorState, O);
    EXPECT_EQ (cartWithId (s, 1)->playback.behaviorOverride, CartBehavior::looped);
    EXPECT_EQ (cartWithId (s, 2)->playback.behaviorState, I);
    EXPECT_TRUE (s.hasSetRow);
    EXPECT_TRUE (s.hasCartDefaults);
    // Banks of a file older than Bank routing route as override.
    EXPECT_EQ (s.banks[0].defaultRoutingMode, 1);

    // Nothing was dropped: an older version still finds its columns, and the
    // new Set-scoped defaults were seeded.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(gain_db || '/' || loop) FROM carts ORDER BY id;"), "-6.0/1,0.0/0,0.0/0");
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM set_settings_kv WHERE set_id = 'main';"), "6");
    // One intent row per cart, including cart 2, which inherits everything.
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM v18_audio_cart_intent;"), "3");
}

TEST (SetFileMigrationTest, Schema17FileMigratesWithoutTheEarlySteps)
{
    TempDir dir;
    const auto file = dir.file ("v17.tarvelo");
    writeSchema17File (file);

    LogCatcher log;
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
    }
    // Leaves out the starting version, so the check fails whichever version the log line names as
    // its start.
    EXPECT_FALSE (log.contains ("-> v3 migration"));
    expectCurrentStamps (file);

    const auto s = readBack (file);
    // The audio conversion gives the same result as from version 2: -6 dB and 251 ms become
    // overrides and the rest inherits. It does not depend on the early steps having run.
    expectAxes (cartWithId (s, 1), { O, I, I, -6.0f, 0, 250 });
    expectAxes (cartWithId (s, 3), { I, I, O, 0.0f, 0, 251 });
    // From version 3 on the loop column is only a mirror: the pad's own
    // behaviour columns decide, and they said inherit.
    EXPECT_EQ (cartWithId (s, 1)->playback.behaviorState, I);
    EXPECT_EQ (s.displayName, "Old show");
    EXPECT_EQ (s.stableSetId, "stable-17");
    EXPECT_EQ (s.cartDefaults.playMode, CartPlayMode::toggle);
    EXPECT_EQ (cartWithId (s, 1)->activeHotCueUid, "");
}

TEST (SetFileMigrationTest, FileWithoutMetaCountsAsVersionZero)
{
    TempDir dir;
    const auto file = dir.file ("v0.tarvelo");
    // Written by a build that still took double-quoted strings in its DDL.
    sqliteCli (file, "CREATE TABLE banks(id INTEGER PRIMARY KEY, idx INTEGER NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT \"Bank\","
                     " colour INTEGER NOT NULL DEFAULT 4294198070);"
                     "CREATE TABLE carts(id INTEGER PRIMARY KEY, bank_id INTEGER NOT NULL, slot INTEGER NOT NULL,"
                     " name TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '', gain_db REAL NOT NULL DEFAULT 0.0,"
                     " fade_in_ms INTEGER NOT NULL DEFAULT 0, fade_out_ms INTEGER NOT NULL DEFAULT 250,"
                     " loop INTEGER NOT NULL DEFAULT 0, excl_group INTEGER NOT NULL DEFAULT 0,"
                     " colour INTEGER NOT NULL DEFAULT 4281545523, hotkey TEXT NOT NULL DEFAULT '',"
                     " midi_note INTEGER NOT NULL DEFAULT -1, UNIQUE (bank_id, slot));"
                     "INSERT INTO banks(id, idx, name) VALUES (1, 0, 'Only');"
                     "INSERT INTO carts(id, bank_id, slot, fade_in_ms, loop) VALUES (1, 1, 0, 40, 1);");
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
    }
    expectCurrentStamps (file);
    // The file was created with banks and carts only, so both the sets table and its "main" row
    // have to come from the migration.
    EXPECT_EQ (sqliteCli (file, "SELECT id FROM sets;"), "main");
    const auto s = readBack (file);
    // The insert names only fade_in_ms = 40, which differs from 0 and becomes an override. Gain
    // and fade-out took their column defaults, 0.0 and 250, and therefore inherit.
    expectAxes (cartWithId (s, 1), { I, O, I, 0.0f, 40, 250 });
    EXPECT_EQ (cartWithId (s, 1)->playback.behaviorOverride, CartBehavior::looped);
}

// An older version saved over the file: it rewrote banks and carts with only
// the columns it knows. The intent copy brings the audio settings back and
// the file is stamped current again.
TEST (SetFileMigrationTest, AudioOverwrittenByAnOlderWriterIsRestored)
{
    TempDir dir;
    const auto file = dir.file ("restored.tarvelo");
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);
    // The baseline has to be read before the edit below, since that edit destroys the settings it
    // is compared with.
    const auto saved = readBack (file);

    // The rows are reinserted with the old columns only, so the newer ones fall back to their
    // defaults. Adding 1.0 to gain_db makes the legacy column disagree with the intent copy: a
    // restore that took its gain from there would be 1 dB off. The stamps go back to 17, but the
    // v18 markers and the intent tables are not touched. Temporary tables belong to one
    // connection, so all of it runs in a single call.
    execOnFile (file, "CREATE TEMP TABLE b AS SELECT id, idx, name, colour FROM banks;"
                      "CREATE TEMP TABLE c AS SELECT id, bank_id, slot, name, file_path, gain_db + 1.0 AS gain_db,"
                      " fade_in_ms, fade_out_ms, loop FROM carts;"
                      "DELETE FROM carts; DELETE FROM banks;"
                      "INSERT INTO banks(id, idx, name, colour) SELECT * FROM b;"
                      "INSERT INTO carts(id, bank_id, slot, name, file_path, gain_db, fade_in_ms, fade_out_ms, loop)"
                      " SELECT * FROM c;"
                      "PRAGMA user_version = 17; UPDATE meta SET value = '17' WHERE key = 'schema_version';");
    // Proves that the edit really removed the overrides; otherwise the comparison at the end could
    // pass with nothing restored.
    ASSERT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM carts WHERE audio_gain_state = 'override';"), "0");

    {
        SQLiteSetStore readOnly;
        // A read-only open cannot repair the file, so it has to report that an update is required
        // instead of showing the overwritten audio.
        EXPECT_FALSE (readOnly.open (file, Mode::ReadOnly));
        EXPECT_EQ (readOnly.openFailureKind(), SetOpenFailure::SchemaUpdateRequired);
    }
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
    }
    expectCurrentStamps (file);
    const auto restored = readBack (file);
    // Fatal because the loop below uses one index for both lists.
    ASSERT_EQ (restored.carts.size(), saved.carts.size());
    for (size_t i = 0; i < saved.carts.size(); ++i)
        EXPECT_EQ (restored.carts[i].audio, saved.carts[i].audio) << saved.carts[i].name;
    for (size_t i = 0; i < saved.banks.size(); ++i)
        EXPECT_EQ (restored.banks[i].audioDefaults, saved.banks[i].audioDefaults) << i;
}

TEST (SetFileMigrationTest, CompletedSchema18IsOnlyRestamped)
{
    TempDir dir;
    const auto file = dir.file ("v18.tarvelo");
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);
    // Only the two version stamps are lowered. The markers and the intent copy stay, so the audio
    // conversion counts as done and must not run again.
    execOnFile (file, "PRAGMA user_version = 18; UPDATE meta SET value = '18' WHERE key = 'schema_version';");
    const auto before = sqliteCli (file, "SELECT group_concat(id || audio_gain_state || audio_gain_override_db) FROM carts;");

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
    EXPECT_EQ (store.storedSchemaVersion(), 18);
    // Closed explicitly, with the result checked, because the following lines read the file
    // through another connection.
    ASSERT_TRUE (store.close());
    expectCurrentStamps (file);
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(id || audio_gain_state || audio_gain_override_db) FROM carts;"), before);
}

TEST (SetFileMigrationTest, RunningTwiceChangesNothingMore)
{
    TempDir dir;
    const auto file = dir.file ("twice.tarvelo");
    writeSchema2File (file);
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    }
    // The dump holds the schema and all rows as SQL text, so comparing two of them catches a
    // changed declaration as well as changed data.
    const auto once = sqliteCli (file, ".dump");
    // Created after the first open, so that the migration lines of that run are not among those
    // checked below.
    LogCatcher log;
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite));
        // The open has already dealt with the schema; asking again on the same store must succeed
        // and write nothing.
        EXPECT_TRUE (store.ensureSchema());
    }
    EXPECT_EQ (sqliteCli (file, ".dump"), once);
    // A repeated step would log a line such as "SQLiteSetStore: applying ...", which lacks the
    // prefix.
    for (auto& line : log.lines)
        EXPECT_TRUE (line.startsWith ("[db-open]")) << line;
}

// A one-time step that cannot complete rolls back its conversion together
// with the stamps, so the next open starts over; the refusal says why.
TEST (SetFileMigrationTest, FailedAudioMigrationLeavesStampsAndMarkersAsTheyWere)
{
    TempDir dir;
    const auto file = dir.file ("stuck.tarvelo");
    writeSchema17File (file);
    // The trigger makes an UPDATE that names audio_gain_state fail, while adding columns still
    // works. That stops the file between the additive steps and the audio conversion. The text
    // given to RAISE becomes SQLite's error message, which the log check below looks for.
    execOnFile (file, "CREATE TRIGGER no_audio_edit BEFORE UPDATE OF audio_gain_state ON carts"
                      " BEGIN SELECT RAISE(ABORT, 'audio columns are locked'); END;");

    LogCatcher log;
    SQLiteSetStore store;
    ASSERT_FALSE (store.open (file, Mode::ReadWrite));
    EXPECT_EQ (store.openFailureKind(), SetOpenFailure::Refused);
    EXPECT_EQ (store.openRefusalReason(), SchemaRefusalReason::audioUpdateNotCommitted);
    EXPECT_TRUE (store.openFailureMessage().startsWith ("This Set needs a one-time audio update, but Tarvelo could not commit it safely."));
    EXPECT_TRUE (log.contains ("SQLiteSetStore: fail-closed refusal: audio inheritance migration write failed: audio columns are locked"))
        << log.lines.joinIntoString ("\n");

    // Both stamps still say 17, and meta holds no row besides its version, so no marker survived.
    // The intent tables are gone too, because SQLite rolls back CREATE TABLE along with the data.
    EXPECT_EQ (sqliteCli (file, "PRAGMA user_version;"), "17");
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(key || '=' || value) FROM meta;"), "schema_version=17");
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'v18_audio_%';"), "0");
    // The additive steps stay: the columns were added.
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM pragma_table_info('carts') WHERE name = 'active_hot_cue_uid';"), "1");
}

// Another writer holding the write lock past the busy time-out: the schema
// step cannot begin, the file is refused and left for the next attempt.
TEST (SetFileMigrationTest, WriteLockHeldElsewhereRefusesTheUpdate)
{
    TempDir dir;
    const auto file = dir.file ("locked.tarvelo");
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);

    SQLiteDatabase holder;
    ASSERT_TRUE (holder.open (file));
    // Takes the write lock at once; a plain BEGIN would wait for the first write.
    ASSERT_TRUE (holder.beginImmediate());
    ASSERT_TRUE (holder.exec ("INSERT INTO meta(key, value) VALUES ('held', '1');"));

    SQLiteSetStore store;
    // The file was written in the current schema, yet a read-write open still needs the write lock
    // and is refused without it.
    EXPECT_FALSE (store.open (file, Mode::ReadWrite));
    EXPECT_EQ (store.openFailureKind(), SetOpenFailure::Refused);
    EXPECT_EQ (store.openRefusalReason(), SchemaRefusalReason::audioUpdateNotCommitted);
    EXPECT_TRUE (store.openFailureMessage().contains ("close any other Tarvelo instance writing this Set"));

    ASSERT_TRUE (holder.rollback());
    // The same store object is used again: a refused open must leave it able to open the file once
    // the lock is free.
    EXPECT_TRUE (store.open (file, Mode::ReadWrite)) << store.openFailureMessage();
}
