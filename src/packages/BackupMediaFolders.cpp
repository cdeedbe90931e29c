/*
 * Turns media paths recorded on the machine that wrote a bundle into paths of this machine. An
 * export records its source folders as roots, a restore reads them back from the descriptor, and
 * mediaFolderMoves pairs each with a target folder. The lookup in findMediaFolderOf then serves
 * both movedMediaPath, which gives the Set and library rewrites their new paths, and the preview
 * count, which compares with the staged entries and needs no targets. The rewrites change the file
 * they are given in place, so they run on the restored copy and not on the staged one.
 */
#include "packages/BackupMediaFolders.h"

#include "model/SQLiteDatabase.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/ImportedSetMutation.h"
#include "platform/PathText.h"

#include <algorithm>
#include <set>

namespace tarvelo::BackupBundlePackage
{
namespace
{

// Limits only the names shown in a preview; the count of silent cue pads goes on past it.
constexpr int silentCuePadFilesListed = 3;

// The descriptor's prefixes come from outside, so they are checked against these three.
// mediaFolderMoves maps the same three to targets: a prefix added here but not there would get a
// move without a target.
bool isCarriedPrefix (const juce::String& prefix)
{
    return prefix == mediaFilesEntryPrefix || prefix == packageMediaEntryPrefix || prefix == optimisationCacheEntryPrefix;
}

// A folder path as the moves compare it: "/" separators, no final "/".
juce::String folderText (const juce::String& path)
{
    auto text = platform::withForwardSlashes (path);
    // The length test keeps the root "/" as it is instead of cutting it to an empty text.
    // "/a/media//" becomes "/a/media", while "C:/" becomes "C:".
    while (text.length() > 1 && text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

bool isWindowsPath (const juce::String& path) { return path.length() >= 2 && path[1] == ':'; }

// The character after the folder must be a "/", so that a sibling with a longer name does not
// match: with the folder "/a/media" (8 characters), "/a/media2/x.wav" has a "2" at index 8 and is
// refused. The folder itself is refused too, as nothing follows it.
bool startsWithFolder (const juce::String& path, const juce::String& folder)
{
    const auto head = path.substring (0, folder.length());
    const bool same = isWindowsPath (folder) ? head.equalsIgnoreCase (folder) : head == folder;
    return same && path.length() > folder.length() && path[folder.length()] == '/';
}

// Compares whole parts, so "a/../b" climbs out while a file named "a..b.wav" does not.
bool climbsOut (const juce::String& relative)
{
    juce::StringArray parts;
    parts.addTokens (relative, "/", "");
    return parts.contains ("..");
}

// Lets a restore to the same folders finish without opening a database. Moves without a target
// change nothing and are passed over.
bool anyMoveChangesPaths (const std::vector<MediaFolderMove>& moves)
{
    return std::any_of (moves.begin(), moves.end(), [] (const MediaFolderMove& move)
                        { return move.to != juce::File() && folderText (move.to.getFullPathName()) != move.from; });
}

// A missing table gives no rows here, just as a missing column does, so one test covers both. A
// query that fails also answers false.
bool hasColumn (SQLiteDatabase& db, const char* table, const char* column)
{
    auto query = db.prepare ("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
    return query && query.bindText (1, table) && query.bindText (2, column) && query.step();
}

// One column of the media library whose cells are paths; `keyColumn` (may be
// null) holds the library's key of the same path.
struct PathColumn
{
    const char* table;
    const char* column;
    const char* keyColumn;
};

// The table and column names are joined into SQL text, since SQLite cannot bind identifiers, so
// they must stay constants of the program and not come from a bundle. Only the assets' source path
// has a key to be kept in step.
constexpr PathColumn mediaLibraryPathColumns[] = {
    { "media_variants", "file_path", nullptr },
    { "media_assets", "original_source_path", "source_path_key" },
    { "media_artifacts", "artifact_path", nullptr },
    { "removed_media_assets", "asset_dir", nullptr },
};

// Works in two passes: it first collects the row ids and new paths, then writes them, so that no
// row is changed under a running SELECT. It relies on the caller's transaction to undo the rows
// already written when a later one fails, and adds to `repointed` without clearing it, so the
// count runs on over the columns.
bool repointColumn (SQLiteDatabase& db, const PathColumn& pathColumn, const std::vector<MediaFolderMove>& moves,
                    int& repointed, juce::String& error)
{
    const bool withKey = pathColumn.keyColumn != nullptr && hasColumn (db, pathColumn.table, pathColumn.keyColumn);
    std::vector<std::pair<std::int64_t, juce::String>> changes;
    {
        auto rows = db.prepare (juce::String ("SELECT rowid, ") + pathColumn.column + " FROM " + pathColumn.table + ";");
        if (! rows)
        {
            error = db.lastError();
            return false;
        }
        while (rows.step())
            if (const auto moved = movedMediaPath (rows.columnText (1), moves))
                changes.emplace_back (rows.columnInt64 (0), *moved);
        if (rows.failed())
        {
            error = db.lastError();
            return false;
        }
    }
    // ?3 exists only when the key column does, which is why its binding below hangs on the same
    // `withKey`.
    auto update = db.prepare (juce::String ("UPDATE ") + pathColumn.table + " SET " + pathColumn.column + " = ?1"
                              + (withKey ? juce::String (", ") + pathColumn.keyColumn + " = ?3" : juce::String())
                              + " WHERE rowid = ?2;");
    if (! update)
    {
        error = db.lastError();
        return false;
    }
    for (const auto& [rowId, path] : changes)
    {
        // A statement that has been stepped must be reset before SQLite accepts new bindings, so
        // each turn begins with it.
        update.reset();
        // The key is made from the new path with "/" separators. Left at its old value, it would
        // still name the place on the other machine.
        if (! update.bindText (1, path) || ! update.bindInt64 (2, rowId)
            || (withKey && ! update.bindText (3, platform::withForwardSlashes (path))))
        {
            error = db.lastError();
            return false;
        }
        update.step();
        if (update.failed())
        {
            error = db.lastError();
            return false;
        }
        ++repointed;
    }
    return true;
}

} // namespace

std::vector<MediaFolderRoot> mediaFolderRootsOf (const Snapshot& snapshot, const ExportOptions& options)
{
    std::vector<MediaFolderRoot> roots;
    const auto add = [&roots] (const char* prefix, const juce::File& folder)
    {
        // An unset folder is left out, so the descriptor holds no root with an empty source path.
        if (folder != juce::File())
            roots.push_back ({ prefix, folder.getFullPathName() });
    };
    if (options.includeMediaFiles)
    {
        add (mediaFilesEntryPrefix, snapshot.mediaFilesFolder);
        add (packageMediaEntryPrefix, snapshot.packageMediaFolder);
    }
    if (options.includeOptimisationCache)
        add (optimisationCacheEntryPrefix, snapshot.optimisationCacheFolder);
    return roots;
}

juce::var mediaFolderRootsJson (const std::vector<MediaFolderRoot>& roots)
{
    juce::Array<juce::var> rows;
    for (const auto& root : roots)
    {
        auto* row = new juce::DynamicObject();
        // The var takes its reference to the object before the properties are set, so the array
        // owns the row from here on.
        rows.add (juce::var (row));
        row->setProperty ("entry_prefix", root.entryPrefix);
        row->setProperty ("source_path", root.sourcePath);
    }
    return rows;
}

std::vector<MediaFolderRoot> readMediaFolderRoots (const juce::var& descriptor)
{
    std::vector<MediaFolderRoot> roots;
    // An absent or differently typed "media_folders" gives a null array and so an empty list, not
    // an error.
    if (const auto* rows = descriptor.getProperty ("media_folders", {}).getArray())
        for (const auto& row : *rows)
        {
            if (! row.isObject())
                continue;
            const MediaFolderRoot root { row.getProperty ("entry_prefix", {}).toString(),
                                         row.getProperty ("source_path", {}).toString() };
            // The checks run on the normalised text, but the root is kept as written;
            // mediaFolderMoves normalises it again. A source of only "/" fails the length test.
            const auto source = folderText (root.sourcePath);
            if (isCarriedPrefix (root.entryPrefix) && (source.startsWithChar ('/') || isWindowsPath (source))
                && source.length() > 1)
                roots.push_back (root);
        }
    return roots;
}

std::vector<MediaFolderMove> mediaFolderMoves (const std::vector<MediaFolderRoot>& roots, const RestoreTargets& targets)
{
    std::vector<MediaFolderMove> moves;
    for (const auto& root : roots)
    {
        const auto to = root.entryPrefix == mediaFilesEntryPrefix        ? targets.mediaFilesFolder
                        : root.entryPrefix == packageMediaEntryPrefix    ? targets.packageMediaFolder
                        : root.entryPrefix == optimisationCacheEntryPrefix ? targets.optimisationCacheFolder
                                                                           : juce::File();
        // A root without a target still gets its move, with an empty `to`: the preview needs just
        // the prefix and `from`, and movedMediaPath passes such moves over.
        moves.push_back ({ root.entryPrefix, folderText (root.sourcePath), to });
    }
    return moves;
}

// The result points into `moves`, so that vector must outlive it and stay unchanged meanwhile.
std::optional<MediaPathInFolder> findMediaFolderOf (const juce::String& path, const std::vector<MediaFolderMove>& moves)
{
    const auto text = platform::withForwardSlashes (path);
    const MediaFolderMove* best = nullptr;
    // The longest matching folder wins. With "/u/media" and "/u/media/cache" as sources,
    // "/u/media/cache/a.wav" belongs to the second, and its rest is "a.wav", not "cache/a.wav".
    for (const auto& move : moves)
        if (move.from.isNotEmpty() && startsWithFolder (text, move.from)
            && (best == nullptr || move.from.length() > best->from.length()))
            best = &move;
    if (best == nullptr)
        return std::nullopt;
    // The added 1 skips the "/" that startsWithFolder has already proved to be there.
    const auto relative = text.substring (best->from.length() + 1);
    if (relative.isEmpty() || climbsOut (relative))
        return std::nullopt;
    return MediaPathInFolder { best, relative };
}

std::optional<juce::String> movedMediaPath (const juce::String& path, const std::vector<MediaFolderMove>& moves)
{
    const auto found = findMediaFolderOf (path, moves);
    if (! found.has_value() || found->move->to == juce::File())
        return std::nullopt;
    const auto moved = found->move->to.getFullPathName() + "/" + found->relative;
    // Compared with the path as stored, so an unchanged cell is neither written nor counted.
    if (moved == path)
        return std::nullopt;
    return moved;
}

bool repointRestoredSetMedia (const juce::File& setFile, const std::vector<MediaFolderMove>& moves, int& repointed,
                              juce::String& error)
{
    repointed = 0;
    error.clear();
    if (! anyMoveChangesPaths (moves))
        return true;
    const auto result = ImportedSetMutation::mutateColumn (setFile, "file_path", [&moves] (const ImportedSetRow& row)
                                                           { return movedMediaPath (row.filePath, moves); });
    if (! result.ok)
    {
        error = result.message;
        return false;
    }
    repointed = result.writtenCount;
    return true;
}

bool repointRestoredMediaDatabase (const juce::File& database, const std::vector<MediaFolderMove>& moves, int& repointed,
                                   juce::String& error)
{
    repointed = 0;
    error.clear();
    if (! anyMoveChangesPaths (moves))
        return true;
    {
        SQLiteDatabase db;
        if (! db.openHardened (database, false))
        {
            error = "the restored media library could not be opened: " + db.lastError();
            return false;
        }
        // Declared after `db`, so that it is destroyed first, while the connection still exists.
        SQLiteTransaction transaction (db, db.beginImmediate());
        if (! transaction.active)
        {
            error = "could not begin the rewrite: " + db.lastError();
            return false;
        }
        for (const auto& pathColumn : mediaLibraryPathColumns)
        {
            // A library whose schema lacks one of the columns is still repointed in the others.
            if (! hasColumn (db, pathColumn.table, pathColumn.column))
                continue;
            if (! repointColumn (db, pathColumn, moves, repointed, error))
            {
                error = juce::String (pathColumn.table) + "." + pathColumn.column + ": " + error;
                repointed = 0;
                return false;
            }
        }
        if (! db.commit())
        {
            error = "the rewrite could not be committed: " + db.lastError();
            repointed = 0;
            return false;
        }
        transaction.active = false;
        // Brings the committed pages from the write-ahead log into the main file, which must hold
        // them before the side files are deleted below. SQLite cannot do this inside an open
        // transaction, hence its place after the commit.
        db.exec ("PRAGMA wal_checkpoint(TRUNCATE);");
        if (! db.close())
        {
            error = "the restored media library could not be closed: " + db.lastError();
            return false;
        }
    }
    // Runs after the block above has ended, because side files must not be removed under an open
    // connection.
    for (const auto& side : sqliteSidecarFiles (database))
        side.deleteFile();
    return true;
}

bool readSetCueFilePaths (const juce::File& setFile, juce::StringArray& paths, const CancelToken& cancel)
{
    paths.clear();
    SQLiteDatabase db;
    if (! db.openHardened (setFile, true))
        return false;
    // SQLite calls this during the query and interrupts it once the flag is set, so a cancel also
    // stops a long scan between two rows.
    db.setProgressHandler ([flag = cancel.sharedFlag()] { return flag->load(); });
    auto rows = db.prepare ("SELECT file_path FROM carts WHERE COALESCE(file_path, '') <> '';");
    if (! rows)
        return false;
    while (rows.step())
        paths.add (rows.columnText (0));
    // A false return can leave part of the rows in `paths`.
    return ! rows.failed() && ! cancel.isCancelled();
}

// Counts cue pads, not files: two pads on the same missing file add 2 to the count but one name to
// the list. When it returns false, the summary holds only what was counted up to then.
bool countSilentCuePads (ImportPlan& plan, const CancelToken& cancel)
{
    auto& summary = plan.summary;
    summary.silentCuePadCount = 0;
    summary.silentCuePadFiles.clear();
    std::set<juce::String> staged;
    for (const auto* rows : { &plan.mediaFiles, &plan.packageMediaFiles, &plan.optimisationCacheFiles })
        for (const auto& row : *rows)
            staged.insert (row.entryPath);
    // Empty targets are enough, as only the entry prefix and the source folder of each move are
    // read.
    const auto moves = mediaFolderMoves (plan.mediaFolderRoots, {});
    for (const auto& set : plan.sets)
    {
        juce::StringArray paths;
        if (! readSetCueFilePaths (set.stagedFile, paths, cancel))
            return false;
        for (const auto& path : paths)
        {
            // The entry prefix joined with the rest rebuilds the entry path a bundle uses for that
            // file, which is what the staged set holds.
            if (const auto inFolder = findMediaFolderOf (path, moves);
                inFolder.has_value() && staged.count (inFolder->move->entryPrefix + inFolder->relative) > 0)
                continue;
            // Only a path that begins with "/" is looked up on this disk. One such as
            // "C:\Audio\a.wav" counts as silent unless the plan stages it.
            if (path.startsWithChar ('/') && juce::File (path).existsAsFile())
                continue;
            ++summary.silentCuePadCount;
            const auto name = platform::lastPathPart (path);
            if (summary.silentCuePadFiles.size() < silentCuePadFilesListed && ! summary.silentCuePadFiles.contains (name))
                summary.silentCuePadFiles.add (name);
        }
    }
    return true;
}

} // namespace tarvelo::BackupBundlePackage
