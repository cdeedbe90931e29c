// Writing to the open Set file: the whole model in one transaction, cue
// usage, meta rows and the display name.
#include "model/SQLiteSetStore.h"

#include "model/EffectiveCartAudio.h"
#include "model/SetFileProbes.h"
#include "model/SetFileValues.h"
#include "model/SetModel.h"
#include "model/SetSaveStamps.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tarvelo
{

namespace
{
using setfile::maxHotCueUidLength;
using setfile::maxNameFontSize;

// Widens from unsigned, so 0xFFFFFFFF is stored as 4294967295 and not as -1. colourFromColumn
// casts it back to the same 32 bits.
std::int64_t colourValue (juce::uint32 colour)
{
    return (std::int64_t) colour;
}

// Steps a bound statement once; true unless it ended in an error.
bool runOnce (SQLiteStatement& statement)
{
    // The result of step() tells whether a row came back, which an INSERT does not deliver even
    // when it succeeds. Success is therefore read from the statement's error state, and a
    // statement that was never prepared counts as failed.
    statement.step();
    return statement.isValid() && ! statement.failed();
}

// Called once per Bank on one prepared statement. Parameters 1 to 27 follow
// setfile::bankColumnList(), and bankFromRow reads the same list counted from 0.
bool insertBank (SQLiteStatement& s, const Bank& bank)
{
    // SQLite refuses new bindings on a statement that has been stepped and not reset. A reset
    // keeps the old bindings, so every parameter must be bound again or a Bank would inherit a
    // value from the one before it.
    s.reset();
    s.bindInt (1, bank.id);
    s.bindInt (2, bank.index);
    s.bindText (3, bank.name);
    s.bindInt64 (4, colourValue (bank.colour));
    s.bindInt (5, bank.gridRows);
    s.bindInt (6, bank.gridCols);
    // Any mode other than 1 is written as 0, the same folding bankFromRow applies on reading.
    s.bindInt (7, bank.defaultRoutingMode == 1 ? 1 : 0);
    s.bindInt (8, bank.defaultOutputBus);
    s.bindInt (9, bank.defaultCueToHeadphones ? 1 : 0);
    s.bindInt (10, (int) bank.autoColourMode);
    s.bindInt (11, bank.autoColourIdx);
    // Fills parameters 12 to 17, a state and an override each for play mode, behavior and
    // concurrency, in that order. That is why the next number is 18.
    setfile::bindPlaybackTexts (s, 12, bank.cartDefaults);
    s.bindText (18, bank.stableBankId);
    s.bindText (19, bank.bankFingerprint);
    s.bindText (20, bank.sourcePackageId);
    s.bindText (21, bank.lastFingerprintedAt);
    s.bindInt (22, bank.midiNote);
    s.bindInt (23, bank.midiChannel);
    s.bindInt (24, bank.keyboardKey);
    s.bindDouble (25, (double) clampGainDb (bank.audioDefaults.gainDb));
    s.bindInt (26, clampFadeMs (bank.audioDefaults.fadeInMs));
    s.bindInt (27, clampFadeMs (bank.audioDefaults.fadeOutMs));
    return runOnce (s);
}

// bankDefaults must be those of the pad's own Bank, because the effective gain and fades are
// worked out from them. The parameter numbers follow the column list of the carts INSERT in
// writeModelRows, not the SELECT used for loading.
bool insertCart (SQLiteStatement& s, const Cart& cart, const BankAudioDefaults& bankDefaults)
{
    s.reset();
    // G, I, O: what the pad really plays, mirrored into the legacy columns
    // for readers of older schemas; an inheriting axis also stores it as its
    // override value, so switching the axis to override starts from there.
    const auto effective = resolveEffectiveCartAudio (bankDefaults, cart.audio);
    const auto& a = cart.audio;
    const auto& p = cart.playback;

    // SQLite stores a NaN as NULL, which the NOT NULL columns refuse: a pad
    // with an unusable figure is written as not analysed and is analysed
    // again after loading.
    const bool figuresUsable = ! (std::isnan (cart.peakDb) || std::isnan (cart.rmsDb) || std::isnan (cart.lufsDb)
                                  || std::isnan (cart.truePeakDb) || std::isnan (cart.suggestedGainDb));

    s.bindInt (1, cart.id);
    s.bindInt (2, cart.bankId);
    s.bindInt (3, cart.slot);
    s.bindText (4, cart.name);
    s.bindText (5, cart.filePath);
    s.bindDouble (6, (double) effective.gainDb);
    s.bindInt (7, effective.fadeInMs);
    s.bindInt (8, effective.fadeOutMs);
    // Older schemas know one loop flag. It is 1 when the pad itself overrides its behavior to
    // looped; a pad that merely inherits looping is written as 0.
    s.bindInt (9, (isOverride (p.behaviorState) && p.behaviorOverride == CartBehavior::looped) ? 1 : 0);
    s.bindInt (10, cart.exclGroup);
    s.bindInt64 (11, colourValue (cart.colour));
    s.bindInt (12, std::clamp (cart.nameFontSize, 0, maxNameFontSize));
    s.bindText (13, cart.hotkey);
    s.bindInt (14, cart.midiNote);
    s.bindText (15, cart.notes);
    s.bindInt (16, cart.followAction);
    s.bindInt (17, cart.trimStartMs);
    s.bindInt (18, cart.trimEndMs);
    s.bindInt (19, cart.outputBus);
    s.bindInt (20, cart.role);
    s.bindInt (21, cart.routingMode);
    s.bindInt (22, cart.cueToHeadphones ? 1 : 0);
    // One NaN is enough to withdraw all five figures: the pad is marked not analysed and neutral
    // numbers take their place, so no half-usable set of measurements reaches the file.
    s.bindInt (23, (figuresUsable && cart.analysisValid) ? 1 : 0);
    s.bindDouble (24, figuresUsable ? (double) cart.peakDb : 0.0);
    s.bindDouble (25, figuresUsable ? (double) cart.rmsDb : 0.0);
    s.bindDouble (26, figuresUsable ? (double) cart.suggestedGainDb : 0.0);
    s.bindInt (27, cart.normalisationEnabled ? 1 : 0);
    // Fills parameters 28 to 33 in the same order as for a Bank, so the next number is 34.
    setfile::bindPlaybackTexts (s, 28, p);
    s.bindText (34, cart.mediaAssetId);
    s.bindInt (35, cart.midiChannel);
    // On loading, clearImplausibleLoudness recognises -200 as "not measured" and asks for a new
    // analysis. A 0 here would look like a real reading.
    s.bindDouble (36, figuresUsable ? (double) cart.lufsDb : -200.0);
    s.bindDouble (37, figuresUsable ? (double) cart.truePeakDb : 0.0);
    s.bindText (38, toText (a.gainState));
    s.bindText (39, toText (a.fadeInState));
    s.bindText (40, toText (a.fadeOutState));
    // For a pad that inherits an effective gain of -6 dB, this column and the older gain column
    // both receive -6, while the state column still says inherit. An overriding pad stores its own
    // value, clamped.
    s.bindDouble (41, (double) clampGainDb (a.gainState != InheritState::inherit ? a.gainOverrideDb : effective.gainDb));
    // Each fade is decided by its own state, so a pad can override its fade-in and still inherit
    // its fade-out.
    s.bindInt (42, clampFadeMs (a.fadeInState != InheritState::inherit ? a.fadeInOverrideMs : effective.fadeInMs));
    s.bindInt (43, clampFadeMs (a.fadeOutState != InheritState::inherit ? a.fadeOutOverrideMs : effective.fadeOutMs));
    s.bindText (44, cart.activeHotCueUid.substring (0, maxHotCueUidLength));
    return runOnce (s);
}
} // namespace

// Hands back false so that a caller can record the reason and leave in a single return statement.
bool SQLiteSetStore::failSave (const juce::String& reason)
{
    // SQLite says "not an error" once a failed write was rolled back; the
    // operator is never told that a failure was not one.
    saveFailure = reason.isEmpty() || reason == "not an error" ? juce::String ("unknown error") : reason;
    return false;
}

// Runs in a fixed order: checks, write lock, stamps, rows, commit, and then the model is told. Up
// to the commit any failure leaves the file as it was and the reason in saveFailure. A negative
// lockWaitMs uses the connection's ordinary wait; 0 or more sets an upper limit in milliseconds.
bool SQLiteSetStore::save (SetModel& model, int lockWaitMs)
{
    // Drops the reason of an earlier attempt, so after a successful save the text is empty.
    saveFailure.clear();
    if (! db.isOpen())
        return failSave ("the Set file is not open");
    // Either sign is enough to stop: the mode the store was opened in, or the connection itself
    // reporting that it cannot write.
    if (mode == OpenMode::ReadOnly || db.isReadOnly())
        return failSave ("the Set file is open read-only");
    // Checked before the lock is taken, so a file that fails this test is left without a write
    // being tried. writeModelRows repeats the check on the rows it has just written.
    if (verifyAudioIntentOwner (db) != AudioIntentVerdict::matches)
        return failSave ("the Set's stored audio settings could not be verified (" + db.lastError() + ")");

    // An immediate transaction takes the write lock at once, so a file locked by another
    // connection is noticed here and not after the old rows have been deleted.
    SQLiteTransaction tx (db, lockWaitMs < 0 ? db.beginImmediate() : db.beginImmediateWaitingAtMost (lockWaitMs));
    if (! tx.active)
        return failSave (db.lastError());

    // Computed once and used twice, for the rows and for publishSaveStamps, so the file and the
    // model end up with the same values.
    const auto stamps = computeSaveStamps (model);
    // The reason is taken before the guard rolls the transaction back, which
    // clears SQLite's error text.
    if (! writeModelRows (model, stamps) || ! db.commit())
        return failSave (db.lastError());
    // Tells the guard that there is nothing left to roll back. On the failing path above it stays
    // set, and leaving the function undoes the partial write.
    tx.active = false;

    // Has to wait for the commit. Published earlier, the stamps would describe a save that a
    // failed commit had just undone.
    publishSaveStamps (model, stamps);
    model.displayNameDirty = false;
    return true;
}

// Relies on the transaction opened by save. It returns at the first failure with the old rows
// already deleted and perhaps some new ones in place, so the caller must roll back whenever the
// result is false.
bool SQLiteSetStore::writeModelRows (const SetModel& model, const SetSaveStamps& stamps)
{
    const juce::String setId = model.setId;

    // Banks and pads are rewritten from scratch, which is how those removed from the model leave
    // the file. Pads are deleted before Banks and inserted after them, so no pad row stands
    // without its Bank in between. Cue usage is not touched.
    if (! db.exec ("DELETE FROM carts; DELETE FROM banks;"))
        return false;

    {
        // The subquery carries the first created_at through later saves. An empty model name keeps
        // the stored one: with "Friday" in the file and an empty displayName, the row still says
        // "Friday" afterwards. The name is parameter 6 although it is the second column.
        auto setRow = db.prepare ("INSERT INTO sets"
                                  "     (id, name, created_at, updated_at,"
                                  "      stable_set_id, content_fingerprint, source_package_id, last_fingerprinted_at) "
                                  "VALUES (?1, ?6,"
                                  "        COALESCE((SELECT created_at FROM sets WHERE id=?1), datetime('now')),"
                                  "        datetime('now'), ?2, ?3, ?4, ?5) "
                                  "ON CONFLICT(id) DO UPDATE SET"
                                  "     name                  = CASE WHEN excluded.name = ''"
                                  "                                 THEN sets.name"
                                  "                                 ELSE excluded.name END,"
                                  "     updated_at            = excluded.updated_at,"
                                  "     stable_set_id         = excluded.stable_set_id,"
                                  "     content_fingerprint   = excluded.content_fingerprint,"
                                  "     source_package_id     = excluded.source_package_id,"
                                  "     last_fingerprinted_at = excluded.last_fingerprinted_at;");
        // sourcePackageId comes straight from the model; the other identity values come from the
        // stamps.
        setRow.bindText (1, setId);
        setRow.bindText (2, stamps.stableSetId);
        setRow.bindText (3, stamps.contentFingerprint);
        setRow.bindText (4, model.sourcePackageId);
        setRow.bindText (5, stamps.lastFingerprintedAt);
        setRow.bindText (6, model.displayName);
        if (! runOnce (setRow))
            return false;
    }
    {
        auto defaults = db.prepare (setfile::upsertSetSettingsSql());
        defaults.bindText (1, setId);
        defaults.bindText (2, toText (model.cartDefaults.playMode));
        defaults.bindText (3, toText (model.cartDefaults.behavior));
        defaults.bindText (4, toText (model.cartDefaults.concurrency));
        if (! runOnce (defaults))
            return false;
    }
    {
        // readSnapshot asks for these four keys by name, so a setting added here is loaded only if
        // it is also added to a query there.
        auto kv = db.prepare (setfile::upsertSettingKvSql());
        if (! setfile::writeSettingRows (kv, setId,
                                         { { "routing.default_output_bus", juce::String (model.routing.outputBus) },
                                           { "routing.default_cue_to_headphones", setfile::flagText (model.routing.cueToHeadphones) },
                                           { "hotkeys.custom_layout", model.keyboard.customLayout },
                                           { "hotkeys.pinned", setfile::flagText (model.keyboard.pinned) } }))
            return false;
    }

    {
        // The 27 placeholders must equal the number of names in setfile::bankColumnList(). If the
        // two drift apart the statement cannot be prepared and the save fails.
        auto insert = db.prepare (juce::String ("INSERT INTO banks(") + setfile::bankColumnList()
                                  + ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,"
                                    "       ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27);");
        if (! insert.isValid())
            return false;
        // Writes the Banks held in the stamps, not model.banks: the model is const here and
        // receives its stamps after the commit.
        for (auto& bank : stamps.banks)
            if (! insertBank (insert, bank))
                return false;
    }
    {
        // Lets each pad find its Bank's audio defaults without searching the Bank list again for
        // every pad.
        std::unordered_map<int, BankAudioDefaults> bankDefaults;
        for (auto& bank : model.banks)
            bankDefaults.emplace (bank.id, bank.audioDefaults);

        auto insert = db.prepare ("INSERT INTO carts(id, bank_id, slot, name, file_path, gain_db,"
                                  "                  fade_in_ms, fade_out_ms, loop, excl_group,"
                                  "                  colour, name_font_size, hotkey, midi_note, notes, follow_action,"
                                  "                  trim_start_ms, trim_end_ms, output_bus, role,"
                                  "                  routing_mode, cue_to_headphones,"
                                  "                  analysis_valid, peak_db, rms_db,"
                                  "                  suggested_gain_db, auto_gain_enabled,"
                                  "                  cart_play_mode_state, cart_play_mode_override,"
                                  "                  cart_behavior_state,  cart_behavior_override,"
                                  "                  cart_concurrency_state, cart_concurrency_override,"
                                  "                  media_asset_id, midi_channel,"
                                  "                  lufs_db, true_peak_db,"
                                  "                  audio_gain_state, audio_fade_in_state, audio_fade_out_state,"
                                  "                  audio_gain_override_db, audio_fade_in_override_ms, audio_fade_out_override_ms,"
                                  "                  active_hot_cue_uid) "
                                  "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,"
                                  "      ?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31,?32,?33,?34,?35,?36,?37,"
                                  "      ?38,?39,?40,?41,?42,?43,?44);");
        if (! insert.isValid())
            return false;
        for (auto& cart : model.carts)
        {
            // A pad whose Bank id is not in the map gets the values of a default-constructed
            // BankAudioDefaults for its effective gain and fades.
            const auto found = bankDefaults.find (cart->bankId);
            if (! insertCart (insert, *cart, found != bankDefaults.end() ? found->second : BankAudioDefaults {}))
                return false;
        }
    }

    // The order counts, and each step runs only if the one before it succeeded: seed the owner
    // record, verify it, then set the marker that says it was initialised. A failure fails the
    // save, so its rollback takes all three back.
    return seedAudioIntentOwner() && verifyAudioIntentOwner (db) == AudioIntentVerdict::matches
           && setMetaMarker (setfile::audioIntentOwnerInitializedKey);
}

// True when every row was stored. Otherwise unwritten, which may be null, receives the indexes
// into rows that were not stored, so the caller can keep those for another attempt.
bool SQLiteSetStore::saveCueUsage (const std::vector<CueUsageRow>& rows, std::vector<size_t>* unwritten)
{
    // Appends every index, so the list must be empty beforehand. That holds on each path, because
    // it is cleared before the first use and single refusals are gathered in a separate list.
    const auto allUnwritten = [&]
    {
        if (unwritten != nullptr)
            for (size_t i = 0; i < rows.size(); ++i)
                unwritten->push_back (i);
        return false;
    };
    if (unwritten != nullptr)
        unwritten->clear();
    if (! db.isOpen() || mode == OpenMode::ReadOnly)
        return allUnwritten();
    // Nothing to write counts as success and opens no transaction.
    if (rows.empty())
        return true;

    // A plain BEGIN: usage is written often and must not wait for the write
    // lock before it has anything to write. A BEGIN that fails opened nothing
    // of ours, so there is nothing to roll back (and an outer transaction on
    // this connection is not ours to end).
    if (! db.exec ("BEGIN;"))
        return allUnwritten();
    // A row that conflicts with a stored one replaces it whole. playCount and score must therefore
    // be totals, not amounts to add.
    auto insert = db.prepare ("INSERT OR REPLACE INTO cue_usage (stable_bank_id, slot, cue_title, play_count, score, "
                              "last_played_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6);");
    if (! insert.isValid())
    {
        db.rollbackNoThrow();
        return allUnwritten();
    }
    // Kept apart from unwritten until the commit has decided, since a failed commit turns every
    // row into an unwritten one.
    std::vector<size_t> refused;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        insert.reset();
        // A row without a stable Bank id is refused before anything is bound. A NaN score becomes
        // 0.0, as SQLite would store it as NULL. With three rows and an empty id in the second,
        // rows 0 and 2 are committed, unwritten holds 1 and the result is false.
        const bool bound = row.stableBankId.isNotEmpty() && insert.bindText (1, row.stableBankId)
                           && insert.bindInt (2, row.slot) && insert.bindText (3, row.title)
                           && insert.bindInt (4, row.playCount)
                           && insert.bindDouble (5, std::isnan (row.score) ? 0.0 : row.score)
                           && insert.bindText (6, row.lastPlayedIso);
        if (bound)
        {
            insert.step();
            if (! insert.failed())
                continue;
        }
        // A refused row does not stop the others, unless SQLite ended the
        // whole transaction (a full disk may): then nothing was written.
        if (! db.isInTransaction())
            return allUnwritten();
        refused.push_back (i);
    }
    // Lets go of the INSERT before the commit, so the statement is not still held open on the
    // connection when the transaction ends.
    insert = {};
    // Rows that were accepted one by one are lost with a failed commit, so all indexes are handed
    // back and not just the refused ones.
    if (! db.commit())
    {
        db.rollbackNoThrow();
        return allUnwritten();
    }
    if (unwritten != nullptr)
        *unwritten = refused;
    return refused.empty();
}

// The fallback stands in both for a missing key and for a read that failed, so the caller cannot
// tell the two apart. A key stored with an empty value returns the empty text, not the fallback.
juce::String SQLiteSetStore::getMeta (const juce::String& key, const juce::String& fallback)
{
    auto read = db.prepare ("SELECT value FROM meta WHERE key=?1;");
    if (read.bindText (1, key) && read.step())
        return read.columnText (0);
    return fallback;
}

// Inserts or overwrites in one statement, so the caller need not know whether the key exists. It
// opens no transaction: within an open one it is committed or rolled back together with the rest.
bool SQLiteSetStore::setMeta (const juce::String& key, const juce::String& value)
{
    auto write = db.prepare ("INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value;");
    if (! write.isValid())
        return false;
    write.bindText (1, key);
    write.bindText (2, value);
    return runOnce (write);
}

// A key that was not there is no failure; the result is true in that case too.
bool SQLiteSetStore::deleteMeta (const juce::String& key)
{
    auto erase = db.prepare ("DELETE FROM meta WHERE key=?1;");
    if (! erase.isValid())
        return false;
    erase.bindText (1, key);
    erase.step();
    return true;
}

// Needs a transaction opened by the caller, who rolls back unless the answer is written. On an
// existing row it changes the name and updated_at, leaving the identity columns alone. Unlike a
// full save, it stores an empty name as given.
SQLiteSetStore::NameWrite SQLiteSetStore::writeDisplayNameRow (const juce::String& rowId, const juce::String& name)
{
    {
        auto write = db.prepare ("INSERT INTO sets (id, name, created_at, updated_at) VALUES (?1, ?2, "
                                 "COALESCE((SELECT created_at FROM sets WHERE id=?1), datetime('now')), datetime('now')) "
                                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at;");
        if (! write.isValid())
            return NameWrite::notPrepared;
        write.bindText (1, rowId);
        write.bindText (2, name);
        write.step();
    }
    // The read-back is what proves the write.
    auto check = db.prepare ("SELECT name FROM sets WHERE id = ?1;");
    // The same connection sees its own uncommitted write, so the check can run before the commit.
    // A missing row, a failed read and a differing text all count as not verified.
    if (! check.bindText (1, rowId) || ! check.step() || check.columnText (0) != name)
        return NameWrite::notVerified;
    return NameWrite::written;
}

// Renames the Set in the file without a full save. No SetModel is involved, so a caller that holds
// one must update its name itself. error is empty on success and carries a short reason on
// failure.
bool SQLiteSetStore::setDisplayName (const juce::String& setId, const juce::String& name, juce::String& error)
{
    error.clear();
    if (! db.isOpen())
    {
        error = "Set store is not open";
        return false;
    }
    if (mode == OpenMode::ReadOnly)
    {
        error = "Set is read-only";
        return false;
    }
    // An empty id falls back to the row "main", so a name can be stored without a Set id.
    const juce::String rowId = setId.isNotEmpty() ? setId : juce::String ("main");

    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
    {
        error = "Display-name transaction could not start";
        return false;
    }
    // The two failing cases return with tx.active still set, so the guard rolls back on the way
    // out and a name that could not be verified does not stay in the file.
    switch (writeDisplayNameRow (rowId, name))
    {
        case NameWrite::notPrepared:
            error = "Could not prepare active display-name update";
            return false;
        case NameWrite::notVerified:
            error = "Active display-name write verification failed";
            return false;
        case NameWrite::written:
            break;
    }
    if (! db.commit())
    {
        error = "Display-name transaction commit failed";
        return false;
    }
    // Reached after a successful commit; from here on the guard must not try to roll back.
    tx.active = false;
    return true;
}

} // namespace tarvelo
