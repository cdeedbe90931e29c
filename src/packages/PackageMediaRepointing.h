#pragma once

#include "packages/PackageLibraryIndex.h"
#include "packages/PackageMediaExtraction.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace tarvelo
{

// Points an import's media at files the media library already has: a
// pending registration whose original path the library knows leaves the
// pending list when the library's file holds the same bytes (size and
// SHA-256) as the extracted one, and counts as reused. Returns extracted
// file -> library file (full paths) for the payload's references; the
// outcome's counts, pending list and local-to-original map follow. A
// library file with other bytes under the same path is not used, and the
// registration is marked to be keyed by its own file.
// Package worker thread.
std::map<juce::String, juce::String> repointToLibraryMedia (const PackageLibraryIndex& index, PackageMediaOutcome& outcome,
                                                            const std::function<bool()>& isCanceled);

} // namespace tarvelo
