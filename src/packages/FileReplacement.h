#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// How replaceFileWithBackup went.
struct FileReplaceResult
{
    bool ok = false;               // the destination holds the source's content
    bool replacedExisting = false; // a previous destination file was replaced
    // 0 nothing done, 1 moved into place (no previous file), 2 replaced in one
    // step, 3 replaced through a backup of the previous file.
    int method = 0;
    juce::File previousRetainedAt; // the previous file, when it could be neither removed nor put back
    juce::File sourceRetainedAt;   // the source, when a failure could not delete it
    juce::String message;          // empty on success
};

// The renames a replacement is made of. The system's are the real ones;
// tests put in movers that fail a chosen step.
struct FileMover
{
    // Moves `from` to `to` only when nothing is at `to`.
    std::function<bool (const juce::File& from, const juce::File& to)> moveWithoutReplacing;
    // Renames `from` over `to` in one step, `to` never missing.
    std::function<bool (const juce::File& from, const juce::File& to)> replaceInOneStep;

    static FileMover system();
};

// The one way a finished file replaces its destination: a finished package
// over its export destination, a staged Set over the Set it replaces.
//
// No destination: the source is moved in (method 1). An existing one is
// replaced in one step (method 2); when that fails, through a backup: the
// backup is named (`backupFile`, or a fresh ".backup" sibling), announced to
// `recordBackup` (false leaves everything untouched), the destination moved
// onto it, the source moved in and the backup deleted (method 3). A failure
// or a cancel after the destination was moved aside moves it back. The
// destination thus holds the old or the new bytes at every moment it can,
// and a file that can be neither removed nor put back is named in the result.
// Unless `keepSourceOnFailure`, a failure deletes the source.
//
// Runs on the calling thread (the package worker for exports, the message
// thread for a Set import's publication); takes no lock.
FileReplaceResult replaceFileWithBackup (const juce::File& source, const juce::File& destination,
                                         const std::function<bool()>& isCanceled, const juce::String& cancelText,
                                         bool keepSourceOnFailure,
                                         const std::function<bool (const juce::File&)>& recordBackup = {},
                                         const juce::File& backupFile = {},
                                         const FileMover& mover = FileMover::system());

// Puts a finished, verified temporary package over its destination
// (replaceFileWithBackup without keeping the source). False with `error` set
// to the failure or cancel text, followed by where files were left behind
// when a move and its undo both failed.
bool publishPackageFile (const juce::File& temporary, const juce::File& destination, juce::String& error,
                         const std::function<bool()>& isCanceled, const juce::String& cancelText,
                         const FileMover& mover = FileMover::system());

} // namespace tarvelo
