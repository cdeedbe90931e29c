#pragma once

#include "packages/PackageLibraryIndex.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvelo
{

class MediaLibrary;

// The media library's existing files by source-path key, for the package
// jobs to recognise media this machine already holds: for each asset in
// list order with a key, its uploads copy when that file exists, else its
// source file (a later asset of the same key wins). Taken on the message
// thread; the worker only reads it.
std::shared_ptr<const PackageLibraryIndex> makeLibrarySourceIndex (MediaLibrary& library);

// The Set an import started on: its file and stable Set id, both empty when
// no Set (or no Set file) was open.
struct PackageImportTarget
{
    juce::File setFile;
    juce::String stableSetId;
};

PackageImportTarget makeOpenSetRef (bool setIsOpen, const juce::File& setFile, const juce::String& stableSetId);

// Whether an import's result may still be committed: 1 when the run was
// cancelled, 0 when the Set is not to be checked, 2 when the Set the run
// started on is no longer the open one (no Set file then, none now, another
// file, or another stable Set id), else 0.
int checkPackageImportTarget (bool canceled, bool checkSet, const PackageImportTarget& target, bool setIsOpen,
                              const juce::File& openSetFile, const juce::String& openStableSetId);

} // namespace tarvelo
