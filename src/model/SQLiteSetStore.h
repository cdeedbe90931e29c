#pragma once

#include "model/SQLiteDatabase.h"
#include "model/SetFileAccess.h"
#include "platform/ExclusiveFileLock.h"
#include "model/SetFileSchema.h"
#include "model/SetSnapshot.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

class SetModel;
struct SetSaveStamps;

// Why the last open of a store failed.
enum class SetOpenFailure : std::int32_t
{
    None = 0,
    DatabaseError = 1,        // the connection could not be opened or set up
    SchemaUpdateRequired = 2, // a read-only open met a file that needs an update
    Refused = 3               // refused; the reason is in openRefusalReason()
};

// Why a file was refused. Each has an operator text (openFailureMessage).
enum class SchemaRefusalReason : std::int32_t
{
    none = 0,
    invalidMigrationMetadata = 1,
    invalidRecoveryMetadata = 2,
    newerSchema = 3,
    audioUpdateNotCommitted = 4,
    audioRestoreFailed = 5
};

// What a defaults write on a closed file committed to its sets row, so that
// the caller can update the sets registry without reopening the file.
struct SetIdentityUpdate
{
    juce::String stableSetId;
    juce::String contentFingerprint;
    juce::String sourcePackageId;
    juce::String displayName;
};

// One ".tarvelo" Set file: opened through the version gate, read into a
// SetSnapshot, saved from a SetModel. The gate is fail-closed: a file this
// build cannot safely read or update is not opened at all. A read-write open
// brings an older file up to the current schema before it succeeds; a
// read-only open never changes the file and refuses one that needs an update.
//
// Nothing is written to an existing file before the gate has recognised it
// as a Set (it has the Set tables): a file that is not one (another
// database, an empty or half-made file, a folder, a damaged file) is refused
// with its own reason (openFileFault) and left exactly as it was. Only a path
// where nothing exists is made into a new Set by a read-write open.
//
// While open read-write the store also holds an advisory exclusive flock on
// the file (platform::ExclusiveFileLock), so that a second program, whatever
// settings folder and Set locks it has, cannot open it for writing too; a
// file whose flock another process holds is refused as in use. A file this
// user may read but not write is refused read-write (notWritable): it is
// opened read-only instead.
//
// Owned by its caller (typically a std::unique_ptr); used by one thread at a
// time and may be handed to another thread to be closed. The open Set's store
// lives on the message thread; the Set loader opens its own read-only store
// on its worker for every load. See SQLiteDatabase.h for what else in the
// process must not touch the file while a store holds it open.
class SQLiteSetStore final
{
public:
    enum class OpenMode : std::int32_t
    {
        ReadWrite = 0,
        ReadOnly = 1
    };

    SQLiteSetStore() = default;
    ~SQLiteSetStore() = default;
    SQLiteSetStore (const SQLiteSetStore&) = delete;
    SQLiteSetStore& operator= (const SQLiteSetStore&) = delete;

    static constexpr std::int32_t currentSchemaVersion() noexcept { return setfile::schemaVersion; }

    //==========================================================================
    // Open and close.

    // On false the store is closed and the failure accessors tell why. A
    // read-write open of a missing path creates the file and its folder.
    bool open (const juce::File& file, OpenMode mode);
    // Closes the connection; false (and nothing changed) while statements of
    // it are alive. SQLite's own "-wal"/"-shm" side files are left to SQLite.
    bool close();
    // The operator text for the last failed open.
    juce::String openFailureMessage() const;
    // For a Set whose lock another instance took over while this store has
    // it open: the connection stays (the model is still shown) but writes
    // nothing more, not even at its close, and the file's write lock is left
    // to the new owner. False when the connection could not be stopped from
    // writing; the write lock is kept then.
    bool giveUpWriting();
    bool hasGivenUpWriting() const noexcept { return gaveUpWriting; }

    bool isOpen() const noexcept { return db.isOpen(); }
    const juce::File& file() const noexcept { return openFile; }
    OpenMode openMode() const noexcept { return mode; }
    SetOpenFailure openFailureKind() const noexcept { return failureKind; }
    SchemaRefusalReason openRefusalReason() const noexcept { return refusalReason; }
    // What is wrong with the file itself after a failed open (none for a
    // refusal by the schema gate or a plain database error).
    SetFileFault openFileFault() const noexcept { return fileFault; }
    std::int32_t storedSchemaVersion() const noexcept { return storedVersion; }

    // The store's connection, for the few callers that run their own
    // statements on the open Set file (and for tests).
    SQLiteDatabase& database() noexcept { return db; }

    //==========================================================================
    // Schema update, run by every read-write open. Public for callers that
    // hold an open read-write connection and for tests.

    bool ensureSchema();
    bool hasColumn (const juce::String& table, const juce::String& column);
    bool stampSchemaVersion();
    bool setMetaMarker (const juce::String& key);
    bool seedAudioIntentOwner();

    //==========================================================================
    // Reading.

    // Fills `out` from the open file. True when the read completed (hasContent
    // then tells whether the file holds Banks); false when the store is not
    // open, the read was cancelled, or Banks or cue pads could not be read
    // whole. An empty `cancelled` never cancels.
    bool readSnapshot (SetSnapshot& out, const juce::String& setId, const std::function<bool()>& cancelled);
    bool loadCueUsage (std::vector<CueUsageRow>& out);
    // Moves a snapshot into the model, all or nothing: false, with the model
    // untouched, when the snapshot holds no content.
    static bool applySnapshotToModel (SetModel& model, SetSnapshot&& snapshot);
    // readSnapshot with the model's setId, then applySnapshotToModel.
    bool loadInto (SetModel& model);

    //==========================================================================
    // Writing to the open file.

    // The whole model in one transaction. The model's identity and
    // fingerprint stamps change only when the save committed. On false,
    // lastSaveError says why (never empty, never "not an error"). A write
    // lock held by another connection is waited for up to `lockWaitMs`
    // (the connection's busy time-out when negative).
    bool save (SetModel& model, int lockWaitMs = -1);
    const juce::String& lastSaveError() const noexcept { return saveFailure; }
    // Inserts or replaces the rows in one transaction, checking each: a row
    // the file refuses does not stop the others. `unwritten` (may be null)
    // receives the index of every row not written: the refused ones, or all
    // of them when the transaction failed (its begin or commit, or SQLite
    // ending it on its own, as a full disk may). True only when every row
    // was written.
    bool saveCueUsage (const std::vector<CueUsageRow>& rows, std::vector<size_t>* unwritten = nullptr);
    juce::String getMeta (const juce::String& key, const juce::String& fallback);
    bool setMeta (const juce::String& key, const juce::String& value);
    bool deleteMeta (const juce::String& key);
    bool setDisplayName (const juce::String& setId, const juce::String& name, juce::String& error);

    //==========================================================================
    // Operations on Set files that are not open. Each opens the file on its
    // own, does one thing and releases it.

    static bool readSetIdentity (const juce::File& file, juce::String& stableSetId,
                                 juce::String& contentFingerprint, juce::String& displayName);
    static bool isSoftDeleted (const juce::File& file);
    // 0 not deleted, 1 deleted, 2 undetermined.
    static std::int32_t probeSoftDeleteState (const juce::File& file);
    static bool softDeleteSetFile (const juce::File& file, juce::String& error, juce::String& stableSetId);
    static bool restoreSoftDeletedSetFile (const juce::File& file, juce::String& error, juce::String& stableSetId);
    static bool readSetCartDefaultsFromFile (const juce::File& file, SetCartDefaults& defaults, juce::String& error);
    static bool readOutputRoutingDefaultsFromFile (const juce::File& file, SetOutputRoutingDefaults& routing,
                                                   juce::String& error);
    static bool readKeyboardOverrideFromFile (const juce::File& file, SetKeyboardOverride& keyboard,
                                              juce::String& error);
    static bool writeSetCartDefaultsToFile (const juce::File& file, const SetCartDefaults& defaults,
                                            juce::String& error, SetIdentityUpdate* update = nullptr);
    static bool writeOutputRoutingDefaultsToFile (const juce::File& file, const SetOutputRoutingDefaults& routing,
                                                  juce::String& error, SetIdentityUpdate* update = nullptr);
    static bool writeKeyboardOverrideToFile (const juce::File& file, const SetKeyboardOverride& keyboard,
                                             juce::String& error);
    static bool renameSetFile (const juce::File& file, const juce::String& name, juce::String& error,
                               juce::String* stableSetId = nullptr);

private:
    bool openReadWrite (const juce::File& target, bool creating, double closeMs, double t1);
    bool openReadOnlyGate (const juce::File& target);
    bool refuse (SchemaRefusalReason reason);
    bool failWithFault (SetFileFault fault);
    // The file or a side file of it could not be read or written: a
    // database error naming the path and the reason.
    bool failWithIoError (int code, const juce::String& sqliteText);
    bool failSave (const juce::String& reason);
    bool writeModelRows (const SetModel& model, const SetSaveStamps& stamps);
    bool needsUpdate();
    bool refuseSchema (SchemaRefusalReason reason, const juce::String& detail);
    // When the probe behind a metadata refusal did not read the file at all
    // (the disk is full, a side file cannot be made, an I/O error), the
    // open fails as the database error it is, never as bad metadata: true
    // then, with the failure recorded.
    bool failedToReadMetadata (SchemaRefusalReason reason);

    bool runHotCueColumnStep();
    bool checkMarkerConsistency (std::int32_t metaVersion, std::int32_t userVersion, bool& migrated);
    void runLegacyVersionSteps (std::int32_t metaVersion);
    bool runAudioRecovery (std::int32_t metaVersion, std::int32_t userVersion);
    bool runAudioInheritanceMigration (std::int32_t metaVersion);
    void runTruePeakRepair();

    // The Set id inside the file: the first sets row's id, else "main".
    juce::String findSetId();

    // Upserts the sets row's name and reads it back.
    enum class NameWrite
    {
        written,
        notPrepared,
        notVerified
    };
    NameWrite writeDisplayNameRow (const juce::String& rowId, const juce::String& name);

    // Declared before the connection: destroyed after it, so the flock's
    // descriptor is closed only once the connection is.
    platform::ExclusiveFileLock writeLock;
    bool gaveUpWriting = false;
    SQLiteDatabase db;
    juce::File openFile;
    OpenMode mode = OpenMode::ReadWrite;
    SetOpenFailure failureKind = SetOpenFailure::None;
    SchemaRefusalReason refusalReason = SchemaRefusalReason::none;
    std::int32_t storedVersion = 0;
    SetFileFault fileFault = SetFileFault::none;
    juce::String saveFailure;
    // SQLite's error text when a read-write open failed after the connection
    // was made (the connection is closed by then).
    juce::String connectionErrorText;
    // The path the last open tried, and SQLite's primary result code when
    // it failed because the file (or a side file beside it) could not be
    // written or read (0 otherwise): the operator text names both.
    juce::File attemptedFile;
    int ioFailureCode = 0;
};

} // namespace tarvelo
