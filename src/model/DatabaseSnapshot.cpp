/*
 * Writes a copy of a SQLite database to a new file through a read-only connection, with VACUUM
 * INTO. Each failing step returns false with its reason in error, which is empty on success.
 */
#include "model/DatabaseSnapshot.h"

#include "model/SQLiteDatabase.h"

namespace tarvelo
{

bool snapshotDatabaseInto (const juce::File& source, const juce::File& destination, juce::String& error)
{
    error.clear();
    // VACUUM INTO refuses a target that already has content, so an earlier copy goes first and is
    // gone even if a later step fails.
    if (destination.exists() && ! destination.deleteFile())
    {
        error = "could not remove " + destination.getFullPathName();
        return false;
    }
    // SQLite would say only "unable to open database" for the copy.
    if (const auto tooLong = SQLiteDatabase::pathTooLongReason (destination); tooLong.isNotEmpty())
    {
        error = "could not write " + destination.getFullPathName() + ": " + tooLong;
        return false;
    }
    SQLiteDatabase reader;
    if (! reader.openReadOnly (source))
    {
        error = reader.lastError();
        return false;
    }
    auto vacuum = reader.prepare ("VACUUM INTO ?1");
    if (! vacuum || ! vacuum.bindText (1, destination.getFullPathName()))
    {
        error = reader.lastError();
        return false;
    }
    // The statement returns no rows, so its outcome is read from failed().
    vacuum.step();
    if (vacuum.failed())
    {
        error = reader.lastError();
        return false;
    }
    return true;
}

} // namespace tarvelo
