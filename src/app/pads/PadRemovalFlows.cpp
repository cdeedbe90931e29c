/*
 * Takes media away from cue pads and the library in stages, so that stored files go last. A
 * confirmed removal empties the open Set's pads, swaps each library asset for a tombstone and
 * saves the Set. Once the usage rows are written, each tombstone the library reports as purgeable
 * gets a job on the purge pool. That job deletes the folder off the message thread, then posts
 * back to it, and the tombstone is dropped there. Opening a Set joins the same path for pads whose
 * media was removed earlier, and a folder that could not be fully deleted keeps its tombstone for
 * another pass.
 */
#include "app/pads/PadRemovalFlows.h"

#include "app/pads/PadMediaFlows.h"

#include "app/sets/SetSession.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

//==============================================================================
RemovedListIndices indicesOfPathsInList (const juce::StringArray& paths, int index, const juce::StringArray& removed)
{
    // Matches are recorded by position, so a path listed twice gives two indices. They come out in
    // ascending order, which the adjustment below relies on.
    RemovedListIndices result;
    for (int i = 0; i < paths.size(); ++i)
        if (removed.contains (paths[i]))
            result.indices.push_back (i);

    int adjusted = index;
    // Goes from the highest removed index down, so each comparison uses positions that have not
    // shifted yet. With a, b, c, d, index 3 and a and c removed, the indices are 0 and 2: 2 is
    // below 3, giving 2, then 0 is below 2, giving 1, where d now stands. Going upwards would turn
    // 3 into 2 first and then mistake c's index for d's own.
    for (auto it = result.indices.rbegin(); it != result.indices.rend() && adjusted >= 0; ++it)
    {
        // Reaching -1 also ends the loop, so an entry that goes is not shifted any further. An
        // index that was negative from the start comes back unchanged.
        if (*it == adjusted)
            adjusted = -1;
        else if (*it < adjusted)
            --adjusted;
    }
    result.adjustedIndex = adjusted;
    return result;
}

AssetRemovalQuestion describeAssetRemoval (const AssetRemovalFacts& facts)
{
    AssetRemovalQuestion question;
    if (facts.assetCount == 1)
    {
        // The name is empty when the library knew none of the ids; the title then still reads as a
        // sentence.
        const auto name = facts.firstName.isNotEmpty() ? facts.firstName : juce::String ("this file");
        question.title = "Remove \"" + name + "\" from the library?";
    }
    else
    {
        question.title = "Remove " + juce::String (facts.assetCount) + " files from the library?";
    }

    // Collected first so that the heading appears only when there is something to list. Two pads
    // in a Set that is not writable give "2 cue pads in this Set (cleared when it is next opened
    // writable)".
    juce::StringArray items;
    if (facts.padsInThisSet > 0)
        items.add (juce::String (facts.padsInThisSet) + (facts.padsInThisSet == 1 ? " cue pad" : " cue pads")
                   + " in this Set" + (facts.setWritable ? juce::String() : " (cleared when it is next opened writable)"));
    if (facts.otherSets > 0)
        items.add ("cue pads in " + juce::String (facts.otherSets) + (facts.otherSets == 1 ? " other Set" : " other Sets")
                   + " (cleared automatically the next time each Set is opened)");
    if (facts.inDeckPlaylist)
        items.add ("its DJ Playlist entry (a track playing there keeps playing to the end)");

    if (! items.isEmpty())
    {
        question.message << "This also clears:\n";
        for (const auto& item : items)
            question.message << juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\xa2 ")) << item << "\n";
        question.message << "\n";
    }
    // Kept out of the list above, because that list promises clearing and these pads keep their
    // cart.
    if (facts.padsPlayingTheCopy > 0)
        question.message << juce::String (facts.padsPlayingTheCopy)
                         << (facts.padsPlayingTheCopy == 1 ? " cue pad in this Set plays this copy because its own file is"
                                                             : " cue pads in this Set play this copy because their own files are")
                         << " missing: " << (facts.padsPlayingTheCopy == 1 ? "it" : "they")
                         << " will have nothing to play.\n\n";
    // The literal holds multi-byte UTF-8, which juce::String does not accept from a plain char
    // pointer, hence the explicit wrapper.
    question.message << juce::String (juce::CharPointer_UTF8 (
        "The original file on your disk is not touched \xe2\x80\x94 only the copy Tarvelo owns is removed. "
        "This cannot be undone."));
    return question;
}

bool deleteFolderEntryByEntry (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    // A link goes itself; what it points at is never entered.
    if (! folder.isSymbolicLink() && folder.isDirectory())
    {
        // Remembers a failure while the loop goes on, so one stuck entry does not keep its
        // siblings from being deleted.
        bool allGone = true;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::no))
        {
            // An empty function means the deletion cannot be stopped. When a nested call stops,
            // its false comes back as a failed entry, and this level asks again before its next
            // one.
            if (shouldStop != nullptr && shouldStop())
                return false;
            // The recursive call has to stand left of &&; the other way round, the first failure
            // would skip the remaining entries.
            allGone = deleteFolderEntryByEntry (entry, shouldStop) && allGone;
        }
        if (! allGone)
            return false;
    }
    // By now a real folder is empty, as deleteFile needs it to be. exists() follows links and so
    // says false for a dangling one; the separate link test catches a link that is still there.
    return folder.deleteFile() && ! folder.exists() && ! folder.isSymbolicLink();
}

//==============================================================================
// Deletes one removed asset's folder on the purge pool and reports back to
// the message thread. It only passes the flows' weak reference on; a stop of
// the pool ends it between two entries.
class PadRemovalFlows::PurgeJob final : public platform::WorkerPoolJob
{
public:
    PurgeJob (juce::WeakReference<PadRemovalFlows> owner, juce::String id, juce::File folderToDelete)
        : platform::WorkerPoolJob ("tombstone purge"), safe (std::move (owner)), assetId (std::move (id)),
          folder (std::move (folderToDelete))
    {
    }

    void runJob() override
    {
        // Already gone, or a plain file: nothing of the folder is left to delete.
        const bool gone = ! folder.isDirectory() || deleteFolderEntryByEntry (folder, [this] { return shouldExit(); });
        // A stopped job reports nothing, so the tombstone stays. A deletion that finished just
        // before the stop is still reported, and a failure without a stop is reported with gone as
        // false.
        if (shouldExit() && ! gone)
            return;
        // The lambda copies the members instead of capturing this, so it does not depend on the
        // job still existing when the message thread runs it. The weak reference is resolved
        // there, on the thread the flows live on.
        juce::MessageManager::callAsync ([safe = safe, assetId = assetId, gone]
        {
            if (auto* self = safe.get())
                self->finishPurge (assetId, gone);
        });
    }

private:
    juce::WeakReference<PadRemovalFlows> safe;
    const juce::String assetId;
    const juce::File folder;
};

//==============================================================================
PadRemovalFlows::PadRemovalFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
}

void PadRemovalFlows::clearSlot (int bankIndex, int slot, bool stopPlayback)
{
    if (services.setSession.readOnly.blockIfNotWritable ("cart.clear"))
        return;

    auto& model = services.model;
    // Everything the callbacks and the history entry need later is copied out here, since the cart
    // must not be read once removeCart has run. An id of -1 means the place held no cart.
    juce::String cueName, mediaFileName;
    int removedCartId = -1;
    bool hadMedia = false;
    if (const auto* cart = model.findCart (bankIndex, slot))
    {
        removedCartId = cart->id;
        cueName = cart->name;
        // Only an absolute path may be handed to juce::File; anything else is recorded as it
        // stands.
        mediaFileName = juce::File::isAbsolutePath (cart->filePath) ? juce::File (cart->filePath).getFileName()
                                                                    : cart->filePath;
        hadMedia = cart->filePath.isNotEmpty();
        if (stopPlayback)
            voices->stopCart (removedCartId);
        services.cache.evict (removedCartId);
        if (callbacks.forgetCart)
            callbacks.forgetCart (removedCartId);
    }

    juce::String bankName, stableBankId;
    if (const auto* bank = model.findBank (bankIndex))
    {
        bankName = bank->name;
        stableBankId = bank->stableBankId;
    }

    // Even an empty place counts as an edit.
    model.removeCart (bankIndex, slot);
    model.sendChangeMessage();
    services.setSession.saving.markDirty();
    if (callbacks.refreshPad)
        callbacks.refreshPad (bankIndex, slot);

    // The cart has already left the model at this point, so only its id is passed on.
    if (removedCartId >= 0 && callbacks.unbindCart)
        callbacks.unbindCart (removedCartId);

    if (hadMedia)
    {
        // The juce::var built below takes over this reference-counted object, so it needs no
        // delete.
        auto* details = new juce::DynamicObject();
        details->setProperty ("bank_name", bankName);
        details->setProperty ("stable_bank_id", stableBankId);
        details->setProperty ("bank_index", bankIndex);
        details->setProperty ("slot_index", slot);
        details->setProperty ("cue_name", cueName);
        details->setProperty ("media_filename", mediaFileName);
        services.history.append ("cue.removed", cueName, juce::JSON::toString (juce::var (details), true));
    }
}

std::vector<PadRemovalFlows::PadPlace> PadRemovalFlows::findPadsUsingAssets (const juce::StringArray& assetIds) const
{
    // Places are returned rather than cart pointers, so callers can clear pads while walking the
    // result even though that changes model.carts.
    std::vector<PadPlace> places;
    const std::set<juce::String> wanted (assetIds.begin(), assetIds.end());
    for (const auto& cart : services.model.carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty() || cart->mediaAssetId.isEmpty()
            || wanted.count (cart->mediaAssetId) == 0)
            continue;
        // A cart whose bank cannot be found is left out, and so is neither counted in the question
        // nor cleared.
        if (const auto* bank = findBankById (services.model.banks, cart->bankId))
            places.push_back ({ bank->index, cart->slot });
    }
    return places;
}

int PadRemovalFlows::countPadsPlayingOnlyTheCopy (const juce::StringArray& assetIds) const
{
    int count = 0;
    // Only pads without an asset id are looked at, while findPadsUsingAssets wants one, so no pad
    // is in both counts. The disk is asked last, just for carts that already match.
    const std::set<juce::String> wanted (assetIds.begin(), assetIds.end());
    for (const auto& cart : services.model.carts)
        if (cart != nullptr && cart->mediaAssetId.isEmpty() && cart->filePath.isNotEmpty()
            && wanted.count (libraryAssetPlayedByCart (*cart, services.library)) > 0
            && ! juce::File (cart->filePath).existsAsFile())
            ++count;
    return count;
}

//==============================================================================
void PadRemovalFlows::requestRemoveAssetsFromLibrary (const juce::StringArray& assetIds)
{
    if (assetIds.isEmpty())
        return;
    auto& library = services.library;

    AssetRemovalFacts facts;
    facts.assetCount = assetIds.size();
    // Takes the first id the library knows, which need not be the first in the list. An asset
    // without a title is named by its id.
    for (const auto& id : assetIds)
        if (const auto asset = library.findAssetById (id))
        {
            facts.firstName = asset->title.isNotEmpty() ? asset->title : id;
            break;
        }
    facts.padsInThisSet = (int) findPadsUsingAssets (assetIds).size();
    facts.padsPlayingTheCopy = countPadsPlayingOnlyTheCopy (assetIds);
    facts.setWritable = services.setSession.readOnly.isSetWritable();

    const auto openSetId = services.model.stableSetId;
    // A set of ids, so a Set that uses two of the removed assets counts once.
    std::set<juce::String> otherSets;
    for (const auto& id : assetIds)
    {
        // The open Set is left out because its pads are counted separately. When it has no id it
        // cannot be told apart, and every Set found is counted.
        for (const auto& set : library.getSetsUsingAsset (id))
            if (openSetId.isEmpty() || set.stableSetId != openSetId)
                otherSets.insert (set.stableSetId);
        facts.inDeckPlaylist = facts.inDeckPlaylist || library.isAssetInDeckQueue (id);
    }
    facts.otherSets = (int) otherSets.size();

    const auto question = describeAssetRemoval (facts);
    services.messageBoxes->ask (callbacks.dialogParent ? callbacks.dialogParent() : nullptr, CustomConfirmDialog::warning,
                                question.title, question.message, { { "Remove" }, { "Cancel" } },
                                [safe = juce::WeakReference<PadRemovalFlows> (this), assetIds] (int result)
                                {
                                    // Result 0 is the first button in the list, "Remove". The
                                    // flows may be gone by the time the answer comes, hence the
                                    // weak reference.
                                    if (auto* self = safe.get(); self != nullptr && result == 0)
                                        self->removeAssetsConfirmed (assetIds);
                                });
}

void PadRemovalFlows::removeAssetsConfirmed (const juce::StringArray& assetIds)
{
    // 1. Only an instance that may edit its Set touches its pads.
    int cleared = 0;
    // The pads are looked up afresh instead of being kept from the question, as the Set may have
    // changed while it was open.
    if (services.setSession.readOnly.isSetWritable())
        for (const auto& place : findPadsUsingAssets (assetIds))
        {
            // False leaves a playing pad's voice alone; only its place in the Set is emptied.
            clearSlot (place.bankIndex, place.slot, false);
            ++cleared;
        }

    // 2. The stored files stay until the purge.
    int removed = 0;
    for (const auto& id : assetIds)
    {
        // A failure is logged and the rest still go; the closing status message counts only the
        // assets that really left.
        if (services.library.removeAssetWithTombstone (id))
            ++removed;
        else
            juce::Logger::writeToLog ("[cascade-remove] could not remove assetId=" + id.quoted() + ": "
                                      + services.library.getLastError());
    }

    // 3-5.
    if (callbacks.removeDeckRowsForAssets)
        callbacks.removeDeckRowsForAssets (assetIds);
    // Has to come before the purge request, which waits for the usage rows of saves made so far.
    // Without a cleared pad there is nothing to write.
    if (cleared > 0)
        saveSetNow();
    purgeOnceUsageIsWritten();

    // 6.
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (juce::String (removed) + (removed == 1 ? " file" : " files")
                                     + " removed from the library.");
}

void PadRemovalFlows::reconcileOrphanedPadsOnOpen()
{
    auto& session = services.setSession;
    if (session.switching.isSetFileOpen() && session.readOnly.isSetWritable())
    {
        const auto ids = services.library.getTombstonedAssetIds();
        // With no tombstones there is nothing to purge either, so the pass at the end is skipped
        // too.
        if (ids.isEmpty())
            return;
        const auto places = findPadsUsingAssets (ids);
        if (! places.empty())
        {
            for (const auto& place : places)
                clearSlot (place.bankIndex, place.slot, false);
            juce::Logger::writeToLog ("[cascade-remove] reconciled " + juce::String ((int) places.size())
                                      + " orphaned pad(s) on open of " + session.switching.getOpenSetFile().getFileName());
            // Reached only when pads were cleared, so opening an unaffected Set does not save it.
            saveSetNow();
        }
    }
    // Also runs for a read-only Set or one without affected pads, since older tombstones may still
    // be waiting.
    purgeOnceUsageIsWritten();
}

void PadRemovalFlows::purgeOnceUsageIsWritten()
{
    // The save's usage rows are rewritten on a worker; until they are, the
    // library still counts the cleared pads as users of their media.
    services.setSession.saving.afterMediaUsageWritten ([safe = juce::WeakReference<PadRemovalFlows> (this)]
    {
        if (auto* self = safe.get())
            self->purgeDereferencedTombstones();
    });
}

void PadRemovalFlows::saveSetNow()
{
    auto& session = services.setSession;
    if (! session.saving.canAutoSaveNow())
        return; // the debounce that markDirty started writes it once it may
    // Stops the pending timer first, so the same changes are not saved a second time when it
    // fires.
    session.saving.cancelAutoSave();
    session.saving.autoSaveCurrentSet();
}

//==============================================================================
void PadRemovalFlows::purgeDereferencedTombstones()
{
    auto& library = services.library;
    // This runs from a deferred callback, so the library is checked again here.
    if (! library.isOpen())
        return;
    const auto uploads = library.getUploadsDirectory();
    for (const auto& tombstone : library.getPurgeableTombstones())
    {
        // The folder comes from media.db, which a restore may have brought
        // from elsewhere: only one of this library's own asset folders is
        // ever deleted.
        const auto& dir = tombstone.assetDirectory;
        // A relative path would be resolved against the working directory; it becomes an empty
        // File instead, which the next test rejects.
        const juce::File folder = juce::File::isAbsolutePath (dir) ? juce::File (dir) : juce::File();
        // The link test matters because a link can sit where an asset folder belongs while its
        // contents are elsewhere.
        if (tombstone.assetId.isEmpty() || folder == juce::File() || ! isManagedAssetFolderIn (uploads, folder)
            || folder.isSymbolicLink())
        {
            juce::Logger::writeToLog ("[cascade-remove] dropped un-purgeable tombstone assetId=" + tombstone.assetId.quoted()
                                      + " dir=" + dir.quoted());
            // Without this the same unusable entry would come up again on each pass.
            library.deleteTombstone (tombstone.assetId);
            continue;
        }
        // The tombstone stays until finishPurge. If another pass queues the same folder meanwhile,
        // the later job finds no directory and simply reports it gone.
        services.purgePool.addJob (std::make_unique<PurgeJob> (this, tombstone.assetId, folder));
    }
}

void PadRemovalFlows::finishPurge (const juce::String& assetId, bool gone)
{
    if (! gone)
    {
        juce::Logger::writeToLog ("[cascade-remove] purge incomplete for " + assetId + "; kept for the next pass");
        return;
    }
    // Dropped only after the folder is gone: dropping it earlier would leave files behind that no
    // later pass knows to delete.
    services.library.deleteTombstone (assetId);
    juce::Logger::writeToLog ("[cascade-remove] purged bytes for " + assetId);
}

} // namespace tarvelo
