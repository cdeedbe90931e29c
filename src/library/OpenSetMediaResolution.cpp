/*
 * Finds out which cue pads have media and links pads to library files. buildCueMediaCandidates
 * reads the library into a plain snapshot, which cueMediaPresence and countUnplayableCues then
 * test through the given exists function. The resolution takes three steps:
 * planOpenSetMediaResolution sorts the pads into relinks, jobs and counts, stageOpenSetMedia
 * prepares the file of one job, and commitOpenSetMediaResolution applies the results. Relinks and
 * jobs carry a pad's id rather than a pointer, so the commit looks the pad up again.
 */
#include "library/OpenSetMediaResolution.h"

#include "library/MediaLibraryLookup.h"
#include "platform/PathText.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

namespace
{
// Turns away a path that yields no file before asking whether the file can be played.
bool existsAsPlayableFile (const juce::String& path)
{
    const auto file = PlaybackMediaResolver::fileFromPath (path);
    return file != juce::File() && PlaybackMediaResolver::isPlayableFile (file);
}

// Every file lying directly in the folders, by lower-cased file name.
std::map<juce::String, juce::StringArray> indexSearchFolders (const juce::Array<juce::File>& folders)
{
    std::map<juce::String, juce::StringArray> index;
    std::set<juce::String> seenFolders;
    for (const auto& folder : folders)
    {
        // A folder given twice is read once, as insert reports false for a key already seen.
        if (! folder.isDirectory() || ! seenFolders.insert (MediaLibrary::makeSourcePathKey (folder.getFullPathName())).second)
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::yes))
        {
            const auto file = entry.getFile();
            if (! file.existsAsFile())
                continue;
            // Folding the name lets Intro.WAV and intro.wav share one list, so two such files give
            // a list of two, which the plan counts as ambiguous.
            auto& paths = index[file.getFileName().toLowerCase()];
            paths.addIfNotAlreadyThere (file.getFullPathName());
        }
    }
    return index;
}

juce::String jobTitle (const Cart& cart, const juce::File& file)
{
    const auto name = cart.name.trim();
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}
} // namespace

CueMediaCandidates buildCueMediaCandidates (MediaLibrary& library, const std::vector<const Cart*>& carts)
{
    CueMediaCandidates out;
    MediaLibraryLookup lookup (library);
    std::vector<Cart> withAssets;
    // The asset look-up takes only pads with both a file and an asset id; a pad without an id can
    // still be matched by its path below.
    for (const auto* cart : carts)
        if (cart != nullptr && cart->filePath.isNotEmpty() && cart->mediaAssetId.isNotEmpty())
            withAssets.push_back (*cart);
    out.assetCandidates = lookupCartMediaAssets (lookup, withAssets);

    for (const auto* cart : carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        CueMediaCandidates::Entry entry;
        entry.cartId = cart->id;
        entry.mediaAssetId = cart->mediaAssetId;
        entry.filePath = cart->filePath;
        // With a closed library variantPaths stays empty, and the pad is judged by its own file
        // and its asset alone.
        if (library.isOpen())
            if (const auto twin = library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (cart->filePath)))
                library.getVariantPaths (twin->id, entry.variantPaths);
        out.entries.push_back (std::move (entry));
    }
    return out;
}

std::vector<bool> cueMediaPresence (const CueMediaCandidates& candidates, const MediaFileExists& exists)
{
    jassert (exists);
    // Each asset is judged once, so pads that share an id reuse the answer instead of testing the
    // same variants again.
    std::set<juce::String> playable;
    for (const auto& [id, asset] : candidates.assetCandidates)
        if (asset.found && PlaybackMediaResolver::chooseVariant (asset.variants, exists).ok)
            playable.insert (id);

    const auto present = [&] (const juce::String& path)
    {
        const auto file = PlaybackMediaResolver::fileFromPath (path);
        return file != juce::File() && exists (file);
    };
    std::vector<bool> presence;
    presence.reserve (candidates.entries.size());
    for (const auto& entry : candidates.entries)
    {
        bool found = present (entry.filePath)
                     || (entry.mediaAssetId.isNotEmpty() && playable.count (entry.mediaAssetId) > 0);
        // Skipped when the pad is already found, which saves file tests.
        for (int i = 0; ! found && i < entry.variantPaths.size(); ++i)
            found = present (entry.variantPaths[i]);
        presence.push_back (found);
    }
    return presence;
}

int countUnplayableCues (const CueMediaCandidates& candidates, const MediaFileExists& exists)
{
    const auto presence = cueMediaPresence (candidates, exists);
    return (int) std::count (presence.begin(), presence.end(), false);
}

OpenSetMediaPlan planOpenSetMediaResolution (const SetModel& model, MediaLibrary& library,
                                             const juce::Array<juce::File>& searchFolders)
{
    OpenSetMediaPlan plan;
    const auto index = indexSearchFolders (searchFolders);
    MediaLibraryLookup lookup (library);
    const PlaybackMediaResolver resolver (lookup);

    // Each pad with a file path ends in exactly one outcome: a relink, a job or one of the three
    // counts.
    for (const auto& cartPtr : model.carts)
    {
        if (cartPtr == nullptr || cartPtr->filePath.isEmpty())
            continue;
        const auto& cart = *cartPtr;
        const bool ownFileExists = existsAsPlayableFile (cart.filePath);
        if (cart.mediaAssetId.isNotEmpty())
        {
            const auto resolved = resolver.resolve (cart.mediaAssetId);
            // A resolved path is used only when the asset's cue metadata is ready too; otherwise
            // the pad goes on to staging its own file or to the search by name.
            if (resolved.ok && library.isCueMetaReady (cart.mediaAssetId))
            {
                if (resolved.path != cart.filePath)
                    plan.relinks.push_back ({ cart.id, resolved.path, cart.sourceRevision });
                else
                    ++plan.alreadyLinked;
                continue;
            }
            if (ownFileExists)
            {
                const juce::File file (cart.filePath);
                plan.jobs.push_back ({ cart.id, file, jobTitle (cart, file), cart.sourceRevision });
                continue;
            }
        }
        else if (ownFileExists)
        {
            ++plan.alreadyLinked;
            continue;
        }

        // Reached only when the pad's own file cannot be played. A pad on /old/Intro.wav looks up
        // intro.wav: one hit becomes a job, two count as ambiguous, none as unresolved.
        const auto name = platform::lastPathPart (cart.filePath).toLowerCase();
        const auto found = name.isEmpty() ? index.end() : index.find (name);
        if (found == index.end() || found->second.isEmpty())
            ++plan.unresolved;
        else if (found->second.size() == 1)
        {
            const juce::File file (found->second[0]);
            plan.jobs.push_back ({ cart.id, file, jobTitle (cart, file), cart.sourceRevision });
        }
        else
            ++plan.ambiguous;
    }
    return plan;
}

MediaLibrary::StagedImport stageOpenSetMedia (const MediaLibrary& library, const OpenSetMediaJob& job,
                                              const std::function<bool()>& isCancelled)
{
    auto staged = library.stageImport (job.file, {}, isCancelled);
    // The job's title replaces the staged one only on success; a blank title keeps what
    // stageImport set.
    if (staged.ok && job.title.trim().isNotEmpty())
        staged.title = job.title.trim();
    return staged;
}

OpenSetMediaCommitResult commitOpenSetMediaResolution (SetModel& model, MediaLibrary& library,
                                                       std::vector<StagedOpenSetMedia>& staged,
                                                       const std::vector<OpenSetMediaRelink>& relinks)
{
    OpenSetMediaCommitResult result;
    for (const auto& relink : relinks)
    {
        auto* cart = model.findCartById (relink.cartId);
        if (cart == nullptr || cart->filePath.isEmpty() || relink.path.isEmpty())
            continue;
        // A relink planned at revision 4 no longer applies to a pad now at 5, which keeps its
        // newer source.
        if (cart->sourceRevision != relink.revision)
        {
            ++result.stale;
            continue;
        }
        // The file is tested again because it may have gone since the plan was made; such a relink
        // is dropped without being counted.
        if (existsAsPlayableFile (relink.path) && relink.path != cart->filePath
            && cart->assignSource (relink.path, cart->mediaAssetId).changed)
        {
            result.changedCartIds.push_back (cart->id);
            ++result.relinked;
        }
    }

    for (auto& entry : staged)
    {
        auto* cart = model.findCartById (entry.job.cartId);
        // Tested before the commit, so an import whose pad was removed or emptied meanwhile adds
        // nothing to the library.
        if (! entry.staged.ok || cart == nullptr || cart->filePath.isEmpty())
        {
            MediaLibrary::discardStagedImport (entry.staged);
            ++result.failed;
            continue;
        }
        if (cart->sourceRevision != entry.job.revision)
        {
            MediaLibrary::discardStagedImport (entry.staged);
            ++result.stale;
            continue;
        }
        const auto id = library.commitStagedImport (entry.staged);
        // The library's now, whatever the outcome: never discarded from here on.
        entry.staged.ok = false;
        entry.staged.ownsFiles = false;
        if (id.isEmpty() || ! library.isCueMetaReady (id))
        {
            ++result.failed;
            continue;
        }
        // The pad gets the path the library reports for the asset, not the path of the job's file.
        const auto path = library.findExistingMediaFile (id);
        if (! existsAsPlayableFile (path))
        {
            ++result.failed;
            continue;
        }
        // A pad whose source did not change is left out of changedCartIds, yet the entry still
        // counts as imported.
        if (cart->assignSource (path, id).changed)
            result.changedCartIds.push_back (cart->id);
        if (cart->name.trim().isEmpty())
            if (const auto asset = library.findAssetById (id))
                cart->name = asset->title;
        ++result.imported;
    }
    return result;
}

} // namespace tarvelo
