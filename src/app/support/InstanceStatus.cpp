/*
 * Turns an InstanceStatus snapshot into the rules and wording that depend on it: whether the Set
 * may be written, why an edit is refused, the status bar texts and the unsaved-changes question.
 * Apart from InstanceStatusModel, which stores the snapshot and announces changes, these are plain
 * functions of their arguments and keep no state. Read-only mode, playback-only mode and a
 * taken-over lock are what block writing; four functions test these three conditions separately,
 * so a new blocking state has to be added to all of them.
 */
#include "app/support/InstanceStatus.h"

namespace tarvelo
{
namespace
{
// Decoded explicitly as UTF-8 because a juce::String built from a plain char literal expects
// ASCII.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");  // " · "
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 "); // " — "

juce::String modeBadge (InstanceMode mode)
{
    switch (mode)
    {
        case InstanceMode::readOnly: return "R/O";
        case InstanceMode::playbackOnly: return "P/O";
        case InstanceMode::emergency: return "Emergency";
        case InstanceMode::protected_: return "Protected";
        case InstanceMode::editCopy: return "Copy R/W";
        case InstanceMode::monitorOnly: return "Monitor";
        case InstanceMode::normal: break;
    }
    return "R/W";
}

juce::String lockModeText (LockMode mode)
{
    switch (mode)
    {
        case LockMode::readWrite: return "Owner";
        case LockMode::readOnly: return "Read-only";
        case LockMode::playbackOnly: return "Playback-only";
        case LockMode::temporaryCopy: return "Temporary copy";
        case LockMode::none: break;
    }
    return "None";
}

// A state outside 0 to 3 gives an empty text.
juce::String coordinatorText (std::int32_t state)
{
    switch (state)
    {
        case 0: return "Coordinator: Local";
        case 1: return "Coordinator: Connected";
        case 2: return "Coordinator: Reconnecting";
        case 3: return "Coordinator: Unavailable";
        default: return {};
    }
}

juce::String actionText (CoordinationAction action)
{
    switch (action)
    {
        case CoordinationAction::independent: return "Independent";
        case CoordinationAction::statusOnly: return "Status Only";
        case CoordinationAction::stopOthers: return "Stop Others";
        case CoordinationAction::pauseOthers: return "Pause Others";
        case CoordinationAction::duckOthers: return "Duck Others";
    }
    return {};
}

// Starts with a space because it is appended directly to "This instance"; %MODE% is replaced by
// the mode's name before the text is shown.
const char* const disabledTail =
    " cannot modify the Set in %MODE% mode.\n\nUse Save As (or reopen the Set as the read-write owner) to make changes to a writable file.";
} // namespace

void InstanceStatusModel::setStatus (const InstanceStatus& newStatus)
{
    // Writing an equal snapshot again wakes no listener. The new value is stored before the
    // message is sent, so a listener that calls getStatus() reads the new state.
    if (newStatus == status)
        return;
    status = newStatus;
    sendChangeMessage();
}

bool isSetWritable (const InstanceStatus& s)
{
    // A lock state of none does not block writing, and neither do the other modes, editCopy among
    // them.
    return s.mode != InstanceMode::readOnly && s.mode != InstanceMode::playbackOnly
           && s.lockState != InstanceLockState::takenOver;
}

EditRefusal editRefusalFor (const InstanceStatus& s)
{
    EditRefusal refusal;
    // The mode is tested before the lock, so a read-only instance whose lock was also taken over
    // is refused as read-only. A takeover alone sets a message but leaves the journal value at
    // none. Since refused() looks only at the message, each refusing branch must fill it.
    if (s.mode == InstanceMode::readOnly)
    {
        refusal.message = "This instance" + juce::String (disabledTail).replace ("%MODE%", "Read-Only");
        refusal.journal = EditRefusal::Journal::readOnly;
    }
    else if (s.mode == InstanceMode::playbackOnly)
    {
        refusal.message = "This instance" + juce::String (disabledTail).replace ("%MODE%", "Playback-Only");
        refusal.journal = EditRefusal::Journal::playbackOnly;
    }
    else if (s.lockState == InstanceLockState::takenOver)
    {
        refusal.message = "This instance no longer owns the Set lock (it was taken over by " + lockOwnerDisplayName (s.lockOwnerName, s.lockOwnerNumber)
                          + "). Editing is disabled.\n\nUse Save As to write the current state to a new Set file.";
    }
    return refusal;
}

juce::String editLockNoticeText (const InstanceStatus& s)
{
    if (s.mode == InstanceMode::readOnly)
        return "View only" + dash + "this Set is open read-only.";
    if (s.mode == InstanceMode::playbackOnly)
        return "Playback-only" + dash + "editing is disabled.";
    if (s.lockState == InstanceLockState::takenOver)
        return "Lock taken by " + lockOwnerDisplayName (s.lockOwnerName, s.lockOwnerNumber) + dash + "editing is disabled.";
    return {};
}

InstanceStatusTexts makeInstanceStatusTexts (const InstanceStatus& s)
{
    InstanceStatusTexts texts;
    texts.instanceText = s.instanceName + dot + modeBadge (s.mode);

    const auto lock = [&texts] (const juce::String& text, bool warning)
    {
        texts.lockText = text;
        texts.lockWarning = warning;
    };
    const auto ownerSuffix = s.lockOwnerName.isNotEmpty() ? dot + "Owner=" + s.lockOwnerName : juce::String();
    // The first match wins, from the strongest restriction down: mode, then lock state, then the
    // bare lock mode. An edit copy therefore shows its temporary-copy text whatever its lock state
    // is. The last branch serves a lock state of none: lock mode readOnly gives "Lock: Read-only"
    // with a warning, readWrite gives "Lock: Owner" without one, and none leaves the text empty.
    if (s.mode == InstanceMode::readOnly)
        lock ("Lock: Read-only" + ownerSuffix, true);
    else if (s.mode == InstanceMode::playbackOnly)
        lock ("Lock: Playback-only" + ownerSuffix, true);
    else if (s.mode == InstanceMode::editCopy)
        lock ("Lock: Owner" + dot + "Temporary Copy", true);
    else if (s.lockState == InstanceLockState::owner)
        lock ("Lock: Owner", false);
    else if (s.lockState == InstanceLockState::ownerAfterStaleRecovery)
        lock ("Lock: Owner (Stale recovered)", false);
    else if (s.lockState == InstanceLockState::ownerAfterTakeOver)
        lock ("Lock: Owner (Taken over)", true);
    else if (s.lockState == InstanceLockState::takenOver)
        lock (s.lockOwnerName.isNotEmpty() ? "Lock: Taken over by " + s.lockOwnerName : juce::String ("Lock: Lost ownership"),
              true);
    else if (s.lockMode != LockMode::none)
        lock ("Lock: " + lockModeText (s.lockMode), s.lockMode != LockMode::readWrite);

    texts.coordinationText = coordinatorText (s.coordinatorState);
    // The default pair, independent action and normal protection, adds nothing to the coordinator
    // text. Otherwise state 1 with group "A", duckOthers and protected_ gives "Coordinator:
    // Connected · A / Duck Others / Protected".
    if (s.coordinationAction != CoordinationAction::independent || s.protectionLevel != InstanceProtectionLevel::normal)
    {
        auto action = actionText (s.coordinationAction);
        if (s.coordinationGroup.isNotEmpty())
            action = s.coordinationGroup + " / " + action;
        if (s.protectionLevel == InstanceProtectionLevel::protected_)
            action << " / Protected";
        else if (s.protectionLevel == InstanceProtectionLevel::emergency)
            action << " / Emergency";
        texts.coordinationText << dot << action;
    }
    return texts;
}

UnsavedChangesPrompt buildUnsavedChangesPrompt (bool hasUnsavedChanges, InstanceMode mode, InstanceLockState lockState)
{
    UnsavedChangesPrompt prompt;
    // With nothing unsaved the prompt keeps its defaults: ask is false, and choices and message
    // are empty.
    if (! hasUnsavedChanges)
        return prompt;
    prompt.ask = true;
    const bool cannotWrite = mode == InstanceMode::readOnly || mode == InstanceMode::playbackOnly
                             || lockState == InstanceLockState::takenOver;
    if (! cannotWrite)
    {
        // These are choice codes, not positions: here position 1 holds code 2 (Discard), while in
        // the list for an unwritable Set it also holds 2 but position 0 holds 1 (Save As) instead
        // of 0 (Save).
        prompt.choices = { 0, 2, 3 };
        prompt.message = "This set has unsaved changes.\n\nSave before continuing?";
        return prompt;
    }
    // The lost lock is named first here, ahead of the mode, the reverse of the order in
    // editRefusalFor. The final case can only be read-only, because cannotWrite admits no other
    // state.
    const juce::String reason = lockState == InstanceLockState::takenOver ? "this instance no longer owns the Set lock"
                                : mode == InstanceMode::playbackOnly      ? "this instance is playback-only"
                                                                          : "this Set is open read-only";
    prompt.choices = { 1, 2, 3 };
    prompt.message = "This set has unsaved changes, but they cannot be saved to this file because " + reason
                     + ".\n\nSave As writes them to a new Set file and keeps editing there. Discard throws the changes away.";
    return prompt;
}

bool isSetLoadingStatusText (const juce::String& text)
{
    // Only the beginning is compared, so "loading set 3 of 8" matches while "Reloading Set" does
    // not.
    for (auto* prefix : { "Preparing Cue Pads", "Loading Set", "Preloading Set" })
        if (text.startsWithIgnoreCase (prefix))
            return true;
    return false;
}

juce::String audioDeviceStateName (int state)
{
    static const char* const names[] = { "Unknown", "Running", "Warning", "DeviceLost", "Recovering",
                                         "SafeStereo", "Suspended", "Failed" };
    // The range check keeps the index inside the eight names; a name added to the table stays
    // unreachable until the upper bound is raised too.
    return state >= 1 && state <= 7 ? names[state] : names[0];
}

} // namespace tarvelo
