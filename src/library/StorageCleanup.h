#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace tarvelo
{

// One folder below "imported-media" that storage cleanup offers: its size,
// how many files it holds, the newest of them and whether it may go.
struct StorageCleanupEntry
{
    static constexpr std::int32_t safeToRemove = 0, keptInUse = 1, skipped = 2;

    juce::File folder;
    std::int64_t totalBytes = 0;
    std::int32_t fileCount = 0;
    juce::String newestModified; // ISO 8601; the zero time when empty
    std::int32_t status = safeToRemove;
    juce::String reason;
};

inline constexpr const char* storageReasonEmpty = "Empty folder";
inline constexpr const char* storageReasonReferenced = "At least one file is referenced by an active Set or the Library";
inline constexpr const char* storageReasonUnreferenced = "No files reference these contents";
inline constexpr const char* storageReasonIncomplete = "Not every Set could be read";

// Backslashes become slashes, then the whole path is lower-cased, so a
// reference written on another system or in other letter case still
// matches.
juce::String normaliseStoragePath (const juce::String& path);

// What the references are taken from, gathered on the message thread: the
// open Set's pad files, every registry Set's file (active and deleted), the
// library's files, and whether the registry answered in full.
struct StorageReferenceSources
{
    std::vector<juce::String> padPaths;
    std::vector<juce::File> setFiles;
    std::vector<juce::String> libraryPaths;
    bool registryComplete = false;
};

// The normalised referenced paths. `complete` is false when any source
// could not be read (a closed or failed registry listing, a Set file that
// does not open or whose carts cannot be read, a Set file missing together
// with its folder, as on an unplugged drive): then nothing may be offered
// for removal.
struct StorageReferences
{
    std::set<juce::String> paths;
    bool complete = true;
    juce::StringArray unreadable; // the Set files that could not be read

    bool contains (const juce::String& normalisedPath) const { return paths.count (normalisedPath) > 0; }
};

// Reads the Set files read-only; off the message thread.
StorageReferences collectStorageReferences (const StorageReferenceSources& sources);

// What the given Set files play, for removals from the Media Library: the
// asset ids and the normalised file paths of their carts. Read-only, off the
// message thread. A Set file that does not open, or whose carts cannot be
// read, and one missing together with its folder (an unplugged drive) make
// the answer incomplete and are named in `unreadable`; one deleted from a
// folder that is still there plays nothing.
struct SetFileMediaUse
{
    std::set<juce::String> assetIds;
    std::set<juce::String> paths;
    bool complete = true;
    juce::StringArray unreadable;

    // Whether a cart plays the asset, by its id or any of its files.
    bool uses (const juce::String& assetId, const juce::StringArray& assetPaths) const;
};
SetFileMediaUse readSetFileMediaUse (const std::vector<juce::File>& setFiles);

// Every file below `folder` at any depth, never following a link into
// another folder. Links themselves are listed (a pad may name one) but
// `bytes` counts only regular files: a link's target is not freed.
struct StorageFolderScan
{
    std::vector<juce::File> files;
    std::int64_t bytes = 0;
    juce::Time newest;
};
StorageFolderScan scanStorageFolder (const juce::File& folder);

// Whether storage cleanup may offer and delete `folder`: a direct sub-folder
// of `importedMedia` other than "by-key", or a key folder of extracted
// package media directly under "by-key"; never a link, and nothing below a
// "by-key" that is itself a link.
bool isStorageCleanupFolder (const juce::File& importedMedia, const juce::File& folder);

// Every folder isStorageCleanupFolder accepts, with its verdict, largest
// first; empty when the folder does not exist. With incomplete references
// every folder is skipped (status 2).
std::vector<StorageCleanupEntry> collectStorageCleanupCandidates (const juce::File& importedMedia,
                                                                  const StorageReferences& references);

// The verdict of one folder against the references.
StorageCleanupEntry describeStorageFolder (const juce::File& folder, const StorageReferences& references);

// Deletes the folder and everything in it. Links inside are removed as
// links: their targets stay. False when anything is left.
bool deleteStorageFolder (const juce::File& folder);

// Why the listing offers nothing: the Sets list (`registryListed` false) or
// the named Set files could not be read; empty when neither.
juce::String storageCleanupRefusalText (bool registryListed, const juce::StringArray& unreadableSetFiles);

// "Permanently remove N folder(s) from disk?..." for the confirmation.
juce::String storageCleanupConfirmText (int folderCount, std::int64_t bytes);
// "storage_cleanup.completed folders_removed=..."
juce::String storageCleanupLogLine (int removed, std::int64_t reclaimed, int requested);
// "Cleanup: r/N folder(s) removed, x.y MB freed"
juce::String storageCleanupStatusText (int removed, std::int64_t reclaimed, int requested);

} // namespace tarvelo
