// SetSaveFlows: the gate every action passes before it replaces or leaves
// the open Set (confirmDiscardCurrent), and closing the window behind it.
#include "app/sets/SetSaveFlows.h"

#include "app/sets/SetSwitchFlows.h"
#include "ui/widgets/LayoutHelpers.h"

namespace tarvelo
{
namespace
{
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

void SetSaveFlows::confirmDiscardCurrent (std::function<void()> continuation)
{
    if (! continuation)
        return;
    if (setModified)
    {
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
    const auto prompt = buildUnsavedChangesPrompt (true, status.mode, status.lockState);
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto choice : prompt.choices)
        buttons.push_back (unsavedChangesButton (choice));

    messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::warning, "Unsaved changes",
                       prompt.message, std::move (buttons),
                       [safe = juce::WeakReference<SetSaveFlows> (this), choices = prompt.choices,
                        continuation = std::move (continuation)] (int index)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto choice = index >= 0 && index < (int) choices.size() ? choices[(size_t) index] : 3;
        // A save that did not happen (cancelled or failed) leaves the
        // changes to the auto-save again, as Cancel does.
        const auto runIfSaved = [safe, continuation] (bool saved)
        {
            if (saved)
                continuation();
            else if (auto* flows = safe.get(); flows != nullptr && flows->setModified)
                flows->autoSaveTimer.startTimer (autoSaveDelayMs);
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
                if (self->setModified)
                    self->autoSaveTimer.startTimer (autoSaveDelayMs);
                return;
        }
    });
}

void SetSaveFlows::discardUnsavedChanges()
{
    autoSaveTimer.stopTimer();
    if (! setModified && ! setModel.displayNameDirty)
        return;
    juce::Logger::writeToLog ("[save] unsaved changes of " + switching.getOpenSetFile().getFileName() + " discarded");
    setModel.displayNameDirty = false;
    markClean();
    // The edits leave the model too: what comes next may leave this Set
    // open after all (a refused or cancelled load), and the next edit's save
    // would write them with it.
    if (! switching.reloadOpenSetFromFile() && switching.isSetFileOpen())
        host.showStatusMessage ("Couldn't read the Set back from its file: the discarded changes are still shown.");
}

void SetSaveFlows::requestQuit()
{
    // Already quitting: nothing is left to ask.
    if (quitRequested)
        return;
    auto safe = juce::WeakReference<SetSaveFlows> (this);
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
    messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::information, "Close Tarvelo?",
                       "Your Set is saved and ready when you come back.\n\nClosing Tarvelo will stop any playing cues "
                       "and media.",
                       { { "Close Tarvelo", FooterButton::primaryLike }, { "Keep Open", FooterButton::cancel } },
                       [safe] (int index)
    {
        if (auto* self = safe.get(); self != nullptr && index == 0)
            self->quitAfterCloseConfirmed();
    });
}

void SetSaveFlows::prepareForSystemQuit()
{
    // No question is asked on this path, so unsaved changes are written now
    // rather than lost, where this instance may write the Set.
    stopWorkAndSaveForQuit();
}

void SetSaveFlows::stopWorkAndSaveForQuit()
{
    autoSaveTimer.stopTimer();
    // Always, also with nothing unsaved yet: a commit turn of a running
    // import already queued would otherwise place pads after this save.
    if (stopWorkForQuit)
        stopWorkForQuit();
    if (! setModified)
        return;
    // Its worker joined, nothing changes the Set behind this save any more,
    // and what held the auto-save back only kept it from racing that work
    // (the badge closes on a later turn): the write checks only what makes
    // it not allowed at all. A commit turn of an import runs whole on this
    // thread, so the Set holds every pad placed so far.
    if (! mayWriteOpenSetInPlace())
    {
        if (switching.isSetFileOpen())
            juce::Logger::writeToLog ("[save] the open Set's changes may not be written now: they are not saved at quit");
        return;
    }
    writePendingChangesInPlace();
    // A failed write's retry never comes after the quit.
    autoSaveTimer.stopTimer();
}

void SetSaveFlows::saveBeforeDisplayLoss()
{
    autoSaveTimer.stopTimer();
    if (! setModified || ! mayWriteOpenSetInPlace())
        return;
    const auto file = openSetStore->file();
    const auto owner = runtime.locks.readLock (file.getFullPathName());
    if (owner.instanceId.isNotEmpty() && owner.instanceId != runtime.identity.instanceId)
    {
        juce::Logger::writeToLog ("[save] refused: the lock of " + file.getFullPathName() + " names instance "
                                  + owner.instanceId);
        return;
    }
    saveInProgress = true;
    const bool saved = openSetStore->save (setModel);
    saveInProgress = false;
    if (saved)
    {
        setModel.displayNameDirty = false;
        setModified = false;
    }
    juce::Logger::writeToLog ("[save] " + file.getFullPathName()
                              + (saved ? juce::String (" written as the screen went")
                                       : " not written as the screen went: " + openSetStore->lastSaveError()));
}

void SetSaveFlows::quitAfterCloseConfirmed()
{
    if (quitRequested)
        return;
    // The question may have been answered while work went on behind it (an
    // import placing pads): that work stops and what it changed is written;
    // what still is not written is asked about as any unsaved change is.
    stopWorkAndSaveForQuit();
    if (setModified)
    {
        confirmDiscardCurrent ([safe = juce::WeakReference<SetSaveFlows> (this)]
        {
            if (auto* self = safe.get())
                self->quitAfterCloseConfirmed();
        });
        return;
    }
    quitRequested = true;
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSaveFlows> (this)]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        auto* content = dialogParentOf (self->host.dialogParent);
        if (auto* window = content != nullptr ? content->getTopLevelComponent() : nullptr;
            window != nullptr && window != content)
        {
            disableWindowTransitions (*window);
            window->setVisible (false);
        }
        if (self->quitHandler)
            self->quitHandler();
        else if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

} // namespace tarvelo
