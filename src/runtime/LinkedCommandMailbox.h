#pragma once

#include "runtime/RuntimeFiles.h"
#include "runtime/RuntimeSessionStore.h"

#include "platform/FolderChangeWatch.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvelo
{

struct InstanceIdentity;

// A linked-playback command as read from a command file. The defaults are
// what a file that does not parse to a JSON object leaves behind (its
// sequence 0 makes it "malformed").
struct LinkedCommand
{
    static constexpr std::int32_t typeStopForLinkedPlayback = 1;

    std::int32_t schemaVersion = 1;
    std::int32_t commandType = typeStopForLinkedPlayback; // 1 stop_for_linked_playback, 0 any other text
    std::int64_t sequence = 0;
    juce::String sourceInstanceId;
    std::int32_t sourceInstanceNumber = 0;
    juce::String targetInstanceId;
    juce::String coordinationGroup;
    juce::String reason;
    std::int64_t createdAtMs = 0;
};

// The receiving instance's state a command is judged against.
struct LinkedCommandContext
{
    juce::String ownInstanceId;
    juce::String ownGroup;
    CoordinationAction ownAction = CoordinationAction::independent;
    InstanceProtectionLevel ownProtection = InstanceProtectionLevel::normal;
    bool setOpen = false;
    std::int64_t lastAppliedSequence = 0; // for the own group, 0 when none
    std::int64_t nowMs = 0;
};

struct LinkedCommandVerdict
{
    bool accepted = false;
    juce::String reason; // empty when accepted
};

// Commands older than this (by their "created_at") are refused.
constexpr std::int64_t linkedCommandMaxAgeMs = 30000;

// The command file's text and its reading. A JSON object gives every field
// from its key (a missing key 0 or ""); anything else leaves the defaults.
juce::var linkedCommandToJson (const LinkedCommand&);
LinkedCommand linkedCommandFromJson (const juce::var&);

// "<sequence padded to 19 digits>_<first 8 characters of the sender's id>.cmd.json".
juce::String linkedCommandFileName (std::int64_t sequence, const juce::String& senderId);

// An instance id names a folder of another instance's inbox: only the dashed
// UUID form (8-4-4-4-12 lower-case hexadecimal digits) is accepted, so no id
// read from a peer's file can point outside the commands folder.
bool isInstanceIdSafeForInbox (const juce::String& instanceId);

// Only stop_others with a group sends commands.
bool shouldSendRemoteStops (CoordinationAction action, const juce::String& group);

// A peer is alive for linked playback when it has an id, is on this computer
// (both hosts set and equal ignoring case) and its heartbeat is at most
// 30000 ms old (one in the future counts as fresh).
bool isPeerSessionAlive (const SessionRecord& session, std::int64_t nowMs, const juce::String& ownHost);

// The live peers of the same group (exact case) that are not independent, in
// input order; none for an empty group.
std::vector<SessionRecord> selectLinkedStopTargets (const std::vector<SessionRecord>& peers, const juce::String& group,
                                                    std::int64_t nowMs, const juce::String& ownHost);

// The first matching refusal of eleven, in order: "schema_version",
// "malformed", "self", "wrong_target", "wrong_group", "independent",
// "emergency", "protected", "stale_sequence", "stale_command", "no_set";
// else accepted.
LinkedCommandVerdict evaluateLinkedCommand (const LinkedCommand& command, const LinkedCommandContext& context);

// This instance's inbox of linked-playback commands and the writer of
// commands into the inboxes of its peers. Files are the only transport: a
// command is written under a hidden temporary name in the target's inbox
// and renamed, so a reader never sees half a command, and file names sort
// in sequence order. One per process, in the runtime services. Message
// thread, except nextSequence, which any thread may call.
class LinkedCommandMailbox final
{
public:
    // Command files larger than this are consumed unread and refused as
    // malformed.
    static constexpr std::int64_t maxCommandFileBytes = maxRuntimeFileBytes;

    // Keeps the identity and creates the commands folder and this instance's
    // inbox (commands folder plus the instance id).
    void initialise (const juce::File& commandsFolder, const InstanceIdentity& identity);

    // The current time in ms, at least one more than the sequence before.
    std::int64_t nextSequence();

    // A stop command for the target into its inbox (created when missing).
    // False without an identity, for a target id that is empty or not a
    // dashed UUID, or when the inbox or the file cannot be written.
    bool writeStopCommand (const juce::File& commandsFolder, const SessionRecord& target, const juce::String& group,
                           std::int64_t sequence, const juce::String& reason);

    // Every "*.cmd.json" file directly in the inbox, in file-name order, read
    // and deleted (unreadable, too large and malformed files too).
    std::vector<LinkedCommand> drain (const juce::File& inbox);

    // The same for this instance's own inbox, which is listed only when
    // something in it may have changed since the last drain (and at least
    // every `relistEveryMs` whatever the watch says). The caller drains it
    // several times a second; most drains find nothing.
    static constexpr std::uint32_t relistEveryMs = 5000;
    std::vector<LinkedCommand> drainInbox();

    juce::File getInbox() const { return inbox; }
    juce::File getCommandsFolder() const { return commandsFolder; }

private:
    const InstanceIdentity* identity = nullptr;
    juce::File commandsFolder;
    juce::File inbox;

    // Message thread only (drainInbox).
    platform::FolderChangeWatch inboxWatch;
    std::uint32_t lastListedMs = 0;

    std::mutex sequenceLock; // guards lastSequence
    std::int64_t lastSequence = 0;
};

} // namespace tarvelo
