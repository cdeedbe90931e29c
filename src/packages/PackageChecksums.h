#pragma once

#include "packages/ChecksumVerification.h"
#include "packages/PackageEntry.h"
#include "packages/PackageIntegrity.h"
#include "packages/PackageReadEntries.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvelo
{

// The archive entry that lists every other entry with its SHA-256 digest.
inline constexpr const char* checksumManifestEntryPath = "checksums/files.sha256";
// A checksum manifest larger than this (inflated) is a damaged package: a
// million entries' lines fit well within it.
constexpr std::int64_t maxChecksumManifestBytes = 32 * 1024 * 1024;

// The text of "checksums/files.sha256" for the entries an exporter writes:
// one line per entry ("<64 hex digits>  <path>\n"), sorted by path in code
// point order, the manifest itself left out. Empty text when a path is
// unsafe, a source file cannot be read, or `cancel` answers true. Worker
// thread.
juce::String buildChecksumManifest (std::vector<PackageEntry> entries, const packageIntegrity::CancelCheck& cancel);

// Verifies a package file against its checksum manifest: every listed entry
// is hashed while it inflates, and every entry that the package type's reader
// uses (`readEntries`) must be listed. `progress` (may be null) is shared
// with the message thread: it rises per manifest line up to 0.95 and is 0
// after a cancellation. The manifest itself is read only up to
// maxChecksumManifestBytes. Writes nothing. Worker thread.
ChecksumVerification verifyPackageChecksums (const juce::File& packageFile, std::atomic<double>* progress,
                                             const packageIntegrity::CancelCheck& cancel,
                                             const PackageReadEntries& readEntries = PackageReadEntries::forAnyPackageType());

} // namespace tarvelo
