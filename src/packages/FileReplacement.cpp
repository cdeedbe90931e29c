/*
 * Puts a finished file in place of a destination, with a backup and a rollback for the case where
 * a single rename is not enough. replaceFileWithBackup tries its ways in turn, and its failure
 * exits share one cleanup that decides what happens to the source. publishPackageFile turns the
 * detailed result into a bool and an error text. Renames go through the FileMover, while existence
 * checks and deletions go to juce::File directly.
 */
#include "packages/FileReplacement.h"

#include "packages/SiblingTempFile.h"
#include "platform/AtomicRename.h"

namespace tarvelo
{

FileMover FileMover::system()
{
    return { [] (const juce::File& from, const juce::File& to) { return platform::renameWithoutReplacing (from, to); },
             [] (const juce::File& from, const juce::File& to) { return platform::renameOverAtomically (from, to); } };
}

FileReplaceResult replaceFileWithBackup (const juce::File& source, const juce::File& destination,
                                         const std::function<bool()>& isCanceled, const juce::String& cancelText,
                                         bool keepSourceOnFailure,
                                         const std::function<bool (const juce::File&)>& recordBackup,
                                         const juce::File& backupFile, const FileMover& mover)
{
    FileReplaceResult result;
    const auto canceled = [&] { return isCanceled && isCanceled(); };

    const auto cleanUpSource = [&]
    {
        // A source kept on purpose is not reported: sourceRetainedAt is set only when a deletion
        // was wanted and failed.
        if (! keepSourceOnFailure && source.exists() && ! source.deleteFile())
            result.sourceRetainedAt = source;
        return result;
    };

    // Asked before anything is touched. The only later check follows the move to the backup, so
    // once the source is in place a cancel has no effect.
    if (canceled())
    {
        result.message = cancelText;
        return cleanUpSource();
    }

    if (! destination.existsAsFile())
    {
        if (mover.moveWithoutReplacing (source, destination))
        {
            result.method = 1;
            result.ok = true;
            return result;
        }
        result.message = "Could not move temp package file to destination";
        return cleanUpSource();
    }

    if (mover.replaceInOneStep (source, destination))
    {
        result.method = 2;
        result.ok = result.replacedExisting = true;
        return result;
    }

    const auto backup = backupFile != juce::File() ? backupFile : makeSiblingTempFile (destination, ".backup");
    // Comes before the destination moves, so the caller knows the backup path even if the process
    // ends while the previous file lies there.
    if (recordBackup && ! recordBackup (backup))
    {
        result.message = "Could not record the destination backup location, so the existing file was left untouched";
        return cleanUpSource();
    }

    // Set before the move, so a failure from here on still reports method 3, while earlier
    // failures report 0.
    result.method = 3;
    if (! mover.moveWithoutReplacing (destination, backup))
    {
        result.message = "Could not prepare existing destination file for replacement";
        return cleanUpSource();
    }

    if (canceled())
        result.message = cancelText;
    else if (mover.moveWithoutReplacing (source, destination))
    {
        result.replacedExisting = true;
        if (backup.exists() && ! backup.deleteFile())
            result.previousRetainedAt = backup;
        result.ok = true;
        return result;
    }
    else
        result.message = "Could not move temp package file to destination";

    // Put the previous file back. A backup that stays (something else took
    // the destination meanwhile, or the move back failed) is named, so it is
    // never left behind unreported.
    const bool restored = ! destination.exists() && backup.exists() && mover.moveWithoutReplacing (backup, destination);
    // If the destination is absent and no backup is found either, the backup path is still named,
    // as the last place the previous file was moved to.
    if (! restored && (backup.exists() || ! destination.exists()))
        result.previousRetainedAt = backup;
    return cleanUpSource();
}

bool publishPackageFile (const juce::File& temporary, const juce::File& destination, juce::String& error,
                         const std::function<bool()>& isCanceled, const juce::String& cancelText,
                         const FileMover& mover)
{
    const auto result = replaceFileWithBackup (temporary, destination, isCanceled, cancelText, false, {}, {}, mover);
    if (result.ok)
    {
        // A leftover backup does not fail the publish, because the new package is in place; it is
        // only logged, and `error` stays untouched.
        if (result.previousRetainedAt != juce::File())
            juce::Logger::writeToLog ("Package publish: previous file retained at "
                                      + result.previousRetainedAt.getFullPathName());
        return true;
    }
    error = result.message;
    if (result.previousRetainedAt != juce::File())
        error << " -- the original file is retained at " << result.previousRetainedAt.getFullPathName();
    if (result.sourceRetainedAt != juce::File())
        error << " -- the imported copy is retained at " << result.sourceRetainedAt.getFullPathName();
    return false;
}

} // namespace tarvelo
