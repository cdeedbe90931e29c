#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>

namespace tarvelo
{

// One cue of an imported Set as a rewrite's mapping sees it.
struct ImportedSetRow
{
    int id = 0;
    juce::String filePath;     // empty when null or not text
    juce::String mediaAssetId; // empty when absent, null or not text
};

// How one rewrite of an imported Set went.
struct ImportedSetMutationResult
{
    bool ok = false;
    bool legacySchema = false; // no media_asset_id column: nothing written
    int mappedCount = 0;
    int writtenCount = 0;
    int clearedCount = 0;
    bool committed = false;
    bool sidecarsRetained = false;
    juce::String message;
};

// Rewrites one column of the Cue table of a staged Set that came from a
// package, and nothing else: the file is opened hardened; triggers, hidden
// or generated columns, odd names and a Cue table without `id` as its sole
// INTEGER PRIMARY KEY refuse it; one transaction writes the column; before
// the commit, snapshots of every table and of the schema prove that only
// the written cells changed; the file is left checkpointed without
// sidecars. Any failure before the commit leaves the file as it was.
// `shouldStop` (the job's cancel test; may be empty) interrupts a long
// statement. Logged with "[package.setwrite]". The caller's thread, on a
// file nothing else has open.
class ImportedSetMutation final
{
public:
    using Mapping = std::function<std::optional<juce::String> (const ImportedSetRow&)>;

    // `column` is "file_path" or "media_asset_id".
    static ImportedSetMutationResult mutateColumn (const juce::File& setFile, const juce::String& column,
                                                  const Mapping& mapping, const std::function<bool()>& shouldStop = {});

    // Every cue whose path names the same file as a key of `pathMap` (keys in
    // order, the first match) gets that key's value.
    static ImportedSetMutationResult retargetFilePaths (const juce::File& setFile,
                                                        const std::map<juce::String, juce::String>& pathMap,
                                                        const std::function<bool()>& shouldStop = {});

    // Every cue with an asset id gets the id `assetIdOf` gives for its path;
    // an empty answer clears it.
    static ImportedSetMutationResult remapAssetIds (const juce::File& setFile,
                                                    const std::function<juce::String (const juce::String&)>& assetIdOf,
                                                    const std::function<bool()>& shouldStop = {});
};

} // namespace tarvelo
