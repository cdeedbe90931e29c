#pragma once

#include "sets/SetFileCreation.h"
#include "sets/SetNaming.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SQLiteSetStore;

// The steps every Set file the program writes afresh shares (adoption,
// drafts, Save As, re-home): it is built under its final name plus ".tmp"
// and moved onto that name only once its connection closed cleanly, so a
// file under a Set name is always complete. Free functions, any thread.

// "<target name>.tmp" beside the target.
juce::File workingFileFor (const juce::File& target);

// The SQLite side file "<name>-wal" or "<name>-shm" of a database file.
juce::File sqliteSideFile (const juce::File& database, const char* suffix);

// True when a "-wal" or "-shm" file lies beside the database: a connection is
// open on it (here or in another process), or a writer was killed and its
// last transactions are still in the log.
bool hasSqliteSideFiles (const juce::File& database);

// Closes the store (open on `working`) and moves the working file onto
// `target`, replacing what is there. False when the close failed, a "-wal"
// stayed behind (the file would be incomplete without it) or the move failed;
// the working file is then still there for the caller to delete.
bool publishWorkingSetFile (SQLiteSetStore& store, const juce::File& working, const juce::File& target);

} // namespace tarvelo
