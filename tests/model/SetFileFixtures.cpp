/*
 * Builds Set files for the tests and reads them back. Older files come from raw SQL run over a
 * bare connection, with one shared block of Bank and pad rows added to both old schemas; current
 * files go through SQLiteSetStore from a SetModel. What a test then sees comes from another
 * connection, from the file's bytes or from a separate sqlite3 process. The writers close their
 * connection before they return, so a test can compare or patch the bytes straight away.
 * LogCatcher stands apart from this: it takes the place of the global JUCE logger while it lives.
 */
#include "SetFileFixtures.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{

// A fatal assertion leaves just this helper, not the test that called it. When the file does not
// open, the SQL is skipped and the test is marked as failed, but the caller runs on.
void execOnFile (const juce::File& file, const juce::String& sql)
{
    SQLiteDatabase db;
    ASSERT_TRUE (db.openConnection (file)) << file.getFullPathName();
    EXPECT_TRUE (db.exec (sql)) << db.lastError() << "\n" << sql;
    // The close is checked because a connection left open would still hold the file while the
    // caller reads its bytes or opens it through a store.
    EXPECT_TRUE (db.close());
}

// An empty result has several meanings: the file did not open, there was no row, or the cell held
// empty text. Nothing is asserted here, so a caller that must tell these apart has to check for
// itself.
juce::String queryText (const juce::File& file, const juce::String& sql)
{
    SQLiteDatabase db;
    if (! db.openConnection (file))
        return {};
    // Declared after the connection, so it is destroyed first; a live statement would hold the
    // connection open.
    auto s = db.prepare (sql);
    return s.step() ? s.columnText (0) : juce::String();
}

// A missing file gives an empty block and no test failure.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

std::string sqliteCli (const juce::File& file, const std::string& sql)
{
    // The tool runs as its own process, so it sees what has reached the files and nothing that is
    // merely held in this process's connections.
    const auto result = runCommand ({ "sqlite3", "-batch", file.getFullPathName().toStdString(), sql });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // Trimming drops the last newline but keeps those between rows, so a query with two rows
    // compares against "first\nsecond".
    return juce::String (result.output).trim().toStdString();
}

namespace
{
// The column lists are spelled out so that the same rows fit both table layouts; what schema 17
// adds takes its column default. Pad 2 repeats the defaults (gain 0.0, fades 0 and 250), while pad
// 3 is one millisecond off at 251, so a test can tell an exact comparison with the default from a
// rough one.
const char* schema2Pads = "INSERT INTO banks(id, idx, name) VALUES (1, 0, 'Intro'), (2, 1, 'Beds');"
                          "INSERT INTO carts(id, bank_id, slot, name, file_path, gain_db, fade_in_ms, fade_out_ms, loop) VALUES"
                          " (1, 1, 0, 'Loop bed', '/m/bed.wav', -6.0, 0, 250, 1),"
                          " (2, 1, 1, 'Plain', '/m/plain.wav', 0.0, 0, 250, 0),"
                          " (3, 2, 5, 'Tail', '/m/tail.wav', 0.0, 0, 251, 0);";
} // namespace

void writeSchema2File (const juce::File& file)
{
    // The version goes into user_version and into the meta table, and the two agree here. The
    // juce::String around the literal turns the + into a string append, since two character
    // pointers cannot be added. The pad rows come last because they need the tables.
    execOnFile (file,
                juce::String ("PRAGMA user_version = 2;"
                              "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                              "INSERT INTO meta(key, value) VALUES ('schema_version', '2');"
                              "CREATE TABLE banks(id INTEGER PRIMARY KEY, idx INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,"
                              " colour INTEGER NOT NULL DEFAULT 4294198070);"
                              "CREATE TABLE carts(id INTEGER PRIMARY KEY,"
                              " bank_id INTEGER NOT NULL REFERENCES banks(id) ON DELETE CASCADE,"
                              " slot INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '',"
                              " gain_db REAL NOT NULL DEFAULT 0.0, fade_in_ms INTEGER NOT NULL DEFAULT 0,"
                              " fade_out_ms INTEGER NOT NULL DEFAULT 250, loop INTEGER NOT NULL DEFAULT 0,"
                              " excl_group INTEGER NOT NULL DEFAULT 0, colour INTEGER NOT NULL DEFAULT 4281545523,"
                              " hotkey TEXT NOT NULL DEFAULT '', midi_note INTEGER NOT NULL DEFAULT -1,"
                              " UNIQUE (bank_id, slot));")
                    + schema2Pads);
}

void writeSchema17File (const juce::File& file)
{
    // The sets row is inserted before the set_settings row that refers to it. 'toggle' differs
    // from the column default 'restart', and the name and stable id are not empty, so values
    // carried over from this file can be told from values filled in afresh.
    execOnFile (file,
                juce::String ("PRAGMA user_version = 17;"
                              "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                              "INSERT INTO meta(key, value) VALUES ('schema_version', '17');"
                              "CREATE TABLE banks(id INTEGER PRIMARY KEY, idx INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,"
                              " colour INTEGER NOT NULL DEFAULT 4294198070, grid_rows INTEGER NOT NULL DEFAULT 4,"
                              " grid_cols INTEGER NOT NULL DEFAULT 6, default_routing_mode INTEGER NOT NULL DEFAULT 1,"
                              " default_output_bus INTEGER NOT NULL DEFAULT 0,"
                              " default_cue_to_headphones INTEGER NOT NULL DEFAULT 0,"
                              " auto_colour_mode INTEGER NOT NULL DEFAULT 1, auto_colour_idx INTEGER NOT NULL DEFAULT 0,"
                              " cart_play_mode_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_play_mode_override TEXT NOT NULL DEFAULT 'restart',"
                              " cart_behavior_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_behavior_override TEXT NOT NULL DEFAULT 'normal',"
                              " cart_concurrency_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_concurrency_override TEXT NOT NULL DEFAULT 'multi',"
                              " stable_bank_id TEXT NOT NULL DEFAULT '', bank_fingerprint TEXT NOT NULL DEFAULT '',"
                              " source_package_id TEXT NULL, last_fingerprinted_at TEXT NULL,"
                              " midi_note INTEGER NOT NULL DEFAULT -1, midi_channel INTEGER NOT NULL DEFAULT 0,"
                              " keyboard_key INTEGER NOT NULL DEFAULT 0);"
                              "CREATE TABLE carts(id INTEGER PRIMARY KEY,"
                              " bank_id INTEGER NOT NULL REFERENCES banks(id) ON DELETE CASCADE,"
                              " slot INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '',"
                              " gain_db REAL NOT NULL DEFAULT 0.0, fade_in_ms INTEGER NOT NULL DEFAULT 0,"
                              " fade_out_ms INTEGER NOT NULL DEFAULT 250, loop INTEGER NOT NULL DEFAULT 0,"
                              " excl_group INTEGER NOT NULL DEFAULT 0, colour INTEGER NOT NULL DEFAULT 4281545523,"
                              " name_font_size INTEGER NOT NULL DEFAULT 0, hotkey TEXT NOT NULL DEFAULT '',"
                              " midi_note INTEGER NOT NULL DEFAULT -1, midi_channel INTEGER NOT NULL DEFAULT 0,"
                              " notes TEXT NOT NULL DEFAULT '', follow_action INTEGER NOT NULL DEFAULT 0,"
                              " trim_start_ms INTEGER NOT NULL DEFAULT 0, trim_end_ms INTEGER NOT NULL DEFAULT -1,"
                              " output_bus INTEGER NOT NULL DEFAULT 0, role INTEGER NOT NULL DEFAULT 0,"
                              " routing_mode INTEGER NOT NULL DEFAULT 0, cue_to_headphones INTEGER NOT NULL DEFAULT 0,"
                              " analysis_valid INTEGER NOT NULL DEFAULT 0, peak_db REAL NOT NULL DEFAULT 0.0,"
                              " rms_db REAL NOT NULL DEFAULT 0.0, lufs_db REAL NOT NULL DEFAULT -200.0,"
                              " true_peak_db REAL NOT NULL DEFAULT 0.0, suggested_gain_db REAL NOT NULL DEFAULT 0.0,"
                              " auto_gain_enabled INTEGER NOT NULL DEFAULT 1,"
                              " cart_play_mode_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_play_mode_override TEXT NOT NULL DEFAULT 'restart',"
                              " cart_behavior_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_behavior_override TEXT NOT NULL DEFAULT 'normal',"
                              " cart_concurrency_state TEXT NOT NULL DEFAULT 'inherit',"
                              " cart_concurrency_override TEXT NOT NULL DEFAULT 'multi',"
                              " media_asset_id TEXT NOT NULL DEFAULT '',"
                              " UNIQUE (bank_id, slot));"
                              "CREATE TABLE sets(id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '',"
                              " created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '',"
                              " stable_set_id TEXT NOT NULL DEFAULT '', content_fingerprint TEXT NOT NULL DEFAULT '',"
                              " source_package_id TEXT NULL, last_fingerprinted_at TEXT NULL, deleted_at TEXT NULL);"
                              "CREATE TABLE set_settings(set_id TEXT PRIMARY KEY REFERENCES sets(id) ON DELETE CASCADE,"
                              " default_cart_play_mode TEXT NOT NULL DEFAULT 'restart',"
                              " default_cart_behavior TEXT NOT NULL DEFAULT 'normal',"
                              " default_cart_concurrency TEXT NOT NULL DEFAULT 'multi',"
                              " created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '');"
                              "INSERT INTO sets(id, name, stable_set_id) VALUES ('main', 'Old show', 'stable-17');"
                              "INSERT INTO set_settings(set_id, default_cart_play_mode) VALUES ('main', 'toggle');")
                    + schema2Pads);
}

void writeCurrentFile (const juce::File& file, SetModel& model)
{
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite)) << store.openFailureMessage();
    ASSERT_TRUE (store.save (model));
    // When the last connection to a WAL database closes, SQLite folds the log into the main file.
    // Without this step fileBytes could miss the saved content, and side files could be left
    // beside the file.
    ASSERT_TRUE (store.close());
}

std::unique_ptr<SetModel> makeVariedModel()
{
    auto model = std::make_unique<SetModel>();
    // Indexes 4 and 5 are picked out below for one override each, so the model needs at least six
    // Banks.
    model->addBank();
    model->addBank();
    model->displayName = "Friday show";
    model->cartDefaults = { CartPlayMode::toggle, CartBehavior::normal, CartConcurrency::multi };
    model->routing = { 1, false };
    model->keyboard = { "F1=0:0;F2=0:1", true };
    model->sourcePackageId = "pkg-42";

    // Values are derived from the Bank's index so that swapped or mixed-up Banks show. Bank 2, for
    // example, gets 5 rows, 7 columns, MIDI note 38, channel 2 and audio defaults of -4 dB, 20 ms
    // and 450 ms.
    for (auto& bank : model->banks)
    {
        // Both kinds of quote are in the name, so text that was pasted unescaped into SQL would
        // break the save.
        bank.name = "Bank \"" + juce::String (bank.index) + "\" 'quoted'";
        bank.gridRows = 3 + bank.index % 3;
        bank.gridCols = 5 + bank.index % 4;
        bank.autoColourMode = (AutoColourMode) (bank.index % 4);
        bank.autoColourIdx = bank.index;
        // Odd Banks keep -1, the column's default in the schema 17 table above; Banks 0, 2 and 4
        // get 36, 38 and 40.
        bank.midiNote = bank.index % 2 == 0 ? 36 + bank.index : -1;
        bank.midiChannel = bank.index % 3;
        bank.keyboardKey = bank.index == 2 ? 65 : 0;
        bank.defaultRoutingMode = bank.index == 1 ? 1 : 0;
        bank.defaultOutputBus = bank.index == 1 ? 1 : 0;
        bank.defaultCueToHeadphones = bank.index == 3;
        bank.audioDefaults = { -6.0f + (float) bank.index, 10 * bank.index, 250 + 100 * bank.index };
        // The override values are set on each Bank but the state switches them on for one Bank per
        // axis. The others hold an override value under an inheriting state, which a store could
        // lose without this case.
        bank.cartDefaults.playModeState = bank.index == 4 ? InheritState::override : InheritState::inherit;
        bank.cartDefaults.playModeOverride = CartPlayMode::piano;
        bank.cartDefaults.behaviorState = bank.index == 5 ? InheritState::override : InheritState::inherit;
        bank.cartDefaults.behaviorOverride = CartBehavior::looped;
        bank.sourcePackageId = bank.index == 0 ? "pkg-bank" : "";
    }

    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow it, and "e" is one of them.
    const auto unicode = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xab");
    for (int b = 0; b < (int) model->banks.size(); ++b)
    {
        for (int slot = 0; slot < 7; ++slot)
        {
            // Slots run 0, 3, 6 up to 18, with gaps between them, so a pad's slot cannot be
            // mistaken for its position in the list.
            auto& cart = model->getOrCreateCart (b, slot * 3);
            // A running number that differs for each pad of the model: Bank 2 with slot step 3
            // gives 2 * 7 + 3 = 17. The fields below derive from it, each with its own period.
            const int n = b * 7 + slot;
            cart.name = "Pad " + juce::String (n) + " " + unicode;
            cart.filePath = "/media/show/pad" + juce::String (n) + ".wav";
            cart.mediaAssetId = n % 2 == 0 ? "media_" + juce::String (n) : juce::String();
            // The three audio states follow the three lowest bits of n, so eight pads in a row
            // cover the eight combinations. For n = 5, binary 101, gain and fade-out get state 1
            // and fade-in gets 0.
            cart.audio.gainState = (InheritState) (n % 2);
            cart.audio.gainOverrideDb = -3.5f - (float) n;
            cart.audio.fadeInState = (InheritState) ((n / 2) % 2);
            cart.audio.fadeInOverrideMs = 20 * n;
            cart.audio.fadeOutState = (InheritState) ((n / 4) % 2);
            cart.audio.fadeOutOverrideMs = 300 + n;
            // Periods of 3, 5 and 7 make the playback states meet in different ways: pad 15 has
            // the first two set, pad 21 the first and third, pad 35 the last two, and pad 0 all
            // three.
            cart.playback.playModeState = (InheritState) (n % 3 == 0);
            cart.playback.playModeOverride = (CartPlayMode) (n % 3);
            cart.playback.behaviorState = (InheritState) (n % 5 == 0);
            cart.playback.behaviorOverride = (CartBehavior) (n % 2);
            cart.playback.concurrencyState = (InheritState) (n % 7 == 0);
            cart.playback.concurrencyOverride = CartConcurrency::single;
            cart.exclGroup = n % 4;
            // The pad number fills the low bits and the top byte stays 0xFF. With six Banks n
            // reaches 41, and 41 * 7919 = 324679 fits in the lower 24 bits, so the product never
            // touches that byte.
            cart.colour = 0xFF000000u | (juce::uint32) (n * 7919);
            cart.nameFontSize = n % 49;
            // Hotkeys may repeat: pads 0 and 30 both get "ctrl + 0".
            cart.hotkey = n % 3 == 0 ? "ctrl + " + juce::String (n % 10) : juce::String();
            cart.midiNote = n % 2 == 0 ? 40 + n : -1;
            cart.midiChannel = n % 17;
            // Quotes of both kinds, a line break and non-ASCII text share one field, so a loss in
            // escaping or encoding shows here.
            cart.notes = "Note 'one' \"two\"\n" + unicode;
            cart.followAction = n % 3;
            cart.trimStartMs = 10 * n;
            // Even pads hold -1, the schema 17 column default; odd ones get an end beyond their
            // start, such as 60003 against 30 for pad 3.
            cart.trimEndMs = n % 2 == 0 ? -1 : 60000 + n;
            cart.activeHotCueUid = n % 4 == 0 ? "cue_" + juce::String (n) : juce::String();
            cart.routingMode = n % 2;
            cart.outputBus = n % 6;
            cart.cueToHeadphones = n % 3 == 1;
            cart.role = n % 3;
            cart.analysisValid = n % 2 == 1;
            // Steps of an eighth here and a quarter for the loudness are exact in binary floating
            // point, so values read back can be compared for equality. Pad 3 gets -1.625 and
            // -16.75.
            cart.peakDb = -1.25f - (float) n / 8.0f;
            cart.rmsDb = -18.5f;
            cart.lufsDb = n % 2 == 1 ? -16.0f - (float) n / 4.0f : -200.0f;
            cart.truePeakDb = -0.75f;
            cart.suggestedGainDb = 2.5f;
            cart.normalisationEnabled = n % 5 != 0;
        }
    }
    return model;
}

LogCatcher::LogCatcher()
{
    // The logger before this one may be null and is kept as it is. Catchers that overlap must end
    // in reverse order, or a logger that is already gone would be put back.
    previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (this);
}

LogCatcher::~LogCatcher()
{
    // This runs before the members are destroyed, so the global pointer no longer leads here once
    // the lines are gone.
    juce::Logger::setCurrentLogger (previous);
}

bool LogCatcher::contains (const juce::String& fragment) const
{
    // The fragment must lie within one message and match in case; text spread over two messages is
    // not found.
    for (auto& line : lines)
        if (line.contains (fragment))
            return true;
    return false;
}

void LogCatcher::logMessage (const juce::String& message)
{
    // One entry per message, even if it contains line breaks, so the size of the list counts log
    // calls.
    lines.add (message);
}

} // namespace tarvelo::test
