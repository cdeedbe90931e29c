/*
 * Takes extracted media files into the library in two steps: staging prepares them in parallel
 * without using the library object, then committing enters the staged results one by one. The
 * source path chosen for staging decides which asset a file belongs to, and a separate lookup
 * finds an asset again from a path.
 */
#include "packages/PackageMediaRegistration.h"

#include "library/MediaLibrary.h"

namespace tarvelo
{

juce::String registrationSourcePath (const PendingRegistration& registration)
{
    return registration.keyedByContent ? registration.file.getFullPathName() : registration.originalPath;
}

ParallelStageStats stagePackageMediaRegistrations (MediaLibrary& library, const std::vector<PendingRegistration>& pending,
                                                   std::vector<StagedImport>& staged, const CancelToken& cancel,
                                                   const std::function<bool()>& shouldCancel,
                                                   const std::function<void (int done, int total)>& progress)
{
    juce::ignoreUnused (library); // staging for a package reads no library state
    staged.clear();
    staged.reserve (pending.size());
    if (pending.empty())
        return {};

    const CancelToken token (cancel.sharedFlag());
    // Once shouldCancel has returned true, the answer is kept in the token, so later queries stop
    // at the first test without asking again. Jobs on several workers run this, so shouldCancel
    // must bear concurrent calls.
    auto cancelQuery = [token, shouldCancel]
    {
        if (token.isCancelled())
            return true;
        if (shouldCancel && shouldCancel())
        {
            token.cancel();
            return true;
        }
        return false;
    };

    return runParallelStageJobs (
        (int) pending.size(), token, ParallelStageOptions {},
        [&pending, cancelQuery] (int index) -> StagedImport
        {
            if (cancelQuery())
                return {};
            const auto& registration = pending[(size_t) index];
            // The query goes along as well, so a cancel can also be noticed after this file's
            // staging has begun.
            return MediaLibrary::stageImportForPackage (registration.file, registrationSourcePath (registration), {},
                                                        cancelQuery, registration.originalFilename, registration.title);
        },
        [&staged] (int, StagedImport&& import) { staged.push_back (std::move (import)); },
        [&progress] (int done, int total)
        {
            if (progress)
                progress (done, total);
        });
}

juce::String findLocalAssetForPackagePath (MediaLibrary& library, const juce::String& path)
{
    if (path.isEmpty())
        return {};
    const auto byVariant = library.findAssetIdByVariantPath (path);
    if (byVariant.isNotEmpty())
        return byVariant;
    // Reached only when no variant has this exact path; the path is turned into a source path key
    // first.
    const auto byKey = library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (path));
    return byKey.has_value() ? byKey->id : juce::String();
}

// Adds to registeredCount without resetting it: starting at 2, three imports of which one gives an
// empty id leave 4.
void commitStagedMediaImports (MediaLibrary& library, const std::vector<StagedImport>& staged, int& registeredCount)
{
    for (const auto& import : staged)
        if (library.commitStagedImport (import).isNotEmpty())
            ++registeredCount;
}

} // namespace tarvelo
