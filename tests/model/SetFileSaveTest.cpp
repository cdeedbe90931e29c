// Saving a Set: the round trip, the file seen from outside, failed saves,
// cue usage, meta rows and the display name.
#include "SetFileFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;

namespace
{
// Compares with EXPECT, so one run shows each field that differs instead of stopping at the first.
// A field added to Bank has to be added here too, or its loss in a save goes unnoticed by this
// comparison.
void expectSameBank (const Bank& a, const Bank& b)
{
    SCOPED_TRACE (a.name);
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.index, b.index);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.colour, b.colour);
    EXPECT_EQ (a.gridRows, b.gridRows);
    EXPECT_EQ (a.gridCols, b.gridCols);
    EXPECT_EQ (a.autoColourMode, b.autoColourMode);
    EXPECT_EQ (a.autoColourIdx, b.autoColourIdx);
    EXPECT_EQ (a.defaultRoutingMode, b.defaultRoutingMode);
    EXPECT_EQ (a.defaultOutputBus, b.defaultOutputBus);
    EXPECT_EQ (a.defaultCueToHeadphones, b.defaultCueToHeadphones);
    EXPECT_EQ (a.cartDefaults, b.cartDefaults);
    EXPECT_EQ (a.audioDefaults, b.audioDefaults);
    EXPECT_EQ (a.midiNote, b.midiNote);
    EXPECT_EQ (a.midiChannel, b.midiChannel);
    EXPECT_EQ (a.keyboardKey, b.keyboardKey);
    EXPECT_EQ (a.stableBankId, b.stableBankId);
    EXPECT_EQ (a.bankFingerprint, b.bankFingerprint);
    EXPECT_EQ (a.sourcePackageId, b.sourcePackageId);
    EXPECT_EQ (a.lastFingerprintedAt, b.lastFingerprintedAt);
}

// Everything but sourceRevision; an inheriting audio axis reads back with its
// effective value in the override field.
void expectSameCart (const Cart& saved, const Cart& read, const BankAudioDefaults& bank)
{
    SCOPED_TRACE (saved.name);
    EXPECT_EQ (saved.id, read.id);
    EXPECT_EQ (saved.bankId, read.bankId);
    EXPECT_EQ (saved.slot, read.slot);
    EXPECT_EQ (saved.name, read.name);
    EXPECT_EQ (saved.filePath, read.filePath);
    EXPECT_EQ (saved.mediaAssetId, read.mediaAssetId);
    // Adjusts a copy of the saved pad to what the file is expected to return. With a Bank gain of
    // -6 and an inheriting pad whose override is 0, the file holds -6 in the override column, so
    // -6 must be read. An axis in the override state is compared as it stands.
    auto audio = saved.audio;
    if (audio.gainState == InheritState::inherit)
        audio.gainOverrideDb = bank.gainDb;
    if (audio.fadeInState == InheritState::inherit)
        audio.fadeInOverrideMs = bank.fadeInMs;
    if (audio.fadeOutState == InheritState::inherit)
        audio.fadeOutOverrideMs = bank.fadeOutMs;
    EXPECT_EQ (audio, read.audio);
    // Playback gets no such adjustment: its override values must come back as they were saved,
    // whether or not they are in force.
    EXPECT_EQ (saved.playback, read.playback);
    EXPECT_EQ (saved.exclGroup, read.exclGroup);
    EXPECT_EQ (saved.colour, read.colour);
    EXPECT_EQ (saved.nameFontSize, read.nameFontSize);
    EXPECT_EQ (saved.hotkey, read.hotkey);
    EXPECT_EQ (saved.midiNote, read.midiNote);
    EXPECT_EQ (saved.midiChannel, read.midiChannel);
    EXPECT_EQ (saved.notes, read.notes);
    EXPECT_EQ (saved.followAction, read.followAction);
    EXPECT_EQ (saved.trimStartMs, read.trimStartMs);
    EXPECT_EQ (saved.trimEndMs, read.trimEndMs);
    EXPECT_EQ (saved.activeHotCueUid, read.activeHotCueUid);
    EXPECT_EQ (saved.routingMode, read.routingMode);
    EXPECT_EQ (saved.outputBus, read.outputBus);
    EXPECT_EQ (saved.cueToHeadphones, read.cueToHeadphones);
    EXPECT_EQ (saved.role, read.role);
    EXPECT_EQ (saved.analysisValid, read.analysisValid);
    EXPECT_EQ (saved.peakDb, read.peakDb);
    EXPECT_EQ (saved.rmsDb, read.rmsDb);
    EXPECT_EQ (saved.lufsDb, read.lufsDb);
    EXPECT_EQ (saved.truePeakDb, read.truePeakDb);
    EXPECT_EQ (saved.suggestedGainDb, read.suggestedGainDb);
    EXPECT_EQ (saved.normalisationEnabled, read.normalisationEnabled);
}

// A soft limit on the size of files this process may grow, as a full disk
// would impose; SIGXFSZ is ignored meanwhile so the write just fails.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        // Ignored before the limit is set, because the default action of SIGXFSZ ends the process.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // The hard limit is left alone. An unprivileged process may raise its soft limit again up
        // to the hard one, and the destructor depends on that.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order, so that the signal stays ignored for as long as the limit is in
        // force.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

// Shrinks the WAL to nothing so that the next commit must grow it.
void emptyTheWal (SQLiteSetStore& store)
{
    // TRUNCATE mode first copies the logged pages into the database file and then cuts the WAL to
    // zero bytes. A failed ASSERT returns from this helper, not from the calling test.
    ASSERT_TRUE (store.database().exec ("PRAGMA wal_checkpoint(TRUNCATE);"));
}
} // namespace

TEST (SetFileSaveTest, RoundTripGivesBackTheModel)
{
    TempDir dir;
    const auto file = dir.file ("round.tarvelo");
    auto saved = makeVariedModel();
    // Taken before the save, so that the comparison below shows that the model is stamped with the
    // fingerprint of the content it was given.
    const auto fingerprintBefore = saved->computeContentFingerprint();
    {
        // Each store lives in its own block and is gone before the next one opens, so the second
        // model is built from the file and not from anything the first store still held.
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite));
        // Raised by hand to see that a successful save lowers it.
        saved->displayNameDirty = true;
        ASSERT_TRUE (store.save (*saved));
    }
    EXPECT_FALSE (saved->displayNameDirty);
    EXPECT_EQ (saved->contentFingerprint, fingerprintBefore);
    EXPECT_EQ (saved->stableSetId.length(), 36);

    SetModel read;
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadOnly));
        ASSERT_TRUE (store.loadInto (read));
    }
    EXPECT_EQ (read.stableSetId, saved->stableSetId);
    EXPECT_EQ (read.contentFingerprint, saved->contentFingerprint);
    EXPECT_EQ (read.sourcePackageId, saved->sourcePackageId);
    EXPECT_EQ (read.lastFingerprintedAt, saved->lastFingerprintedAt);
    EXPECT_EQ (read.displayName, saved->displayName);
    EXPECT_EQ (read.cartDefaults, saved->cartDefaults);
    EXPECT_EQ (read.routing, saved->routing);
    EXPECT_EQ (read.keyboard, saved->keyboard);
    EXPECT_EQ (read.nextCartId, saved->nextCartId);

    // The sizes are asserted because the loops index both models. Banks and pads are matched by
    // position, so their order has to survive the round trip too.
    ASSERT_EQ (read.banks.size(), saved->banks.size());
    for (size_t i = 0; i < read.banks.size(); ++i)
        expectSameBank (saved->banks[i], read.banks[i]);
    ASSERT_EQ (read.carts.size(), saved->carts.size());
    for (size_t i = 0; i < read.carts.size(); ++i)
        expectSameCart (*saved->carts[i], *read.carts[i], findBankById (saved->banks, saved->carts[i]->bankId)->audioDefaults);

    // The content reads back as the same Set and the same Banks.
    EXPECT_EQ (read.computeContentFingerprint(), saved->contentFingerprint);
    // Effective values filled in for inheriting pads must not shift a fingerprint, or a Set would
    // look modified straight after loading.
    for (size_t i = 0; i < read.banks.size(); ++i)
        EXPECT_EQ (read.computeBankFingerprint (read.banks[i]), saved->banks[i].bankFingerprint);

    // A second save keeps the identities; an empty display name keeps the stored one.
    const auto firstSetId = saved->stableSetId;
    const auto firstBankId = saved->banks[3].stableBankId;
    saved->displayName = "";
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadWrite));
        ASSERT_TRUE (store.save (*saved));
    }
    EXPECT_EQ (saved->stableSetId, firstSetId);
    EXPECT_EQ (saved->banks[3].stableBankId, firstBankId);
    EXPECT_EQ (sqliteCli (file, "SELECT name FROM sets WHERE id = 'main';"), "Friday show");
}

// The file as an older version, a support engineer or a package tool sees it.
TEST (SetFileSaveTest, SavedFileCheckedFromOutside)
{
    TempDir dir;
    const auto file = dir.file ("outside.tarvelo");
    auto model = makeVariedModel();
    auto& bank = model->banks[0];
    bank.audioDefaults = { -6.0f, 0, 250 };
    auto& inheriting = model->getOrCreateCart (0, 30);
    // Default audio settings inherit the gain, so this pad should take the Bank's -6 dB.
    inheriting.audio = {};
    auto& loud = model->getOrCreateCart (0, 31);
    loud.audio.gainState = InheritState::override;
    // Beyond the 12 dB limit, so the file is expected to hold 12.0.
    loud.audio.gainOverrideDb = 20.0f;
    auto& looped = model->getOrCreateCart (0, 32);
    looped.playback.behaviorState = InheritState::override;
    looped.playback.behaviorOverride = CartBehavior::looped;
    // This Bank loops and its pad in slot 40 merely inherits that, while the pad in slot 32 loops
    // by its own override. The pair shows what the loop column records.
    model->banks[1].cartDefaults.behaviorState = InheritState::override;
    model->banks[1].cartDefaults.behaviorOverride = CartBehavior::looped;
    auto& loopsByBank = model->getOrCreateCart (1, 40);
    loopsByBank.playback = {};
    writeCurrentFile (file, *model);

    // The version is kept in two places, the SQLite header and the meta table, and they must
    // agree.
    EXPECT_EQ (sqliteCli (file, "PRAGMA user_version;"), "19");
    EXPECT_EQ (sqliteCli (file, "SELECT value FROM meta WHERE key = 'schema_version';"), "19");
    EXPECT_EQ (sqliteCli (file, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
    // The check prints a line for each broken reference, so empty output means that there is none.
    EXPECT_EQ (sqliteCli (file, "PRAGMA foreign_key_check;"), "");

    // Looks up a pad in the first Bank, whose id is 1 although pads are created in it by index 0.
    const auto row = [&] (int slot, const char* columns) {
        return sqliteCli (file, "SELECT " + std::string (columns) + " FROM carts WHERE bank_id = 1 AND slot = "
                                    + std::to_string (slot) + ";");
    };
    // Both gain columns get the effective gain: -6.0 from the Bank for the inheriting pad, and 20
    // clamped to 12.0 for the overriding one. The state column is what tells the two situations
    // apart.
    EXPECT_EQ (row (30, "gain_db || ' ' || audio_gain_override_db || ' ' || audio_gain_state"), "-6.0 -6.0 inherit");
    EXPECT_EQ (row (31, "gain_db || ' ' || audio_gain_override_db || ' ' || audio_gain_state"), "12.0 12.0 override");
    // The loop column follows the pad's own override. The pad in slot 40 inherits looping from its
    // Bank and still gets 0, so unlike gain_db this is not an effective value.
    EXPECT_EQ (row (32, "loop"), "1");
    EXPECT_EQ (sqliteCli (file, "SELECT loop FROM carts WHERE bank_id = 2 AND slot = 40;"), "0");
    EXPECT_EQ (row (30, "active_hot_cue"), "-1");

    // The intent copy equals what was saved.
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM carts c JOIN v18_audio_cart_intent i ON i.cart_id = c.id"
                                " WHERE i.audio_gain_override_db IS c.audio_gain_override_db;"),
               sqliteCli (file, "SELECT COUNT(*) FROM carts;"));

    // Column order of a file this version creates.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(name, ',') FROM pragma_table_info('banks');"),
               "id,idx,name,colour,grid_rows,grid_cols,default_routing_mode,default_output_bus,default_cue_to_headphones,"
               "auto_colour_mode,auto_colour_idx,stable_bank_id,bank_fingerprint,source_package_id,last_fingerprinted_at,"
               "midi_note,midi_channel,keyboard_key,default_gain_db,default_fade_in_ms,default_fade_out_ms,"
               "cart_play_mode_state,cart_play_mode_override,cart_behavior_state,cart_behavior_override,"
               "cart_concurrency_state,cart_concurrency_override");
    // media_asset_id has to stay last: the unreadable pad row case in the read tests stores its
    // long value there, so that the columns before it can still be read when the store is opened.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(name, ',') FROM pragma_table_info('carts');"),
               "id,bank_id,slot,name,file_path,gain_db,fade_in_ms,fade_out_ms,loop,excl_group,colour,name_font_size,"
               "hotkey,midi_note,midi_channel,notes,follow_action,trim_start_ms,trim_end_ms,active_hot_cue,"
               "active_hot_cue_uid,output_bus,role,routing_mode,cue_to_headphones,analysis_valid,peak_db,rms_db,"
               "lufs_db,true_peak_db,suggested_gain_db,auto_gain_enabled,audio_gain_state,audio_fade_in_state,"
               "audio_fade_out_state,audio_gain_override_db,audio_fade_in_override_ms,audio_fade_out_override_ms,"
               "cart_play_mode_state,cart_play_mode_override,cart_behavior_state,cart_behavior_override,"
               "cart_concurrency_state,cart_concurrency_override,media_asset_id");

    // Deleting a Bank takes its pads with it (with foreign keys on).
    ASSERT_NE (sqliteCli (file, "SELECT COUNT(*) FROM carts WHERE bank_id = 1;"), "0");
    // SQLite leaves foreign keys off by default for each new connection, so the cascade depends on
    // the deleting connection switching them on first, as this one does.
    EXPECT_EQ (sqliteCli (file, "PRAGMA foreign_keys = ON; DELETE FROM banks WHERE id = 1;"
                                " SELECT COUNT(*) FROM carts WHERE bank_id = 1;"),
               "0");
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
}

// A save that fails leaves the file as it was, and the model still looks
// modified, so the operator is still asked before the edits are dropped.
TEST (SetFileSaveTest, FailedSaveChangesNeitherFileNorModelStamps)
{
    struct Case
    {
        const char* name;
        std::function<void (SetModel&)> breakIt;
    };
    // The cases break three different rules: a pad needs its Bank, a place in a Bank holds one
    // pad, and no two Banks share an index.
    const Case cases[] = {
        { "pad in a Bank that does not exist", [] (SetModel& m) { m.carts[0]->bankId = 999; } },
        { "two pads in one place", [] (SetModel& m) { m.carts[1]->bankId = m.carts[0]->bankId; m.carts[1]->slot = m.carts[0]->slot; } },
        { "two Banks with one index", [] (SetModel& m) { m.banks[1].index = m.banks[0].index; } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        const auto file = dir.file ("failing.tarvelo");
        auto model = makeVariedModel();
        model->stableSetId = "";
        model->banks[2].stableBankId = "";
        writeCurrentFile (file, *model);
        const auto before = fileBytes (file);

        // New edits, then a save that cannot succeed.
        SetModel edited;
        {
            SQLiteSetStore reader;
            ASSERT_TRUE (reader.open (file, Mode::ReadOnly));
            // Loading gives a model whose stamps come from the file, so the edit made next is the
            // difference that must stay visible after the failed save.
            ASSERT_TRUE (reader.loadInto (edited));
        }
        edited.carts[0]->name = "Edited";
        // The ids are emptied so that the save has something to make up. The checks below then see
        // whether a new id reaches the model although nothing was stored.
        edited.stableSetId = "";
        edited.banks[2].stableBankId = "";
        c.breakIt (edited);
        // Captured after the breakage and just before the save, so a later difference can come
        // from nothing but the save.
        const auto recorded = edited.contentFingerprint;
        const auto bankStamp = edited.banks[0].bankFingerprint;
        const auto bankTime = edited.banks[0].lastFingerprintedAt;
        {
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (file, Mode::ReadWrite));
            EXPECT_FALSE (store.save (edited));
        }
        // Compared once the store is gone, so the bytes include whatever closing it does to the
        // file.
        EXPECT_TRUE (fileBytes (file) == before);
        EXPECT_EQ (edited.contentFingerprint, recorded);
        // A model counts as modified when its computed fingerprint differs from the recorded one.
        // Had the failed save updated the stamp, the edit would look saved.
        EXPECT_NE (edited.computeContentFingerprint(), edited.contentFingerprint);
        EXPECT_EQ (edited.stableSetId, "");
        EXPECT_EQ (edited.banks[2].stableBankId, "");
        EXPECT_EQ (edited.banks[0].bankFingerprint, bankStamp);
        EXPECT_EQ (edited.banks[0].lastFingerprintedAt, bankTime);
    }
}

TEST (SetFileSaveTest, SaveIsRefusedOnAReadOnlyStoreOrAMismatchedIntentCopy)
{
    TempDir dir;
    const auto file = dir.file ("refused.tarvelo");
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);
    const auto before = fileBytes (file);
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadOnly));
        // Each writing call has to refuse by itself. Of the four tried here, setDisplayName() is
        // the one that also hands back a reason.
        EXPECT_FALSE (store.save (*model));
        EXPECT_FALSE (store.saveCueUsage ({ { "b", 1, "t", 1, 1.0, "" } }));
        EXPECT_FALSE (store.setMeta ("k", "v"));
        juce::String error;
        EXPECT_FALSE (store.setDisplayName ("", "New", error));
        EXPECT_EQ (error, "Set is read-only");
    }
    EXPECT_TRUE (fileBytes (file) == before);

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    // Another writer changed the live audio columns after the open.
    execOnFile (file, "UPDATE banks SET default_gain_db = 1.0;");
    const auto stamp = model->contentFingerprint;
    model->carts[0]->name = "Edited";
    // The update changed banks but not the intent copy, so the two no longer agree. The store was
    // already open by then, so save() must make the comparison itself and cannot rely on the state
    // found at open.
    EXPECT_FALSE (store.save (*model));
    // The stamp is left alone as well, so the edited name still counts as unsaved.
    EXPECT_EQ (model->contentFingerprint, stamp);
}

// SQLite stores a NaN as NULL, which the NOT NULL columns refuse: without care
// one unusable analysis figure would make every save of the Set fail.
TEST (SetFileSaveTest, NotANumberFiguresAreSavedAsNotAnalysed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TempDir dir;
    const auto file = dir.file ("nan.tarvelo");
    SetModel model;
    auto& pad = model.getOrCreateCart (0, 0);
    pad.analysisValid = true;
    pad.lufsDb = -14.0f;
    // One bad figure among good ones: the whole analysis is expected to go, not just the peak. The
    // file then holds analysis_valid 0, a loudness of -200 and zeros, so the usable -14, -20, -1
    // and 3 are dropped with it.
    pad.peakDb = nan;
    pad.rmsDb = -20.0f;
    pad.truePeakDb = -1.0f;
    pad.suggestedGainDb = 3.0f;
    pad.audio.gainState = InheritState::override;
    // Gains are settings and not analysis figures. A NaN in the pad's override, or in the Bank
    // default below, is stored as 0.0.
    pad.audio.gainOverrideDb = nan;
    model.banks[0].audioDefaults.gainDb = nan;

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    ASSERT_TRUE (store.save (model));
    // The usage score takes a separate path into the file and needs the same care: its NaN becomes
    // 0.0.
    ASSERT_TRUE (store.saveCueUsage ({ { "bank", 0, "Pad", 2, (double) nan, "" } }));
    ASSERT_TRUE (store.close());

    EXPECT_EQ (sqliteCli (file, "SELECT analysis_valid || ' ' || lufs_db || ' ' || peak_db || ' ' || rms_db || ' ' ||"
                                " true_peak_db || ' ' || suggested_gain_db || ' ' || audio_gain_override_db FROM carts;"),
               "0 -200.0 0.0 0.0 0.0 0.0 0.0");
    EXPECT_EQ (sqliteCli (file, "SELECT default_gain_db FROM banks WHERE idx = 0;"), "0.0");
    EXPECT_EQ (sqliteCli (file, "SELECT score FROM cue_usage;"), "0.0");
}

TEST (SetFileSaveTest, ModelWithoutPadsSavesEmptyTables)
{
    TempDir dir;
    const auto file = dir.file ("empty.tarvelo");
    SetModel model;
    writeCurrentFile (file, model);
    // The counts are joined as text in the order pads, pad intents, Banks, Bank intents, so 0, 0,
    // 4 and 4 give 0044. The four Banks come with the default model and have their intent rows
    // even without pads.
    EXPECT_EQ (sqliteCli (file, "SELECT (SELECT COUNT(*) FROM carts) || (SELECT COUNT(*) FROM v18_audio_cart_intent)"
                                " || (SELECT COUNT(*) FROM banks) || (SELECT COUNT(*) FROM v18_audio_bank_intent);"),
               "0044");
}

// A full disk (here: a file size limit) makes the commit fail.
TEST (SetFileSaveTest, CommitFailureIsReportedAndPublishesNothing)
{
    TempDir dir;
    const auto file = dir.file ("full.tarvelo");
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    model->carts[0]->name = "Edited while the disk is full";
    // An empty id gives the save something to make up, and it must still be empty after the commit
    // has failed.
    model->banks[4].stableBankId = "";
    const auto stamp = model->contentFingerprint;
    const auto bankTime = model->banks[0].lastFingerprintedAt;
    // Done before the limit is set, because the checkpoint writes to the database file and would
    // itself run into the limit.
    emptyTheWal (store);
    {
        // The limit ends with this block, so the saves after it have room again.
        FileSizeLimit full (1024);
        EXPECT_FALSE (store.save (*model));
        std::vector<size_t> unwritten;
        // The row itself is good here and the file is what cannot take it, so index 0 must still
        // be reported as unwritten.
        EXPECT_FALSE (store.saveCueUsage ({ { "bank-a", 1, "Pad", 1, 0.5, "20240101T000000.000Z" } }, &unwritten));
        EXPECT_EQ (unwritten, std::vector<size_t> ({ 0 }));
    }
    EXPECT_EQ (model->contentFingerprint, stamp);
    EXPECT_EQ (model->banks[4].stableBankId, "");
    EXPECT_EQ (model->banks[0].lastFingerprintedAt, bankTime);

    // With room again both succeed on the same store.
    ASSERT_TRUE (store.save (*model));
    // This is the store whose commits failed. SQLite does not nest transactions, so one left open
    // by those failures would make the next BEGIN fail.
    EXPECT_TRUE (store.saveCueUsage ({ { "bank-a", 1, "Pad", 1, 0.5, "20240101T000000.000Z" } }));
    // After a save that succeeds the stamp catches up with the edited content, and the model no
    // longer counts as modified.
    EXPECT_EQ (model->contentFingerprint, model->computeContentFingerprint());
    ASSERT_TRUE (store.close());
    EXPECT_EQ (sqliteCli (file, "SELECT name FROM carts WHERE id = 1;"), "Edited while the disk is full");
    EXPECT_EQ (sqliteCli (file, "SELECT COUNT(*) FROM cue_usage;"), "1");
}

TEST (SetFileSaveTest, CueUsageWritesReportTheirOutcome)
{
    TempDir dir;
    const auto file = dir.file ("usage.tarvelo");
    SetModel model;
    writeCurrentFile (file, model);
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    // Positions matter, because failures are reported as indexes into this list: 1 has no Bank and
    // 2 has the slot that the trigger below refuses. Row 3 is good and comes after both, so giving
    // up at the first failure would lose it.
    const std::vector<CueUsageRow> rows { { "bank-a", 1, "One", 3, 1.5, "20240101T120000.000+0100" },
                                          { "", 2, "No Bank", 1, 1.0, "" },
                                          { "bank-a", 13, "Refused row", 1, 1.0, "" },
                                          { "bank-b", 0, "Two", 9, 4.0, "" } };

    // Starts with a stray entry to show that the call replaces the list and does not add to it,
    // even when there is nothing to write.
    std::vector<size_t> unwritten { 99 };
    EXPECT_TRUE (store.saveCueUsage ({}, &unwritten));
    EXPECT_TRUE (unwritten.empty());
    // A row without a Bank cannot be keyed: it is not written, and says so.
    EXPECT_FALSE (store.saveCueUsage ({ { "", 1, "only rows without a Bank", 1, 1.0, "" } }, &unwritten));
    EXPECT_EQ (unwritten, std::vector<size_t> ({ 0 }));

    // One row refused by the file does not stop the others, and is named.
    ASSERT_TRUE (store.database().exec ("CREATE TRIGGER refuse_13 BEFORE INSERT ON cue_usage WHEN NEW.slot = 13"
                                        " BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    // False means that at least one row was lost, not that nothing was written: rows 0 and 3 are
    // stored and the list names the other two.
    EXPECT_FALSE (store.saveCueUsage (rows, &unwritten));
    EXPECT_EQ (unwritten, std::vector<size_t> ({ 1, 2 }));
    std::vector<CueUsageRow> stored;
    ASSERT_TRUE (store.loadCueUsage (stored));
    EXPECT_EQ (stored.size(), 2u);

    // BEGIN fails inside a transaction that is not ours: nothing is written
    // into it and it is left for its owner.
    ASSERT_TRUE (store.database().exec ("BEGIN; INSERT INTO meta(key, value) VALUES ('outer', '1');"));
    EXPECT_FALSE (store.saveCueUsage ({ { "bank-c", 5, "Inside", 1, 1.0, "" } }, &unwritten));
    EXPECT_EQ (unwritten, std::vector<size_t> ({ 0 }));
    // The outer row is still visible, so the refused call did not roll back its owner's work.
    EXPECT_EQ (store.getMeta ("outer", "gone"), "1");
    // ROLLBACK is an error in SQLite when no transaction is open, so its success shows that the
    // outer one had been neither committed nor ended.
    ASSERT_TRUE (store.database().exec ("ROLLBACK;"));
    ASSERT_TRUE (store.loadCueUsage (stored));
    EXPECT_EQ (stored.size(), 2u);

    // The table cannot be written at all: false for every row, and the
    // transaction is closed.
    ASSERT_TRUE (store.database().exec ("DROP TABLE cue_usage;"));
    EXPECT_FALSE (store.saveCueUsage (rows, &unwritten));
    EXPECT_EQ (unwritten, std::vector<size_t> ({ 0, 1, 2, 3 }));
    // Would fail if the call above had left its transaction open.
    EXPECT_TRUE (store.database().beginImmediate());
    EXPECT_TRUE (store.database().rollback());
}

TEST (SetFileSaveTest, MetaRowsAndDisplayName)
{
    TempDir dir;
    const auto file = dir.file ("meta.tarvelo");
    SQLiteSetStore closed;
    // Without an open file a lookup gives the caller's fallback, while the writing calls below
    // report false.
    EXPECT_EQ (closed.getMeta ("session.active_bank", "fallback"), "fallback");
    EXPECT_FALSE (closed.setMeta ("k", "v"));
    EXPECT_FALSE (closed.deleteMeta ("k"));
    juce::String error;
    EXPECT_FALSE (closed.setDisplayName ("", "x", error));
    EXPECT_EQ (error, "Set store is not open");

    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    EXPECT_EQ (store.getMeta ("session.active_bank", "0"), "0");
    EXPECT_TRUE (store.setMeta ("session.active_bank", "3"));
    // Writing the same key again replaces its value; the lookup below must find 5 and not 3.
    EXPECT_TRUE (store.setMeta ("session.active_bank", "5"));
    EXPECT_EQ (store.getMeta ("session.active_bank", "0"), "5");
    EXPECT_TRUE (store.deleteMeta ("session.active_bank"));
    // Deleting a key that is not there counts as success, since the key is absent afterwards
    // either way.
    EXPECT_TRUE (store.deleteMeta ("never.there"));
    EXPECT_EQ (store.getMeta ("session.active_bank", "gone"), "gone");

    // The bytes c3 a9 are UTF-8 for an accented e, and the space after them ends the hex escape.
    // The single quotes would break an SQL statement that had the name pasted into it unescaped.
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 'late' show");
    EXPECT_TRUE (store.setDisplayName ("", name, error)) << error;
    // The error still held the message from the closed store, so finding it empty shows that
    // success clears it.
    EXPECT_TRUE (error.isEmpty());
    ASSERT_TRUE (store.close());
    // The name is stored under the id main, although the test saved no model and passed an empty
    // first argument. The output is decoded as UTF-8 so that the accented letter compares equal.
    EXPECT_EQ (juce::String::fromUTF8 (sqliteCli (file, "SELECT id || ':' || name FROM sets;").c_str()), "main:" + name);
}
