#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// One distinct media file a package refers to, in the order of its first
// reference.
struct CollectedMedia
{
    juce::String originalPath; // as the cue pad references it
    juce::String packagePath;  // its entry, empty when missing
    juce::File file;
    std::int64_t sizeBytes = 0;
    bool missing = false;
    juce::String reason; // "File not found at " + originalPath when missing
};

// What collecting a package's media gave.
struct PackageMediaCollection
{
    std::vector<CollectedMedia> records;
    int copied = 0;
    int missing = 0;
    std::int64_t totalBytes = 0;
    bool collected = false;
    juce::String error; // the cancel text when cancelled
};

// Collects the media files behind `referencedPaths` for a package with its
// media: one record per distinct file by `sourcePathKey` (the media
// library's source-path key, so "/a/Hit.wav" and "/a/hit.wav" stay two on
// a system that tells them apart), each present file with its entry path.
// Two records never share an entry path: one whose path is taken moves to
// another folder. `isCanceled` is asked before each path; a cancel leaves
// `error` set to `cancelText`. Package worker thread.
PackageMediaCollection collectPackageMedia (const juce::StringArray& referencedPaths,
                                            const std::function<juce::String (const juce::String&)>& sourcePathKey,
                                            const std::function<bool()>& isCanceled, const juce::String& cancelText);

// The media manifest "media/media-manifest.json" of these records, one line.
juce::String makeMediaManifestJson (const std::vector<CollectedMedia>& records);

} // namespace tarvelo
