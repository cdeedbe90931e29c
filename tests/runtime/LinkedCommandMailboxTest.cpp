/*
 * Follows a linked stop command from one instance to another: picking the peers to stop, numbering
 * the command, writing it as a file into the target's inbox, draining that inbox and judging what
 * was found. The rules are tested as plain functions against a constant time, while the mailbox
 * tests use real folders and the real clock. Draining and judging are separate steps: a drain
 * removes command files and returns even unreadable ones as records, and evaluateLinkedCommand
 * then refuses those with a reason.
 */
#include "RuntimeTestSupport.h"

#include "runtime/InstanceIdentity.h"
#include "runtime/LinkedCommandMailbox.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Both ids are in the lower-case dashed form that writeStopCommand requires of a target. Their
// first eight characters differ, and that part of the sender's id goes into the command file name.
const juce::String ownId = "11111111-2222-4333-8444-555555555555";
const juce::String peerId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// A constant time lets the age limits be tested to the exact millisecond.
constexpr std::int64_t now = 1'800'000'000'000;

// Passes every rule when paired with goodContext(): sequence 501 is one above the last applied
// 500, and the command is 100 ms old. The schema version and command type keep their defaults,
// which must therefore be valid ones.
LinkedCommand goodCommand()
{
    LinkedCommand c;
    c.sequence = 501;
    c.sourceInstanceId = peerId;
    c.sourceInstanceNumber = 2;
    c.targetInstanceId = ownId;
    c.coordinationGroup = "Main Show";
    c.reason = "latest_playback_started";
    c.createdAtMs = now - 100;
    return c;
}

// The receiver's side of the accepted pair. The protection level is left at its default, which
// must let commands through.
LinkedCommandContext goodContext()
{
    LinkedCommandContext ctx;
    ctx.ownInstanceId = ownId;
    ctx.ownGroup = "Main Show";
    ctx.ownAction = CoordinationAction::stopOthers;
    ctx.setOpen = true;
    ctx.lastAppliedSequence = 500;
    ctx.nowMs = now;
    return ctx;
}

// One departure from the accepted pair. The change edits fresh copies of the command and context,
// so cases can't affect each other.
struct VerdictCase
{
    const char* name;
    std::function<void (LinkedCommand&, LinkedCommandContext&)> change;
    const char* reason; // "" = accepted
};

SessionRecord peer (const juce::String& id, const juce::String& host, std::int64_t heartbeat,
                    const juce::String& group, CoordinationAction action)
{
    SessionRecord r;
    r.instanceId = id;
    r.host = host;
    r.heartbeatAtMs = heartbeat;
    r.coordinationGroup = group;
    r.coordinationAction = action;
    return r;
}

// Stands in for an assigned identity without running assign(), so neither an instances folder nor
// a log is needed. The number 3 is looked for again in the drained commands.
InstanceIdentity identityWithId (const juce::String& id)
{
    auto identity = makeInstanceIdentity();
    identity.instanceId = id;
    identity.instanceNumber = 3;
    identity.assigned = true;
    return identity;
}
} // namespace

TEST (LinkedCommandEvaluation, EachRuleRefusesWithItsReasonInOrder)
{
    // Limits are tested on both sides: an age of 30000 ms passes and 30001 is refused, and a
    // sequence equal to the last applied one counts as stale, so a command can't be applied twice.
    // "for another" also changes the source, which would otherwise equal the new target. An
    // unknown protection level is treated as protected, so doubt leads to refusal. The last two
    // cases break two rules at once to pin their order: protection comes before sequence, and age
    // before the open Set.
    const std::vector<VerdictCase> cases {
        { "accepted", [] (auto&, auto&) {}, "" },
        { "any other non-independent action accepts", [] (auto&, auto& x) { x.ownAction = CoordinationAction::duckOthers; }, "" },
        { "first command of a group", [] (auto& c, auto& x) { x.lastAppliedSequence = 0; c.sequence = 1; }, "" },
        { "missing schema", [] (auto& c, auto&) { c.schemaVersion = 0; }, "schema_version" },
        { "schema 2", [] (auto& c, auto&) { c.schemaVersion = 2; }, "schema_version" },
        { "sequence 0", [] (auto& c, auto&) { c.sequence = 0; }, "malformed" },
        { "other type", [] (auto& c, auto&) { c.commandType = 0; }, "malformed" },
        { "no source", [] (auto& c, auto&) { c.sourceInstanceId = {}; }, "malformed" },
        { "no target", [] (auto& c, auto&) { c.targetInstanceId = {}; }, "malformed" },
        { "no group", [] (auto& c, auto&) { c.coordinationGroup = {}; }, "malformed" },
        { "from itself", [] (auto& c, auto&) { c.sourceInstanceId = ownId; }, "self" },
        { "for another", [] (auto& c, auto&) { c.targetInstanceId = peerId; c.sourceInstanceId = "x"; }, "wrong_target" },
        { "group differs in case", [] (auto& c, auto&) { c.coordinationGroup = "main show"; }, "wrong_group" },
        { "own group empty", [] (auto&, auto& x) { x.ownGroup = {}; }, "wrong_group" },
        { "independent", [] (auto&, auto& x) { x.ownAction = CoordinationAction::independent; }, "independent" },
        { "emergency", [] (auto&, auto& x) { x.ownProtection = InstanceProtectionLevel::emergency; }, "emergency" },
        { "protected", [] (auto&, auto& x) { x.ownProtection = InstanceProtectionLevel::protected_; }, "protected" },
        { "unknown protection", [] (auto&, auto& x) { x.ownProtection = (InstanceProtectionLevel) 7; }, "protected" },
        { "same sequence", [] (auto& c, auto&) { c.sequence = 500; }, "stale_sequence" },
        { "lower sequence", [] (auto& c, auto&) { c.sequence = 499; }, "stale_sequence" },
        { "created 30001 ms ago", [] (auto& c, auto&) { c.createdAtMs = now - 30001; }, "stale_command" },
        { "created 30000 ms ago", [] (auto& c, auto&) { c.createdAtMs = now - 30000; }, "" },
        { "no creation time", [] (auto& c, auto&) { c.createdAtMs = 0; }, "stale_command" },
        { "no Set open", [] (auto&, auto& x) { x.setOpen = false; }, "no_set" },
        // Earlier rules win over later ones.
        { "protected and stale", [] (auto& c, auto& x) { x.ownProtection = InstanceProtectionLevel::protected_; c.sequence = 1; }, "protected" },
        { "no Set and stale", [] (auto& c, auto& x) { x.setOpen = false; c.createdAtMs = 0; }, "stale_command" },
    };
    for (const auto& tc : cases)
    {
        auto command = goodCommand();
        auto context = goodContext();
        tc.change (command, context);
        const auto verdict = evaluateLinkedCommand (command, context);
        // An empty expected reason means acceptance, so one field states both the verdict and its
        // cause.
        EXPECT_EQ (verdict.accepted, juce::String (tc.reason).isEmpty()) << tc.name;
        EXPECT_EQ (verdict.reason, juce::String (tc.reason)) << tc.name;
    }
}

TEST (LinkedCommandTargets, OnlyLivePeersOfThisComputerAndGroupThatAreNotIndependent)
{
    const auto fresh = now - 1000;
    // Host names match regardless of case but groups don't: "g" on "STUDIO" is kept while "e" in
    // "main show" is dropped. A heartbeat five seconds ahead still counts as alive, whereas one of
    // 0 doesn't.
    const std::vector<SessionRecord> peers {
        peer ("a", "studio", now - 30000, "Main Show", CoordinationAction::statusOnly),     // 30000 ms: kept
        peer ("b", "studio", now - 30001, "Main Show", CoordinationAction::stopOthers),     // 30001 ms: gone
        peer ("c", "", fresh, "Main Show", CoordinationAction::stopOthers),                 // host unknown
        peer ("d", "other", fresh, "Main Show", CoordinationAction::stopOthers),            // another computer
        peer ("e", "STUDIO", fresh, "main show", CoordinationAction::stopOthers),           // group case differs
        peer ("f", "Studio", fresh, "Main Show", CoordinationAction::independent),          // independent
        peer ("", "studio", fresh, "Main Show", CoordinationAction::stopOthers),            // no id
        peer ("g", "STUDIO", now + 5000, "Main Show", CoordinationAction::duckOthers),      // future heartbeat
        peer ("h", "studio", 0, "Main Show", CoordinationAction::stopOthers),               // never beat
    };
    juce::StringArray ids;
    for (const auto& t : selectLinkedStopTargets (peers, "Main Show", now, "studio"))
        ids.add (t.instanceId);
    // The ids aren't sorted first, so this also checks that targets keep the order of the peer
    // list.
    EXPECT_EQ (ids.joinIntoString (","), "a,g");

    // An empty group selects nobody, so instances without a group never stop each other.
    EXPECT_TRUE (selectLinkedStopTargets (peers, "", now, "studio").empty());
    EXPECT_TRUE (selectLinkedStopTargets (peers, "Main Show", now, "").empty()) << "own host unknown";

    EXPECT_TRUE (isPeerSessionAlive (peers[0], now, "studio"));
    EXPECT_FALSE (isPeerSessionAlive (peers[1], now, "studio"));
    EXPECT_TRUE (isPeerSessionAlive (peers[5], now, "studio")) << "liveness ignores the action";

    // Sending is narrower than receiving: only stopOthers sends stops, while an instance set to
    // duckOthers still accepts them.
    EXPECT_TRUE (shouldSendRemoteStops (CoordinationAction::stopOthers, "Main Show"));
    EXPECT_FALSE (shouldSendRemoteStops (CoordinationAction::stopOthers, ""));
    EXPECT_FALSE (shouldSendRemoteStops (CoordinationAction::duckOthers, "Main Show"));
    EXPECT_FALSE (shouldSendRemoteStops (CoordinationAction::statusOnly, "Main Show"));
}

TEST (LinkedCommandMailbox, TwoStartsInOneMillisecondGiveConsecutiveSequencesAndSortedNames)
{
    LinkedCommandMailbox mailbox;
    std::int64_t a = 0, b = 0;
    // Retry until both were taken within one millisecond of the clock.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        // A sequence is the current time in milliseconds, or one more than the previous sequence
        // if the clock hasn't passed that. Two calls within millisecond 5000 give 5000 and 5001.
        const auto before = runtimeNowMs();
        a = mailbox.nextSequence();
        b = mailbox.nextSequence();
        // An equal clock before and after isn't enough, as an earlier attempt may have pushed the
        // sequence ahead. If that one ended at 5001 and this one starts in millisecond 5001, a
        // becomes 5002 and the loop tries again.
        if (runtimeNowMs() == before && a == before)
            break;
    }
    EXPECT_EQ (b, a + 1);
    EXPECT_LT (linkedCommandFileName (a, ownId), linkedCommandFileName (b, ownId));
    // The sequence is padded to 19 digits, the length of the largest 64-bit signed value. Without
    // padding, "1000" would sort before "999".
    EXPECT_EQ (linkedCommandFileName (1234567890123, ownId), "0000001234567890123_11111111.cmd.json");
    // Names sort in sequence order across a change in the number of digits.
    EXPECT_LT (linkedCommandFileName (999, ownId), linkedCommandFileName (1000, ownId));

    // Strictly increasing across threads too.
    std::vector<std::int64_t> seen (2000);
    // The threads fill separate halves of the vector, so only nextSequence() itself is shared
    // between them.
    std::thread other ([&] { for (int i = 0; i < 1000; ++i) seen[(size_t) i] = mailbox.nextSequence(); });
    for (int i = 1000; i < 2000; ++i)
        seen[(size_t) i] = mailbox.nextSequence();
    // Must come before the sort, which reads the half the other thread writes.
    other.join();
    // Sorting puts equal values side by side, so adjacent_find reports a sequence that was handed
    // out twice.
    std::sort (seen.begin(), seen.end());
    EXPECT_EQ (std::adjacent_find (seen.begin(), seen.end()), seen.end());
}

TEST (LinkedCommandMailbox, AStopCommandWrittenForAPeerIsDrainedInOrderAndDeleted)
{
    TempDir dir;
    const auto commands = dir.file ("instances").getChildFile ("commands");
    const auto sender = identityWithId (ownId);
    const auto receiver = identityWithId (peerId);
    LinkedCommandMailbox sending, receiving;
    // initialise() creates the instance's own inbox, a folder under commands named after its id.
    // The sender writes into the receiver's, so that one has to exist too.
    sending.initialise (commands, sender);
    receiving.initialise (commands, receiver);
    EXPECT_TRUE (commands.getChildFile (ownId).isDirectory());
    ASSERT_TRUE (receiving.getInbox().isDirectory());

    // Only the id is filled in: it is enough to find the inbox and address the command.
    SessionRecord target;
    target.instanceId = peerId;
    const auto first = sending.nextSequence();
    const auto second = sending.nextSequence();
    // Written out of order; drained in sequence order.
    ASSERT_TRUE (sending.writeStopCommand (commands, target, "Main Show", second, "latest_playback_started"));
    ASSERT_TRUE (sending.writeStopCommand (commands, target, "Main Show", first, "latest_playback_started"));

    // The name carries the sender's id, not the receiver's, so commands from different senders
    // with the same sequence don't normally collide in one inbox.
    const auto file = receiving.getInbox().getChildFile (linkedCommandFileName (first, ownId));
    ASSERT_TRUE (file.existsAsFile());
    // One line of JSON, keys in order, then exactly one zero byte.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    ASSERT_GT (bytes.getSize(), 1u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[bytes.getSize() - 1], '\0');
    const auto text = textWithoutZeroBytes (file);
    EXPECT_FALSE (text.containsChar ('\n'));
    const char* keys[] = { "schema_version", "command_type", "sequence", "source_instance_id", "source_instance_number",
                           "target_instance_id", "coordination_group", "reason", "created_at" };
    // indexOf gives -1 for an absent key, which is never greater than last, so one check catches
    // both absent and misplaced keys.
    int last = -1;
    for (auto* key : keys)
    {
        const auto at = text.indexOf (juce::String ("\"") + key + "\"");
        EXPECT_GT (at, last) << key;
        last = at;
    }
    // Nothing but the two commands is in the inbox (no temporary files left).
    EXPECT_EQ (receiving.getInbox().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                            | juce::File::ignoreHiddenFiles, "*"), 2);
    // The count above skips hidden files, so leftovers with a leading dot are looked for
    // separately.
    EXPECT_EQ (receiving.getInbox().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    const auto drained = receiving.drain (receiving.getInbox());
    ASSERT_EQ (drained.size(), 2u);
    EXPECT_EQ (drained[0].sequence, first);
    EXPECT_EQ (drained[1].sequence, second);
    EXPECT_EQ (drained[0].sourceInstanceId, ownId);
    EXPECT_EQ (drained[0].sourceInstanceNumber, 3);
    EXPECT_EQ (drained[0].targetInstanceId, peerId);
    EXPECT_EQ (drained[0].coordinationGroup, "Main Show");
    EXPECT_EQ (drained[0].reason, "latest_playback_started");
    // The creation time comes from the real clock at writing; a minute of tolerance allows for a
    // slow machine.
    EXPECT_NEAR ((double) drained[0].createdAtMs, (double) runtimeNowMs(), 60000.0);

    // The roles are swapped here, as the command went from ownId to peerId. Taking the command's
    // own creation time as the present makes its age 0, since the constant now has no relation to
    // the real clock.
    auto ctx = goodContext();
    ctx.ownInstanceId = peerId;
    ctx.lastAppliedSequence = 0;
    ctx.nowMs = drained[0].createdAtMs;
    EXPECT_TRUE (evaluateLinkedCommand (drained[0], ctx).accepted);

    EXPECT_EQ (receiving.getInbox().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    // Nothing is delivered twice: the first drain deleted the files. An absent folder and an empty
    // path also give an empty result, not an error.
    EXPECT_TRUE (receiving.drain (receiving.getInbox()).empty());
    EXPECT_TRUE (receiving.drain (dir.file ("missing")).empty());
    EXPECT_TRUE (receiving.drain (juce::File()).empty());
}

TEST (LinkedCommandMailbox, BrokenOversizedAndForeignFilesAreConsumedAndRefusedSafely)
{
    TempDir dir;
    const auto commands = dir.file ("commands");
    const auto receiver = identityWithId (peerId);
    LinkedCommandMailbox mailbox;
    mailbox.initialise (commands, receiver);
    const auto inbox = mailbox.getInbox();

    // The leading numbers set the drain order, so drained[0] to drained[3] match the first four
    // files written here. This one is cut off in the middle of a key.
    inbox.getChildFile ("0000000000000000001_broken00.cmd.json").replaceWithText ("{\"schema_version\": 1, \"seq");
    juce::String big = "{\"schema_version\":1,\"pad\":\"";
    // The padding alone is maxCommandFileBytes long, so with the JSON around it the file is over
    // the limit although it would parse.
    big << juce::String::repeatedString ("x", (int) LinkedCommandMailbox::maxCommandFileBytes) << "\"}";
    inbox.getChildFile ("0000000000000000002_big00000.cmd.json").replaceWithText (big);
    // Source, target and group are absent as well, yet the reason expected below is
    // "schema_version", because the schema is checked before the rest.
    inbox.getChildFile ("0000000000000000003_noschema.cmd.json")
        .replaceWithText ("{\"command_type\":\"stop_for_linked_playback\",\"sequence\":9}");
    inbox.getChildFile ("0000000000000000004_array000.cmd.json").replaceWithText ("[1,2,3]");
    inbox.getChildFile ("note.txt").replaceWithText ("not a command");
    // Named like a command but a folder, so it must not be among the four results.
    inbox.getChildFile ("0000000000000000005_folder00.cmd.json").createDirectory();

    const auto drained = mailbox.drain (inbox);
    // Unreadable files aren't dropped silently: each yields a record that the evaluation refuses,
    // so the caller learns that something arrived.
    ASSERT_EQ (drained.size(), 4u);
    auto ctx = goodContext();
    ctx.ownInstanceId = peerId;
    EXPECT_EQ (evaluateLinkedCommand (drained[0], ctx).reason, "malformed");
    EXPECT_EQ (evaluateLinkedCommand (drained[1], ctx).reason, "malformed") << "oversized";
    EXPECT_EQ (evaluateLinkedCommand (drained[2], ctx).reason, "schema_version");
    EXPECT_EQ (evaluateLinkedCommand (drained[3], ctx).reason, "malformed");
    EXPECT_FALSE (inbox.getChildFile ("0000000000000000002_big00000.cmd.json").exists());
    EXPECT_TRUE (inbox.getChildFile ("note.txt").existsAsFile()) << "only command files are taken";

    // A target id from a peer's session file names a folder: only the dashed
    // UUID form is written to, anything else is skipped.
    const auto sender = identityWithId (ownId);
    LinkedCommandMailbox sending;
    sending.initialise (commands, sender);
    // Some of these have the full 36 characters but with a slash in place of a dash or digit, so
    // checking the length alone wouldn't do. The upper-case form is refused too.
    for (const auto* badId : { "../x", "..", "", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeee/", "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",
                               "aaaaaaaa/bbbb-4ccc-8ddd-eeeeeeeeeeee", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee-x" })
    {
        SessionRecord target;
        target.instanceId = badId;
        EXPECT_FALSE (sending.writeStopCommand (commands, target, "Main Show", 7, "latest_playback_started")) << badId;
    }
    // "../x" taken relative to commands would have ended up here.
    EXPECT_FALSE (dir.file ("x").exists());
    // Refused targets leave no folder behind; the two present come from the initialise() calls.
    EXPECT_EQ (commands.getNumberOfChildFiles (juce::File::findDirectories, "*"), 2) << "only the two inboxes";

    // Without an identity nothing is written.
    LinkedCommandMailbox uninitialised;
    SessionRecord target;
    target.instanceId = peerId;
    EXPECT_FALSE (uninitialised.writeStopCommand (commands, target, "Main Show", 7, "latest_playback_started"));
}

// The own inbox is listed only when something arrived: a command written by
// a peer (and one copied in by another process) is drained at once, and the
// drains between find nothing. A removed inbox made again is watched again.
TEST (LinkedCommandMailbox, TheOwnInboxIsDrainedWhenSomethingArrives)
{
    TempDir dir;
    const auto commands = dir.file ("instances").getChildFile ("commands");
    LinkedCommandMailbox sending, receiving;
    const auto sender = identityWithId (ownId);
    const auto receiver = identityWithId (peerId);
    sending.initialise (commands, sender);
    receiving.initialise (commands, receiver);
    SessionRecord target;
    target.instanceId = peerId;

    // The second call covers an inbox that has already been listed once and has had no arrival
    // since.
    EXPECT_TRUE (receiving.drainInbox().empty());
    EXPECT_TRUE (receiving.drainInbox().empty());
    const auto first = sending.nextSequence();
    ASSERT_TRUE (sending.writeStopCommand (commands, target, "Main Show", first, "latest_playback_started"));
    const auto drained = receiving.drainInbox();
    ASSERT_EQ (drained.size(), 1u);
    EXPECT_EQ (drained[0].sequence, first);
    EXPECT_TRUE (receiving.drainInbox().empty());

    // Another process moves a command file in.
    const auto second = sending.nextSequence();
    ASSERT_TRUE (sending.writeStopCommand (commands, target, "Main Show", second, "latest_playback_started"));
    const auto written = receiving.getInbox().getChildFile (linkedCommandFileName (second, ownId));
    const auto aside = dir.file (written.getFileName());
    ASSERT_TRUE (written.moveFileTo (aside));
    // With the file moved out again, this drain uses up whatever the write and the move signalled,
    // so the next result must come from the file moved in afterwards.
    EXPECT_TRUE (receiving.drainInbox().empty());
    // A separate process puts the finished file in place by moving it, so its arrival has to be
    // noticed without the mailbox having written anything itself.
    ASSERT_EQ (runCommand ({ "mv", aside.getFullPathName().toStdString(), written.getFullPathName().toStdString() }).exitCode, 0);
    ASSERT_EQ (receiving.drainInbox().size(), 1u);

    // The inbox removed and made again (a profile cleaner, a restore).
    ASSERT_TRUE (receiving.getInbox().deleteRecursively());
    // Draining while the folder is gone must return nothing and leave the mailbox able to recover.
    EXPECT_TRUE (receiving.drainInbox().empty());
    ASSERT_TRUE (receiving.getInbox().createDirectory());
    // Lets the mailbox meet the new, still empty folder before a command arrives in it; the third
    // command must then be found as usual.
    EXPECT_TRUE (receiving.drainInbox().empty());
    const auto third = sending.nextSequence();
    ASSERT_TRUE (sending.writeStopCommand (commands, target, "Main Show", third, "latest_playback_started"));
    ASSERT_EQ (receiving.drainInbox().size(), 1u);
}
