// SetSessionFlows: the media library's record of which media the open Set
// uses (set_media_usage), rewritten after every save and cleared when a Set
// is deleted. The tombstone purge deletes removed media only once no Set
// records it, so a save that skipped this would let media a Set still plays
// be deleted.
#include "app/sets/SetSessionFlows.h"

#include "library/MediaLibrary.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{

void SetSessionFlows::reindexSetMediaUsage()
{
    auto* library = services.mediaLibrary;
    const auto file = getOpenSetFile();
    if (library == nullptr || ! library->isOpen() || file == juce::File() || isDraftSetFile (file)
        || setModel.stableSetId.isEmpty())
        return;

    std::vector<MediaLibrary::SetMediaUsageEntry> rows;
    for (const auto& cart : setModel.carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty() || cart->mediaAssetId.isEmpty())
            continue;
        MediaLibrary::SetMediaUsageEntry row;
        row.assetId = cart->mediaAssetId;
        if (const auto* bank = findBankById (setModel.banks, cart->bankId))
        {
            row.stableBankId = bank->stableBankId;
            row.bankName = bank->name;
        }
        row.slot = cart->slot;
        rows.push_back (std::move (row));
    }
    if (! library->replaceSetMediaUsage (setModel.stableSetId, setDisplayNameForFile (file), file.getFullPathName(), rows))
        juce::Logger::writeToLog ("[media.usage] usage of " + file.getFileName()
                                  + " not recorded: " + library->getLastError());
}

} // namespace tarvelo
