/*
 * Fills the mark record with the Set store's own two functions.
 */
#include "sets/SetFileMarks.h"

#include "model/SQLiteSetStore.h"

namespace tarvelo
{

SetFileMarks SetFileMarks::fromStore()
{
    return { &SQLiteSetStore::softDeleteSetFile, &SQLiteSetStore::restoreSoftDeletedSetFile };
}

} // namespace tarvelo
