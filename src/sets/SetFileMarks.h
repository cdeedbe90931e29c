#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// The two writes that move a closed Set file in and out of Recently
// Deleted: marking it deleted inside the file and clearing that mark (each
// with its history row), as SQLiteSetStore::softDeleteSetFile and
// SQLiteSetStore::restoreSoftDeletedSetFile make them. Each answers whether
// it committed, with an error text and the stable Set id read from the file.
// Deleting and restoring take them as a record so that a test can make one
// fail and watch the rollback; the program uses the store's.
struct SetFileMarks
{
    using Write = std::function<bool (const juce::File& file, juce::String& error, juce::String& stableSetId)>;

    Write softDelete;
    Write restore;

    // The Set file store's own writes.
    static SetFileMarks fromStore();
};

} // namespace tarvelo
