#pragma once

#include "library/CancelToken.h"
#include "library/ParallelStageRunner.h"
#include "library/StagedImport.h"
#include "packages/PackageMediaExtraction.h"

#include <functional>
#include <vector>

namespace tarvelo
{

class MediaLibrary;

// The original path a package's media file is registered under: its
// recorded path, or, for one marked as differing from what this machine
// already holds under that path, its own extracted path, so it becomes an
// asset of its own instead of merging into the library's.
juce::String registrationSourcePath (const PendingRegistration& registration);

// Stages a package's pending registrations for the media library in
// parallel (the library's stage workers), in package order into `staged`
// (emptied first). `shouldCancel` is asked before each one; true cancels
// every one not yet started. Package worker thread.
ParallelStageStats stagePackageMediaRegistrations (MediaLibrary& library, const std::vector<PendingRegistration>& pending,
                                                   std::vector<StagedImport>& staged, const CancelToken& cancel,
                                                   const std::function<bool()>& shouldCancel,
                                                   const std::function<void (int done, int total)>& progress);

// The library asset for a packaged media path now on this machine: the
// asset with a variant at exactly this path first, then the asset keyed by
// the path. Empty when neither exists. Message thread.
juce::String findLocalAssetForPackagePath (MediaLibrary& library, const juce::String& path);

// Commits each staged import in order; each that gives an asset id adds one
// to `registeredCount`. A failed commit is only not counted. Message thread.
void commitStagedMediaImports (MediaLibrary& library, const std::vector<StagedImport>& staged, int& registeredCount);

} // namespace tarvelo
