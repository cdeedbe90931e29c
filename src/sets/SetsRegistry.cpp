/*
 * Keeps a table of known Set files in SQLite and turns its rows into plain structs for callers.
 * open() has to succeed first: it connects, applies the connection settings and upgrades the
 * table; when a step fails, the connection is closed and the error kept. After that, listings pass
 * a fixed SELECT through readEntries, while most writes pass a fixed statement and its texts
 * through runWrite, with integer values bound by hand. Rows are keyed by stable id, and deleting
 * or hiding one only sets marks on it, so a later call can bring it back. The listings, the
 * duplicate search and the sidebar removal build on each other and share the one connection.
 */
#include "sets/SetsRegistry.h"

#include "model/SameFile.h"
#include "model/SetModel.h"

namespace tarvelo
{
namespace
{

// A new file gets every column here, while an existing table is left as it is by IF NOT EXISTS.
// ensureSchema runs this text before it adds the later columns, so an index on one of those would
// fail in an older file; both indexes use columns that are not in laterColumns. Only stable_set_id
// is unique: two rows may carry the same file_path.
constexpr const char* createSchemaSql =
    "CREATE TABLE IF NOT EXISTS sets ("
    "stable_set_id TEXT PRIMARY KEY, "
    "file_path TEXT NOT NULL, "
    "display_name TEXT NOT NULL DEFAULT '', "
    "content_fingerprint TEXT NOT NULL DEFAULT '', "
    "source_package_id TEXT NULL, "
    "last_opened_at TEXT NULL, "
    "deleted_at TEXT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "original_source_path TEXT NULL, "
    "source_kind TEXT NOT NULL DEFAULT 'opened_in_place', "
    "adopted_at TEXT NULL, "
    "last_known_exists_at TEXT NULL, "
    "removed_from_sidebar INTEGER NOT NULL DEFAULT 0, "
    "removed_from_sidebar_at TEXT NULL, "
    "pinned INTEGER NOT NULL DEFAULT 0, "
    "sidebar_order INTEGER NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_sets_last_opened ON sets (last_opened_at);"
    "CREATE INDEX IF NOT EXISTS idx_sets_deleted ON sets (deleted_at);";

// The eight columns added after the first release, in the order an older
// file gains them.
struct LaterColumn
{
    // Looked up in the table's present columns, so it must be spelled exactly as in the ALTER
    // statement beside it.
    const char* name;
    const char* sql;
};
// Types and defaults repeat those in createSchemaSql, so new and upgraded files end up alike.
// SQLite adds a NOT NULL column only when it has a default other than NULL, which the existing
// rows then take: they become 'opened_in_place', shown and not pinned.
constexpr LaterColumn laterColumns[] = {
    { "original_source_path", "ALTER TABLE sets ADD COLUMN original_source_path    TEXT NULL;" },
    { "source_kind", "ALTER TABLE sets ADD COLUMN source_kind             TEXT NOT NULL DEFAULT 'opened_in_place';" },
    { "adopted_at", "ALTER TABLE sets ADD COLUMN adopted_at              TEXT NULL;" },
    { "last_known_exists_at", "ALTER TABLE sets ADD COLUMN last_known_exists_at    TEXT NULL;" },
    { "removed_from_sidebar", "ALTER TABLE sets ADD COLUMN removed_from_sidebar    INTEGER NOT NULL DEFAULT 0;" },
    { "removed_from_sidebar_at", "ALTER TABLE sets ADD COLUMN removed_from_sidebar_at TEXT NULL;" },
    { "pinned", "ALTER TABLE sets ADD COLUMN pinned                  INTEGER NOT NULL DEFAULT 0;" },
    { "sidebar_order", "ALTER TABLE sets ADD COLUMN sidebar_order           INTEGER NULL;" },
};

// readEntries picks columns by number, so the four listings it serves must keep these nine in this
// order, 0 to 8.
constexpr const char* listAllSql =
    "SELECT stable_set_id, file_path, display_name, content_fingerprint,        source_package_id, last_opened_at, "
    "deleted_at, created_at, updated_at FROM sets;";
// Orderings by time compare instants: the stored text carries a local offset.
constexpr const char* listDeletedSql =
    "SELECT stable_set_id, file_path, display_name, content_fingerprint,        source_package_id, last_opened_at, "
    "deleted_at, created_at, updated_at FROM sets WHERE deleted_at IS NOT NULL ORDER BY julianday(deleted_at) DESC;";
// IS NULL yields 0 or 1, so rows with an opening time come before those without. julianday() takes
// the offset into account: 02:30+02:00 is 00:30 UTC and sorts as older than 02:10+01:00, which is
// 01:10 UTC, although its text is greater.
constexpr const char* listActiveSql =
    "SELECT stable_set_id, file_path, display_name, content_fingerprint,        source_package_id, last_opened_at, "
    "deleted_at, created_at, updated_at FROM sets WHERE deleted_at IS NULL ORDER BY last_opened_at IS NULL, "
    "julianday(last_opened_at) DESC;";
// The extra tenth column, pinned, must stay last because readEntries reads it as number 9. Within
// the pinned and the unpinned group, rows without a position follow those that have one: orders 3,
// NULL, 0 come out as 0, 3, NULL. SQLite would otherwise sort NULL first. Creation time and then
// the name, ignoring case, settle what is left.
constexpr const char* listForSidebarSql =
    "SELECT stable_set_id, file_path, display_name, content_fingerprint,        source_package_id, last_opened_at, "
    "deleted_at, created_at, updated_at,        pinned FROM sets WHERE deleted_at IS NULL AND removed_from_sidebar = 0 "
    "ORDER BY pinned DESC,          sidebar_order IS NULL, sidebar_order,          julianday(created_at),          "
    "display_name COLLATE NOCASE;";
// A Set that has only been saved has no opening time and does not appear here.
constexpr const char* recentlyOpenedSql =
    "SELECT file_path FROM sets WHERE deleted_at IS NULL AND last_opened_at IS NOT NULL ORDER BY "
    "julianday(last_opened_at) DESC;";

// There is no filter on the marks: deleted and hidden rows are found too, and the caller tells
// them apart by the flags.
constexpr const char* findByIdSql =
    "SELECT file_path, deleted_at, removed_from_sidebar FROM sets WHERE stable_set_id = ?1 LIMIT 1;";

// On a known id only the two stamps change. Path, name, fingerprint and source_kind stay, as do
// the deletion and sidebar marks.
constexpr const char* registerOpenedInPlaceSql =
    "INSERT INTO sets     (stable_set_id, file_path, display_name, content_fingerprint,      source_kind, "
    "last_known_exists_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'opened_in_place', ?5, ?5, ?5) ON "
    "CONFLICT(stable_set_id) DO UPDATE SET     last_known_exists_at = excluded.last_known_exists_at,     updated_at  "
    "         = excluded.updated_at;";

// ?6 is the opened flag and ?7 the time; "excluded" is the row the INSERT tried to add. A save (?6
// = 0) of a new Set leaves last_opened_at NULL, and a save of a deleted one leaves it deleted.
// Columns not named in the update, such as created_at, pinned, sidebar_order and
// removed_from_sidebar, keep their values, so opening a hidden Set does not show it again by
// itself.
constexpr const char* touchSql =
    "INSERT INTO sets     (stable_set_id, file_path, display_name, content_fingerprint,      source_package_id, "
    "last_opened_at, deleted_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5,         CASE WHEN ?6 = 1 THEN ?7 "
    "ELSE NULL END,         NULL, ?7, ?7) ON CONFLICT(stable_set_id) DO UPDATE SET     file_path           = "
    "excluded.file_path,     display_name        = excluded.display_name,     content_fingerprint = "
    "excluded.content_fingerprint,     source_package_id   = excluded.source_package_id,     last_opened_at      = "
    "CASE WHEN ?6 = 1 THEN excluded.last_opened_at                               ELSE sets.last_opened_at END,     "
    "deleted_at          = CASE WHEN ?6 = 1 THEN NULL                               ELSE sets.deleted_at END,     "
    "updated_at          = excluded.updated_at;";

constexpr const char* setDisplayNameSql = "UPDATE sets SET display_name = ?1, updated_at = ?2 WHERE stable_set_id = ?3;";
// The last condition keeps updated_at unmoved on a row that was not deleted.
constexpr const char* undeleteSql =
    "UPDATE sets SET deleted_at = NULL, updated_at = ?1 WHERE stable_set_id = ?2 AND deleted_at IS NOT NULL;";
// COALESCE keeps the first deletion: marked at 10:00 and again at 11:00, the row has deleted_at
// 10:00 and updated_at 11:00.
constexpr const char* markDeletedSql =
    "UPDATE sets SET deleted_at = COALESCE(deleted_at, ?1), updated_at = ?1 WHERE stable_set_id = ?2;";
// pinned and sidebar_order are left alone, so a Set shown again returns to its former place.
constexpr const char* hideSql =
    "UPDATE sets SET removed_from_sidebar = 1, removed_from_sidebar_at = ?1, updated_at = ?1 WHERE stable_set_id = ?2;";
constexpr const char* showSql =
    "UPDATE sets SET removed_from_sidebar = 0, removed_from_sidebar_at = NULL,                 updated_at = ?1 "
    "WHERE stable_set_id = ?2;";
constexpr const char* setPinnedSql = "UPDATE sets SET pinned = ?1, updated_at = ?2 WHERE stable_set_id = ?3;";
constexpr const char* setOrderSql = "UPDATE sets SET sidebar_order = ?1, updated_at = ?2 WHERE stable_set_id = ?3;";

// ?5 is the path copied from and ?6 the time for all four stamps. A known row is pointed at the
// copy but keeps created_at, its last opening and any deletion or hidden mark.
constexpr const char* adoptSql =
    "INSERT INTO sets     (stable_set_id, file_path, display_name, content_fingerprint,      source_kind, "
    "original_source_path, adopted_at,      last_known_exists_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
    "'adopted_copy', ?5, ?6, ?6, ?6, ?6) ON CONFLICT(stable_set_id) DO UPDATE SET     file_path            = "
    "excluded.file_path,     display_name         = excluded.display_name,     content_fingerprint  = "
    "excluded.content_fingerprint,     source_kind          = 'adopted_copy',     original_source_path = "
    "excluded.original_source_path,     adopted_at           = excluded.adopted_at,     last_known_exists_at = "
    "excluded.last_known_exists_at,     updated_at           = excluded.updated_at;";

// Unlike adoption, this clears the deletion and hidden marks and counts as an opening, so the Set
// appears in the sidebar and among recent files. On a known row created_at, pinned and
// sidebar_order stay.
constexpr const char* backupRestoreSql =
    "INSERT INTO sets     (stable_set_id, file_path, display_name, content_fingerprint,      source_kind, "
    "last_opened_at, last_known_exists_at,      deleted_at, removed_from_sidebar, removed_from_sidebar_at,      "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'backup_restore', ?5, ?5,         NULL, 0, NULL, ?5, ?5) ON "
    "CONFLICT(stable_set_id) DO UPDATE SET     file_path               = excluded.file_path,     display_name        "
    "    = excluded.display_name,     content_fingerprint     = excluded.content_fingerprint,     source_kind        "
    "     = 'backup_restore',     last_opened_at          = excluded.last_opened_at,     last_known_exists_at    = "
    "excluded.last_known_exists_at,     deleted_at              = NULL,     removed_from_sidebar    = 0,     "
    "removed_from_sidebar_at = NULL,     updated_at              = excluded.updated_at;";

// Lower-cased, without white space and the characters -_.()[]{}.
juce::String nameKey (const juce::String& name)
{
    // "My-Set (2)" and "my set 2" both become "myset2". A name made only of the removed characters
    // gives an empty key, which findDuplicate does not compare.
    return name.toLowerCase().removeCharacters (" \t\r\n-_.()[]{}");
}

// For statements that return no rows. step() reports whether there is a row to read, so success is
// taken from failed() instead. True means that the statement ran, not that it changed something:
// an UPDATE for an unknown id succeeds as well.
bool stepOnce (SQLiteStatement& statement)
{
    if (! statement.isValid())
        return false;
    statement.step();
    return ! statement.failed();
}

} // namespace

SetsRegistry::~SetsRegistry()
{
    close();
}

juce::String SetsRegistry::timestamp (juce::Time time)
{
    // The argument keeps the dashes and colons. julianday() needs them and gives NULL for the
    // compact form, which would spoil the orderings by time.
    return time.toISO8601 (true);
}

juce::String SetsRegistry::now()
{
    return timestamp (juce::Time::getCurrentTime());
}

//==============================================================================
void SetsRegistry::close()
{
    // Clearing the path as well is what lets openFailure tell a closed registry from one that
    // failed to open.
    db.close();
    path = juce::File();
}

bool SetsRegistry::open (const juce::File& databaseFile)
{
    close();
    openError.clear();
    // Set before the attempt and kept when it fails, so that openFailure and file() still know
    // which file was meant.
    path = databaseFile;
    if (! db.openConnection (databaseFile))
    {
        openError = db.lastError();
        return false;
    }
    // The connection's settings are its first read of the file: SQLite's
    // reason for refusing it ("file is not a database") is taken before the
    // refused connection is closed again.
    if (! db.applyConnectionPragmas())
    {
        openError = db.lastError();
        db.close();
        return false;
    }
    if (ensureSchema())
        return true;
    // A schema that could not be brought up to date is not used at all: the
    // registry runs closed rather than writing into a table it does not know.
    openError = db.lastError();
    // Closes the connection only: close() would clear the path too, and openFailure would then
    // report nothing.
    db.close();
    return false;
}

juce::String SetsRegistry::openFailure() const
{
    return db.isOpen() || path == juce::File() ? juce::String() : openError;
}

juce::String SetsRegistry::lastError() const
{
    if (! db.isOpen() && openError.isNotEmpty())
        return openError;
    return db.lastError();
}

// Can be run again on a file that was only partly upgraded: the columns present are read first and
// just the missing ones added. With three of the eight there, the other five follow.
bool SetsRegistry::ensureSchema()
{
    if (! db.exec (createSchemaSql))
        return false;

    {
        // A file that has never had a version set reads as 0 and takes the path below; 2 or higher
        // skips it. The block ends the statement's life before the table is altered.
        auto version = db.prepare ("PRAGMA user_version;");
        if (version.step() && version.columnInt (0) > 1)
            return true;
    }

    auto columns = columnNames();
    for (const auto& column : laterColumns)
        if (! columns.contains (column.name) && ! db.exec (column.sql))
            return false;

    // Read again from the table rather than assumed. If the names cannot be read the list is
    // empty, so the check fails and the version is not raised.
    columns = columnNames();
    for (const auto& column : laterColumns)
        if (! columns.contains (column.name))
            return false;
    // Written last, because later opens trust this number and no longer look at the columns.
    return db.exec ("PRAGMA user_version = " + juce::String (schemaVersion) + ";");
}

juce::StringArray SetsRegistry::columnNames()
{
    juce::StringArray names;
    if (! isOpen())
        return names;
    // Each row of table_info describes one column of the table; field 1 is its name.
    auto info = db.prepare ("PRAGMA table_info(sets);");
    while (info.step())
        names.add (info.columnText (1));
    return names;
}

//==============================================================================
std::vector<SetsRegistry::Entry> SetsRegistry::readEntries (const char* sql, bool withPinned, bool* complete)
{
    // Rows read before a failure are still returned. If reading breaks after three rows, the
    // caller gets those three and *complete is false.
    std::vector<Entry> entries;
    if (complete != nullptr)
        *complete = false;
    if (! isOpen())
        return entries;
    auto row = db.prepare (sql);
    if (! row.isValid())
        return entries;
    while (row.step())
    {
        Entry e;
        e.stableSetId = row.columnText (0);
        e.file = juce::File (row.columnText (1));
        e.displayName = row.columnText (2);
        e.contentFingerprint = row.columnText (3);
        e.sourcePackageId = row.columnText (4);
        e.lastOpenedAt = row.columnText (5);
        e.deletedAt = row.columnText (6);
        e.createdAt = row.columnText (7);
        e.updatedAt = row.columnText (8);
        // Column 9 exists only in the sidebar query, so the flag is tested first and the other
        // listings never ask for it.
        e.pinned = withPinned && row.columnInt (9) != 0;
        entries.push_back (std::move (e));
    }
    // step() gives false both at the end and on an error; only failed() separates the two.
    if (complete != nullptr)
        *complete = ! row.failed();
    return entries;
}

std::vector<SetsRegistry::Entry> SetsRegistry::listAll() { return readEntries (listAllSql, false); }
std::vector<SetsRegistry::Entry> SetsRegistry::listDeleted() { return readEntries (listDeletedSql, false); }
std::vector<SetsRegistry::Entry> SetsRegistry::listActive() { return readEntries (listActiveSql, false); }
std::vector<SetsRegistry::Entry> SetsRegistry::listForSidebar() { return readEntries (listForSidebarSql, true); }

SetsRegistry::Listing SetsRegistry::listAllChecked()
{
    Listing listing;
    listing.entries = readEntries (listAllSql, false, &listing.complete);
    return listing;
}

// One entry per row, so a path held by two ids can appear twice.
std::vector<juce::File> SetsRegistry::recentlyOpenedFiles()
{
    std::vector<juce::File> files;
    if (! isOpen())
        return files;
    auto row = db.prepare (recentlyOpenedSql);
    while (row.step())
        files.emplace_back (row.columnText (0));
    return files;
}

SetsRegistry::Lookup SetsRegistry::findById (const juce::String& stableSetId)
{
    Lookup result;
    // An empty id, a closed registry and an unknown id all give the same answer, with found false.
    if (stableSetId.isEmpty() || ! isOpen())
        return result;
    auto row = db.prepare (findByIdSql);
    row.bindText (1, stableSetId);
    if (row.step())
    {
        result.found = true;
        result.file = juce::File (row.columnText (0));
        // deleted_at is NULL on a live row and reads as empty text.
        result.deleted = row.columnText (1).isNotEmpty();
        result.removedFromSidebar = row.columnInt (2) != 0;
    }
    return result;
}

SetsRegistry::DuplicateMatch SetsRegistry::findDuplicate (const juce::File& setFile, const juce::String& stableSetId,
                                                          const juce::String& contentFingerprint,
                                                          const juce::String& displayName)
{
    DuplicateMatch match;
    if (! isOpen())
        return match;

    // One snapshot serves all the passes below. Each pass goes through the whole list before the
    // next begins, so a weaker match in an early row cannot beat a stronger one further down.
    const auto rows = listAll();
    auto found = [&match] (DuplicateKind kind, const Entry& row)
    {
        match.kind = kind;
        match.row = row;
        return match;
    };

    // The row may be marked deleted and its file may be gone; the kind does not say so, and the
    // caller has to ask the row. The later passes do require the file to exist, so a row left
    // behind by a moved or erased file does not count there.
    for (const auto& row : rows)
        if (sameFile (row.file, setFile))
            return found (DuplicateKind::sameFile, row);

    if (stableSetId.isNotEmpty())
        for (const auto& row : rows)
            if (row.stableSetId == stableSetId && row.file.existsAsFile())
                return found (row.isDeleted() ? DuplicateKind::sameStableIdDeleted : DuplicateKind::sameStableId, row);

    // An empty fingerprint means not known, and comparing it would match every row that lacks one.
    if (contentFingerprint.isNotEmpty())
        for (const auto& row : rows)
            if (row.contentFingerprint == contentFingerprint && row.stableSetId != stableSetId
                && row.file.existsAsFile())
                return found (row.isDeleted() ? DuplicateKind::sameContentDeleted : DuplicateKind::sameContent, row);

    // The weakest sign comes last, and deleted rows are left out, so an old name can be used
    // again.
    if (const auto key = nameKey (displayName); key.isNotEmpty())
        for (const auto& row : rows)
            if (! row.isDeleted() && nameKey (row.displayName) == key && row.file.existsAsFile())
                return found (DuplicateKind::sameName, row);

    return match;
}

//==============================================================================
bool SetsRegistry::runWrite (const char* sql, const juce::StringArray& texts)
{
    if (! isOpen())
        return false;
    auto statement = db.prepare (sql);
    for (int i = 0; i < texts.size(); ++i)
        statement.bindText (i + 1, texts[i]);
    return stepOnce (statement);
}

void SetsRegistry::registerOpenedInPlace (const juce::File& setFile, const juce::String& stableSetId,
                                          const juce::String& displayName, const juce::String& contentFingerprint)
{
    if (stableSetId.isEmpty())
        return;
    runWrite (registerOpenedInPlaceSql,
              { stableSetId, setFile.getFullPathName(), displayName, contentFingerprint, now() });
}

bool SetsRegistry::touch (const SetModel& model, const juce::File& setFile, bool opened)
{
    // Checked before isOpen(), so a Set without an id reports success even when the registry is
    // closed.
    if (model.stableSetId.isEmpty())
        return true;
    if (! isOpen())
        return false;
    const auto name = model.displayName.isNotEmpty() ? model.displayName : setFile.getFileNameWithoutExtension();
    // Not passed through runWrite, which binds everything as text: in "?6 = 1" SQLite would
    // compare the text '1' with the number 1 and find them different, so no opening would ever be
    // recorded.
    auto statement = db.prepare (touchSql);
    statement.bindText (1, model.stableSetId);
    statement.bindText (2, setFile.getFullPathName());
    statement.bindText (3, name);
    statement.bindText (4, model.contentFingerprint);
    statement.bindText (5, model.sourcePackageId);
    statement.bindInt (6, opened ? 1 : 0);
    statement.bindText (7, now());
    return stepOnce (statement);
}

bool SetsRegistry::setDisplayName (const juce::String& stableSetId, const juce::String& name)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (setDisplayNameSql, { name, now(), stableSetId });
}

bool SetsRegistry::undelete (const juce::String& stableSetId)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (undeleteSql, { now(), stableSetId });
}

bool SetsRegistry::markDeleted (const juce::String& stableSetId)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (markDeletedSql, { now(), stableSetId });
}

SetsRegistry::SidebarRemoval SetsRegistry::removeFromSidebar (const juce::File& setFile, const juce::String& stableSetId)
{
    SidebarRemoval result;
    result.file = setFile;
    const bool haveFile = setFile != juce::File();
    if (! isOpen() || (! haveFile && stableSetId.isEmpty()))
        return result;

    // Searches only what the sidebar shows, so a Set already hidden or deleted counts as not
    // found. When both id and file are given, both must match the same row; when one is given, the
    // other is not looked at.
    for (const auto& row : listForSidebar())
    {
        if (stableSetId.isNotEmpty() && row.stableSetId != stableSetId)
            continue;
        if (haveFile && ! sameFile (row.file, setFile))
            continue;
        result.found = true;
        result.stableSetId = row.stableSetId;
        result.file = row.file;
        result.displayName = row.displayName;
        break;
    }

    if (! result.found)
    {
        result.ok = true; // not in the list: nothing to hide
        return result;
    }
    // Uses the id from the row, since the caller may have given only the file.
    result.ok = result.stableSetId.isNotEmpty() && runWrite (hideSql, { now(), result.stableSetId });
    return result;
}

bool SetsRegistry::showInSidebar (const juce::String& stableSetId)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (showSql, { now(), stableSetId });
}

bool SetsRegistry::setPinned (const juce::String& stableSetId, bool pinned)
{
    if (stableSetId.isEmpty())
        return true;
    if (! isOpen())
        return false;
    auto statement = db.prepare (setPinnedSql);
    statement.bindInt (1, pinned ? 1 : 0);
    statement.bindText (2, now());
    statement.bindText (3, stableSetId);
    return stepOnce (statement);
}

bool SetsRegistry::setSidebarOrder (const juce::StringArray& orderedIds)
{
    if (! isOpen())
        return false;
    // BEGIN IMMEDIATE takes the write lock at once, so another instance cannot change the table
    // between two of the updates.
    SQLiteTransaction transaction (db, db.beginImmediate());
    if (! transaction.active)
        return false;

    const auto stamp = now();
    // Declared after the guard and therefore destroyed before it: on an early return the statement
    // is gone by the time the guard rolls back.
    auto statement = db.prepare (setOrderSql);
    if (! statement.isValid())
        return false;
    // Positions are indexes in the given list, gaps included: "a", "", "b" gives a 0 and b 2. Ids
    // missing from the list keep their old position, and unknown ids change nothing without
    // causing a failure.
    for (int position = 0; position < orderedIds.size(); ++position)
    {
        if (orderedIds[position].isEmpty())
            continue;
        // SQLite refuses new values on a statement that has been stepped and not reset.
        statement.reset();
        statement.bindInt (1, position);
        statement.bindText (2, stamp);
        statement.bindText (3, orderedIds[position]);
        if (! stepOnce (statement))
            return false; // the guard rolls back
    }
    // Lets go of the statement first, as SQLite will not commit while a write statement is still
    // in progress.
    statement = {};
    if (! db.commit())
        return false; // a COMMIT that failed leaves the transaction open: the guard rolls back
    // Tells the guard that there is nothing left to roll back.
    transaction.active = false;
    return true;
}

bool SetsRegistry::registerAdoptedCopy (const juce::File& copyFile, const juce::String& stableSetId,
                                        const juce::String& displayName, const juce::String& contentFingerprint,
                                        const juce::File& originalFile)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (adoptSql, { stableSetId, copyFile.getFullPathName(), displayName, contentFingerprint,
                                 originalFile.getFullPathName(), now() });
}

bool SetsRegistry::registerRestoredFromBackup (const juce::File& setFile, const juce::String& stableSetId,
                                               const juce::String& displayName,
                                               const juce::String& contentFingerprint)
{
    if (stableSetId.isEmpty())
        return true;
    return runWrite (backupRestoreSql, { stableSetId, setFile.getFullPathName(), displayName, contentFingerprint, now() });
}

//==============================================================================
juce::String setListNotUpdatedText()
{
    // Begins with a comma because it continues a sentence: the text before it should not end in a
    // full stop. "Saved" becomes "Saved, but the Set list couldn't be updated ...".
    return ", but the Set list couldn't be updated (it refreshes when the Set is next opened).";
}

juce::String withSetListUpdateWarning (const juce::String& text, bool updated)
{
    return updated ? text : text + setListNotUpdatedText();
}

} // namespace tarvelo
