#pragma once

#include "packages/FileReplacement.h"
#include "packages/PackageOperationRecord.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// An imported Set written to its staging file beside its destination and
// not yet published over it. Publishing replaces the destination (which may
// be the operator's existing Set) under the destination's inter-process
// lock; discarding removes the staging file and its sidecars. Nothing that
// cannot be removed is forgotten: it comes back as retained files for the
// journal and the operator.
//
// Made pending by the staging step on the package worker; held by shared
// ownership between that job and the message thread, which publishes or
// discards it. A still-pending import discards itself when destroyed.
class StagedSetImport final
{
public:
    struct Outcome
    {
        bool ok = false;
        int replaceMethod = 0; // the FileReplaceResult method; 0 when no replacement ran
        SetImportRetainedFiles retained;
        juce::String text; // a failed publish's error, or a discard's cleanup text
    };

    StagedSetImport() = default;
    StagedSetImport (juce::File stagingFile, juce::File destinationFile);
    ~StagedSetImport();
    StagedSetImport (StagedSetImport&& other) noexcept;
    StagedSetImport& operator= (StagedSetImport&& other) noexcept;
    StagedSetImport (const StagedSetImport&) = delete;
    StagedSetImport& operator= (const StagedSetImport&) = delete;

    bool isPending() const noexcept { return pending; }
    const juce::File& getStagingFile() const noexcept { return stagingFile; }
    const juce::File& getDestinationFile() const noexcept { return destinationFile; }

    // Puts the staged Set over its destination (replaceFileWithBackup, the
    // source kept on failure), then discards what is left. `recordBackup`
    // hears the backup file before the destination is moved onto it (the
    // journal's markReplacing); `backupFile` is the import's own backup name.
    // Refuses, discarding, while another process holds the destination lock.
    Outcome publish (const std::function<bool()>& isCanceled, const juce::String& cancelText,
                     const std::function<bool (const juce::File&)>& recordBackup, const juce::File& backupFile,
                     const FileMover& mover = FileMover::system());
    // Moves the staged Set in only where nothing is at the destination (an
    // imported Set never replaces a file): a destination that appeared
    // meanwhile fails it, left untouched, and the staging is discarded.
    // Under the destination lock, as publish.
    Outcome publishAsNew (const std::function<bool()>& isCanceled, const juce::String& cancelText,
                          const FileMover& mover = FileMover::system());
    Outcome discard();
    // discard(); when it was not clean, appends " (cleanup: ...)" and the
    // kept-files note to `text`.
    void discardWithLog (juce::String& text);

private:
    void forgetPublishedStaging (const juce::File& staged, Outcome& outcome);
    juce::File stagingFile, destinationFile;
    bool pending = false;
};

} // namespace tarvelo
