/*
 * Finds the pads of the open Set whose media file is gone, lists and counts them, relinks them to
 * a chosen file or to name matches in a folder, and writes the list as CSV or JSON. The listing,
 * the count and the folder walk share one path: data is gathered from the model first, a one-shot
 * thread does the file work, and callAsync brings the result back to the message thread, where an
 * outdated one is dropped. Both ways of relinking go through applyRelink, and registerInBackground
 * then hands the new files to a single worker.
 */
#include "app/library/MissingMediaFlows.h"

#include "app/shell/MaintenanceViews.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "library/OpenSetMediaResolution.h"
#include "model/SetModel.h"
#include "platform/AtomicFileWrite.h"
#include "platform/CsvText.h"
#include "platform/PathText.h"
#include "sets/SetHistoryLog.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace tarvelo
{

namespace
{
// The leading space lets callers append the text directly: 1 file without recursion gives " (1
// file scanned)", 250 files with both flags set give " (250 files scanned recursively, stopped at
// the limit)".
juce::String scannedText (int scanned, bool recursive, bool limitReached)
{
    return " (" + juce::String (scanned) + " file" + (scanned == 1 ? "" : "s") + " scanned"
           + (recursive ? " recursively" : "") + (limitReached ? ", stopped at the limit" : "") + ")";
}
} // namespace

// The files relinked and not yet registered, with the one thread that
// registers them; the flows' destructor stops it (the file it measures
// included, within a block) and waits.
struct MissingMediaFlows::Registration
{
    // Guards `queue` and `running`, which must change together: a file is added and the worker's
    // state read under one hold, so no file is left in the queue with nobody to take it.
    std::mutex lock;
    std::condition_variable idle;
    std::vector<juce::File> queue;
    bool running = false;
    // Atomic because the library's cancel callback reads it in the middle of a file, without the
    // lock.
    std::atomic<bool> stop { false };
};

// The registration state is shared with the worker thread, which keeps its own reference; it can
// still finish unlocking after the destructor has seen `running` go false.
MissingMediaFlows::MissingMediaFlows (MissingMediaServices servicesToUse, MissingMediaCallbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks)), registration (std::make_shared<Registration>())
{
}

MissingMediaFlows::~MissingMediaFlows()
{
    searchCancel->store (true);
    closeRepairWindows();
    // Set before the wait, or the worker would first work through its whole queue. The wait itself
    // is needed because the worker uses the library by reference, so the library has to outlive
    // these flows.
    registration->stop = true;
    std::unique_lock<std::mutex> hold (registration->lock);
    registration->idle.wait (hold, [this] { return ! registration->running; });
    // The one-shot scans are waited for by `oneShots` as it goes.
}

void MissingMediaFlows::launchOneShot (std::function<void()> work)
{
    oneShots.launch (std::move (work));
}

void MissingMediaFlows::status (const juce::String& text)
{
    // Host callbacks are optional throughout: an unset one is skipped, and an unset allowEdit
    // counts as permission.
    if (host.showStatusMessage)
        host.showStatusMessage (text);
}

//==============================================================================
bool MissingMediaFlows::isMediaPresent (const juce::String& path) const
{
    if (path.isEmpty())
        return false;
    // A temporary cart carrying just the path sends this through the same candidate lookup as a
    // real pad, so the two answers can't follow different rules.
    Cart probe;
    probe.filePath = path;
    return isCartMediaPresent (probe);
}

bool MissingMediaFlows::isCartMediaPresent (const Cart& cart) const
{
    if (cart.filePath.isEmpty())
        return false;
    const auto candidates = buildCueMediaCandidates (services.library, { &cart });
    const auto presence = cueMediaPresence (candidates, [] (const juce::File& f) { return f.existsAsFile(); });
    // One cart went in, so the first element is its answer; an empty result counts as not present.
    return ! presence.empty() && presence.front();
}

// Returns the position in the model's bank list, not the bank's id, or -1 when no bank has the
// cart's bankId. Callers must test for -1 before they use it as an index.
int MissingMediaFlows::bankIndexOf (const Cart& cart) const
{
    for (size_t i = 0; i < services.model.banks.size(); ++i)
        if (services.model.banks[i].id == cart.bankId)
            return (int) i;
    return -1;
}

// Entries and candidates are built from the same carts in the same order, so index i means the
// same pad in both. A cart skipped for one has to be skipped for the other, or missingEntriesOf
// would blame the wrong pad. Pads without a path are left out: they have no media to miss.
MissingMediaFlows::ListSnapshot MissingMediaFlows::snapshotForListing() const
{
    ListSnapshot snapshot;
    std::vector<const Cart*> carts;
    for (const auto& cart : services.model.carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        carts.push_back (cart.get());
        MissingMediaEntry entry;
        entry.bankIndex = bankIndexOf (*cart);
        // A pad whose bank isn't found is still listed, with index -1 and no bank name.
        if (entry.bankIndex >= 0)
        {
            const auto& bank = services.model.banks[(size_t) entry.bankIndex];
            entry.bankName = bank.name;
            entry.stableBankId = bank.stableBankId;
        }
        entry.slotIndex = cart->slot;
        entry.cartId = cart->id;
        entry.cueName = cart->name;
        entry.originalPath = cart->filePath;
        entry.fileName = platform::lastPathPart (cart->filePath);
        snapshot.entries.push_back (std::move (entry));
    }
    snapshot.candidates = buildCueMediaCandidates (services.library, carts);
    return snapshot;
}

// Static and fed by the snapshot alone, so it can run on a one-shot thread without touching the
// model. Both sizes bound the loop, since the assertion does nothing in a release build.
std::vector<MissingMediaEntry> MissingMediaFlows::missingEntriesOf (const ListSnapshot& snapshot)
{
    const auto presence = cueMediaPresence (snapshot.candidates, [] (const juce::File& f) { return f.existsAsFile(); });
    jassert (presence.size() == snapshot.entries.size());
    std::vector<MissingMediaEntry> entries;
    for (size_t i = 0; i < snapshot.entries.size() && i < presence.size(); ++i)
        if (! presence[i])
            entries.push_back (snapshot.entries[i]);
    // Orders by bank, then by slot: bank 0 slot 3 comes before bank 1 slot 0, and entries with
    // bank index -1 come first. Pads equal in both keep the model's order.
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
    {
        return a.bankIndex != b.bankIndex ? a.bankIndex < b.bankIndex : a.slotIndex < b.slotIndex;
    });
    return entries;
}

std::vector<MissingMediaEntry> MissingMediaFlows::collectMissingMediaEntries() const
{
    return missingEntriesOf (snapshotForListing());
}

void MissingMediaFlows::listMissingMediaInBackground (MissingMediaRepairComponent& view, const SetIdentity& set)
{
    // The file checks are slow on a dead network share: they run on a
    // one-shot thread over a snapshot; the newest request of this window
    // wins, and a window closed meanwhile gets nothing.
    const auto token = view.showScanning();
    // Taken before the launch, while still on the caller's thread, as the model must not be walked
    // from the one-shot thread.
    auto snapshot = std::make_shared<const ListSnapshot> (snapshotForListing());
    ++listingsRunning;
    launchOneShot ([safe = juce::WeakReference<MissingMediaFlows> (this),
                           shownView = juce::Component::SafePointer<MissingMediaRepairComponent> (&view), set,
                           snapshot, token]
    {
        auto entries = missingEntriesOf (*snapshot);
        juce::MessageManager::callAsync ([safe, shownView, set, token, entries = std::move (entries)]() mutable
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Counted down before the checks below, so a listing whose window was closed or whose
            // Set was left doesn't stay counted as running.
            --self->listingsRunning;
            if (shownView == nullptr || ! self->isCurrentSet (set))
                return;
            juce::Logger::writeToLog ("[missing-media] listed missing=" + juce::String ((int) entries.size()));
            shownView->showEntries (token, std::move (entries));
        });
    });
}

//==============================================================================
void MissingMediaFlows::refreshMissingMediaIndicator()
{
    // Each call takes a new number, which makes the results of earlier calls stale even if their
    // threads finish later. With no Set open the number still moves on, so a count under way for
    // the previous Set can't replace the 0 published here.
    const auto mine = ++generation;
    if (currentSet().file == juce::File())
    {
        applyIndicatorResult (mine, 0);
        return;
    }
    std::vector<const Cart*> carts;
    for (const auto& cart : services.model.carts)
        carts.push_back (cart.get());
    auto snapshot = std::make_shared<const CueMediaCandidates> (buildCueMediaCandidates (services.library, carts));
    launchOneShot ([safe = juce::WeakReference<MissingMediaFlows> (this), snapshot, mine]
    {
        const int count = countUnplayableCues (*snapshot, [] (const juce::File& f) { return f.existsAsFile(); });
        juce::MessageManager::callAsync ([safe, mine, count]
        {
            if (auto* self = safe.get())
                self->applyIndicatorResult (mine, count);
        });
    });
}

void MissingMediaFlows::applyIndicatorResult (std::int64_t resultGeneration, int count)
{
    // Example: call 4 starts, then call 5. If 5 delivers 2 and 4 delivers 7 afterwards, 4 no
    // longer equals `generation` and the 7 is dropped. An unchanged count isn't published again.
    if (resultGeneration != generation || count == publishedCount)
        return;
    publishedCount = count;
    if (host.publishMissingCount)
        host.publishMissingCount (count);
}

//==============================================================================
MissingMediaFlows::SetIdentity MissingMediaFlows::currentSet() const
{
    SetIdentity set;
    if (host.openSetFile)
        set.file = host.openSetFile();
    set.stableSetId = services.model.stableSetId;
    return set;
}

// Both the file and the stable id have to match, so another Set loaded from the same file is told
// apart. Without a file the answer is false, even when both sides are empty.
bool MissingMediaFlows::isCurrentSet (const SetIdentity& set) const
{
    const auto now = currentSet();
    return set.file != juce::File() && now.file == set.file && now.stableSetId == set.stableSetId;
}

int MissingMediaFlows::openWindowCount()
{
    // A window that has been deleted leaves a null entry behind; these are cleared out before
    // counting, so this call also changes the list.
    windows.erase (std::remove_if (windows.begin(), windows.end(), [] (const auto& w) { return w == nullptr; }),
                   windows.end());
    return (int) windows.size();
}

void MissingMediaFlows::closeRepairWindows()
{
    // A folder search of the Set being left stops at its next file.
    searchCancel->store (true);
    // A new flag replaces the old one rather than being reset: running searches hold the old flag
    // and stay cancelled, while a search started later gets the new one.
    searchCancel = std::make_shared<std::atomic<bool>> (false);
    // The list is moved out first, so code that runs while a window closes can use `windows`
    // without disturbing this loop.
    auto open = std::move (windows);
    windows.clear();
    for (auto& window : open)
        if (window != nullptr)
            window->exitModalState (0);
}

void MissingMediaFlows::showMissingMediaRepairView()
{
    const auto set = currentSet();
    if (set.file == juce::File())
    {
        status ("Open a Set first to scan for missing media.");
        return;
    }
    MaintenanceViewWindow window;
    window.title = "Missing Media";
    window.resizable = true;
    window.centreOn = host.dialogParent ? host.dialogParent() : nullptr;
    window.attachShortcuts = host.attachDetachedWindowShortcuts;
    // The view keeps its callbacks and may outlive these flows, so they hold a weak reference
    // instead of `this`.
    const juce::WeakReference<MissingMediaFlows> safe (this);
    // Every callback acts only while the Set it was opened for is open.
    const auto forSet = [safe, set]() -> MissingMediaFlows*
    {
        auto* self = safe.get();
        return self != nullptr && self->isCurrentSet (set) ? self : nullptr;
    };
    // The window opens with an empty list and is filled by the background listing further down, so
    // opening it doesn't wait for the file checks.
    auto* shown = showMaintenanceView<MissingMediaRepairComponent> (
        std::make_unique<MissingMediaRepairComponent> (std::vector<MissingMediaEntry>()), window, {},
        [forSet, set] (MissingMediaRepairComponent& view)
        {
            // The callback is stored in the view itself, so it refers to the view weakly and tests
            // it before use.
            const juce::Component::SafePointer<MissingMediaRepairComponent> rescanned (&view);
            view.onRescan = [forSet, set, rescanned]
            {
                if (auto* self = forSet(); self != nullptr && rescanned != nullptr)
                    self->listMissingMediaInBackground (*rescanned, set);
            };
            view.onStatus = [forSet] (const juce::String& text)
            {
                if (auto* self = forSet())
                    self->status (text);
            };
            view.onRelink = [forSet] (const MissingMediaEntry& entry, const juce::File& file)
            {
                if (auto* self = forSet())
                    self->relinkSelected (entry, file);
            };
            const juce::Component::SafePointer<MissingMediaRepairComponent> shownView (&view);
            view.onSearchFolder = [forSet, shownView] (const juce::File& folder, bool recursive,
                                                       const std::vector<MissingMediaEntry>& subset)
            {
                // The completion callback goes through shownView and not through forSet, because
                // the view has to refresh its entries even when the search was refused, cancelled
                // or found nothing.
                if (auto* self = forSet())
                    self->searchFolderRelink (folder, recursive, subset, [shownView]
                    {
                        if (shownView != nullptr)
                            shownView->refreshEntries();
                    });
            };
            view.onExportReport = [forSet] (const std::vector<MissingMediaEntry>& entries, const juce::File& target)
            {
                if (auto* self = forSet())
                    self->exportReport (entries, target);
            };
        });
    if (shown != nullptr)
    {
        windows.emplace_back (shown);
        if (auto* view = dynamic_cast<MissingMediaRepairComponent*> (shown->getContentComponent()))
            listMissingMediaInBackground (*view, set);
    }
    refreshMissingMediaIndicator();
}

//==============================================================================
bool MissingMediaFlows::applyRelink (Cart& cart, const juce::File& file, std::vector<juce::File>& toRegister)
{
    const int id = cart.id;
    if (host.stopCart)
        host.stopCart (id);
    services.sampleCache.evict (id);
    if (host.unbindCart)
        host.unbindCart (id);
    // The pad's current asset id is passed back in along with the new path.
    const auto change = cart.assignSource (file.getFullPathName(), cart.mediaAssetId);
    if (change.changed && host.refreshEditorForCart)
        host.refreshEditorForCart (id);
    // The planner and readiness feed learn the new file, or the pad would
    // go on playing what was prepared from the old one.
    if (host.notifyPlannerCartChanged)
        if (const int bankIndex = bankIndexOf (cart); bankIndex >= 0)
            host.notifyPlannerCartChanged (cart, bankIndex, cart.slot);
    // Files are collected instead of registered here, so a batch of relinks is queued in one call.
    // With the library closed the pad is relinked all the same and nothing is queued.
    if (services.library.isOpen())
        toRegister.push_back (file);
    return change.changed;
}

void MissingMediaFlows::relinkSelected (const MissingMediaEntry& entry, const juce::File& chosenFile)
{
    if (host.allowEdit && ! host.allowEdit ("media.relink"))
        return;
    // Tested before the pad is touched: a file that has gone since it was chosen leaves the pad,
    // its playback and its cache as they were.
    if (! chosenFile.existsAsFile())
    {
        status ("Relink target file no longer exists.");
        return;
    }
    auto* cart = services.model.findCartById (entry.cartId);
    if (cart == nullptr)
        return;
    // Choosing the path the pad already holds changes nothing, so playback isn't stopped and the
    // Set isn't marked dirty.
    if (chosenFile.getFullPathName() == cart->filePath)
        return;
    // The row was listed before the pad changed (another file was assigned,
    // or it was relinked meanwhile): the newer choice stays.
    if (cart->filePath != entry.originalPath)
    {
        juce::Logger::writeToLog ("[missing-media] relink refused: pad " + juce::String (entry.cartId)
                                  + " no longer holds " + entry.originalPath);
        status ("Not relinked: " + entry.cueName.quoted() + " no longer uses " + entry.fileName
                + " - rescan the list.");
        return;
    }
    // Copied before applyRelink overwrites it; the history entry below needs the old path.
    const auto oldPath = cart->filePath;
    std::vector<juce::File> toRegister;
    applyRelink (*cart, chosenFile, toRegister);
    registerInBackground (std::move (toRegister));

    services.model.sendChangeMessage();
    if (host.markDirty)
        host.markDirty();
    refreshMissingMediaIndicator();

    auto* details = new juce::DynamicObject();
    details->setProperty ("bank_name", entry.bankName);
    details->setProperty ("stable_bank_id", entry.stableBankId);
    details->setProperty ("bank_index", entry.bankIndex);
    details->setProperty ("cue_name", entry.cueName);
    details->setProperty ("slot_index", entry.slotIndex);
    details->setProperty ("old_path", oldPath);
    details->setProperty ("new_path", chosenFile.getFullPathName());
    details->setProperty ("relink_method", "manual_file");
    services.setHistory.append ("media.relinked", entry.cueName, juce::JSON::toString (juce::var (details), true));
    status ("Relinked " + entry.cueName.quoted() + " to " + chosenFile.getFileName());
}

void MissingMediaFlows::searchFolderRelink (const juce::File& folder, bool recursive,
                                            const std::vector<MissingMediaEntry>& subset, std::function<void()> onDone)
{
    // Captures onDone by reference, which is fine just for the early returns of this call. The
    // background job outlives the call and therefore takes its own copy of onDone.
    const auto done = [&onDone]
    {
        if (onDone)
            onDone();
    };
    if (host.allowEdit && ! host.allowEdit ("media.relink_batch"))
        return done();
    if (! folder.isDirectory())
    {
        status ("Selected folder is not accessible.");
        return done();
    }
    // An empty subset means no restriction, so the search covers the missing pads of the whole
    // Set. With ids 4 and 9 requested, a missing pad 7 is passed over.
    std::set<int> requested;
    for (const auto& entry : subset)
        requested.insert (entry.cartId);
    std::vector<SearchTarget> targets;
    for (const auto& cart : services.model.carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty() || (! requested.empty() && requested.count (cart->id) == 0))
            continue;
        // Presence is checked again here, because a pad listed as missing may have been relinked
        // or its file may have come back since.
        if (isCartMediaPresent (*cart))
            continue;
        // Targets hold copies of the pad's id and path, not pointers, since a cart can change or
        // be removed while the folder is walked.
        targets.push_back ({ cart->id, cart->name, cart->filePath, platform::lastPathPart (cart->filePath) });
    }
    if (targets.empty())
    {
        status ("No missing media to search for.");
        return done();
    }
    status ("Scanning " + folder.getFileName() + (recursive ? " (recursive)..." : "..."));

    ++searchesRunning;
    const auto set = currentSet();
    const int subsetRequested = (int) subset.size();
    // The flag and the limit are copied into the job: closeRepairWindows swaps the member flag,
    // and a job reading the member would miss its own cancellation.
    launchOneShot ([safe = juce::WeakReference<MissingMediaFlows> (this), set, folder, recursive,
                           subsetRequested, targets, onDone, cancel = searchCancel, limit = searchFileLimit]
    {
        // Links are listed but never followed, so a link cycle cannot loop.
        // Only the names searched for are kept, the walk stops at the file
        // limit (a NAS root can hold millions) and when cancelled.
        std::set<juce::String> wanted;
        // Names are compared in lower case on both sides, so a pad that wants "Intro.WAV" matches
        // "intro.wav" on disk. Two pads that want the same name share one entry and get the same
        // matches.
        for (const auto& target : targets)
            wanted.insert (target.fileName.toLowerCase());
        std::map<juce::String, juce::Array<juce::File>> byName;
        int scanned = 0;
        for (const auto& item : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::no))
        {
            // Tested before the file is counted, so `scanned` doesn't pass the limit: with a limit
            // of 3, three files are looked at and the walk stops at the fourth.
            if (cancel->load() || scanned >= limit)
                break;
            const auto file = item.getFile();
            if (const auto name = file.getFileName().toLowerCase(); wanted.count (name) > 0)
                byName[name].add (file);
            ++scanned;
        }
        // One element per target, empty when nothing was found, because finishSearch pairs
        // matches[i] with targets[i].
        std::vector<juce::Array<juce::File>> matches;
        for (const auto& target : targets)
        {
            const auto found = byName.find (target.fileName.toLowerCase());
            matches.push_back (found != byName.end() ? found->second : juce::Array<juce::File>());
        }
        juce::MessageManager::callAsync ([safe, set, folder, recursive, subsetRequested, targets,
                                          matches = std::move (matches), scanned, onDone, cancel]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Comes before the branches, so cancelled and dropped searches are counted down as
            // well. onDone at the end runs for them too, unless the flows themselves are gone.
            --self->searchesRunning;
            if (cancel->load())
                juce::Logger::writeToLog ("[missing-media] search cancelled");
            else if (self->isCurrentSet (set))
                self->finishSearch (set, folder, recursive, subsetRequested, targets, matches, scanned);
            else
                juce::Logger::writeToLog ("[missing-media] search dropped: the Set changed");
            if (onDone)
                onDone();
        });
    });
}

// Relinks the pads that have exactly one match. Four targets with 1, 1, 0 and 2 matches end as 2
// relinked, 1 unresolved and 1 ambiguous, provided the first two pads still hold the paths they
// were searched for.
void MissingMediaFlows::finishSearch (const SetIdentity&, const juce::File& folder, bool recursive,
                                      int subsetRequested, const std::vector<SearchTarget>& targets,
                                      const std::vector<juce::Array<juce::File>>& matches, int scanned)
{
    int matched = 0, unresolved = 0, ambiguous = 0;
    std::vector<juce::File> toRegister;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& found = matches[i];
        if (found.isEmpty())
        {
            ++unresolved;
            continue;
        }
        // Files of the same name in different folders may hold different audio, so the pad is left
        // as it is rather than given the first one.
        if (found.size() > 1)
        {
            ++ambiguous;
            continue;
        }
        // Only a pad that still holds the path it was searched for.
        auto* cart = services.model.findCartById (targets[i].cartId);
        if (cart == nullptr || cart->filePath != targets[i].originalPath)
        {
            ++unresolved;
            continue;
        }
        applyRelink (*cart, found.getFirst(), toRegister);
        ++matched;
    }
    // Called once for the batch and before the return below; an empty list does nothing.
    registerInBackground (std::move (toRegister));

    const auto suffix = scannedText (scanned, recursive, scanned >= searchFileLimit);
    // No pad was changed, so there is no change message, dirty mark or history entry.
    if (matched == 0)
    {
        status ("Search Folder: no filename matches in " + folder.getFileName() + suffix);
        return;
    }
    services.model.sendChangeMessage();
    if (host.markDirty)
        host.markDirty();
    refreshMissingMediaIndicator();

    auto* details = new juce::DynamicObject();
    details->setProperty ("folder", folder.getFullPathName());
    details->setProperty ("recursive", recursive);
    details->setProperty ("subset_requested", subsetRequested);
    details->setProperty ("scanned_files", scanned);
    details->setProperty ("matched_count", matched);
    details->setProperty ("unresolved_count", unresolved);
    details->setProperty ("ambiguous_count", ambiguous);
    details->setProperty ("relink_method", recursive ? "search_folder_recursive" : "search_folder");
    services.setHistory.append ("media.relinked_batch", folder.getFileName(),
                                juce::JSON::toString (juce::var (details), true));

    juce::String text = "Search Folder: " + juce::String (matched) + " relinked";
    if (unresolved > 0)
        text << ", " << unresolved << " unresolved";
    if (ambiguous > 0)
        text << ", " << ambiguous << " ambiguous";
    status (text + suffix);
}

//==============================================================================
void MissingMediaFlows::registerInBackground (std::vector<juce::File> files)
{
    if (files.empty())
        return;
    auto state = registration;
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        for (auto& f : files)
            state->queue.push_back (std::move (f));
        // The running worker finds the new files itself: it gives up under this same lock, and
        // only after it has seen an empty queue or the stop flag.
        if (state->running)
            return;
        state->running = true;
    }
    auto& library = services.library;
    const bool started = juce::Thread::launch ([state, &library]
    {
        for (;;)
        {
            juce::File next;
            {
                std::lock_guard<std::mutex> hold (state->lock);
                if (state->queue.empty() || state->stop)
                {
                    // On stop the remaining files are discarded. `running` goes false in the same
                    // locked step that found the queue empty, so a file added right afterwards
                    // starts a new worker.
                    state->queue.clear();
                    state->running = false;
                    state->idle.notify_all();
                    return;
                }
                // Taken out under the lock but registered after it is released, so a long
                // measurement holds up neither a further relink nor isRegistering.
                next = state->queue.front();
                state->queue.erase (state->queue.begin());
            }
            // Its outcome is not needed: the pad already plays the file.
            if (library.isOpen())
                library.registerExistingFile (next, next.getFullPathName(), next.getParentDirectory().getFullPathName(),
                                              {}, {}, [state] { return state->stop.load(); });
        }
    });
    if (! started)
    {
        // No thread to be had: the files stay unregistered (the pads play
        // them all the same), and nothing waits for a worker that never ran.
        const std::lock_guard<std::mutex> hold (state->lock);
        // With `running` back at false the next relink tries to start a thread again, and the
        // destructor's wait can end.
        state->queue.clear();
        state->running = false;
        state->idle.notify_all();
        juce::Logger::writeToLog ("[relink] registration worker could not start; relinked files left unregistered");
    }
}

bool MissingMediaFlows::isRegistering() const
{
    const std::lock_guard<std::mutex> hold (registration->lock);
    return registration->running;
}

//==============================================================================
juce::String MissingMediaFlows::csvField (const juce::String& text)
{
    return platform::safeCsvField (text);
}

// Text fields pass through csvField, since names and paths can contain commas; the slot index is a
// number and is written directly.
juce::String MissingMediaFlows::csvReport (const std::vector<MissingMediaEntry>& entries)
{
    juce::String text = "bank_name,cue_name,slot_index,filename,original_path,status\n";
    for (const auto& e : entries)
        text << csvField (e.bankName) << ',' << csvField (e.cueName) << ',' << juce::String (e.slotIndex) << ','
             << csvField (e.fileName) << ',' << csvField (e.originalPath) << ",missing\n";
    return text;
}

juce::String MissingMediaFlows::jsonReport (const std::vector<MissingMediaEntry>& entries) const
{
    // DynamicObject is reference-counted: the juce::var made from the pointer takes ownership, so
    // neither `root` nor `item` is deleted by hand.
    auto* root = new juce::DynamicObject();
    root->setProperty ("report_type", "tarvelo.missing_media");
    // The offset is always written out, "+00:00" rather than "Z".
    auto exportedAt = juce::Time::getCurrentTime().toISO8601 (true);
    // "12:00:00.000Z" becomes "12:00:00.000+00:00"; a time that already ends in an offset is left
    // alone.
    if (exportedAt.endsWithChar ('Z'))
        exportedAt = exportedAt.dropLastCharacters (1) + "+00:00";
    root->setProperty ("exported_at", exportedAt);
    root->setProperty ("set_name", services.model.displayName);
    root->setProperty ("stable_set_id", services.model.stableSetId);
    root->setProperty ("source_file", currentSet().file.getFullPathName());
    root->setProperty ("missing_count", (int) entries.size());
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("bank_name", e.bankName);
        item->setProperty ("stable_bank_id", e.stableBankId);
        item->setProperty ("cue_name", e.cueName);
        item->setProperty ("slot_index", e.slotIndex);
        item->setProperty ("filename", e.fileName);
        item->setProperty ("original_path", e.originalPath);
        item->setProperty ("status", "missing");
        list.add (juce::var (item));
    }
    root->setProperty ("entries", list);
    return juce::JSON::toString (juce::var (root), true);
}

void MissingMediaFlows::exportReport (const std::vector<MissingMediaEntry>& entries, const juce::File& target)
{
    // The extension alone picks the format: ".csv" in upper or lower case gives CSV, and another
    // extension or none gives JSON.
    const bool csv = target.getFileExtension().equalsIgnoreCase (".csv");
    const auto text = csv ? csvReport (entries) : jsonReport (entries);
    // A folder in the report's place is never replaced.
    if (target.isDirectory())
    {
        status ("Could not replace existing report file.");
        return;
    }
    juce::String error;
    if (! platform::writeFileAtomically (target, text, error))
    {
        juce::Logger::writeToLog ("[missing-media] report not saved: " + error + " target="
                                  + target.getFullPathName());
        // Compared with the exact text that writeFileAtomically puts in `error`, so rewording it
        // there would make a failed rename show the general message instead.
        status (error == "could not rename temp to destination" ? "Could not finalise report file."
                                                                 : "Could not write missing media report.");
        return;
    }
    status ("Missing media report saved: " + target.getFileName());
}

} // namespace tarvelo
