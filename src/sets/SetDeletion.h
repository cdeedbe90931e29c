#pragma once

#include "sets/SetFileMarks.h"
#include "sets/SetTriggerBinding.h"
#include "sets/SetsRegistry.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvelo
{

class SetHistoryLog;
class SetLockService;
class SetTriggerStore;

// Deleting a Set: a soft delete. The Set file stays on disk, marked deleted
// inside itself, and its registry row gets a tombstone (both are undone by a
// restore from Recently Deleted). A Set file that cannot be read is not
// deleted but only hidden from the Set list. Audio files are never touched.
//
// What the main controller does around these steps (asking, closing and
// reopening the open Set, saving first, clearing the media usage, opening
// the next Set, the status line) stays there; everything that touches the
// Set file, the registry and the Set triggers is here, in the order the
// steps must run, so the controller only sequences them. Message thread.

// What a delete confirmation captured when it was asked; its answer acts on
// this, after checking it still holds (deleteRequestStillApplies).
struct SetDeleteRequest
{
    juce::File file;
    bool isCurrent = false;            // the open Set's file when asked
    juce::String displayName;          // the name used in every text
    bool damaged = false;              // not open, and its deleted state cannot be read
    bool registryRowFound = false;     // damaged only: a Set list row has this file
    SetsRegistry::Entry registryRow;   // that row
};

// The services a delete uses; all outlive the call.
struct SetDeleteServices
{
    SetsRegistry& registry;
    SetTriggerStore& triggers;
    const SetLockService& locks;
    juce::String ownInstanceId;        // this instance's, to tell its own lock from others'
    SetFileMarks marks = SetFileMarks::fromStore();
};

// What to do when the operator asks to delete a Set file.
struct SetDeleteConfirmation
{
    enum class Kind
    {
        vanished,      // the file is gone: refresh the Set list, nothing else
        heldElsewhere, // another live instance holds it: show `notice` in the status line
        onlySet,       // the information box onlySetBoxTitle / onlySetBoxText, nothing else
        ask            // the warning dialog: `title`, `message`, [`confirmButton`, "Cancel"]
    };

    Kind kind = Kind::vanished;
    SetDeleteRequest request;
    juce::String title, message, confirmButton;
    juce::String notice;
};

inline constexpr const char* onlySetBoxTitle = "Tarvelo";
inline constexpr const char* onlySetBoxText =
    "This is your only Set - it can't be deleted.\n\nAdd a new Set first (Sets > New Set),\nthen delete this one.";

// Looks at the file, the open Set (`openSetFile`, empty when none, and its
// name) and the registry's Set list, and builds the question with its texts.
SetDeleteConfirmation planSetDeleteConfirmation (SetDeleteServices& services, const juce::File& file,
                                                 const juce::File& openSetFile, const juce::String& openSetName);

// Whether an answer may still act on the request: no Set switch runs and the
// file is still (or still not) the open Set's. Otherwise the controller only
// refreshes the Set list: a Set opened meanwhile is never closed by it.
bool deleteRequestStillApplies (const SetDeleteRequest& request, const juce::File& openSetFile,
                                bool setSwitchInProgress);

// One step's answer: whether to go on, and the text for the status line.
struct SetDeleteStep
{
    bool done = false;
    juce::String status;
    juce::String stableSetIdForUsage; // the media usage rows to clear (done)
};

// The damaged Set's removal from the Set list (no re-check of the number of
// Sets): its trigger key cleared first and put back when the registry
// refuses; the file stays on disk as it is.
SetDeleteStep removeDamagedSetFromList (SetDeleteServices& services, const SetDeleteRequest& request);

// The first steps of a normal delete, before the open Set is closed:
// another live instance holding the file refuses it; the registry must still
// list more than one Set; the stable id (the open Set's `openSetStableSetId`,
// else read from the file); the Set's trigger removed (kept for putting
// back). Nothing is changed when it does not go on.
struct SetDeleteStart
{
    bool proceed = false;
    juce::String status; // why not (empty when it goes on)
    juce::String stableSetId;
    std::optional<SetTriggerBinding> removedTrigger;
};

SetDeleteStart beginSetDelete (SetDeleteServices& services, const SetDeleteRequest& request,
                               const juce::String& openSetStableSetId);

// The rest, once the open Set (when it is the one deleted) is closed: the
// soft delete in the file, the registry tombstone, the rollback of the file
// and the trigger when a step fails, and on success the detailed history
// rows: "set.deleted" in the deleted file and, when a Set is open and was not
// the one deleted, "set.deleted_other" in `openSetHistory`.
struct SetDeleteFinish
{
    enum class Outcome
    {
        deleted,
        softDeleteFailed, // the file is as it was
        registryFailed    // the file was rolled back (or, when that failed too, the text says so)
    };

    Outcome outcome = Outcome::softDeleteFailed;
    // The status text; for a failed delete of the open Set the text of the
    // warning box titled "Tarvelo" instead.
    juce::String text;
    // A failed delete of the open Set: the controller opens it again.
    bool reopenDeletedFile = false;
    juce::String stableSetId; // read from the file by the soft delete
    juce::String detailsJson;

    bool deleted() const noexcept { return outcome == Outcome::deleted; }
};

SetDeleteFinish finishSetDelete (SetDeleteServices& services, const SetDeleteRequest& request,
                                 const SetDeleteStart& start, SetHistoryLog* openSetHistory);

// The details of a completed delete on one line, keys in this order:
// file_path, file_name, display_name, stable_set_id, deleted_via
// ("set_settings_active" for the open Set, else "set_settings_remove").
juce::String setDeleteDetailsJson (const juce::File& file, const juce::String& displayName,
                                   const juce::String& stableSetId, bool wasOpenSet);

// The Set to open after the open Set was deleted: the first row of the
// registry's Set list whose file is not the deleted one and exists; empty
// when none (the controller then creates a new Set).
juce::File nextSetAfterDelete (SetsRegistry& registry, const juce::File& deletedFile);

} // namespace tarvelo
