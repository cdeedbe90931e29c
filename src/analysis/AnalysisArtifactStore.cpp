/*
 * Stores analysis results as versioned folders on disk, each described by a JSON manifest. A
 * producer fills a folder from createStagingDirectory and hands it to publishStagedArtifact, which
 * writes the manifest, moves the folder to a new generation, validates it there and then evicts
 * old generations to meet a byte budget. The manifest ties the steps together: validation reads
 * it, and eviction finds and dates generations by it. Deletion of staging folders goes through one
 * check that the path lies below the staging root.
 */
#include "analysis/AnalysisArtifactStore.h"

#include "platform/AtomicFileWrite.h"
#include "platform/FolderWalk.h"
#include "platform/PathText.h"

#include <algorithm>
#include <vector>

namespace tarvelo
{

namespace
{

juce::String artifactUuidHex()
{
    // juce::Uuid prints 32 hex digits without dashes, so the text can go into a folder name
    // unchanged.
    return juce::Uuid().toString().toLowerCase();
}

// Applied both when a manifest is written and when it is read back, so validation accepts the
// names the writer let through. Both kinds of slash are refused on every platform.
bool isSafeArtifactFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/') && ! name.containsChar ('\\');
}

// An empty function means the caller offers no way to cancel; calling it would throw.
bool publishCanceled (const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

// The JSON writer adds the quotes and escapes itself, so callers insert the result as it is.
juce::String manifestJsonString (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text), true);
}

} // namespace

AnalysisArtifactStore::AnalysisArtifactStore (const juce::String& rootPath)
{
    // An empty path leaves rootFolder as the default File, which the staging methods refuse as a
    // missing root.
    if (rootPath.isEmpty())
        return;
    // A relative path is resolved here once, so a later change of the working directory does not
    // move the store.
    rootFolder = juce::File::isAbsolutePath (rootPath) ? juce::File (rootPath)
                                                       : juce::File::getCurrentWorkingDirectory().getChildFile (rootPath);
}

// Replaces each character outside ASCII letters, digits, "-" and "_" by one underscore: "Kick
// 1.wav" becomes "Kick_1_wav". The mapping is not reversible, since "a.b" and "a_b" both give
// "a_b"; the manifest therefore keeps the unchanged ids, and validation compares those.
juce::String sanitizeArtifactPathSegment (const juce::String& segment)
{
    juce::String out;
    for (auto p = segment.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out << (keep ? juce::String::charToString (c) : juce::String ("_"));
    }
    return out.isEmpty() ? juce::String ("empty") : out;
}

// For asset "a1", producer "peaks" and version 3 this is a1/peaks/v3 below the root. Nothing is
// created here.
juce::File AnalysisArtifactStore::artifactDirectory (const juce::String& assetId, const juce::String& producerId,
                                                     int version) const
{
    return rootFolder.getChildFile (sanitizeArtifactPathSegment (assetId))
        .getChildFile (sanitizeArtifactPathSegment (producerId))
        .getChildFile ("v" + juce::String (version));
}

juce::File AnalysisArtifactStore::createStagingDirectory (const juce::String& assetId, const juce::String& producerId,
                                                          int version, juce::String& error) const
{
    error.clear();
    if (rootFolder == juce::File())
    {
        error = "missing artifact root";
        return {};
    }
    const auto staging = stagingRoot();
    if (! staging.createDirectory())
    {
        error = "could not create artifact staging root";
        return {};
    }
    // The ids make the folder recognisable, while the random suffix keeps parallel runs for the
    // same asset, producer and version apart.
    const auto directory = staging.getChildFile (sanitizeArtifactPathSegment (assetId) + "-"
                                                 + sanitizeArtifactPathSegment (producerId) + "-v"
                                                 + juce::String (version) + "-" + artifactUuidHex());
    // createDirectory also succeeds on a folder that is already there, so existence is tested
    // first to avoid sharing one.
    if (directory.exists() || ! directory.createDirectory())
    {
        error = "could not create artifact staging directory";
        return {};
    }
    return directory;
}

// Guards both publishing and discarding. The directory must exist, must not itself be a symbolic
// link and must lie strictly below the staging root.
bool AnalysisArtifactStore::isManagedStagingDirectory (const juce::File& directory) const
{
    if (rootFolder == juce::File() || directory == juce::File() || ! directory.isDirectory()
        || directory.isSymbolicLink())
        return false;
    // Exact comparison: on Linux "Store" and "store" are different folders,
    // and a "." or ".." segment could lead back out of the staging folder.
    const auto prefix = platform::withForwardSlashes (stagingRoot().getFullPathName()) + "/";
    const auto path = platform::withForwardSlashes (directory.getFullPathName());
    // The slash at the end of the prefix keeps out a sibling whose name merely begins like the
    // staging root; the length test keeps out the root itself.
    if (! path.startsWith (prefix) || path.length() == prefix.length())
        return false;
    for (const auto& segment : juce::StringArray::fromTokens (path.substring (prefix.length()), "/", ""))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
    return true;
}

bool AnalysisArtifactStore::discardStagingDirectory (const juce::File& directory) const
{
    // Passing false keeps the deletion from following symbolic links, so their targets stay.
    return isManagedStagingDirectory (directory) && directory.deleteRecursively (false);
}

// Checks all required files before it touches the manifest, so a refused list leaves an existing
// manifest as it was. Each file must exist and hold at least one byte.
bool writeArtifactManifest (const juce::File& stagingDirectory, const juce::String& assetId,
                            const juce::String& producerId, int version, const juce::StringArray& requiredFiles,
                            juce::String& error)
{
    error.clear();
    juce::StringArray names, files;
    for (const auto& name : requiredFiles)
    {
        if (! isSafeArtifactFileName (name))
        {
            error = "unsafe artifact file name: " + name;
            return false;
        }
        const auto file = stagingDirectory.getChildFile (name);
        if (! file.existsAsFile() || file.getSize() <= 0)
        {
            error = "missing required artifact file: " + name;
            return false;
        }
        names.add (manifestJsonString (name));
        files.add ("{ \"name\": " + manifestJsonString (name) + ", \"bytes\": " + juce::String (file.getSize()) + " }");
    }
    if (requiredFiles.isEmpty())
    {
        error = "no required artifact files";
        return false;
    }
    const auto manifest = stagingDirectory.getChildFile (artifactManifestFileName);
    // With the old manifest removed first, a failed write cannot leave a stale one that describes
    // earlier contents.
    manifest.deleteFile();
    juce::String text;
    text << "{\r\n"
         << "  \"schema\": " << manifestJsonString (artifactManifestSchema) << ",\r\n"
         << "  \"media_asset_id\": " << manifestJsonString (assetId) << ",\r\n"
         << "  \"producer\": " << manifestJsonString (producerId) << ",\r\n"
         << "  \"version\": " << juce::String (version) << ",\r\n"
         << "  \"required_files\": [" << names.joinIntoString (", ") << "],\r\n"
         << "  \"files\": [" << files.joinIntoString (", ") << "]\r\n"
         << "}\r\n";
    juce::String writeError;
    if (! platform::writeFileAtomically (manifest, text, writeError))
    {
        error = "could not write artifact manifest";
        return false;
    }
    return true;
}

// Takes over a managed staging directory: it is either moved into the store or, on an earlier
// failure, discarded. Callers should not use it after this returns.
ArtifactPublishResult AnalysisArtifactStore::publishStagedArtifact (
    const juce::String& assetId, const juce::String& producerId, int version, const juce::File& stagingDirectory,
    const juce::StringArray& requiredFiles, juce::int64 byteBudget, const std::function<bool()>& cancel) const
{
    ArtifactPublishResult result;
    const auto fail = [&] (const juce::String& error) {
        discardStagingDirectory (stagingDirectory);
        result.error = error;
        return result;
    };
    // Returns directly instead of through fail, because a folder outside the staging root is not
    // the store's to delete.
    if (! isManagedStagingDirectory (stagingDirectory))
    {
        result.error = "artifact staging directory is outside the managed store";
        return result;
    }
    if (publishCanceled (cancel))
        return fail ("canceled before artifact publish");
    juce::String error;
    if (! writeArtifactManifest (stagingDirectory, assetId, producerId, version, requiredFiles, error))
        return fail (error);
    if (publishCanceled (cancel))
        return fail ("canceled before artifact replacement");
    // Each publish gets its own generation folder, so a path handed out earlier is not overwritten
    // by a newer result.
    const auto generations = artifactDirectory (assetId, producerId, version).getChildFile ("generations");
    if (! generations.createDirectory())
        return fail ("could not create artifact publish directory");
    auto generation = generations.getChildFile ("gen-" + artifactUuidHex());
    // moveFileTo tries to delete whatever stands at its target, so the name must be unused.
    while (generation.exists())
        generation = generations.getChildFile ("gen-" + artifactUuidHex());
    if (! stagingDirectory.moveFileTo (generation))
        return fail ("could not publish artifact directory");
    // The staging path is gone after the move, so a failure from here on has to remove the
    // generation instead.
    if (! validateArtifactDirectory (generation, assetId, producerId, version))
    {
        generation.deleteRecursively (false);
        result.error = "published artifact failed validation";
        return result;
    }
    result.bytes = platform::folderBytesBelow (generation);
    const auto stats = evictOldGenerations (byteBudget, generation);
    result.evictedCount = stats.evictedCount;
    result.evictedBytes = stats.evictedBytes;
    // The eviction above skips this generation, but another one working on the same root may not,
    // so its presence is checked again before the path is reported.
    result.published = generation.isDirectory();
    if (result.published)
        result.path = generation.getFullPathName();
    else
        result.error = "published artifact was evicted";
    return result;
}

// Deletes the oldest generations until the total fits. With a budget of 100 and sizes 30, 40 and
// 80, oldest first, the total falls from 150 to 120 to 80, and the third stays. A budget of zero
// or less means no limit. The bytes of `keep` count towards the total, so the result can remain
// above the budget.
ArtifactEvictionStats AnalysisArtifactStore::evictOldGenerations (juce::int64 byteBudget, const juce::File& keep) const
{
    ArtifactEvictionStats stats;
    if (byteBudget <= 0 || ! rootFolder.isDirectory())
        return stats;
    stats.bytesBefore = stats.bytesAfter = platform::folderBytesBelow (rootFolder);
    if (stats.bytesBefore <= byteBudget)
        return stats;

    struct Candidate
    {
        juce::File directory;
        juce::Time modified;
        juce::int64 bytes = 0;
    };
    std::vector<Candidate> candidates;
    const auto keepPath = keep.getFullPathName();
    // A folder becomes a candidate through its manifest, whose modification time serves as its
    // age; folders without one are not evicted.
    for (const auto& entry : juce::RangedDirectoryIterator (rootFolder, true, artifactManifestFileName,
                                                             juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto manifest = entry.getFile();
        if (manifest.isSymbolicLink())
            continue;
        const auto directory = manifest.getParentDirectory();
        if (directory.getFullPathName() == keepPath)
            continue;
        candidates.push_back ({ directory, manifest.getLastModificationTime(), platform::folderBytesBelow (directory) });
    }
    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.modified < b.modified; });

    auto remaining = stats.bytesBefore;
    for (const auto& candidate : candidates)
    {
        if (remaining <= byteBudget)
            break;
        // A failed deletion leaves the running total alone, so the next candidate is tried in its
        // place.
        if (! candidate.directory.deleteRecursively (false))
            continue;
        ++stats.evictedCount;
        stats.evictedBytes += candidate.bytes;
        remaining = juce::jmax ((juce::int64) 0, remaining - candidate.bytes);
    }
    // Measured afresh, because the running total knows nothing of partly deleted folders or files
    // written meanwhile.
    stats.bytesAfter = platform::folderBytesBelow (rootFolder);
    return stats;
}

// Accepts a folder only if its manifest names exactly this asset, producer and version and every
// required file is present and not empty. The recorded byte counts are not compared.
bool validateArtifactDirectory (const juce::File& directory, const juce::String& assetId,
                                const juce::String& producerId, int version)
{
    if (! directory.isDirectory())
        return false;
    const auto manifestFile = directory.getChildFile (artifactManifestFileName);
    if (! manifestFile.existsAsFile())
        return false;
    juce::var manifest;
    if (juce::JSON::parse (manifestFile.loadFileAsString(), manifest).failed() || ! manifest.isObject())
        return false;
    const auto& versionValue = manifest["version"];
    // Types are tested before values because var converts freely: the number 7 would otherwise
    // match the id "7". Comparing as 64-bit keeps 4294967297 from being cut down to version 1.
    if (! manifest["schema"].isString() || manifest["schema"].toString() != artifactManifestSchema
        || ! manifest["media_asset_id"].isString() || manifest["media_asset_id"].toString() != assetId
        || ! manifest["producer"].isString() || manifest["producer"].toString() != producerId
        || ! (versionValue.isInt() || versionValue.isInt64()) || (juce::int64) versionValue != (juce::int64) version)
        return false;
    const auto* required = manifest["required_files"].getArray();
    // An empty list is refused, as the loop below would otherwise pass without checking a file.
    if (required == nullptr || required->isEmpty())
        return false;
    for (const auto& entry : *required)
    {
        if (! entry.isString() || ! isSafeArtifactFileName (entry.toString()))
            return false;
        const auto file = directory.getChildFile (entry.toString());
        if (! file.existsAsFile() || file.getSize() <= 0)
            return false;
    }
    return true;
}

// A plain file passes on its size alone, and only when mustBeDirectory is false, since it carries
// no manifest to compare the ids with. A directory needs a matching manifest whatever the flag
// says.
bool validateArtifactPath (const juce::String& storedPath, const juce::String& assetId,
                           const juce::String& producerId, int version, bool mustBeDirectory)
{
    if (storedPath.isEmpty() || ! juce::File::isAbsolutePath (storedPath))
        return false;
    const juce::File path (storedPath);
    if (path.existsAsFile())
        return ! mustBeDirectory && path.getSize() > 0;
    if (path.isDirectory())
        return validateArtifactDirectory (path, assetId, producerId, version);
    return false;
}

} // namespace tarvelo
