/*
 * Moves a staged Set file to its destination or removes it, once. `pending` marks ownership of the
 * file: publishing and discarding act only while it is set, and both end by clearing it, through
 * forgetPublishedStaging on success and discard() on failure. Both ways of publishing work under a
 * lock named after the destination. Destruction and move assignment discard a file that is still
 * held.
 */
#include "packages/StagedSetImport.h"

#include "packages/PackageOperationLock.h"
#include "packages/SetFileRemoval.h"

namespace tarvelo
{

// From here on the object removes the staging file unless it gets published. A default-constructed
// import is not pending and owns nothing.
StagedSetImport::StagedSetImport (juce::File staging, juce::File destination)
    : stagingFile (std::move (staging)), destinationFile (std::move (destination)), pending (true)
{
}

StagedSetImport::~StagedSetImport()
{
    if (! pending)
        return;
    // A destructor cannot return retained files to a caller, so a removal that failed is at least
    // logged.
    juce::String text;
    discardWithLog (text);
    if (text.isNotEmpty())
        juce::Logger::writeToLog ("Staged Set import discarded on teardown:" + text);
}

// Clearing the source's `pending` keeps its destructor from removing the file that now belongs to
// this object.
StagedSetImport::StagedSetImport (StagedSetImport&& other) noexcept
    : stagingFile (std::move (other.stagingFile)), destinationFile (std::move (other.destinationFile)),
      pending (std::exchange (other.pending, false))
{
    other.stagingFile = other.destinationFile = juce::File();
}

StagedSetImport& StagedSetImport::operator= (StagedSetImport&& other) noexcept
{
    // Without this test a self-move would discard the very file it is meant to keep.
    if (this != &other)
    {
        if (pending)
        {
            juce::String ignored;
            discardWithLog (ignored);
        }
        stagingFile = std::exchange (other.stagingFile, juce::File());
        destinationFile = std::exchange (other.destinationFile, juce::File());
        pending = std::exchange (other.pending, false);
    }
    return *this;
}

StagedSetImport::Outcome StagedSetImport::publish (const std::function<bool()>& isCanceled, const juce::String& cancelText,
                                                   const std::function<bool (const juce::File&)>& recordBackup,
                                                   const juce::File& backupFile, const FileMover& mover)
{
    Outcome outcome;
    if (! pending)
    {
        outcome.text = "Internal error: this Set import was already published or discarded";
        return outcome;
    }

    PackageOperationLock destinationLock (setImportDestinationLockName (destinationFile));
    // A busy lock also ends this import: the staging file is discarded, so a second publish on the
    // same object reports the internal error above.
    if (! destinationLock.tryEnter())
    {
        outcome.text = "Another Tarvelo operation is currently changing this destination, so it was left untouched";
        outcome.retained = discard().retained;
        return outcome;
    }

    // A copy, because stagingFile is blanked in forgetPublishedStaging while the path is still
    // needed there to name the sidecars.
    const auto staged = stagingFile;
    const auto replaced = replaceFileWithBackup (staged, destinationFile, isCanceled, cancelText, true, recordBackup,
                                                 backupFile, mover);
    outcome.replaceMethod = replaced.method;
    if (replaced.ok)
    {
        forgetPublishedStaging (staged, outcome);
        // Filled on both branches, so a backup that stayed behind is reported even when the
        // publish succeeded.
        outcome.retained.backup = replaced.previousRetainedAt;
        outcome.ok = true;
    }
    else
    {
        outcome.text = replaced.message;
        outcome.retained.backup = replaced.previousRetainedAt;
        const auto discarded = discard();
        // Copied field by field, because assigning the whole struct would wipe the backup recorded
        // just above.
        outcome.retained.stagingPrimary = discarded.retained.stagingPrimary;
        outcome.retained.stagingWal = discarded.retained.stagingWal;
        outcome.retained.stagingShm = discarded.retained.stagingShm;
    }
    destinationLock.release();
    return outcome;
}

// The staged file now lives at the destination: the import holds nothing
// more, and the staging file's sidecars go (a sidecar that cannot be
// deleted is reported as retained).
void StagedSetImport::forgetPublishedStaging (const juce::File& staged, Outcome& outcome)
{
    pending = false;
    stagingFile = juce::File();
    // SQLite names its sidecars by appending to the full file name, and only the main file was
    // moved, so they still carry the staging name.
    const juce::File wal (staged.getFullPathName() + "-wal"), shm (staged.getFullPathName() + "-shm");
    if (wal.existsAsFile() && ! wal.deleteFile())
        outcome.retained.stagingWal = wal;
    if (shm.existsAsFile() && ! shm.deleteFile())
        outcome.retained.stagingShm = shm;
}

StagedSetImport::Outcome StagedSetImport::publishAsNew (const std::function<bool()>& isCanceled,
                                                        const juce::String& cancelText, const FileMover& mover)
{
    Outcome outcome;
    if (! pending)
    {
        outcome.text = "Internal error: this Set import was already published or discarded";
        return outcome;
    }
    auto failAndDiscard = [this, &outcome] (const juce::String& text)
    {
        outcome.text = text;
        outcome.retained = discard().retained;
        return outcome;
    };

    PackageOperationLock destinationLock (setImportDestinationLockName (destinationFile));
    if (! destinationLock.tryEnter())
        return failAndDiscard ("Another Tarvelo operation is currently changing this destination, so it was left untouched");
    // Checked under the lock, as is the destination below, so another holder of that lock cannot
    // change the destination between check and move.
    if (isCanceled && isCanceled())
        return failAndDiscard (cancelText);
    // exists() is also true for a folder, which blocks the import just as a file does.
    if (destinationFile.exists())
        return failAndDiscard ("A file appeared at " + destinationFile.getFullPathName()
                               + " meanwhile, so it was left untouched");

    const auto staged = stagingFile;
    // The lock binds only those who take it, so a file can still appear after the check above. The
    // move itself must refuse to replace it; the exists() call afterwards only chooses the
    // wording.
    if (! mover.moveWithoutReplacing (staged, destinationFile))
        return failAndDiscard ("The imported Set could not be moved to " + destinationFile.getFullPathName()
                               + (destinationFile.exists() ? " (a file appeared there meanwhile and was left untouched)"
                                                           : juce::String()));
    forgetPublishedStaging (staged, outcome);
    outcome.replaceMethod = 1;
    outcome.ok = true;
    destinationLock.release();
    return outcome;
}

// Can be repeated: a second call finds nothing pending and returns ok with no retained files.
StagedSetImport::Outcome StagedSetImport::discard()
{
    Outcome outcome;
    outcome.ok = true;
    if (! pending)
        return outcome;
    const auto removal = removeSetFileWithCompanions (stagingFile);
    outcome.ok = removal.clean;
    outcome.text = removal.message;
    // Has to be recorded before stagingFile is blanked below. `pending` is cleared even when
    // removal failed, so there is no second attempt and the outcome is the only place that still
    // names the file.
    if (removal.primaryKept)
        outcome.retained.stagingPrimary = stagingFile;
    pending = false;
    stagingFile = juce::File();
    return outcome;
}

void StagedSetImport::discardWithLog (juce::String& text)
{
    const auto outcome = discard();
    if (! outcome.ok)
        text << " (cleanup: " << outcome.text << ")" << keptFilesNote (outcome.retained);
}

} // namespace tarvelo
