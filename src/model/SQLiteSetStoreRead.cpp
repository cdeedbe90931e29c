// Reading an open Set file into a SetSnapshot, and applying a snapshot to the
// model. Values are clamped into their ranges on the way in, so a hand-edited
// or damaged file cannot put out-of-range values into the model; a Bank or cue
// pad read that fails refuses the whole read rather than present a partial Set.
#include "model/SQLiteSetStore.h"

#include "model/EffectiveCartAudio.h"
#include "model/ILoudnessFaultJournal.h"
#include "model/LoudnessBounds.h"
#include "model/SetFileValues.h"
#include "model/SetModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tarvelo
{

namespace
{
using setfile::maxHotCueUidLength;
using setfile::maxNameFontSize;
// Caps the pad ids named in the loudness report, not the number reported: with 20 cleared pads the
// report says 20 and lists the first 8 met.
constexpr int maxJournalSampleIds = 8;

using setfile::behaviorFromText;
using setfile::concurrencyFromText;
using setfile::flagFromText;
using setfile::numberFromText;
using setfile::playModeFromText;
using setfile::stateFromText;

// Reads the full 64-bit value before clamping. Narrowed to 32 bits first, a stored 4294967297
// would come out as a believable 1 ms; here it becomes maxFadeMs, and a negative value becomes 0.
int fadeFromColumn (const SQLiteStatement& s, int column)
{
    return (int) std::clamp<std::int64_t> (s.columnInt64 (column), 0, maxFadeMs);
}

// Uses the same clampGainDb as insertBank and insertCart, so a gain written by a save comes back
// without a second adjustment.
float gainFromColumn (const SQLiteStatement& s, int column)
{
    return clampGainDb ((float) s.columnDouble (column));
}

// Colours are stored as non-negative 64-bit numbers by colourValue. Opaque black, 0xFF000000, is
// 4278190080 and would not fit a signed 32-bit read, hence the wide column access before the cast.
juce::uint32 colourFromColumn (const SQLiteStatement& s, int column)
{
    return (juce::uint32) s.columnInt64 (column);
}

// Column numbers are positions in setfile::bankColumnList(), counted from 0. insertBank binds the
// same list counted from 1, so column 24 here is parameter 25 there. A change to the list has to
// be made in all three places.
Bank bankFromRow (const SQLiteStatement& s)
{
    Bank bank;
    bank.id = s.columnInt (0);
    bank.index = s.columnInt (1);
    bank.name = s.columnText (2);
    bank.colour = colourFromColumn (s, 3);
    // A grid needs at least one cell each way: a stored 0 or -3 becomes 1. No upper limit is
    // applied here.
    bank.gridRows = std::max (1, s.columnInt (4));
    bank.gridCols = std::max (1, s.columnInt (5));
    bank.defaultRoutingMode = s.columnInt (6) == 1 ? 1 : 0;
    bank.defaultOutputBus = s.columnInt (7);
    bank.defaultCueToHeadphones = s.columnInt (8) != 0;
    const int autoMode = s.columnInt (9);
    // The range is checked before the cast, because a number outside the enum's values would
    // otherwise travel on as a mode no code handles. A stored 7 falls back to paletteCycle.
    bank.autoColourMode = (autoMode >= 0 && autoMode <= 3) ? (AutoColourMode) autoMode : AutoColourMode::paletteCycle;
    bank.autoColourIdx = std::max (0, s.columnInt (10));
    bank.cartDefaults.playModeState = stateFromText (s.columnText (11));
    bank.cartDefaults.playModeOverride = playModeFromText (s.columnText (12));
    bank.cartDefaults.behaviorState = stateFromText (s.columnText (13));
    bank.cartDefaults.behaviorOverride = behaviorFromText (s.columnText (14));
    bank.cartDefaults.concurrencyState = stateFromText (s.columnText (15));
    bank.cartDefaults.concurrencyOverride = concurrencyFromText (s.columnText (16));
    bank.stableBankId = s.columnText (17);
    bank.bankFingerprint = s.columnText (18);
    bank.sourcePackageId = s.columnText (19);
    bank.lastFingerprintedAt = s.columnText (20);
    bank.midiNote = s.columnInt (21);
    bank.midiChannel = s.columnInt (22);
    bank.keyboardKey = s.columnInt (23);
    bank.audioDefaults.gainDb = gainFromColumn (s, 24);
    bank.audioDefaults.fadeInMs = fadeFromColumn (s, 25);
    bank.audioDefaults.fadeOutMs = fadeFromColumn (s, 26);
    return bank;
}

// Column numbers follow the SELECT list in readSnapshot, which differs from the parameter order in
// insertCart. A column added in the middle of that list shifts every number after it, so new ones
// are easiest to add at the end.
Cart cartFromRow (const SQLiteStatement& s)
{
    Cart cart;
    cart.id = s.columnInt (0);
    cart.bankId = s.columnInt (1);
    cart.slot = s.columnInt (2);
    cart.name = s.columnText (3);
    cart.filePath = s.columnText (4);
    cart.audio.gainState = stateFromText (s.columnText (5));
    cart.audio.fadeInState = stateFromText (s.columnText (6));
    cart.audio.fadeOutState = stateFromText (s.columnText (7));
    cart.exclGroup = s.columnInt (8);
    cart.colour = colourFromColumn (s, 9);
    cart.nameFontSize = std::clamp (s.columnInt (10), 0, maxNameFontSize);
    cart.hotkey = s.columnText (11);
    cart.midiNote = s.columnInt (12);
    cart.notes = s.columnText (13);
    cart.followAction = s.columnInt (14);
    cart.trimStartMs = s.columnInt (15);
    cart.trimEndMs = s.columnInt (16);
    cart.outputBus = s.columnInt (17);
    cart.role = s.columnInt (18);
    cart.routingMode = s.columnInt (19);
    cart.cueToHeadphones = s.columnInt (20) != 0;
    cart.analysisValid = s.columnInt (21) != 0;
    cart.peakDb = (float) s.columnDouble (22);
    cart.rmsDb = (float) s.columnDouble (23);
    cart.suggestedGainDb = (float) s.columnDouble (24);
    // This flag lives in the column auto_gain_enabled; field and column have different names.
    cart.normalisationEnabled = s.columnInt (25) != 0;
    cart.playback.playModeState = stateFromText (s.columnText (26));
    cart.playback.playModeOverride = playModeFromText (s.columnText (27));
    cart.playback.behaviorState = stateFromText (s.columnText (28));
    cart.playback.behaviorOverride = behaviorFromText (s.columnText (29));
    cart.playback.concurrencyState = stateFromText (s.columnText (30));
    cart.playback.concurrencyOverride = concurrencyFromText (s.columnText (31));
    cart.mediaAssetId = s.columnText (32);
    cart.midiChannel = s.columnInt (33);
    cart.lufsDb = (float) s.columnDouble (34);
    cart.truePeakDb = (float) s.columnDouble (35);
    cart.audio.gainOverrideDb = gainFromColumn (s, 36);
    cart.audio.fadeInOverrideMs = fadeFromColumn (s, 37);
    cart.audio.fadeOutOverrideMs = fadeFromColumn (s, 38);
    // insertCart cuts the uid to the same length, so one that has been saved once reads back
    // unchanged.
    cart.activeHotCueUid = s.columnText (39).substring (0, maxHotCueUidLength);
    return cart;
}

// Clears loudness figures no real source can have, so the pad is analysed
// again. True when it cleared something.
bool clearImplausibleLoudness (Cart& cart, float bound)
{
    if (cart.lufsDb <= -199.0f)
    {
        cart.analysisValid = false;
        return false;
    }
    // A value equal to the bound is kept; the limit itself can still be measured.
    if (cart.lufsDb > bound)
    {
        cart.lufsDb = -200.0f;
        cart.analysisValid = false;
        return true;
    }
    return false;
}

// An empty function means the read cannot be cancelled, which is how loadInto calls it. It has to
// be tested first, since calling an empty std::function throws.
bool isCancelled (const std::function<bool()>& cancelled)
{
    return cancelled && cancelled();
}

// "SQLiteSetStore: <what> — refusing to present a partial Set<suffix>"
void logPartialSetRefusal (const juce::String& what, const juce::String& suffix)
{
    // The dash is given as its three UTF-8 bytes through CharPointer_UTF8, because a juce::String
    // built from a plain char literal expects ASCII.
    juce::Logger::writeToLog ("SQLiteSetStore: " + what + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "))
                              + "refusing to present a partial Set" + suffix);
}
// Hands every row of `sql` to onRow. False, with a log line, when the
// statement cannot be prepared or a row cannot be read; false without one
// when the read is cancelled or onRow refuses the row.
template <typename OnRow>
bool readEveryRow (SQLiteDatabase& db, const juce::String& sql, const juce::String& what,
                   const std::function<bool()>& cancelled, OnRow&& onRow)
{
    auto rows = db.prepare (sql);
    if (! rows.isValid())
    {
        logPartialSetRefusal (what + " read could not be prepared", ": " + db.lastError());
        return false;
    }
    int count = 0;
    while (rows.step())
    {
        // Cancellation is asked before each row is handed over, so a long read stops within one
        // row. Rows passed on earlier stay with the caller, who must discard them when the result
        // is false.
        if (isCancelled (cancelled) || ! onRow (rows))
            return false;
        ++count;
    }
    // step() ends the loop both at the last row and on an error. Without this test a read that
    // broke off after 40 of 64 pads would pass for a complete Set of 40.
    if (rows.failed())
    {
        logPartialSetRefusal (what + " read failed after " + juce::String (count) + " row(s)", ": " + db.lastError());
        return false;
    }
    return true;
}

// Runs a key/value query on set_settings_kv bound to the Set id. False when
// it cannot be prepared.
template <typename Apply>
bool readSettings (SQLiteDatabase& db, const char* sql, const juce::String& setId, Apply&& apply)
{
    // True means the query could be run, not that it found anything. With no matching keys, apply
    // is not called and the caller's target keeps the values it started with.
    auto rows = db.prepare (sql);
    if (! rows.isValid())
        return false;
    rows.bindText (1, setId);
    while (rows.step())
        apply (rows.columnText (0), rows.columnText (1));
    return true;
}
} // namespace

// True covers two outcomes: a complete Set, with hasContent set, and a file without Banks, with
// hasContent left alone. False means closed, cancelled or refused, and the snapshot may then hold
// part of the rows, so callers must not use it.
bool SQLiteSetStore::readSnapshot (SetSnapshot& out, const juce::String& setId, const std::function<bool()>& cancelled)
{
    if (! db.isOpen())
        return false;
    // Banks and pads are appended further down, so rows from an earlier read into the same
    // snapshot have to go first. A closed store returns before this and leaves the snapshot as it
    // was.
    out = SetSnapshot {};
    if (isCancelled (cancelled))
        return false;

    {
        // A missing sets row is not a failure. hasSetRow then stays unset, and
        // applySnapshotToModel blanks the model's identity and name.
        auto identity = db.prepare ("SELECT stable_set_id, content_fingerprint, source_package_id, last_fingerprinted_at, name "
                                    "FROM sets WHERE id = ?1;");
        if (identity.bindText (1, setId) && identity.step())
        {
            out.hasSetRow = true;
            out.stableSetId = identity.columnText (0);
            out.contentFingerprint = identity.columnText (1);
            out.sourcePackageId = identity.columnText (2);
            out.lastFingerprintedAt = identity.columnText (3);
            out.displayName = identity.columnText (4);
        }
    }
    {
        // Without this row hasCartDefaults stays unset and the model keeps the cart defaults it
        // already has, unlike the identity fields, which are blanked.
        auto defaults = db.prepare ("SELECT default_cart_play_mode, default_cart_behavior, default_cart_concurrency "
                                    "FROM set_settings WHERE set_id = ?1;");
        if (defaults.bindText (1, setId) && defaults.step())
        {
            out.hasCartDefaults = true;
            out.cartDefaults.playMode = playModeFromText (defaults.columnText (0));
            out.cartDefaults.behavior = behaviorFromText (defaults.columnText (1));
            out.cartDefaults.concurrency = concurrencyFromText (defaults.columnText (2));
        }
    }
    // hasRouting becomes true even when neither key is stored, so applying the snapshot then puts
    // SetSnapshot's own routing defaults into the model. The key names must match those written in
    // writeModelRows.
    out.hasRouting = readSettings (db,
                                   "SELECT key, value FROM set_settings_kv WHERE set_id = ?1 AND key IN "
                                   "('routing.default_output_bus',                               "
                                   "'routing.default_cue_to_headphones');",
                                   setId, [&] (const juce::String& key, const juce::String& value) { setfile::applyRoutingSetting (key, value, out.routing); });
    out.hasKeyboard = readSettings (db,
                                    "SELECT key, value FROM set_settings_kv WHERE set_id = ?1 AND key IN "
                                    "('hotkeys.custom_layout',                               'hotkeys.pinned');",
                                    setId, [&] (const juce::String& key, const juce::String& value) { setfile::applyKeyboardSetting (key, value, out.keyboard); });

    // The rows arrive in idx order, so out.banks is sorted by Bank position. A failure here ends
    // the read before any pad is looked at.
    const bool banksRead = readEveryRow (db, juce::String ("SELECT ") + setfile::bankColumnList() + " FROM banks ORDER BY idx;",
                                         "bank", cancelled, [&] (const SQLiteStatement& row) {
                                             out.banks.push_back (bankFromRow (row));
                                             return true;
                                         });
    if (! banksRead)
        return false;
    // Returning here also skips pads and cue usage. hasContent is not set, so applySnapshotToModel
    // answers false and the model stays as it is.
    if (out.banks.empty())
        return true; // a file without Banks: no content, no failure

    // Gathered before the pads are read so that each pad's Bank can be checked by a single lookup.
    std::unordered_set<int> bankIds;
    for (auto& bank : out.banks)
        bankIds.insert (bank.id);

    // Above this no source the decoder folds to stereo can measure.
    const float lufsBound = implausibleLufsBound (worstCaseChannelCount);
    int clearedCount = 0;
    juce::StringArray clearedIds;
    // The list must stay in step with cartFromRow. The older columns gain_db, fade_in_ms,
    // fade_out_ms and loop are written by the save but not selected here; gain and fades come from
    // the state and override columns instead.
    const bool cartsRead = readEveryRow (
        db,
        "SELECT id, bank_id, slot, name, file_path,"
        "       audio_gain_state, audio_fade_in_state,"
        "       audio_fade_out_state, excl_group, colour, name_font_size, hotkey, midi_note,"
        "       notes, follow_action, trim_start_ms, trim_end_ms, output_bus,"
        "       role, routing_mode, cue_to_headphones,"
        "       analysis_valid, peak_db, rms_db, suggested_gain_db,"
        "       auto_gain_enabled,"
        "       cart_play_mode_state, cart_play_mode_override,"
        "       cart_behavior_state,  cart_behavior_override,"
        "       cart_concurrency_state, cart_concurrency_override,"
        "       media_asset_id, midi_channel,"
        "       lufs_db, true_peak_db,"
        "       audio_gain_override_db, audio_fade_in_override_ms, audio_fade_out_override_ms,"
        "       active_hot_cue_uid "
        "FROM carts ORDER BY bank_id, slot;",
        "cart", cancelled, [&] (const SQLiteStatement& row) {
            auto cart = cartFromRow (row);
            // A pad without its Bank points to a damaged file, so the whole read is refused. The
            // line is logged here because readEveryRow stays silent when the callback is the one
            // to refuse.
            if (bankIds.count (cart.bankId) == 0)
            {
                logPartialSetRefusal ("cart read found cue pad " + juce::String (cart.id) + " in Bank "
                                          + juce::String (cart.bankId) + ", which was not read",
                                      {});
                return false;
            }
            // The order of the two tests matters: the counter moves for cleared pads alone, and it
            // is compared before it goes up. The ninth cleared pad compares 8 with 8, so it is
            // counted but not listed.
            if (clearImplausibleLoudness (cart, lufsBound) && clearedCount++ < maxJournalSampleIds)
                clearedIds.add ("bank" + juce::String (cart.bankId) + ".slot" + juce::String (cart.slot));
            out.carts.push_back (std::move (cart));
            return true;
        });
    if (! cartsRead)
        return false;

    // Reported after the last pad, so a cancelled or refused read leaves no entry. The clearing
    // has happened in memory; the file changes when the model is next saved.
    if (clearedCount > 0)
        ILoudnessFaultJournal::report ({ "carts", "persisted-cleared", clearedCount, clearedIds });

    if (isCancelled (cancelled))
        return false;
    // The result is ignored on purpose of the contract: usage is an extra, and a Set whose usage
    // cannot be read still loads, with an empty list.
    loadCueUsage (out.cueUsage);
    // Set as the last step, so no earlier return can leave a partly filled snapshot that
    // applySnapshotToModel would accept.
    out.hasContent = true;
    return true;
}

// The list is emptied even when the store is closed, so a caller never sees old rows after a
// failure to open the query. The query has no ORDER BY, so nothing may depend on the order of the
// rows.
bool SQLiteSetStore::loadCueUsage (std::vector<CueUsageRow>& out)
{
    out.clear();
    if (! db.isOpen())
        return false;
    auto rows = db.prepare ("SELECT stable_bank_id, slot, cue_title, play_count, score, last_played_at FROM cue_usage;");
    if (! rows.isValid())
        return false;
    while (rows.step())
        out.push_back ({ rows.columnText (0), rows.columnInt (1), rows.columnText (2), rows.columnInt (3),
                         rows.columnDouble (4), rows.columnText (5) });
    return true;
}

// Consumes the snapshot on success, since its Banks and pads are moved into the model. When it
// returns false nothing has been moved.
bool SQLiteSetStore::applySnapshotToModel (SetModel& model, SetSnapshot&& snapshot)
{
    // All or nothing: a snapshot without content leaves the model as it is.
    if (! snapshot.hasContent)
        return false;

    // Without a sets row the file carries no identity: the model must not
    // keep another Set's, or the next save would stamp that Set's stable id
    // into this file.
    model.stableSetId = snapshot.hasSetRow ? snapshot.stableSetId : juce::String();
    model.contentFingerprint = snapshot.hasSetRow ? snapshot.contentFingerprint : juce::String();
    model.sourcePackageId = snapshot.hasSetRow ? snapshot.sourcePackageId : juce::String();
    model.lastFingerprintedAt = snapshot.hasSetRow ? snapshot.lastFingerprintedAt : juce::String();
    model.displayName = snapshot.hasSetRow ? snapshot.displayName : juce::String();
    // The name now equals what the file holds, so no rename is waiting to be saved.
    model.displayNameDirty = false;

    if (snapshot.hasCartDefaults)
    {
        model.cartDefaults = snapshot.cartDefaults;
        model.sendChangeMessage();
    }
    if (snapshot.hasRouting)
    {
        model.routing = snapshot.routing;
        model.sendChangeMessage();
    }
    if (snapshot.hasKeyboard)
        model.keyboard = snapshot.keyboard;

    // Comes last so that the Set-wide defaults, routing and keyboard values are already in place
    // when the Banks and pads are swapped.
    model.replaceBanksAndCarts (std::move (snapshot.banks), std::move (snapshot.carts));
    return true;
}

// model.setId chooses which rows are read, so it has to be set before the call. False means either
// a failed read or a file without Banks; the model is unchanged in both cases.
bool SQLiteSetStore::loadInto (SetModel& model)
{
    SetSnapshot snapshot;
    if (! readSnapshot (snapshot, model.setId, {}))
        return false;
    return applySnapshotToModel (model, std::move (snapshot));
}

} // namespace tarvelo
