/*
 * Names the files that lie beside a SQLite database and does the last step of writing one: close,
 * check for a leftover log, rename.
 */
#include "sets/SetFileWork.h"

#include "model/SQLiteSetStore.h"
#include "platform/AtomicRename.h"

namespace tarvelo
{

juce::File workingFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".tmp");
}

juce::File sqliteSideFile (const juce::File& database, const char* suffix)
{
    return database.getSiblingFile (database.getFileName() + suffix);
}

bool hasSqliteSideFiles (const juce::File& database)
{
    return sqliteSideFile (database, "-wal").exists() || sqliteSideFile (database, "-shm").exists();
}

bool publishWorkingSetFile (SQLiteSetStore& store, const juce::File& working, const juce::File& target)
{
    // The log is looked for only after the close, because closing the last connection normally
    // folds it into the database and removes it.
    if (! store.close() || sqliteSideFile (working, "-wal").exists())
        return false;
    sqliteSideFile (working, "-shm").deleteFile();
    return platform::renameOverAtomically (working, target);
}

} // namespace tarvelo
