// Operations on Set files that are not the open Set: each opens the file on
// its own connection, does one thing in one transaction (or one statement)
// and releases it before returning, on every path.
#include "model/SQLiteSetStore.h"

#include "model/SetFileValues.h"
#include "model/SetModel.h"
#include "model/SetSaveStamps.h"

namespace tarvelo
{

namespace
{
// A folder at the path counts as missing too, because existsAsFile accepts regular files only.
// True means stop: `error` is then filled with the bare file name. When the file exists, `error`
// is left as it was, so callers clear it beforehand.
bool fileMissing (const juce::File& file, juce::String& error)
{
    if (file.existsAsFile())
        return false;
    error = "File not found: " + file.getFileName();
    return true;
}

// Opens a store on the file; on failure `error` gets the operator text.
bool openStore (SQLiteSetStore& store, const juce::File& file, SQLiteSetStore::OpenMode mode, juce::String& error)
{
    if (store.open (file, mode))
        return true;
    // A failed open has closed the store but keeps its failure state, so the text can still be
    // asked for here.
    error = store.openFailureMessage();
    return false;
}

// The frame of the three reads: `out` starts at its initial values, the file
// is opened read-only, and a file that would need an update answers true
// with those initial values.
template <typename Record, typename Read>
bool readClosedFile (const juce::File& file, Record& out, juce::String& error, Read&& read)
{
    // Reset before the first check, so a false return also leaves `out` at its initial values and
    // not at what the caller passed in.
    out = Record {};
    error.clear();
    if (fileMissing (file, error))
        return false;
    SQLiteSetStore store;
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadOnly))
    {
        // This is tested before the error text is taken, so `error` stays empty for an older file.
        // The caller gets true with the initial values, the same answer as for a current file that
        // has no matching rows.
        if (store.openFailureKind() == SetOpenFailure::SchemaUpdateRequired)
            return true;
        error = store.openFailureMessage();
        return false;
    }
    // `read` reports nothing back: rows it does not find leave their fields at the initial values,
    // and the result is still true. The store is a local, so the connection is released when this
    // function returns.
    read (store, out);
    return true;
}

bool setsHasColumn (SQLiteDatabase& db, const juce::String& column, bool& sawAnyColumn, bool& failed)
{
    auto info = db.prepare ("PRAGMA table_info(sets);");
    bool found = false;
    sawAnyColumn = false;
    while (info.step())
    {
        sawAnyColumn = true;
        // Column 1 of table_info is the column's name (column 0 is its position). The loop goes on
        // after a match, so that `failed` below speaks for the whole listing. The comparison is
        // case-sensitive, unlike SQLite's own treatment of column names.
        if (info.columnText (1) == column)
            found = true;
    }
    failed = ! info.isValid() || info.failed();
    return found;
}

// Runs one write statement of a transaction; on failure names the step.
struct StepFailure
{
    // Empty `words` means that no step has failed yet, so each failure has to be recorded with
    // non-empty words.
    juce::String words;
    juce::String sqliteError;

    bool any() const { return words.isNotEmpty(); }
};

// Takes the statement by value, so it is gone by the time the caller commits, rolls back or closes
// the store, which cannot close while a statement is alive. Once a failure is recorded, later
// calls do nothing, and the first failing step is the one reported.
void runStep (SQLiteDatabase& db, SQLiteStatement statement, const char* prepareWords, const char* stepWords,
              StepFailure& failure)
{
    if (failure.any())
        return;
    if (! statement.isValid())
    {
        // The error text is copied at once, because a later call on the same connection, such as
        // the rollback, may replace it.
        failure = { prepareWords, db.lastError() };
        return;
    }
    // One step runs an UPDATE or INSERT to its end. Such a statement yields no row, so success is
    // judged by failed() and not by what step() returns.
    statement.step();
    if (statement.failed())
        failure = { stepWords, db.lastError() };
}

// Marks or clears sets.deleted_at and appends the matching history row, in
// one transaction on a store of its own.
bool changeSoftDeleteMark (const juce::File& file, juce::String& error, juce::String& stableSetId, bool deleting)
{
    stableSetId.clear();
    error.clear();
    // A missing path is an error: opening it read-write would create a new,
    // empty Set there and report success on it.
    if (fileMissing (file, error))
        return false;

    SQLiteSetStore store;
    if (! openStore (store, file, SQLiteSetStore::OpenMode::ReadWrite, error))
        return false;
    auto& db = store.database();
    {
        // The block ends this statement before any of the store.close() calls below. The id is
        // read ahead of the transaction and stays filled when a later step fails, so callers must
        // go by the return value and not by a non-empty id.
        auto id = db.prepare ("SELECT stable_set_id FROM sets LIMIT 1;");
        if (id.step())
            stableSetId = id.columnText (0);
    }
    // BEGIN IMMEDIATE takes the write lock here, so a lock held by another connection shows up as
    // a begin error and not halfway through the changes.
    if (! db.beginImmediate())
    {
        error = "begin: " + db.lastError();
        store.close();
        return false;
    }

    StepFailure failure;
    if (deleting)
    {
        // A Set already deleted keeps its first deletion time.
        runStep (db, db.prepare ("UPDATE sets SET deleted_at = datetime('now') WHERE deleted_at IS NULL;"),
                 "prepare deleted_at update", "deleted_at update", failure);
    }
    else
    {
        // The WHERE clause makes restoring a Set that is not deleted a change of zero rows, which
        // SQLite counts as success. Both updates cover every row of sets, while the id reported to
        // the caller comes from one row.
        runStep (db, db.prepare ("UPDATE sets SET deleted_at = NULL WHERE deleted_at IS NOT NULL;"),
                 "prepare deleted_at clear", "deleted_at clear", failure);
    }
    if (! failure.any())
    {
        // The history row is appended whether or not the update changed a row. Deleting the same
        // Set twice keeps the first deletion time but leaves two 'set.deleted' rows. Mark and
        // history share the transaction, so a failed insert also takes back the mark.
        auto history = db.prepare (deleting
                                       ? "INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                                         "VALUES ('set.deleted', ?1, NULL, datetime('now'));"
                                       : "INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                                         "VALUES ('set.restored', ?1, NULL, datetime('now'));");
        history.bindText (1, file.getFileName());
        runStep (db, std::move (history), deleting ? "prepare history insert" : "prepare restore history insert",
                 deleting ? "history insert" : "restore history insert", failure);
    }
    // A failed commit is recorded like a failed step, so it goes through the same rollback and
    // close below.
    if (! failure.any() && ! db.commit())
        failure = { "commit", db.lastError() };

    if (failure.any())
    {
        // Gives texts such as "deleted_at update: " followed by SQLite's own message, which was
        // saved when the step failed.
        error = failure.words + ": " + failure.sqliteError;
        db.rollback();
        store.close();
        return false;
    }
    store.close();
    return true;
}

// The frame shared by the two defaults writes that re-stamp fingerprints:
// open, BEGIN IMMEDIATE, read the Set into a temporary model, change it,
// stamp it, write, commit, report the identity.
struct DefaultsWrite
{
    // Both texts are shown to the caller as they are, without SQLite's message added.
    const char* beginError;
    const char* commitError;
    // Changes the temporary model and not the file. It runs before the stamps are computed, so
    // that they cover the change.
    std::function<void (SetModel&)> change;
    // Writes the changed model's rows inside the open transaction. It has to fill the error text
    // itself when it returns false.
    std::function<bool (SQLiteDatabase&, const SetModel&, juce::String&)> write;
    // Optional: an empty function skips the check. It runs after the sets row has been stamped and
    // before the commit, so a mismatch can still stop the whole write.
    std::function<bool (SQLiteDatabase&, const SetModel&, juce::String&)> verify;
};

// Stores the model's identity and stamps in its sets row. On conflict, name and created_at are not
// in the update list, so an existing row keeps both; the model's display name goes in only when
// the row is new. The caller owns the transaction.
bool updateSetsRowIdentity (SQLiteDatabase& db, const SetModel& model)
{
    auto upsert = db.prepare ("INSERT INTO sets"
                              "     (id, name, created_at, updated_at,"
                              "      stable_set_id, content_fingerprint, source_package_id,"
                              "      last_fingerprinted_at) "
                              "VALUES (?1, ?2,"
                              "        COALESCE((SELECT created_at FROM sets WHERE id=?1), datetime('now')),"
                              "        datetime('now'), ?3, ?4, ?5, ?6) "
                              "ON CONFLICT(id) DO UPDATE SET"
                              "     updated_at            = excluded.updated_at,"
                              "     stable_set_id         = excluded.stable_set_id,"
                              "     content_fingerprint   = excluded.content_fingerprint,"
                              "     source_package_id     = excluded.source_package_id,"
                              "     last_fingerprinted_at = excluded.last_fingerprinted_at;");
    // False here means that the statement could not be prepared; the caller supplies the error
    // text.
    if (! upsert.isValid())
        return false;
    upsert.bindText (1, model.setId);
    upsert.bindText (2, model.displayName);
    upsert.bindText (3, model.stableSetId);
    upsert.bindText (4, model.contentFingerprint);
    upsert.bindText (5, model.sourcePackageId);
    upsert.bindText (6, model.lastFingerprintedAt);
    upsert.step();
    return true;
}

bool runDefaultsWrite (const juce::File& file, juce::String& error, SetIdentityUpdate* update, const DefaultsWrite& how)
{
    error.clear();
    // Cleared first, so after any failure the caller finds an empty identity and not the one from
    // an earlier call.
    if (update != nullptr)
        *update = {};
    if (fileMissing (file, error))
        return false;
    SQLiteSetStore store;
    if (! openStore (store, file, SQLiteSetStore::OpenMode::ReadWrite, error))
        return false;
    auto& db = store.database();

    // The write lock is taken before the Set is read, so no other connection can change the file
    // between the load and the write, and the fingerprint matches the content it is stored with.
    // Declared after the store, `tx` is destroyed first, while the connection still exists.
    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
    {
        error = how.beginError;
        return false;
    }

    SetModel model;
    {
        // The id must be in the model before loadInto, which reads the Set by the model's setId.
        // An absent or empty id becomes "main", the same fallback as findSetId.
        auto id = db.prepare ("SELECT id FROM sets LIMIT 1;");
        const auto found = id.step() ? id.columnText (0) : juce::String();
        model.setId = found.isNotEmpty() ? found : juce::String ("main");
    }
    // loadInto also returns false for a Set without content, so such a file gets this error and no
    // defaults are written to it.
    if (! store.loadInto (model))
    {
        error = "Could not load Set content for fingerprint update";
        return false;
    }

    // The order matters: change, stamp, then write. With the stamps computed first, the file would
    // hold the new defaults beside a fingerprint of the old ones.
    how.change (model);
    publishSaveStamps (model, computeSaveStamps (model));

    if (! how.write (db, model, error))
        return false;
    if (! updateSetsRowIdentity (db, model))
    {
        error = "Could not prepare fingerprint update";
        return false;
    }
    if (how.verify && ! how.verify (db, model, error))
        return false;
    // Every return above this leaves the transaction uncommitted, so rows already written by
    // how.write do not take effect on their own.
    if (! db.commit())
    {
        error = how.commitError;
        return false;
    }
    // Cleared only after a successful commit, to tell `tx` that there is nothing left for it to
    // end.
    tx.active = false;

    // Filled after the commit, so the registry is not given a fingerprint that the file does not
    // hold.
    if (update != nullptr)
        *update = { model.stableSetId, model.contentFingerprint, model.sourcePackageId, model.displayName };
    return true;
}

// Prepares a statement, runs `bindAndStep` for each item; false (with the
// error text) only when it cannot be prepared.
template <typename Items, typename Bind>
bool updateEach (SQLiteDatabase& db, const char* sql, const Items& items, Bind&& bindAndStep, const char* prepareError,
                 juce::String& error)
{
    // Prepared once and reused for each item. An empty list still prepares the statement, so a
    // missing table or column is reported even when there is nothing to update.
    auto statement = db.prepare (sql);
    if (! statement.isValid())
    {
        error = prepareError;
        return false;
    }
    for (auto& item : items)
    {
        // SQLite refuses new bindings on a statement that has been stepped and not reset. A reset
        // keeps the old bindings, so `bindAndStep` must bind every parameter, or an item would
        // inherit a value from the one before it.
        statement.reset();
        bindAndStep (statement, item);
        statement.step();
    }
    return true;
}

// Fills three parameters in a row, in the order id, fingerprint, time. With `first` 8 these are
// ?8, ?9 and ?10, so the SQL must list its columns in that order.
void bindStamps (SQLiteStatement& s, int first, const Bank& bank)
{
    s.bindText (first, bank.stableBankId);
    s.bindText (first + 1, bank.bankFingerprint);
    s.bindText (first + 2, bank.lastFingerprintedAt);
}
} // namespace

juce::String SQLiteSetStore::findSetId()
{
    // Without an ORDER BY this takes whichever row SQLite returns first, which is well defined as
    // long as the file holds one sets row.
    auto id = db.prepare ("SELECT id FROM sets LIMIT 1;");
    const auto found = id.step() ? id.columnText (0) : juce::String();
    return found.isNotEmpty() ? found : juce::String ("main");
}

//==============================================================================
bool SQLiteSetStore::readSetIdentity (const juce::File& file, juce::String& stableSetId, juce::String& contentFingerprint,
                                      juce::String& displayName)
{
    // Reads through a bare connection and not through a store, so the schema gate does not run and
    // an older file can be identified without an update. The outputs are cleared first and are
    // empty on every false return.
    stableSetId.clear();
    contentFingerprint.clear();
    displayName.clear();
    if (! file.existsAsFile())
        return false;
    SQLiteDatabase db;
    if (! db.openConnection (file)) // no PRAGMA: reading never changes the file
        return false;
    {
        bool sawColumns = false, failed = false;
        // The column is checked first because a SELECT naming a missing column could not be
        // prepared. A file without it still succeeds, with both ids empty.
        const bool hasId = setsHasColumn (db, "stable_set_id", sawColumns, failed);
        if (failed)
            return false; // not a database SQLite can read
        if (hasId)
        {
            auto row = db.prepare ("SELECT stable_set_id, content_fingerprint, name FROM sets LIMIT 1;");
            if (row.step())
            {
                stableSetId = row.columnText (0);
                contentFingerprint = row.columnText (1);
                displayName = row.columnText (2);
            }
        }
    }
    // Covers an empty name, a sets table without rows and an older file whose row was not read
    // above. For "Evening.tarvelo" the name becomes "Evening".
    if (displayName.isEmpty())
        displayName = file.getFileNameWithoutExtension();
    db.close();
    return true;
}

// False means "not known to be deleted": a missing file, one that cannot be opened and a Set in
// use all give it. Callers that must tell these apart need probeSoftDeleteState.
bool SQLiteSetStore::isSoftDeleted (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    SQLiteDatabase db;
    if (! db.openConnection (file)) // no PRAGMA: reading never changes the file
        return false;
    // Finds a mark on any sets row, whereas probeSoftDeleteState looks at one row.
    auto row = db.prepare ("SELECT 1 FROM sets WHERE deleted_at IS NOT NULL LIMIT 1;");
    return row.step();
}

std::int32_t SQLiteSetStore::probeSoftDeleteState (const juce::File& file)
{
    if (! file.existsAsFile())
        return 2;
    SQLiteDatabase db;
    if (! db.openConnection (file)) // no PRAGMA: reading never changes the file
        return 2;
    bool sawColumns = false, failed = false;
    const bool hasDeletedAt = setsHasColumn (db, "deleted_at", sawColumns, failed);
    // No sets table, or a listing that broke off, says nothing about deletion, so the state is
    // undetermined and not "not deleted". This has to come before the test of `hasDeletedAt`,
    // which is false in both cases.
    if (! sawColumns || failed)
        return 2;
    if (! hasDeletedAt)
        return 0; // a file from before the column counts as not deleted
    // The expression yields 1 or 0 and not the time itself, so the integer read below is reliable.
    // A table without rows gives no result and counts as undetermined.
    auto row = db.prepare ("SELECT deleted_at IS NOT NULL FROM sets LIMIT 1;");
    if (! row.step())
        return 2;
    return row.columnInt (0) != 0 ? 1 : 0;
}

bool SQLiteSetStore::softDeleteSetFile (const juce::File& file, juce::String& error, juce::String& stableSetId)
{
    return changeSoftDeleteMark (file, error, stableSetId, true);
}

bool SQLiteSetStore::restoreSoftDeletedSetFile (const juce::File& file, juce::String& error, juce::String& stableSetId)
{
    return changeSoftDeleteMark (file, error, stableSetId, false);
}

//==============================================================================
bool SQLiteSetStore::readSetCartDefaultsFromFile (const juce::File& file, SetCartDefaults& defaults, juce::String& error)
{
    return readClosedFile (file, defaults, error, [] (SQLiteSetStore& store, SetCartDefaults& out) {
        auto row = store.db.prepare ("SELECT default_cart_play_mode, default_cart_behavior,"
                                     "       default_cart_concurrency FROM set_settings LIMIT 1;");
        // Without a settings row the three fields keep the initial values that readClosedFile gave
        // them.
        if (row.step())
        {
            out.playMode = setfile::playModeFromText (row.columnText (0));
            out.behavior = setfile::behaviorFromText (row.columnText (1));
            out.concurrency = setfile::concurrencyFromText (row.columnText (2));
        }
    });
}

bool SQLiteSetStore::readOutputRoutingDefaultsFromFile (const juce::File& file, SetOutputRoutingDefaults& routing,
                                                        juce::String& error)
{
    return readClosedFile (file, routing, error, [] (SQLiteSetStore& store, SetOutputRoutingDefaults& out) {
        // Over every Set id in the file.
        auto rows = store.db.prepare ("SELECT key, value FROM set_settings_kv WHERE key IN ('routing.default_output_bus',"
                                      "              'routing.default_cue_to_headphones');");
        // Each row is applied to the same record, so the order of the rows in the file does not
        // matter between the two different keys.
        while (rows.step())
            setfile::applyRoutingSetting (rows.columnText (0), rows.columnText (1), out);
    });
}

bool SQLiteSetStore::readKeyboardOverrideFromFile (const juce::File& file, SetKeyboardOverride& keyboard,
                                                   juce::String& error)
{
    return readClosedFile (file, keyboard, error, [] (SQLiteSetStore& store, SetKeyboardOverride& out) {
        auto rows = store.db.prepare ("SELECT key, value FROM set_settings_kv WHERE set_id = ?1 AND key IN "
                                      "('hotkeys.custom_layout', 'hotkeys.pinned');");
        // Unlike the routing read, this one is limited to a single Set id, the same one that
        // writeKeyboardOverrideToFile stores its rows under.
        rows.bindText (1, store.findSetId());
        while (rows.step())
            setfile::applyKeyboardSetting (rows.columnText (0), rows.columnText (1), out);
    });
}

//==============================================================================
bool SQLiteSetStore::writeSetCartDefaultsToFile (const juce::File& file, const SetCartDefaults& defaults,
                                                 juce::String& error, SetIdentityUpdate* update)
{
    DefaultsWrite how;
    how.beginError = "Could not begin Cue Pad defaults transaction";
    how.commitError = "Cue Pad defaults transaction commit failed";
    // Capturing `defaults` by reference is enough, since `how` is used only until runDefaultsWrite
    // returns.
    how.change = [&] (SetModel& model) { model.setCartDefaults (defaults); };
    how.write = [] (SQLiteDatabase& db, const SetModel& model, juce::String& err) {
        auto settings = db.prepare (setfile::upsertSetSettingsSql());
        if (! settings.isValid())
        {
            err = "Could not prepare set_settings upsert";
            return false;
        }
        // The values come from the changed model and not from `defaults`, so the rows hold what
        // the fingerprints were computed from.
        settings.bindText (1, model.setId);
        settings.bindText (2, toText (model.cartDefaults.playMode));
        settings.bindText (3, toText (model.cartDefaults.behavior));
        settings.bindText (4, toText (model.cartDefaults.concurrency));
        settings.step();

        // The Cue Pad update runs only if the Bank statement could be prepared; otherwise `err`
        // keeps the Bank text and the transaction is not committed.
        return updateEach (
                   db,
                   "UPDATE banks SET"
                   "     cart_play_mode_state       = ?2,"
                   "     cart_play_mode_override    = ?3,"
                   "     cart_behavior_state        = ?4,"
                   "     cart_behavior_override     = ?5,"
                   "     cart_concurrency_state     = ?6,"
                   "     cart_concurrency_override  = ?7,"
                   "     stable_bank_id             = ?8,"
                   "     bank_fingerprint           = ?9,"
                   "     last_fingerprinted_at      = ?10 WHERE id = ?1;",
                   model.banks,
                   [] (SQLiteStatement& s, const Bank& bank) {
                       s.bindInt (1, bank.id);
                       // The playback texts take the six parameters ?2 to ?7, a state and an
                       // override for each of three settings, which is why the stamps start at 8.
                       setfile::bindPlaybackTexts (s, 2, bank.cartDefaults);
                       bindStamps (s, 8, bank);
                   },
                   "Could not prepare Bank Cue Pad defaults cascade", err)
               && updateEach (
                   db,
                   "UPDATE carts SET"
                   "     cart_play_mode_state       = ?2,"
                   "     cart_play_mode_override    = ?3,"
                   "     cart_behavior_state        = ?4,"
                   "     cart_behavior_override     = ?5,"
                   "     cart_concurrency_state     = ?6,"
                   "     cart_concurrency_override  = ?7 WHERE id = ?1;",
                   model.carts,
                   [] (SQLiteStatement& s, const std::unique_ptr<Cart>& cart) {
                       // The carts statement ends at ?7: no stamps are written to these rows here.
                       s.bindInt (1, cart->id);
                       setfile::bindPlaybackTexts (s, 2, cart->playback);
                   },
                   "Could not prepare Cue Pad defaults cascade", err);
    };
    how.verify = [] (SQLiteDatabase& db, const SetModel& model, juce::String& err) {
        // Runs on the writing connection and so sees its uncommitted rows. The join gives no row
        // when either the settings row or the sets row is missing, and that counts as a failed
        // check.
        auto check = db.prepare ("SELECT ss.default_cart_play_mode, ss.default_cart_behavior,"
                                 "       ss.default_cart_concurrency, s.stable_set_id,"
                                 "       s.content_fingerprint, s.last_fingerprinted_at "
                                 "FROM set_settings ss JOIN sets s ON s.id = ss.set_id WHERE ss.set_id = ?1;");
        if (! check.isValid())
        {
            err = "Could not verify Cue Pad defaults save";
            return false;
        }
        check.bindText (1, model.setId);
        const bool same = check.step() && check.columnText (0) == toText (model.cartDefaults.playMode)
                          && check.columnText (1) == toText (model.cartDefaults.behavior)
                          && check.columnText (2) == toText (model.cartDefaults.concurrency)
                          && check.columnText (3) == model.stableSetId && check.columnText (4) == model.contentFingerprint
                          && check.columnText (5) == model.lastFingerprintedAt;
        if (! same)
            err = "Cue Pad defaults save verification failed";
        return same;
    };
    return runDefaultsWrite (file, error, update, how);
}

bool SQLiteSetStore::writeOutputRoutingDefaultsToFile (const juce::File& file, const SetOutputRoutingDefaults& routing,
                                                       juce::String& error, SetIdentityUpdate* update)
{
    DefaultsWrite how;
    how.beginError = "Could not begin Output Routing defaults transaction";
    how.commitError = "Output Routing defaults transaction commit failed";
    how.change = [&] (SetModel& model) { model.setOutputRoutingDefaults (routing); };
    how.write = [] (SQLiteDatabase& db, const SetModel& model, juce::String& err) {
        auto kv = db.prepare (setfile::upsertSettingKvSql());
        if (! kv.isValid())
        {
            err = "Could not prepare Output Routing defaults upsert";
            return false;
        }
        // The settings table holds text, so the bus number is turned into a string and the flag
        // goes through flagText.
        setfile::writeSettingRows (kv, model.setId,
                                   { { "routing.default_output_bus", juce::String (model.routing.outputBus) },
                                     { "routing.default_cue_to_headphones", setfile::flagText (model.routing.cueToHeadphones) } });
        return updateEach (
                   db,
                   "UPDATE banks SET"
                   "     default_routing_mode       = ?2,"
                   "     default_output_bus         = ?3,"
                   "     default_cue_to_headphones  = ?4,"
                   "     stable_bank_id             = ?5,"
                   "     bank_fingerprint           = ?6,"
                   "     last_fingerprinted_at      = ?7 WHERE id = ?1;",
                   model.banks,
                   [] (SQLiteStatement& s, const Bank& bank) {
                       s.bindInt (1, bank.id);
                       // Any mode other than 1 is stored as 0, so a 2 in the model becomes 0 in
                       // the file. The cart update below writes its mode unchanged.
                       s.bindInt (2, bank.defaultRoutingMode == 1 ? 1 : 0);
                       s.bindInt (3, bank.defaultOutputBus);
                       s.bindInt (4, bank.defaultCueToHeadphones ? 1 : 0);
                       // The three routing values take ?2 to ?4, so the stamps start at 5 here.
                       bindStamps (s, 5, bank);
                   },
                   "Could not prepare Bank output routing cascade", err)
               && updateEach (
                   db,
                   "UPDATE carts SET"
                   "     routing_mode       = ?2,"
                   "     output_bus         = ?3,"
                   "     cue_to_headphones  = ?4 WHERE id = ?1;",
                   model.carts,
                   [] (SQLiteStatement& s, const std::unique_ptr<Cart>& cart) {
                       s.bindInt (1, cart->id);
                       s.bindInt (2, cart->routingMode);
                       s.bindInt (3, cart->outputBus);
                       s.bindInt (4, cart->cueToHeadphones ? 1 : 0);
                   },
                   "Could not prepare Cue output routing cascade", err);
    };
    // `how.verify` is left empty, so runDefaultsWrite goes from the sets row straight to the
    // commit.
    return runDefaultsWrite (file, error, update, how);
}

bool SQLiteSetStore::writeKeyboardOverrideToFile (const juce::File& file, const SetKeyboardOverride& keyboard,
                                                  juce::String& error)
{
    error.clear();
    if (fileMissing (file, error))
        return false;
    SQLiteSetStore store;
    if (! openStore (store, file, OpenMode::ReadWrite, error))
        return false;
    auto& db = store.db;

    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
    {
        error = "Could not begin keyboard-override transaction";
        return false;
    }
    // Read inside the transaction, so the id cannot be changed by another connection before the
    // rows are written under it. No model is loaded and no fingerprint is recomputed: this write
    // touches the two keyboard settings alone.
    const auto setId = store.findSetId();
    {
        // The block ends the statement before the commit.
        auto kv = db.prepare (setfile::upsertSettingKvSql());
        if (! kv.isValid())
        {
            error = "Could not prepare keyboard-override upsert";
            return false;
        }
        setfile::writeSettingRows (kv, setId,
                                   { { "hotkeys.custom_layout", keyboard.customLayout },
                                     { "hotkeys.pinned", setfile::flagText (keyboard.pinned) } });
    }
    if (! db.commit())
    {
        error = "Keyboard-override transaction commit failed";
        return false;
    }
    tx.active = false;
    return true;
}

bool SQLiteSetStore::renameSetFile (const juce::File& file, const juce::String& name, juce::String& error,
                                    juce::String* stableSetId)
{
    error.clear();
    if (stableSetId != nullptr)
        stableSetId->clear();
    if (fileMissing (file, error))
        return false;
    SQLiteSetStore store;
    if (! openStore (store, file, OpenMode::ReadWrite, error))
        return false;
    // "main" stands when the file has no sets row or an empty id, as in findSetId.
    juce::String setId ("main"), stableId;
    {
        auto row = store.db.prepare ("SELECT id, stable_set_id FROM sets LIMIT 1;");
        if (row.step())
        {
            if (row.columnText (0).isNotEmpty())
                setId = row.columnText (0);
            // Taken even when the row's id is empty, since the two columns are independent.
            stableId = row.columnText (1);
        }
    }
    // The name is written without an explicit transaction. Both failure results return before
    // `stableSetId` is filled, so the caller's id stays empty then.
    switch (store.writeDisplayNameRow (setId, name))
    {
        case NameWrite::notPrepared:
            error = "Could not prepare display-name update for " + file.getFileName();
            return false;
        case NameWrite::notVerified:
            error = "Display-name write verification failed for " + file.getFileName();
            return false;
        case NameWrite::written:
            break;
    }
    // Handed over only once the new name has been read back from the file.
    if (stableSetId != nullptr)
        *stableSetId = stableId;
    return true;
}

} // namespace tarvelo
