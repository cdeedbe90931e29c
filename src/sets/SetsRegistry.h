#pragma once

#include "model/SQLiteDatabase.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

class SetModel;

// The program's record of every Set file it knows about, whatever Set is
// open: the SQLite file "sets.db" in the application-data folder, shared by
// every running instance of the user (SQLite's WAL journal and the wrapper's
// busy time-out arbitrate between them). It is a cache of what the Set files
// say about themselves (stable id, fingerprint, name), never the source of a
// Set's content.
//
// Owned by the main component for the life of the process, used on the
// message thread only. Nothing throws; a closed registry (an open that
// failed) answers every listing with nothing and every write with false, so
// the program runs on without it. Every value reaches SQL as a bound
// parameter.
//
// Time stamps are local ISO 8601 text with milliseconds and UTC offset, one
// value per statement. Orderings by time compare the instants (julianday()),
// so rows written on either side of a DST change or a time-zone move still
// sort by when they happened.
class SetsRegistry final
{
public:
    static constexpr std::int32_t schemaVersion = 2;

    // One registry row as the listings return it. NULL columns read as empty
    // texts; only listForSidebar fills `pinned`.
    struct Entry
    {
        juce::String stableSetId;
        juce::File file;
        juce::String displayName;
        juce::String contentFingerprint;
        juce::String sourcePackageId;
        juce::String lastOpenedAt;
        juce::String deletedAt;
        juce::String createdAt;
        juce::String updatedAt;
        bool pinned = false;

        bool isDeleted() const noexcept { return deletedAt.isNotEmpty(); }
    };

    struct Lookup
    {
        bool found = false;
        bool deleted = false;
        bool removedFromSidebar = false;
        juce::File file;
    };

    struct SidebarRemoval
    {
        bool ok = false;
        bool found = false;
        juce::String stableSetId;
        juce::File file;
        juce::String displayName;
    };

    // How a Set about to be opened or saved matches a known one.
    enum class DuplicateKind : std::int32_t
    {
        none = 0,
        sameFile = 1,                // a row for this very file
        sameStableId = 2,            // same stable id, file exists
        sameContent = 3,             // same fingerprint, other id, file exists
        sameName = 4,                // same normalised name, not deleted, file exists
        sameStableIdDeleted = 5,     // as 2, row deleted
        sameContentDeleted = 6       // as 3, row deleted
    };

    struct DuplicateMatch
    {
        DuplicateKind kind = DuplicateKind::none;
        Entry row; // empty for none
    };

    SetsRegistry() = default;
    ~SetsRegistry();
    SetsRegistry (const SetsRegistry&) = delete;
    SetsRegistry& operator= (const SetsRegistry&) = delete;

    //==========================================================================
    // Open and close.

    // Opens (creating when missing) and brings the schema to version 2. On
    // false the registry stays closed; the owner logs
    // "SetsRegistry open failed: " + lastError() and carries on.
    bool open (const juce::File& databaseFile);
    void close();
    bool isOpen() const noexcept { return db.isOpen(); }
    const juce::File& file() const noexcept { return path; }
    // Why the last operation failed: the connection's last error, or, after a
    // failed open, the error that ended it (SQLite's own, such as "file is
    // not a database"; "database not open" when the file could not be
    // opened at all).
    juce::String lastError() const;
    // While the registry stays closed after an open that failed, the error
    // that ended it; empty while open, before any open and after a close.
    juce::String openFailure() const;

    juce::StringArray columnNames();

    //==========================================================================
    // Listings: empty when closed or when the statement cannot be prepared.

    std::vector<Entry> listAll();        // table order
    std::vector<Entry> listDeleted();    // newest deletion first
    std::vector<Entry> listActive();     // most recently opened first, never opened last
    std::vector<Entry> listForSidebar(); // the Set list's order, with `pinned`

    // Every row, active and deleted, and whether the answer is whole: false
    // when the registry is closed or the listing failed part-way, so that a
    // caller deciding what is unused can tell "no Sets" from "not known".
    struct Listing
    {
        std::vector<Entry> entries;
        bool complete = false;
    };
    Listing listAllChecked();

    // Files of rows not deleted that were opened at least once, most recently
    // opened first: the start-up restore reopens the first that exists and is
    // not marked deleted inside the file.
    std::vector<juce::File> recentlyOpenedFiles();

    Lookup findById (const juce::String& stableSetId);

    // Kinds tried in the order 1, 2/5, 3/6, 4; the first row of the first kind
    // that matches wins. Kind 1 compares paths with the same-file rule.
    DuplicateMatch findDuplicate (const juce::File& setFile, const juce::String& stableSetId,
                                  const juce::String& contentFingerprint, const juce::String& displayName);

    //==========================================================================
    // Writes: true on success. Writes keyed by an empty id succeed at once
    // and change nothing (an unsaved Set is never registered).

    // Inserts a row for a Set found or opened where it lies; a known row only
    // gets its existence stamp moved.
    void registerOpenedInPlace (const juce::File& setFile, const juce::String& stableSetId,
                                const juce::String& displayName, const juce::String& contentFingerprint);

    // Records the model's identity for `setFile`. With `opened`, the row's
    // last-opened time moves and a tombstone is cleared; without it (saves)
    // both stay.
    bool touch (const SetModel& model, const juce::File& setFile, bool opened);

    bool setDisplayName (const juce::String& stableSetId, const juce::String& name);
    bool undelete (const juce::String& stableSetId);
    // Tombstone; an earlier deletion time stays.
    bool markDeleted (const juce::String& stableSetId);

    // Hides the Set (matched by id and/or file) from the Set list without
    // deleting it.
    SidebarRemoval removeFromSidebar (const juce::File& setFile, const juce::String& stableSetId);
    // Shows a hidden Set again (when it is opened).
    bool showInSidebar (const juce::String& stableSetId);

    bool setPinned (const juce::String& stableSetId, bool pinned);
    // Gives each non-empty id its position in `orderedIds`, all in one
    // transaction. On any failure the transaction is rolled back, so the
    // shared file is never left locked and no position changed.
    bool setSidebarOrder (const juce::StringArray& orderedIds);

    // A Set file copied into the Sets folder from `originalFile`.
    bool registerAdoptedCopy (const juce::File& copyFile, const juce::String& stableSetId,
                              const juce::String& displayName, const juce::String& contentFingerprint,
                              const juce::File& originalFile);
    // A Set restored from a backup: shown, not deleted, just opened.
    bool registerRestoredFromBackup (const juce::File& setFile, const juce::String& stableSetId,
                                     const juce::String& displayName, const juce::String& contentFingerprint);

    // The registry's time stamp form: local ISO 8601 with milliseconds and
    // UTC offset ("Z" for zero).
    static juce::String timestamp (juce::Time time);
    static juce::String now();

private:
    bool ensureSchema();
    // `complete` (when given) is set only when every row was read.
    std::vector<Entry> readEntries (const char* sql, bool withPinned, bool* complete = nullptr);
    // Prepares, binds the texts in order (?1, ?2, ...) and steps once.
    bool runWrite (const char* sql, const juce::StringArray& texts);

    juce::File path;
    SQLiteDatabase db;
    juce::String openError;
};

// The tail of a status text when a save or an opening could not update the
// Set list: ", but the Set list couldn't be updated (it refreshes when the
// Set is next opened)."; and the text followed by it unless `updated`.
juce::String setListNotUpdatedText();
juce::String withSetListUpdateWarning (const juce::String& text, bool updated);

} // namespace tarvelo
