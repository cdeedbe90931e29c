// Reading a Set file into a snapshot and applying it to the model.
#include "SetFileFixtures.h"
#include "model/ILoudnessFaultJournal.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;

namespace
{
// A current file with one Bank holding one pad, opened read-only; `edit` is
// then written by another connection, the way a hand edit or another writer
// would change the file under an open store.
struct EditedFile
{
    // Declaration order matters: members are destroyed in reverse, so the store goes before the
    // file and directory it was opened on.
    TempDir dir;
    juce::File file = dir.file ("edited.tarvelo");
    SQLiteSetStore store;

    explicit EditedFile (const juce::String& edit, int padCount = 1)
    {
        SetModel model;
        for (int slot = 0; slot < padCount; ++slot)
            model.getOrCreateCart (0, slot).name = "Pad " + juce::String (slot);
        writeCurrentFile (file, model);
        // The store is opened before the edit is applied, so whatever open() examines is the file
        // as written, and the edited values are first met by a later read. EXPECT is used because
        // the ASSERT macros cannot return from a constructor.
        EXPECT_TRUE (store.open (file, Mode::ReadOnly)) << store.openFailureMessage();
        // Foreign keys are off so that an edit may leave rows without their Bank, as one test does
        // with bank_id 77. An empty edit leaves the file alone.
        if (edit.isNotEmpty())
            execOnFile (file, "PRAGMA foreign_keys = OFF;" + edit);
    }

    // The snapshot is returned even when the outcome differs from expectOk, since EXPECT does not
    // stop the test.
    SetSnapshot read (bool expectOk = true)
    {
        SetSnapshot snapshot;
        EXPECT_EQ (store.readSnapshot (snapshot, "main", {}), expectOk);
        return snapshot;
    }
};

// Collects the repairs reported while it is alive. The destructor registers nullptr and does not
// restore an earlier journal, so two of these must not overlap.
class RecordingJournal final : public ILoudnessFaultJournal
{
public:
    RecordingJournal() { registerInstance (this); }
    ~RecordingJournal() override { registerInstance (nullptr); }
    void recordPersistedRepair (const LoudnessPersistedRepair& r) override { records.push_back (r); }
    void recordFault (const LoudnessFaultRecord&) override {}
    std::vector<LoudnessPersistedRepair> records;
};

// Points the first overflow page of a table's rows at a page that does not
// exist, so that reading the long column fails part-way through the rows.
void breakOverflowChain (const juce::File& file, const std::string& table)
{
    // The row must already hold a value too long for its own page, or the table has no overflow
    // page and std::stoi throws on the empty output.
    const auto page = std::stoi (sqliteCli (file, "SELECT MIN(pageno) FROM dbstat WHERE name = '" + table
                                                      + "' AND pagetype = 'overflow';"));
    const auto pageSize = std::stoi (sqliteCli (file, "PRAGMA page_size;"));
    auto bytes = fileBytes (file);
    // SQLite numbers pages from 1, so page 5 with 4096-byte pages starts at byte 16384. The first
    // four bytes of an overflow page give the next page in its chain; 0x7f in each makes that
    // 2139062143, far past the end of the file.
    const size_t at = (size_t) (page - 1) * (size_t) pageSize;
    ASSERT_LT (at + 4, bytes.getSize());
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = (char) 0x7f;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

// Odd values must not fail the read. What differs between columns is whether a value moves to the
// nearest limit or gives way to a default.
TEST (SetFileReadTest, ValuesAreClampedIntoTheirRanges)
{
    struct Case
    {
        const char* edit;
        std::function<void (const SetSnapshot&)> check;
    };
    // A gain of 99 becomes 12, the nearest limit, whereas a routing mode of 2 falls back to 0.
    // Loudness has its own rule: -150 and 44.3 stay valid, 44.4 is replaced by -200 and marked
    // invalid, and -199.5 keeps its value but loses analysisValid. Absent routing rows give 0 and
    // false, the bus text 'one' gives 0, and the flag text '7' gives true.
    const Case cases[] = {
        { "UPDATE banks SET grid_rows = 0, grid_cols = -3;",
          [] (auto& s) { EXPECT_EQ (s.banks[0].gridRows, 1); EXPECT_EQ (s.banks[0].gridCols, 1); } },
        { "UPDATE banks SET auto_colour_mode = 7, auto_colour_idx = -2;",
          [] (auto& s) { EXPECT_EQ (s.banks[0].autoColourMode, AutoColourMode::paletteCycle); EXPECT_EQ (s.banks[0].autoColourIdx, 0); } },
        { "UPDATE banks SET default_gain_db = 99;", [] (auto& s) { EXPECT_EQ (s.banks[0].audioDefaults.gainDb, 12.0f); } },
        { "UPDATE banks SET default_gain_db = -1e9;", [] (auto& s) { EXPECT_EQ (s.banks[0].audioDefaults.gainDb, -60.0f); } },
        { "UPDATE banks SET default_fade_in_ms = -5, default_fade_out_ms = 99999999999;",
          [] (auto& s) { EXPECT_EQ (s.banks[0].audioDefaults.fadeInMs, 0); EXPECT_EQ (s.banks[0].audioDefaults.fadeOutMs, 5000); } },
        { "UPDATE banks SET default_routing_mode = 2, colour = 8589934591;",
          [] (auto& s) { EXPECT_EQ (s.banks[0].defaultRoutingMode, 0); EXPECT_EQ (s.banks[0].colour, 0xFFFFFFFFu); } },
        { "UPDATE banks SET cart_play_mode_state = 'Override', cart_play_mode_override = 'toggle',"
          " cart_behavior_override = 'Looped', cart_concurrency_override = 'single';",
          [] (auto& s) {
              // Words are matched by exact case: 'Override' is not 'override' and reads as
              // inherit, and 'Looped' gives normal. The override value is read independently of
              // its state, which is why toggle survives beside an inherit state.
              EXPECT_EQ (s.banks[0].cartDefaults.playModeState, InheritState::inherit);
              EXPECT_EQ (s.banks[0].cartDefaults.playModeOverride, CartPlayMode::toggle);
              EXPECT_EQ (s.banks[0].cartDefaults.behaviorOverride, CartBehavior::normal);
              EXPECT_EQ (s.banks[0].cartDefaults.concurrencyOverride, CartConcurrency::single);
          } },
        { "UPDATE carts SET audio_fade_out_override_ms = 9000, name_font_size = 60, audio_gain_override_db = 20,"
          " active_hot_cue_uid = printf('%.80c', 'u');",
          [] (auto& s) {
              EXPECT_EQ (s.carts[0].audio.fadeOutOverrideMs, 5000);
              EXPECT_EQ (s.carts[0].nameFontSize, 48);
              EXPECT_EQ (s.carts[0].audio.gainOverrideDb, 12.0f);
              // The printf in the edit yields 80 characters, of which 64 are kept.
              EXPECT_EQ (s.carts[0].activeHotCueUid, juce::String::repeatedString ("u", 64));
          } },
        { "UPDATE carts SET name_font_size = -4, audio_gain_state = 'Override', cart_play_mode_state = 'override',"
          " cart_play_mode_override = 'bogus';",
          [] (auto& s) {
              EXPECT_EQ (s.carts[0].nameFontSize, 0);
              EXPECT_EQ (s.carts[0].audio.gainState, InheritState::inherit);
              // Lower-case 'override' is accepted, and the state holds although the mode beside it
              // is unknown and falls back to restart.
              EXPECT_EQ (s.carts[0].playback.playModeState, InheritState::override);
              EXPECT_EQ (s.carts[0].playback.playModeOverride, CartPlayMode::restart);
          } },
        { "UPDATE carts SET lufs_db = -150, analysis_valid = 1;",
          [] (auto& s) { EXPECT_TRUE (s.carts[0].analysisValid); EXPECT_EQ (s.carts[0].lufsDb, -150.0f); } },
        { "UPDATE carts SET lufs_db = -199.5, analysis_valid = 1;",
          [] (auto& s) { EXPECT_FALSE (s.carts[0].analysisValid); EXPECT_EQ (s.carts[0].lufsDb, -199.5f); } },
        { "UPDATE carts SET lufs_db = 44.3, analysis_valid = 1;",
          [] (auto& s) { EXPECT_TRUE (s.carts[0].analysisValid); EXPECT_FLOAT_EQ (s.carts[0].lufsDb, 44.3f); } },
        { "UPDATE carts SET lufs_db = 44.4, analysis_valid = 1;",
          [] (auto& s) { EXPECT_FALSE (s.carts[0].analysisValid); EXPECT_EQ (s.carts[0].lufsDb, -200.0f); } },
        { "DELETE FROM set_settings_kv WHERE key LIKE 'routing.%';",
          [] (auto& s) { EXPECT_TRUE (s.hasRouting); EXPECT_EQ (s.routing, (SetOutputRoutingDefaults { 0, false })); } },
        { "UPDATE set_settings_kv SET value = 'one' WHERE key = 'routing.default_output_bus';"
          "UPDATE set_settings_kv SET value = '7' WHERE key = 'routing.default_cue_to_headphones';",
          [] (auto& s) { EXPECT_EQ (s.routing, (SetOutputRoutingDefaults { 0, true })); } },
        { "UPDATE set_settings SET default_cart_play_mode = 'piano', default_cart_behavior = 'x', default_cart_concurrency = 'single';",
          [] (auto& s) {
              EXPECT_TRUE (s.hasCartDefaults);
              EXPECT_EQ (s.cartDefaults, (SetCartDefaults { CartPlayMode::piano, CartBehavior::normal, CartConcurrency::single }));
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        EditedFile f (c.edit);
        const auto s = f.read();
        // The checks index banks[0] and carts[0], so the sizes are asserted first. The four Banks
        // come with a default SetModel and the one pad with the default padCount.
        ASSERT_TRUE (s.hasContent);
        ASSERT_EQ (s.banks.size(), 4u);
        ASSERT_EQ (s.carts.size(), 1u);
        c.check (s);
    }
}

TEST (SetFileReadTest, ImplausibleLoudnessIsClearedAndJournalledOnce)
{
    // Slots 0 to 11 exist and ten of them get a loudness of 50, above what the reader accepts.
    // Slots 10 and 11 are untouched and must not be counted.
    EditedFile f ("UPDATE carts SET lufs_db = 50, analysis_valid = 1 WHERE slot < 10;", 12);
    {
        // Nothing is registered: the repair still happens, silently.
        const auto s = f.read();
        EXPECT_EQ (s.carts[0].lufsDb, -200.0f);
    }
    RecordingJournal journal;
    // This second read meets the same ten rows again, because the first one changed its own
    // snapshot and not the file.
    const auto s = f.read();
    int cleared = 0;
    for (auto& cart : s.carts)
        if (cart.slot < 10)
            cleared += (cart.lufsDb == -200.0f && ! cart.analysisValid) ? 1 : 0;
    EXPECT_EQ (cleared, 10);
    // Ten cleared pads make one record, not ten. Its count covers them all, but the sample list
    // stops at eight, so slots 8 and 9 are counted without being named.
    ASSERT_EQ (journal.records.size(), 1u);
    const auto& r = journal.records[0];
    EXPECT_EQ (r.store, "carts");
    EXPECT_EQ (r.action, "persisted-cleared");
    EXPECT_EQ (r.count, 10);
    ASSERT_EQ (r.sampleIds.size(), 8);
    EXPECT_EQ (r.sampleIds[0], "bank1.slot0");
    EXPECT_EQ (r.sampleIds[7], "bank1.slot7");
    // The file itself is not repaired by a read.
    EXPECT_EQ (sqliteCli (f.file, "SELECT COUNT(*) FROM carts WHERE lufs_db = 50;"), "10");

    journal.records.clear();
    EditedFile plausible ("UPDATE carts SET lufs_db = -14, analysis_valid = 1;");
    plausible.read();
    EXPECT_TRUE (journal.records.empty());
}

TEST (SetFileReadTest, WithoutBanksThereIsNoContentAndNothingElseIsRead)
{
    // The pad of Bank 77 would make the read fail if it were reached, since a pad whose Bank was
    // not read refuses the Set. The read succeeds, which together with the empty lists shows that
    // it stops once no Bank is found.
    EditedFile f ("DELETE FROM carts; DELETE FROM banks;"
                  "INSERT INTO carts(id, bank_id, slot) VALUES (5, 77, 0);"
                  "INSERT INTO cue_usage(stable_bank_id, slot, play_count) VALUES ('x', 0, 3);");
    const auto s = f.read();
    EXPECT_FALSE (s.hasContent);
    EXPECT_TRUE (s.hasSetRow);
    EXPECT_TRUE (s.carts.empty());
    EXPECT_TRUE (s.cueUsage.empty());
}

// A Set is presented whole or not at all: a Bank or pad row that cannot be
// read, or a pad whose Bank was not read, refuses the read.
TEST (SetFileReadTest, PartialSetsAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        const char* logged;
    };
    // Each kind of damage has to get past open() and be caught by the read. Numbers 0 and 1 are
    // read before the broken row number 2, hence "after 2 row(s)".
    const Case cases[] = {
        { "pad in a Bank that does not exist",
          [] (const juce::File& file) {
              // Consistent with its intent copy, so the gate lets it through.
              execOnFile (file, "PRAGMA foreign_keys = OFF; UPDATE carts SET bank_id = 999 WHERE slot = 1;"
                                "UPDATE v18_audio_cart_intent SET bank_id = 999 WHERE slot = 1;");
          },
          "which was not read" },
        { "unreadable pad row",
          [] (const juce::File& file) {
              // The row's last column spills over, beyond what the gate reads.
              execOnFile (file, "UPDATE carts SET media_asset_id = printf('%.30000c', 'm') WHERE slot = 2;");
              // The long value must be stored first: it creates the overflow pages that this call
              // then damages.
              breakOverflowChain (file, "carts");
          },
          "SQLiteSetStore: cart read failed after 2 row(s)" },
        { "unreadable Bank row",
          [] (const juce::File& file) {
              execOnFile (file, "UPDATE banks SET cart_concurrency_override = printf('%.30000c', 'b') WHERE idx = 2;");
              breakOverflowChain (file, "banks");
          },
          "SQLiteSetStore: bank read failed after 2 row(s)" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        const auto file = dir.file ("partial.tarvelo");
        SetModel model;
        for (int slot = 0; slot < 4; ++slot)
            model.getOrCreateCart (0, slot).name = "Pad";
        writeCurrentFile (file, model);
        c.damage (file);

        SQLiteSetStore store;
        // The open must succeed, or the refusal would come from the gate and not from the read.
        ASSERT_TRUE (store.open (file, Mode::ReadOnly)) << store.openFailureMessage();
        LogCatcher log;
        SetSnapshot snapshot;
        EXPECT_FALSE (store.readSnapshot (snapshot, "main", {}));
        EXPECT_TRUE (log.contains (c.logged)) << log.lines.joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("refusing to present a partial Set"));

        // A default model has four Banks and no pads, so finding just that, with the name
        // unchanged, shows that loadInto() did not copy over the rows it had managed to read.
        SetModel target;
        target.displayName = "untouched";
        EXPECT_FALSE (store.loadInto (target));
        EXPECT_EQ (target.displayName, "untouched");
        EXPECT_EQ (target.banks.size(), 4u);
        EXPECT_TRUE (target.carts.empty());
    }
}

TEST (SetFileReadTest, CancellationStopsTheReadAtEveryCheck)
{
    EditedFile f ("", 5);
    // Checks: before the header, before each of 4 Banks, before each of 5
    // pads, before cue usage: 11 in all.
    for (int allowed = 0; allowed <= 11; ++allowed)
    {
        // The callable counts its calls and asks to stop once the allowed number has passed. With
        // allowed at 3, the header and two Banks go through, and the fourth question, before the
        // third Bank, stops the read.
        int asked = 0;
        SetSnapshot snapshot;
        LogCatcher log;
        const bool ok = f.store.readSnapshot (snapshot, "main", [&] { return asked++ >= allowed; });
        // Failing at 10 proves that an eleventh question is asked, and succeeding at 11 proves
        // that there is no twelfth. A check added to the reader changes this number.
        EXPECT_EQ (ok, allowed == 11) << allowed;
        // Being cancelled is not an error, so nothing is logged.
        EXPECT_TRUE (log.lines.isEmpty()) << allowed;
    }
    SQLiteSetStore closed;
    SetSnapshot untouched;
    untouched.displayName = "kept";
    // On a store that was never opened the two calls treat their output differently:
    // readSnapshot() leaves the snapshot as it was, while loadCueUsage() empties the vector, which
    // starts with one row to make that visible.
    EXPECT_FALSE (closed.readSnapshot (untouched, "main", {}));
    EXPECT_EQ (untouched.displayName, "kept");
    std::vector<CueUsageRow> rows { {} };
    EXPECT_FALSE (closed.loadCueUsage (rows));
    EXPECT_TRUE (rows.empty());
}

// Applying is all or nothing, and a file without identity leaves none of the
// previous Set's identity behind.
TEST (SetFileReadTest, ApplyingASnapshotIsAllOrNothing)
{
    SetModel model;
    model.stableSetId = "previous-set";
    model.contentFingerprint = "fp2:previous";
    model.sourcePackageId = "pkg-previous";
    model.lastFingerprintedAt = "2020-01-01T00:00:00.000Z";
    model.displayName = "Previous";
    model.routing = { 1, false };
    model.keyboard = { "layout", true };
    model.getOrCreateCart (2, 3).name = "Previous pad";

    // Four section flags are set but hasContent is not, so there is plenty to apply and still the
    // model must keep its own values.
    SetSnapshot withoutContent;
    withoutContent.hasSetRow = withoutContent.hasCartDefaults = withoutContent.hasRouting = withoutContent.hasKeyboard = true;
    withoutContent.stableSetId = "other-set";
    withoutContent.displayName = "Other";
    withoutContent.cartDefaults = { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::multi };
    EXPECT_FALSE (SQLiteSetStore::applySnapshotToModel (model, std::move (withoutContent)));
    EXPECT_EQ (model.stableSetId, "previous-set");
    EXPECT_EQ (model.displayName, "Previous");
    EXPECT_EQ (model.cartDefaults, SetCartDefaults {});
    EXPECT_EQ (model.routing, (SetOutputRoutingDefaults { 1, false }));
    EXPECT_EQ (model.keyboard.customLayout, "layout");
    ASSERT_EQ (model.carts.size(), 1u);

    // A file whose sets row is missing: content, but no identity.
    TempDir dir;
    const auto file = dir.file ("no-identity.tarvelo");
    {
        SetModel source;
        source.getOrCreateCart (0, 0).name = "Its pad";
        writeCurrentFile (file, source);
    }
    execOnFile (file, "DELETE FROM sets;");
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, Mode::ReadWrite));
    // The model still carries the previous Set here. Its identity fields must be overwritten with
    // empty strings, or the save below would put this file under the previous Set's identity.
    ASSERT_TRUE (store.loadInto (model));
    EXPECT_EQ (model.stableSetId, "");
    EXPECT_EQ (model.contentFingerprint, "");
    EXPECT_EQ (model.sourcePackageId, "");
    EXPECT_EQ (model.lastFingerprintedAt, "");
    EXPECT_EQ (model.displayName, "");
    ASSERT_EQ (model.carts.size(), 1u);
    EXPECT_EQ (model.carts[0]->name, "Its pad");

    // With stableSetId empty, save() makes a new one, puts it in the model and writes back the
    // sets row that was deleted.
    ASSERT_TRUE (store.save (model));
    EXPECT_NE (model.stableSetId, "previous-set");
    EXPECT_EQ (model.stableSetId.length(), 36);
    EXPECT_EQ (sqliteCli (file, "SELECT stable_set_id FROM sets;"), model.stableSetId.toStdString());
}

TEST (SetFileReadTest, CueUsageRowsReadBack)
{
    // No column list is given, so the values follow the table's order: Bank id, slot, title, play
    // count, score, last played time. The NULL time reads as an empty string.
    EditedFile f ("INSERT INTO cue_usage VALUES ('bank-a', 3, 'Intro', 7, 2.5, '20240501T101500.250+0200'),"
                  " ('bank-b', 0, '', 1, 0, NULL);");
    std::vector<CueUsageRow> rows;
    ASSERT_TRUE (f.store.loadCueUsage (rows));
    ASSERT_EQ (rows.size(), 2u);
    // The test does not rely on the order of the rows, so it tells them apart by Bank id.
    const auto& a = rows[0].stableBankId == "bank-a" ? rows[0] : rows[1];
    const auto& b = rows[0].stableBankId == "bank-a" ? rows[1] : rows[0];
    EXPECT_EQ (a.slot, 3);
    EXPECT_EQ (a.title, "Intro");
    EXPECT_EQ (a.playCount, 7);
    EXPECT_EQ (a.score, 2.5);
    // The time is kept as text and comes back with its offset, not converted to UTC.
    EXPECT_EQ (a.lastPlayedIso, "20240501T101500.250+0200");
    EXPECT_EQ (b.lastPlayedIso, "");
    EXPECT_EQ (f.read().cueUsage.size(), 2u);
}
