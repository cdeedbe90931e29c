#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

class ZipArchiveReader;

// A media file of an imported package, on this machine, still to be entered
// into the media library.
struct PendingRegistration
{
    juce::String originalPath;
    juce::File file;
    juce::String originalFilename;
    juce::String title;
    // Extracted beside another file that holds different bytes under the
    // same entry path (its folder carries the content's digest), or the
    // library holds other bytes under its original path: it must be
    // registered as a file of its own, keyed by its own path.
    bool keyedByContent = false;
    // Extracted by this import (counted as copied), not found in the cache.
    bool extractedNow = false;
};

// What extracting a package's media gave.
struct PackageMediaOutcome
{
    int total = 0;
    int reused = 0;
    int copied = 0;
    int registered = 0; // filled in by the workflow after registration
    int missing = 0;
    int invalid = 0;
    bool included = false; // an "items" array was read
    std::vector<PendingRegistration> pending;
    std::map<juce::String, juce::File> originalToLocal;
    std::map<juce::String, juce::String> localToOriginal; // full path -> original path
    bool canceled = false;
    juce::String error; // the cancel text when cancelled
};

// Writes one entry's stream to `target` without a half-written file ever
// under that name: through a ".partial" sibling in 64 KiB blocks (a 16 KiB
// file buffer), moved in when complete. A target already there is success
// at once (another extraction got there first). Every failure or cancel
// deletes the partial file and sets `error`. Package worker thread.
bool publishExtractedMediaFile (juce::InputStream& source, const juce::File& target, juce::String& error,
                                const std::function<bool()>& isCanceled, const juce::String& cancelText);

// What extraction needs beside the archive.
struct PackageMediaExtractionInput
{
    juce::File cacheFolder; // the media cache, keyed by entry path
    // Entry path -> digest of every entry the checksum manifest verified: a
    // file already in the cache is reused only when its size and digest
    // match its entry's.
    std::map<juce::String, juce::String> verifiedDigests;
    // The title a registration gets from the original file name and path.
    std::function<juce::String (const juce::String& originalFilename, const juce::String& originalPath)> titleOf;
    std::function<bool()> isCanceled;
    std::atomic<double>* progress = nullptr; // rises to 0.95; may be null
    juce::String cancelText;
};

// Extracts the items of a parsed media manifest into the media cache. An
// item marked missing counts as missing; one without both paths, with an
// unsafe entry path or one outside "media/assets/", or whose entry is absent
// or fails to extract, as invalid. A cancel stops it with `canceled` set.
PackageMediaOutcome extractPackageMedia (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                         const PackageMediaExtractionInput& input);

} // namespace tarvelo
