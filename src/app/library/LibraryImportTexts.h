#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// The local date as "YYYY-MM-DD".
juce::String localDateText (juce::Time time);
// The text of the rejected-media dialog for `count` files set aside on `date`.
juce::String formatImportRejectionsMessage (int count, const juce::String& date);

// An asset whose source file a folder refresh found gone.
struct MissingSourceAsset
{
    juce::String assetId;
    juce::String title;
};
// What a folder refresh says when it ends: "Refreshed <folder>: n new
// file(s)", or, when its Cancel stopped it, "Refresh of <folder> cancelled:
// n new file(s) imported" (what it had committed before stays).
juce::String formatFolderRefreshText (const juce::String& folderName, int added, bool cancelled);
// "m missing source file(s):" and up to 8 title lines, then "  ... and n more".
juce::String formatMissingFilesDialogText (const std::vector<MissingSourceAsset>& missing);
// The question of a library folder removal.
juce::String formatRemoveFolderMessage (const juce::String& folderName, int assetCount, bool deleteCopies);

// What a check of assets about to be removed found: the ones still in use,
// and, when some Set could not be read, why nothing may be removed at all.
struct AssetsInUse
{
    juce::StringArray ids;
    juce::String refusal; // non-empty: remove nothing
};
// The refusal for a registry that could not be listed (`registryListed`
// false) or Set files that could not be read; empty when neither.
juce::String formatRemovalRefusal (bool registryListed, const juce::StringArray& unreadableSetFiles);

} // namespace tarvelo
