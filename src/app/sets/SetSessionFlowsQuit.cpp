// SetSessionFlows: the gate every action passes before it replaces or leaves
// the open Set (confirmDiscardCurrent), closing the window behind it, and the
// files and Set triggers that open a Set from outside the menus.
#include "app/sets/SetSessionFlows.h"

#include "model/SameFile.h"
#include "sets/LaunchFile.h"
#include "ui/widgets/LayoutHelpers.h"

namespace tarvelo
{
namespace
{
constexpr int launchAnnounceDelayMs = 450;

// These codes are shared with the switch in confirmDiscardCurrent, so a new choice has to be added
// in both places. An unknown code becomes Cancel, which changes nothing.
CustomConfirmDialog::Button unsavedChangesButton (std::int32_t choice)
{
    switch (choice)
    {
        case 0: return { "Save", FooterButton::primary };
        case 1: return { "Save As...", FooterButton::primary };
        case 2: return { "Discard", FooterButton::primaryLike };
        default: return { "Cancel", FooterButton::cancel };
    }
}
} // namespace

// Runs the continuation at most once: immediately when nothing is unsaved, otherwise after the
// user's answer, and not at all on Cancel or a failed save. Callers must therefore put everything
// that depends on it inside the continuation.
void SetSessionFlows::confirmDiscardCurrent (std::function<void()> continuation)
{
    if (! continuation)
        return;
    if (setModified)
    {
        // A silent save is tried first. When autoSaveCurrentSet may not write, or the write fails,
        // setModified stays true and the question follows.
        autoSaveTimer.stopTimer();
        autoSaveCurrentSet();
    }
    if (! setModified)
    {
        continuation();
        return;
    }

    autoSaveTimer.stopTimer();
    const auto status = instanceStatus.getStatus();
    // The choices on offer depend on the instance's mode and lock state, so a button's position
    // does not tell what it does.
    const auto prompt = buildUnsavedChangesPrompt (true, status.mode, status.lockState);
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto choice : prompt.choices)
        buttons.push_back (unsavedChangesButton (choice));

    ask (CustomConfirmDialog::warning, "Unsaved changes", prompt.message, std::move (buttons),
                       [safe = juce::WeakReference<SetSessionFlows> (this), choices = prompt.choices,
                        continuation = std::move (continuation)] (int index)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // Translates the button position into its code. With choices 1, 2, 3 the first button,
        // index 0, means 1, Save As. An index outside the list, such as -1, counts as 3, Cancel.
        const auto choice = index >= 0 && index < (int) choices.size() ? choices[(size_t) index] : 3;
        // Save and Save As report back through this. On false the continuation is dropped and the
        // current Set stays open.
        const auto runIfSaved = [continuation] (bool saved)
        {
            if (saved)
                continuation();
        };
        switch (choice)
        {
            case 0: self->saveSetThen (runIfSaved); return;
            case 1: self->saveSetAsThen (runIfSaved); return;
            case 2:
                // Thrown away means never written: no pending or later
                // auto-save (the system quit's flush included) may save them.
                self->discardUnsavedChanges();
                continuation();
                return;
            default:
                // The timer was stopped before the question, so Cancel has to start it again or
                // the pending edits would wait for the next markDirty.
                if (self->setModified)
                    self->autoSaveTimer.startTimer (autoSaveDelayMs);
                return;
        }
    });
}

// Clears only the flags; the edited content stays in setModel. With setModified false, the
// auto-save and its flush have nothing to do. The name flag is tested separately because it can be
// set while setModified is not.
void SetSessionFlows::discardUnsavedChanges()
{
    autoSaveTimer.stopTimer();
    if (! setModified && ! setModel.displayNameDirty)
        return;
    juce::Logger::writeToLog ("[save] unsaved changes of " + getOpenSetFile().getFileName() + " discarded");
    setModel.displayNameDirty = false;
    markClean();
}

// Asks one question, not two. If the auto-save leaves changes behind, the unsaved-changes question
// doubles as the close confirmation; otherwise the plain close question is asked.
void SetSessionFlows::requestQuit()
{
    // Already quitting: nothing is left to ask.
    if (quitRequested)
        return;
    auto safe = juce::WeakReference<SetSessionFlows> (this);
    if (setModified)
    {
        autoSaveTimer.stopTimer();
        autoSaveCurrentSet();
        if (setModified)
        {
            confirmDiscardCurrent ([safe]
            {
                if (auto* self = safe.get())
                    self->quitAfterCloseConfirmed();
            });
            return;
        }
    }
    // The text says the Set is saved, so this point may be reached only with setModified false.
    // Any answer but index 0 keeps the program open, and quitRequested is still unset, so closing
    // can be asked for again.
    ask (CustomConfirmDialog::information, "Close Tarvelo?",
                       "Your Set is saved and ready when you come back.\n\nClosing Tarvelo will stop any playing cues "
                       "and media.",
                       { { "Close Tarvelo", FooterButton::primaryLike }, { "Keep Open", FooterButton::cancel } },
                       [safe] (int index)
    {
        if (auto* self = safe.get(); self != nullptr && index == 0)
            self->quitAfterCloseConfirmed();
    });
}

void SetSessionFlows::prepareForSystemQuit()
{
    // No question is asked on this path, so unsaved changes are written now
    // rather than lost, where this instance may write the Set
    // (autoSaveCurrentSet checks).
    flushPendingAutoSave();
    // Needed even after the flush, which returns without touching the timer when nothing is
    // modified.
    autoSaveTimer.stopTimer();
}

void SetSessionFlows::quitAfterCloseConfirmed()
{
    // Tests and sets the flag in one step, so a second confirmation cannot start the shutdown
    // twice.
    if (std::exchange (quitRequested, true))
        return;
    // Deferred to the message loop so that the dialog's callback can return before the window is
    // hidden and the program quits.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSessionFlows> (this)]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        auto* content = self->host.dialogParent ? self->host.dialogParent() : nullptr;
        // A component without a parent is its own top-level component. The second test therefore
        // skips hiding when the content is not inside a window.
        if (auto* window = content != nullptr ? content->getTopLevelComponent() : nullptr;
            window != nullptr && window != content)
        {
            disableWindowTransitions (*window);
            window->setVisible (false);
        }
        // An installed handler takes over the quit completely; the JUCE application is asked only
        // when there is none.
        if (self->quitHandler)
            self->quitHandler();
        else if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

//==============================================================================
void SetSessionFlows::handleLaunchFile (const juce::File& file)
{
    juce::Logger::writeToLog ("[launch] file=" + file.getFullPathName());
    // Only a Set file goes through the unsaved-changes gate, because only that case replaces an
    // open Set.
    switch (classifyLaunchFile (file))
    {
        case LaunchFileKind::missing:
        {
            host.showStatusMessage ("Could not open launch file; started empty.");
            // A new Set is created only when none is open or being opened, so a bad launch file
            // cannot push out a Set in use. That is also why no gate is needed here.
            if (! isSetFileOpen() && ! isSetSwitchInProgress())
                createNewSetInDefaultFolder (false);
            return;
        }
        case LaunchFileKind::notAFile:
        {
            showWarningBox ("Tarvelo", "Could not open \"" + file.getFileName() + "\":\n"
                                           + setFileFaultText (SetFileFault::notAFile));
            host.showStatusMessage ("Could not open launch file; started empty.");
            if (! isSetFileOpen() && ! isSetSwitchInProgress())
                createNewSetInDefaultFolder (false);
            return;
        }
        case LaunchFileKind::setFile:
            confirmDiscardCurrent ([safe = juce::WeakReference<SetSessionFlows> (this), file]
            {
                auto* self = safe.get();
                if (self == nullptr)
                    return;
                self->loadSetFile (file, true, nullptr, SetLoadRecovery::None);
                // The announcement checks again after the delay, since the load may have failed or
                // another Set may have been opened meanwhile. Without a display name, Gala.tarvelo
                // is announced as "Gala".
                juce::Timer::callAfterDelay (launchAnnounceDelayMs, [safe, file]
                {
                    auto* later = safe.get();
                    if (later == nullptr || ! later->isSetFileOpen() || ! sameFile (later->getOpenSetFile(), file))
                        return;
                    const auto name = later->setModel.displayName.isNotEmpty() ? later->setModel.displayName
                                                                               : file.getFileNameWithoutExtension();
                    later->host.showStatusMessage ("Loaded Set \"" + name + "\"");
                });
            });
            return;
        case LaunchFileKind::bankPackage:
        case LaunchFileKind::setPackage:
        case LaunchFileKind::bankCollectionPackage:
            // [+ the import previews of the package issues]
            host.showStatusMessage ("Package import is not available yet: \"" + file.getFileName() + "\"");
            return;
        case LaunchFileKind::unsupported:
            host.showStatusMessage ("Unsupported Tarvelo launch file type.");
            return;
    }
}

// A trigger that cannot be followed is ignored without a message: an empty id, the Set already
// open, or a switch still under way.
void SetSessionFlows::triggerLoadSet (const juce::String& stableSetId)
{
    if (stableSetId.isEmpty() || stableSetId == setModel.stableSetId || isSetSwitchInProgress())
        return;
    const auto known = setsRegistry.findById (stableSetId);
    // The deleted state is checked in the registry and in the file, as the two can disagree. Any
    // probe result other than 0 stops the load.
    if (! known.found || known.deleted || ! known.file.existsAsFile()
        || SQLiteSetStore::probeSoftDeleteState (known.file) != 0)
        return;
    const auto target = known.file;
    // Compares paths as well as ids, so the open file is not loaded over itself when the registry
    // lists it under a different id.
    if (sameFile (target, getOpenSetFile()))
        return;

    juce::Logger::writeToLog ("[set.trigger] load stableSetId=" + stableSetId + " file=" + target.getFileName());
    confirmDiscardCurrent ([safe = juce::WeakReference<SetSessionFlows> (this), target]
    {
        if (auto* self = safe.get())
            self->loadSetFile (target, true, nullptr, SetLoadRecovery::None);
    });
}

} // namespace tarvelo
