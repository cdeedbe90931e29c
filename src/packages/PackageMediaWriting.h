#pragma once

#include "packages/PackageEntry.h"
#include "packages/PackageMediaCollection.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

class ZipArchiveWriter;

// The media manifest's entry path.
inline constexpr const char* mediaManifestEntryPath = "media/media-manifest.json";

// Adds a text entry (a descriptor, a manifest) at deflate level 6 and lists
// it in `checksumEntries`. False when the writer refused it.
bool writePackageTextEntry (ZipArchiveWriter& writer, std::vector<PackageEntry>& checksumEntries,
                            const juce::String& entryPath, const juce::String& text);

// Adds a package's media after its descriptors: the media manifest (in
// memory) and every present file at its entry path, both at deflate level
// 6, each also listed in `checksumEntries` for the checksum manifest.
// `isCanceled` is asked before each file; a cancel gives `cancelText` in
// `error`. False when the writer refused an entry. Package worker thread.
bool addPackageMediaEntries (ZipArchiveWriter& writer, const std::vector<CollectedMedia>& records,
                             std::vector<PackageEntry>& checksumEntries, const std::function<bool()>& isCanceled,
                             const juce::String& cancelText, juce::String& error);

} // namespace tarvelo
