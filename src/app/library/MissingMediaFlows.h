#pragma once

#include "library/OpenSetMediaResolution.h"
#include "library/views/MissingMediaRepairComponent.h"
#include "platform/DetachedThreads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

class MediaLibrary;
class SampleCache;
class SetHistoryLog;
class SetModel;
struct Cart;

// What the missing-media flows work on, lent by the main component (or a test).
struct MissingMediaServices
{
    SetModel& model;
    MediaLibrary& library;
    SampleCache& sampleCache;
    SetHistoryLog& setHistory;
};

struct MissingMediaCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<juce::Component*()> dialogParent;
    std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
    // The open Set: its file (empty when none is open); refuses edits in a
    // read-only instance (false when blocked); marks it unsaved.
    std::function<juce::File()> openSetFile;
    std::function<bool (const juce::String& actionLabel)> allowEdit;
    std::function<void()> markDirty;
    // What changes with a pad's source: its voices stopped, its planner and
    // readiness bindings dropped and renewed, the cue pad editor shown again.
    std::function<void (int cartId)> stopCart;
    std::function<void (int cartId)> unbindCart;
    std::function<void (const Cart&, int bankIndex, int slot)> notifyPlannerCartChanged;
    std::function<void (int cartId)> refreshEditorForCart;
    // The status bar's "Missing Media" notice.
    std::function<void (int count)> publishMissingCount;
};

// The cue pads of the open Set whose media file is gone: the count behind
// the status bar's notice (taken on a one-shot thread, newest refresh wins),
// the "Missing Media" window with relinking one pad, the folder search by
// file name (listed on a one-shot thread) and the CSV or JSON report.
// Cue pad ids restart in every Set, so the window belongs to the Set it was
// opened for: a Set switch closes it, and each of its callbacks first checks
// that its Set is still the open one. Files relinked are registered with the
// media library afterwards on one background thread at a time (a whole-file
// decode each), which the destructor waits for. Message thread.
class MissingMediaFlows final
{
public:
    MissingMediaFlows (MissingMediaServices services, MissingMediaCallbacks callbacks);
    ~MissingMediaFlows();

    // The Set a window was opened for.
    struct SetIdentity
    {
        juce::File file;
        juce::String stableSetId;
    };

    // A pad's media is present: its file exists, or the library holds an
    // existing copy of the asset with its source path.
    bool isMediaPresent (const juce::String& path) const;
    // The same test for a cue pad, its asset's files included: the one the
    // status bar's count uses (cueMediaPresence).
    bool isCartMediaPresent (const Cart& cart) const;
    // Checks every file on the calling thread (tests; the window lists on a
    // one-shot thread).
    std::vector<MissingMediaEntry> collectMissingMediaEntries() const;
    // The window's list: "Scanning" until the one-shot thread's list comes.
    void listMissingMediaInBackground (MissingMediaRepairComponent& view, const SetIdentity& set);
    bool isListingRunning() const noexcept { return listingsRunning > 0; }

    // Counts again in the background; only the newest refresh publishes.
    void refreshMissingMediaIndicator();
    int getPublishedMissingCount() const noexcept { return publishedCount; }
    std::int64_t getIndicatorGeneration() const noexcept { return generation; }
    // The message-thread half of a refresh (for tests: an older result
    // arriving last is ignored).
    void applyIndicatorResult (std::int64_t resultGeneration, int count);

    // Opens a new "Missing Media" window for the open Set (none without one).
    void showMissingMediaRepairView();
    // Closes every window opened for the Set that is being left.
    void closeRepairWindows();
    int openWindowCount();

    SetIdentity currentSet() const;
    bool isCurrentSet (const SetIdentity& set) const;

    // The most files one folder search lists; the status says when it
    // stopped there. Tests lower it.
    static constexpr int folderSearchFileLimit = 200000;
    void setFolderSearchFileLimit (int limit) noexcept { searchFileLimit = juce::jmax (1, limit); }

    // Relinks the row's pad to the chosen file, only while the pad still
    // holds the path the row was listed with (a newer choice stays).
    void relinkSelected (const MissingMediaEntry& entry, const juce::File& chosenFile);
    // Lists the folder on a one-shot thread (at most folderSearchFileLimit
    // files; a Set switch, which closes the windows, or the flows' end
    // cancels it), then relinks on the message thread the pads that still
    // hold the searched paths; `onDone` (may be empty) runs after that, or
    // when nothing was started.
    void searchFolderRelink (const juce::File& folder, bool recursive, const std::vector<MissingMediaEntry>& subset,
                             std::function<void()> onDone = {});
    bool isSearchRunning() const noexcept { return searchesRunning > 0; }
    void exportReport (const std::vector<MissingMediaEntry>& entries, const juce::File& target);
    // True while relinked files still wait to be registered.
    bool isRegistering() const;

    // The report texts (LF line ends; the writer makes them CR LF).
    static juce::String csvReport (const std::vector<MissingMediaEntry>& entries);
    juce::String jsonReport (const std::vector<MissingMediaEntry>& entries) const;
    static juce::String csvField (const juce::String& text);

private:
    struct SearchTarget
    {
        int cartId = -1;
        juce::String cueName, originalPath, fileName;
    };
    struct Registration;
    // Every pad with a file, as window rows, and their candidate files.
    struct ListSnapshot
    {
        std::vector<MissingMediaEntry> entries;
        CueMediaCandidates candidates;
    };
    ListSnapshot snapshotForListing() const;
    static std::vector<MissingMediaEntry> missingEntriesOf (const ListSnapshot& snapshot);

    void status (const juce::String& text);
    // Stop, evict, unbind, the new source, editor and planner; the file is
    // queued for registration. False when the pad does not change.
    bool applyRelink (Cart& cart, const juce::File& file, std::vector<juce::File>& toRegister);
    void finishSearch (const SetIdentity& set, const juce::File& folder, bool recursive, int subsetRequested,
                       const std::vector<SearchTarget>& targets, const std::vector<juce::Array<juce::File>>& matches,
                       int scanned);
    void registerInBackground (std::vector<juce::File> files);
    // Runs a scan on a thread of its own, counted in `oneShots`.
    void launchOneShot (std::function<void()> work);
    int bankIndexOf (const Cart& cart) const;

    MissingMediaServices services;
    MissingMediaCallbacks host;
    std::int64_t generation = 0;
    int publishedCount = 0;
    int searchesRunning = 0;
    int listingsRunning = 0;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> windows;
    std::shared_ptr<Registration> registration;
    // Set to stop the running folder searches (message thread sets it; their
    // threads read it).
    std::shared_ptr<std::atomic<bool>> searchCancel = std::make_shared<std::atomic<bool>> (false);
    int searchFileLimit = folderSearchFileLimit;
    // The scans on threads of their own (the indicator's count, a window's
    // list, a folder search): waited for as the flows go, at most 5 s.
    platform::DetachedThreads oneShots { 5000 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MissingMediaFlows)
    JUCE_DECLARE_NON_COPYABLE (MissingMediaFlows)
};

} // namespace tarvelo
