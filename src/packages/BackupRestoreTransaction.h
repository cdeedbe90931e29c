#pragma once

#include "packages/BackupBundleTypes.h"
#include "platform/AppendFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo::BackupBundlePackage
{

// The files one restore has put in place so far, each with the safety copy
// of what stood there before, so that the whole restore can be undone until
// it is committed. A file goes in through a temporary sibling that is then
// renamed over the target; what stood there was first renamed aside to its
// safety copy (the target's name + ".rollback-" + the operation's id),
// whose path is written, a line each before the move, into the operation's
// safety-copy list, so that a crash leaves nothing unnamed.
//
// Owned by one restore: its worker job fills it, and the message thread may
// commit or roll it back after the job (after the settings or the
// pending-restore record are written). One thread at a time.
class BackupRestoreTransaction final
{
public:
    // Copies a staged file to a new temporary file; tests put in copiers
    // that fail a chosen copy. Without one the transaction copies itself,
    // and a failed copy's error carries the system's reason.
    using FileCopier = std::function<bool (const juce::File& staged, const juce::File& temporary)>;

    // `operationId` goes into the safety copies' names (a fresh id when
    // empty); `safetyCopyList` (may be empty) is the list file the journal
    // record names.
    BackupRestoreTransaction (juce::String operationId = {}, juce::File safetyCopyList = {}, FileCopier copier = {});
    // Rolls back whatever was neither committed nor rolled back.
    ~BackupRestoreTransaction();
    BackupRestoreTransaction (const BackupRestoreTransaction&) = delete;
    BackupRestoreTransaction& operator= (const BackupRestoreTransaction&) = delete;

    // Puts the staged file at `target` (its folder made when missing). False
    // with the reason, nothing changed, on failure: "Could not restore
    // backup file: <target>: <the system's reason>" when the copy or the
    // move into place failed.
    bool restoreStagedFile (const juce::File& staged, const juce::File& target, juce::String& error);
    // Moves what stands at `target` aside without putting anything there.
    bool protectExistingTarget (const juce::File& target, juce::String& error);
    // A database file with its side files ("-wal", "-shm", "-journal"):
    // those move aside first and come back with the file on roll-back.
    bool restoreDatabaseFile (const juce::File& staged, const juce::File& target, juce::String& error);

    // Deletes the safety copies and the list: the restore stands.
    void commit();
    // Deletes every restored file and moves each safety copy back, last
    // first. The list goes unless a copy could not be moved back.
    void rollBack();

    const std::vector<RestoreRollbackRecord>& getRecords() const noexcept { return records; }
    bool isEmpty() const noexcept { return records.empty(); }

private:
    juce::File safetyCopyFor (const juce::File& target) const;
    bool noteSafetyCopy (const juce::File& safetyCopy);
    bool moveAside (const juce::File& target, juce::File& safetyCopy, juce::String& error);

    juce::String operationId;
    juce::File safetyCopyList;
    FileCopier copier;
    platform::AppendOnlyFile listWriter;
    std::vector<RestoreRollbackRecord> records;
};

} // namespace tarvelo::BackupBundlePackage
