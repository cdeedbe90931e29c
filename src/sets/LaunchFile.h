#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// A file handed to the running program from outside: named on the command
// line, or forwarded by a second start. Classified by its extension (without
// the dot, any letter case); ".tarvelopkg" and ".tarveloset" are told apart
// by the package_type of their "manifest.json". Any thread.
enum class LaunchFileKind : std::int32_t
{
    missing = 0,           // no file at that path
    setFile = 1,           // "tarvelo"
    bankPackage = 2,       // "tarvelobankpkg"
    setPackage = 3,        // "tarvelopkg"/"tarveloset", any other or no package type
    bankCollectionPackage = 4,
    unsupported = 5,
    notAFile = 6           // something that is not a regular file: a folder, a link leading nowhere
};

// Most bytes of "manifest.json" inflated to read the package type. A ZIP's
// declared sizes can lie, so the cap counts the bytes actually inflated as
// well as the size declared; a larger manifest counts as unreadable.
inline constexpr std::int64_t maxLaunchManifestBytes = 1024 * 1024;

LaunchFileKind classifyLaunchFile (const juce::File& file);

// The package_type of the package's "manifest.json" (exact entry name), or
// empty when the archive, the entry or its JSON cannot be read (a damaged
// archive, duplicate names, sizes that lie, JSON nested too deep or with
// over-long integers), the manifest exceeds the cap, or the JSON is not an
// object.
juce::String readLaunchPackageType (const juce::File& package);

} // namespace tarvelo
