#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// What publishing one staged artifact gave: the generation folder when
// published, else the reason.
struct ArtifactPublishResult
{
    bool published = false;
    juce::String path;
    juce::String error;
    juce::int64 bytes = 0;
    int evictedCount = 0;
    juce::int64 evictedBytes = 0;
};

struct ArtifactEvictionStats
{
    juce::int64 bytesBefore = 0;
    juce::int64 bytesAfter = 0;
    int evictedCount = 0;
    juce::int64 evictedBytes = 0;
};

// The folder of analysis results that are files (the stems of a track).
// Producers fill a staging folder under {root}/.tmp; publication moves it to
// {asset}/{producer}/v{version}/generations/gen-{uuid} with the manifest
// "tarvelo-analysis-artifact.json", checks it and evicts the oldest
// artifacts of the whole store beyond a byte budget. Holds only its root;
// no lock: staging folders are created on the analysis worker, publication
// and eviction run on the thread that publishes results.
class AnalysisArtifactStore final
{
public:
    explicit AnalysisArtifactStore (const juce::String& rootPath);

    const juce::File& root() const noexcept { return rootFolder; }

    juce::File artifactDirectory (const juce::String& assetId, const juce::String& producerId, int version) const;
    juce::File createStagingDirectory (const juce::String& assetId, const juce::String& producerId, int version,
                                       juce::String& error) const;
    bool isManagedStagingDirectory (const juce::File& directory) const;
    bool discardStagingDirectory (const juce::File& directory) const;
    ArtifactPublishResult publishStagedArtifact (const juce::String& assetId, const juce::String& producerId, int version,
                                                 const juce::File& stagingDirectory, const juce::StringArray& requiredFiles,
                                                 juce::int64 byteBudget, const std::function<bool()>& cancel) const;
    ArtifactEvictionStats evictOldGenerations (juce::int64 byteBudget, const juce::File& keep) const;

private:
    juce::File stagingRoot() const { return rootFolder.getChildFile (".tmp"); }

    juce::File rootFolder;
};

inline constexpr const char* artifactManifestFileName = "tarvelo-analysis-artifact.json";
inline constexpr const char* artifactManifestSchema = "tarvelo.analysis.artifact.v1";

// Every character that is not an ASCII letter, digit, "-" or "_" becomes "_";
// an empty result becomes "empty".
juce::String sanitizeArtifactPathSegment (const juce::String& segment);

// Writes the manifest into the staging folder through a temporary file
// (eight CR LF lines). False with the reason in `error`.
bool writeArtifactManifest (const juce::File& stagingDirectory, const juce::String& assetId,
                            const juce::String& producerId, int version, const juce::StringArray& requiredFiles,
                            juce::String& error);

// True when the folder holds a manifest of this asset, producer and version
// naming at least one file, every one safe and present and not empty.
bool validateArtifactDirectory (const juce::File& directory, const juce::String& assetId,
                                const juce::String& producerId, int version);

// The check of a stored artifact path read back from the media library: a
// non-empty plain file passes only without mustBeDirectory; a folder must
// pass validateArtifactDirectory.
bool validateArtifactPath (const juce::String& storedPath, const juce::String& assetId,
                           const juce::String& producerId, int version, bool mustBeDirectory);

} // namespace tarvelo
