// The instance status snapshot and everything read from it: writability,
// the refusals and notices of the edit lock, the status bar texts, the
// unsaved-changes question and the small text helpers.
#include "app/support/InstanceStatus.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Both separators are given as UTF-8 bytes and go through fromUTF8, because juce::String's plain
// char constructor expects ASCII. The spaces on either side belong to the separator, so expected
// texts are joined without adding their own.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// Fields not set here keep the defaults of InstanceStatus, and several expected texts below rest
// on that: no lock owner, no coordination group, no protection level. The name "Studio A" opens
// each expected instance text.
InstanceStatus status (InstanceMode mode, InstanceLockState state = InstanceLockState::none,
                       LockMode lockMode = LockMode::none)
{
    InstanceStatus s;
    s.instanceName = "Studio A";
    s.mode = mode;
    s.lockState = state;
    s.lockMode = lockMode;
    return s;
}

struct Counter final : juce::ChangeListener
{
    int changes = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
};
} // namespace

TEST (InstanceStatusTest, OnlyARealChangeIsBroadcast)
{
    // Comes first so that the message manager exists before the model is built and outlives it,
    // since change messages are delivered through it.
    juce::ScopedJuceInitialiser_GUI gui;
    InstanceStatusModel model;
    Counter counter;
    model.addChangeListener (&counter);
    // Runs the message loop for 50 ms so that a posted change message can reach the listener.
    // Without it the count of 0 below would hold even with a broadcast still pending.
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };

    // Setting an equal status must stay silent; the second half then changes a single field, which
    // is enough for exactly one broadcast.
    model.setStatus (model.getStatus());
    settle();
    EXPECT_EQ (counter.changes, 0);

    auto s = model.getStatus();
    s.coordinationGroup = "Main Show";
    model.setStatus (s);
    settle();
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (model.getStatus().coordinationGroup, "Main Show");
    // The counter is destroyed before the model, being declared after it, so it has to be
    // unregistered while both are alive.
    model.removeChangeListener (&counter);
}

TEST (InstanceStatusTest, TheEditLockRefusesWithTheRightWords)
{
    // The mode ends up normal, as in the first writable row, so the refusal of this case comes
    // from the lock state and not from the mode.
    auto takenOver = status (InstanceMode::readOnly, InstanceLockState::takenOver);
    takenOver.mode = InstanceMode::normal;
    // With a number but no name, the owner is worded as "Instance 3" in both the message and the
    // notice.
    takenOver.lockOwnerNumber = 3; // no name

    struct Case
    {
        InstanceStatus s;
        bool writable;
        EditRefusal::Journal journal;
        juce::String message, notice;
    };
    // Starts with the full stop that ends the sentence before it. Only the two mode refusals share
    // this advice; a lost lock has its own wording.
    const juce::String advice =
        ".\n\nUse Save As (or reopen the Set as the read-write owner) to make changes to a writable file.";
    // Emergency mode is writable even with lock state none. A takeover refuses the edit but keeps
    // Journal::none, so refused() cannot be judged from the journal value alone.
    const Case cases[] = {
        { status (InstanceMode::normal, InstanceLockState::owner), true, EditRefusal::Journal::none, {}, {} },
        { status (InstanceMode::editCopy, InstanceLockState::owner), true, EditRefusal::Journal::none, {}, {} },
        { status (InstanceMode::emergency), true, EditRefusal::Journal::none, {}, {} },
        { status (InstanceMode::readOnly), false, EditRefusal::Journal::readOnly,
          "This instance cannot modify the Set in Read-Only mode" + advice, "View only" + dash + "this Set is open read-only." },
        { status (InstanceMode::playbackOnly), false, EditRefusal::Journal::playbackOnly,
          "This instance cannot modify the Set in Playback-Only mode" + advice, "Playback-only" + dash + "editing is disabled." },
        { takenOver, false, EditRefusal::Journal::none,
          "This instance no longer owns the Set lock (it was taken over by Instance 3). Editing is disabled.\n\n"
          "Use Save As to write the current state to a new Set file.",
          "Lock taken by Instance 3" + dash + "editing is disabled." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (isSetWritable (c.s), c.writable);
        const auto refusal = editRefusalFor (c.s);
        EXPECT_EQ (refusal.refused(), ! c.writable);
        EXPECT_EQ (refusal.journal, c.journal);
        EXPECT_EQ (refusal.message, c.message);
        EXPECT_EQ (editLockNoticeText (c.s), c.notice);
    }
}

TEST (InstanceStatusTest, StatusBarTexts)
{
    auto named = status (InstanceMode::readOnly);
    named.lockOwnerName = "Studio B";
    auto takenNamed = status (InstanceMode::readOnly, InstanceLockState::takenOver);
    takenNamed.mode = InstanceMode::normal;
    takenNamed.lockOwnerName = "Studio B";
    // With the name cleared and no number set, the lock text falls back to "Lost ownership".
    auto takenUnnamed = takenNamed;
    takenUnnamed.lockOwnerName.clear();

    struct Case
    {
        InstanceStatus s;
        juce::String instance, lock;
        bool warning;
    };
    // The instance text follows the mode alone: after a takeover it still reads R/W, and the lock
    // text carries the loss. The warning isn't simply "not owner" either: recovering a stale lock
    // gives false, while owning through a takeover or on a temporary copy gives true.
    const Case cases[] = {
        { status (InstanceMode::normal, InstanceLockState::owner, LockMode::readWrite), "Studio A" + dot + "R/W", "Lock: Owner", false },
        { named, "Studio A" + dot + "R/O", "Lock: Read-only" + dot + "Owner=Studio B", true },
        { status (InstanceMode::playbackOnly), "Studio A" + dot + "P/O", "Lock: Playback-only", true },
        { status (InstanceMode::editCopy, InstanceLockState::owner), "Studio A" + dot + "Copy R/W", "Lock: Owner" + dot + "Temporary Copy", true },
        { status (InstanceMode::normal, InstanceLockState::ownerAfterStaleRecovery), "Studio A" + dot + "R/W", "Lock: Owner (Stale recovered)", false },
        { status (InstanceMode::normal, InstanceLockState::ownerAfterTakeOver), "Studio A" + dot + "R/W", "Lock: Owner (Taken over)", true },
        { takenNamed, "Studio A" + dot + "R/W", "Lock: Taken over by Studio B", true },
        { takenUnnamed, "Studio A" + dot + "R/W", "Lock: Lost ownership", true },
        { status (InstanceMode::monitorOnly, InstanceLockState::none, LockMode::temporaryCopy), "Studio A" + dot + "Monitor", "Lock: Temporary copy", true },
        { status (InstanceMode::protected_), "Studio A" + dot + "Protected", "", false },
    };
    for (const auto& c : cases)
    {
        const auto texts = makeInstanceStatusTexts (c.s);
        EXPECT_EQ (texts.instanceText, c.instance);
        EXPECT_EQ (texts.lockText, c.lock);
        EXPECT_EQ (texts.lockWarning, c.warning) << c.lock;
    }

    // One status is changed step by step, so each expectation builds on the fields set before it.
    auto s = status (InstanceMode::normal);
    EXPECT_EQ (makeInstanceStatusTexts (s).coordinationText, "Coordinator: Local");
    s.protectionLevel = InstanceProtectionLevel::protected_;
    EXPECT_EQ (makeInstanceStatusTexts (s).coordinationText, "Coordinator: Local" + dot + "Independent / Protected");
    s.coordinatorState = 1;
    s.coordinationAction = CoordinationAction::stopOthers;
    s.coordinationGroup = "Main Show";
    s.protectionLevel = InstanceProtectionLevel::emergency;
    EXPECT_EQ (makeInstanceStatusTexts (s).coordinationText,
               "Coordinator: Connected" + dot + "Main Show / Stop Others / Emergency");
    // State 9 has no label, so the first part is empty and the text opens with the separator; the
    // group, action and level set above are still there to follow it.
    s.coordinatorState = 9;
    EXPECT_TRUE (makeInstanceStatusTexts (s).coordinationText.startsWith (dot));
}

TEST (InstanceStatusTest, TheUnsavedChangesQuestionFollowsTheLock)
{
    // Without unsaved changes nothing is asked, even where saving would be impossible.
    EXPECT_FALSE (buildUnsavedChangesPrompt (false, InstanceMode::readOnly, InstanceLockState::takenOver).ask);

    const auto normal = buildUnsavedChangesPrompt (true, InstanceMode::emergency, InstanceLockState::owner);
    EXPECT_TRUE (normal.ask);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments. Choice 0 appears only where this file can be saved; the blocked cases below offer
    // 1 in its place, and 2 and 3 stay in both.
    EXPECT_EQ (normal.choices, (std::vector<std::int32_t> { 0, 2, 3 }));
    EXPECT_EQ (normal.message, "This set has unsaved changes.\n\nSave before continuing?");

    struct Case
    {
        InstanceMode mode;
        InstanceLockState state;
        const char* reason;
    };
    // The first row meets two reasons at once, playback-only and a lost lock, and pins that the
    // lost lock is the one named.
    const Case cases[] = {
        { InstanceMode::playbackOnly, InstanceLockState::takenOver, "this instance no longer owns the Set lock" },
        { InstanceMode::playbackOnly, InstanceLockState::none, "this instance is playback-only" },
        { InstanceMode::readOnly, InstanceLockState::none, "this Set is open read-only" },
    };
    for (const auto& c : cases)
    {
        const auto prompt = buildUnsavedChangesPrompt (true, c.mode, c.state);
        EXPECT_EQ (prompt.choices, (std::vector<std::int32_t> { 1, 2, 3 }));
        EXPECT_EQ (prompt.message, juce::String ("This set has unsaved changes, but they cannot be saved to this file because ")
                                       + c.reason
                                       + ".\n\nSave As writes them to a new Set file and keeps editing there. Discard "
                                         "throws the changes away.");
    }
}

TEST (InstanceStatusTest, SmallTexts)
{
    // The match ignores case and needs only the beginning, so a trailing "..." or a count such as
    // "(12 left)" does no harm.
    for (auto* text : { "Loading Set...", "loading set", "Preparing Cue Pads (12 left)", "PRELOADING SET" })
        EXPECT_TRUE (isSetLoadingStatusText (text)) << text;
    // A leading space is enough to defeat the match, as the text is not trimmed first.
    for (auto* text : { "", "Set loaded", " Loading Set", "Saved Untitled" })
        EXPECT_FALSE (isSetLoadingStatusText (text)) << text;

    // Checks both ends of the named range: 7 still has a name, while 8 falls back to the same
    // "Unknown" as 0.
    EXPECT_EQ (audioDeviceStateName (0), "Unknown");
    EXPECT_EQ (audioDeviceStateName (3), "DeviceLost");
    EXPECT_EQ (audioDeviceStateName (7), "Failed");
    EXPECT_EQ (audioDeviceStateName (8), "Unknown");
}
