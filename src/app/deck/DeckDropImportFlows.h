#pragma once

#include "app/library/ImportGate.h"
#include "app/library/LibraryImportTally.h"
#include "app/library/StagedImportDriver.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class MediaLibrary;
class MessageBoxes;
namespace deck
{
class DeckQueueStore;
}

// What the deck view offers an import of files dropped on it. The deck
// sidebar implements it; it is attached once that view exists.
class IDeckDropTarget
{
public:
    virtual ~IDeckDropTarget() = default;
    // Loads the first asset on the DJ deck (when it has a playable file)
    // and appends the others to the run order; false when that append
    // failed (or there is no run-order store).
    virtual bool loadAssetsOnDeck (const juce::StringArray& assetIds) = 0;
    // Re-reads the run order from the store and shows it.
    virtual void refreshPlaylist() = 0;
};

// Operating-system files and folders dropped on the DJ deck, on its
// playlist or on a saved-playlist draft: imported into the media library
// (never twice: files the library already holds, and repeats within the
// drop, are matched by their source path key) and handed to the target as
// asset ids in drop order. The scan, the duplicate check and the staging run
// on the import worker; staged files come back through a queue of 8 and are
// committed on the message thread, 2 per turn (StagedImportDriver). One
// import at a time (the import gate), with the progress badge, its Cancel,
// one summary and, when files were refused, the rejected-media question.
//
// Owned by the main component. Message thread, apart from the job.
class DeckDropImportFlows final
{
public:
    struct Services
    {
        MediaLibrary& library;
        ImportGate& gate;
        ImportProgressBadge& badge;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        deck::DeckQueueStore* queueStore = nullptr; // may be absent: every append then fails
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        // Offers the review of the files the library refused (may be empty).
        std::function<void (const LibraryImportTally&)> maybeShowImportRejections;
    };

    static constexpr int queueCapacity = StagedImportRun::queueCapacity;
    static constexpr int commitsPerTurn = StagedImportDriver::commitsPerTurn;
    static constexpr int scanLimit = 50000;

    DeckDropImportFlows (Services services, Callbacks callbacks);
    // A run still going has its staged, uncommitted files removed.
    ~DeckDropImportFlows();

    DeckDropImportFlows (const DeckDropImportFlows&) = delete;
    DeckDropImportFlows& operator= (const DeckDropImportFlows&) = delete;

    // The deck view, once there is one; null detaches it.
    void setTarget (IDeckDropTarget* target) noexcept { deckTarget = target; }

    // toPlaylist false: the DJ deck; true: the deck playlist, or with
    // `onImported` a saved-playlist draft, which then receives the ids
    // (once, only a non-empty list). Refused while another import runs.
    void runDeckOsDropImport (const juce::StringArray& paths, bool toPlaylist,
                              std::function<void (juce::StringArray)> onImported);

    // The last finished run's counts (tests).
    const LibraryImportTally& getLastTally() const noexcept { return lastTally; }

private:
    struct Run;
    void commitTurn (Run& run);
    void finish (Run& run);
    void deliver (Run& run, const juce::StringArray& ids);
    void status (const juce::String& text);

    Services services;
    Callbacks callbacks;
    StagedImportDriver driver;
    IDeckDropTarget* deckTarget = nullptr;
    std::shared_ptr<Run> current;
    LibraryImportTally lastTally;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeckDropImportFlows)
};

} // namespace tarvelo
