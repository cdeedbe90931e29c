#include "packages/PackageMediaRepointing.h"

#include "packages/PackageIntegrity.h"

namespace tarvelo
{

std::map<juce::String, juce::String> repointToLibraryMedia (const PackageLibraryIndex& index, PackageMediaOutcome& outcome,
                                                            const std::function<bool()>& isCanceled)
{
    std::map<juce::String, juce::String> extractedToLibrary;
    std::vector<PendingRegistration> stillPending;
    for (auto& registration : outcome.pending)
    {
        const auto mapped = index.findMappedSourcePath (registration.originalPath);
        const auto extracted = registration.file.getFullPathName();
        const juce::File libraryFile (mapped);
        const bool sameBytes = mapped.isNotEmpty() && mapped != extracted
                               && libraryFile.getSize() == registration.file.getSize()
                               && packageIntegrity::sha256OfFile (libraryFile, isCanceled)
                                      == packageIntegrity::sha256OfFile (registration.file, isCanceled);
        if (! sameBytes)
        {
            // The library knows this path with other bytes: registered under
            // that path it would become the library's asset and play its
            // audio, so it is registered as a file of its own.
            if (mapped.isNotEmpty() && mapped != extracted)
                registration.keyedByContent = true;
            stillPending.push_back (std::move (registration));
            continue;
        }
        extractedToLibrary[extracted] = mapped;
        outcome.localToOriginal[mapped] = registration.originalPath;
        outcome.originalToLocal[registration.originalPath] = libraryFile;
        // Extracted by this import, it moves from copied to reused (the cache
        // file stays for later imports); found in the cache, it was counted.
        if (registration.extractedNow)
        {
            --outcome.copied;
            ++outcome.reused;
        }
    }
    outcome.pending = std::move (stillPending);
    return extractedToLibrary;
}

} // namespace tarvelo
