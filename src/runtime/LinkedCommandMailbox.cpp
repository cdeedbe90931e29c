/*
 * Passes stop commands between instances as JSON files, with one inbox folder per receiving
 * instance. The free functions choose the peers to address, turn commands into text and back, and
 * judge a received command against the receiver's state; they hold no state of their own. The
 * mailbox class numbers and writes outgoing commands and drains incoming ones, leaving the
 * judgement to its caller. initialise has to run first, because writing needs the identity and
 * drainInbox needs the inbox path.
 */
#include "runtime/LinkedCommandMailbox.h"

#include "runtime/InstanceIdentity.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
constexpr const char* commandSuffix = ".cmd.json";
constexpr const char* stopCommandTypeName = "stop_for_linked_playback";
constexpr int sequenceDigits = 19;
constexpr int senderIdChars = 8;

LinkedCommandVerdict refuse (const char* reason)
{
    return { false, reason };
}
} // namespace

juce::var linkedCommandToJson (const LinkedCommand& c)
{
    // The juce::var returned below holds this object by reference count, so nothing here deletes
    // it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("schema_version", c.schemaVersion);
    o->setProperty ("command_type", c.commandType == LinkedCommand::typeStopForLinkedPlayback
                                        ? juce::String (stopCommandTypeName)
                                        : juce::String());
    o->setProperty ("sequence", (juce::int64) c.sequence);
    o->setProperty ("source_instance_id", c.sourceInstanceId);
    o->setProperty ("source_instance_number", c.sourceInstanceNumber);
    o->setProperty ("target_instance_id", c.targetInstanceId);
    o->setProperty ("coordination_group", c.coordinationGroup);
    o->setProperty ("reason", c.reason);
    o->setProperty ("created_at", formatRuntimeTime (c.createdAtMs));
    return juce::var (o);
}

// The two kinds of bad input end in different refusals. An empty object {} reads schema version 0
// and is refused as "schema_version"; a value that is no object keeps version 1 with sequence 0
// and is refused as "malformed".
LinkedCommand linkedCommandFromJson (const juce::var& v)
{
    LinkedCommand c;
    if (! isJsonObject (v))
        return c;
    c.schemaVersion = jsonInt32 (v, "schema_version");
    c.commandType = jsonString (v, "command_type") == stopCommandTypeName ? LinkedCommand::typeStopForLinkedPlayback : 0;
    c.sequence = jsonInt64 (v, "sequence");
    c.sourceInstanceId = jsonString (v, "source_instance_id");
    c.sourceInstanceNumber = jsonInt32 (v, "source_instance_number");
    c.targetInstanceId = jsonString (v, "target_instance_id");
    c.coordinationGroup = jsonString (v, "coordination_group");
    c.reason = jsonString (v, "reason");
    c.createdAtMs = jsonTime (v, "created_at");
    return c;
}

// The padding makes text order equal number order, and 19 digits hold the largest 64-bit value.
// Sequence 1700000000000 from a sender whose id starts with 1a2b3c4d gives
// "0000001700000000000_1a2b3c4d.cmd.json". The sender part keeps apart files of two instances that
// chose the same sequence, as long as their first 8 characters differ.
juce::String linkedCommandFileName (std::int64_t sequence, const juce::String& senderId)
{
    return juce::String (sequence).paddedLeft ('0', sequenceDigits) + "_" + senderId.substring (0, senderIdChars)
         + commandSuffix;
}

bool isInstanceIdSafeForInbox (const juce::String& id)
{
    if (id.length() != 36)
        return false;
    for (int i = 0; i < 36; ++i)
    {
        const auto ch = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (ch != '-')
                return false;
        }
        else if (! ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

bool shouldSendRemoteStops (CoordinationAction action, const juce::String& group)
{
    return action == CoordinationAction::stopOthers && group.isNotEmpty();
}

bool isPeerSessionAlive (const SessionRecord& s, std::int64_t nowMs, const juce::String& ownHost)
{
    if (s.instanceId.isEmpty())
        return false;
    if (s.host.isEmpty() || ownHost.isEmpty() || ! s.host.equalsIgnoreCase (ownHost))
        return false;
    // A heartbeat of 0 means no usable time and never counts as alive. With nowMs at 100000, a
    // heartbeat of 70000 is still alive and one of 69999 is not.
    return s.heartbeatAtMs > 0 && nowMs - s.heartbeatAtMs <= staleHeartbeatMs;
}

std::vector<SessionRecord> selectLinkedStopTargets (const std::vector<SessionRecord>& peers, const juce::String& group,
                                                    std::int64_t nowMs, const juce::String& ownHost)
{
    std::vector<SessionRecord> targets;
    if (group.isEmpty())
        return targets;
    for (const auto& peer : peers)
        if (isPeerSessionAlive (peer, nowMs, ownHost) && peer.coordinationGroup == group
            && peer.coordinationAction != CoordinationAction::independent)
            targets.push_back (peer);
    return targets;
}

LinkedCommandVerdict evaluateLinkedCommand (const LinkedCommand& c, const LinkedCommandContext& ctx)
{
    if (c.schemaVersion != 1)
        return refuse ("schema_version");
    if (c.sequence <= 0 || c.commandType != LinkedCommand::typeStopForLinkedPlayback || c.sourceInstanceId.isEmpty()
        || c.targetInstanceId.isEmpty() || c.coordinationGroup.isEmpty())
        return refuse ("malformed");
    if (c.sourceInstanceId == ctx.ownInstanceId)
        return refuse ("self");
    if (c.targetInstanceId != ctx.ownInstanceId)
        return refuse ("wrong_target");
    if (ctx.ownGroup.isEmpty() || c.coordinationGroup != ctx.ownGroup)
        return refuse ("wrong_group");
    if (ctx.ownAction == CoordinationAction::independent)
        return refuse ("independent");
    // Tested ahead of the general check below, which would also catch this level and report it as
    // "protected".
    if (ctx.ownProtection == InstanceProtectionLevel::emergency)
        return refuse ("emergency");
    if (ctx.ownProtection != InstanceProtectionLevel::normal)
        return refuse ("protected");
    // An equal sequence is refused too, so a command already applied is not applied twice: after
    // 500, another 500 is refused and 501 goes on.
    if (ctx.lastAppliedSequence > 0 && c.sequence <= ctx.lastAppliedSequence)
        return refuse ("stale_sequence");
    if (c.createdAtMs <= 0 || ctx.nowMs - c.createdAtMs > linkedCommandMaxAgeMs)
        return refuse ("stale_command");
    if (! ctx.setOpen)
        return refuse ("no_set");
    return { true, {} };
}

//==============================================================================
void LinkedCommandMailbox::initialise (const juce::File& folder, const InstanceIdentity& id)
{
    identity = &id;
    commandsFolder = folder;
    commandsFolder.createDirectory();
    // An id of another form leaves the inbox unset, and drain then returns nothing.
    inbox = isInstanceIdSafeForInbox (id.instanceId) ? commandsFolder.getChildFile (id.instanceId) : juce::File();
    if (inbox != juce::File())
        inbox.createDirectory();
    inboxWatch.watch (inbox);
}

std::vector<LinkedCommand> LinkedCommandMailbox::drainInbox()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to
    // 200 it gives 496. The time limit makes up for a change the watch did not report.
    if (! inboxWatch.mayHaveChanged() && now - lastListedMs < relistEveryMs)
        return {};
    lastListedMs = now;
    return drain (inbox);
}

std::int64_t LinkedCommandMailbox::nextSequence()
{
    const std::lock_guard<std::mutex> hold (sequenceLock);
    // Two calls within millisecond 1000 give 1000 and 1001; if the clock then steps back to 990,
    // the next call gives 1002. Receivers refuse a sequence that does not rise, so it must not
    // follow the clock backwards.
    auto s = runtimeNowMs();
    if (s <= lastSequence)
        s = lastSequence + 1;
    lastSequence = s;
    return s;
}

bool LinkedCommandMailbox::writeStopCommand (const juce::File& folder, const SessionRecord& target,
                                             const juce::String& group, std::int64_t sequence,
                                             const juce::String& reason)
{
    if (identity == nullptr || ! isInstanceIdSafeForInbox (target.instanceId) || folder == juce::File())
        return false;
    const auto targetInbox = folder.getChildFile (target.instanceId);
    if (! targetInbox.isDirectory() && ! targetInbox.createDirectory().wasOk())
        return false;

    LinkedCommand command;
    command.sequence = sequence;
    command.sourceInstanceId = identity->instanceId;
    command.sourceInstanceNumber = identity->instanceNumber;
    command.targetInstanceId = target.instanceId;
    command.coordinationGroup = group;
    command.reason = reason;
    // Taken from the clock rather than from the sequence, which can run ahead of it; the receiver
    // measures the command's age from this value.
    command.createdAtMs = runtimeNowMs();
    return writeJsonFileAtomically (targetInbox.getChildFile (linkedCommandFileName (sequence, identity->instanceId)),
                                    linkedCommandToJson (command));
}

std::vector<LinkedCommand> LinkedCommandMailbox::drain (const juce::File& folder)
{
    std::vector<LinkedCommand> commands;
    if (folder == juce::File() || ! folder.isDirectory())
        return commands;

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + commandSuffix);
    // The directory listing promises no order, so sorting by name puts the commands in sequence
    // order.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    for (const auto& file : files)
    {
        // Too large, unreadable or not JSON: the defaults, sequence 0,
        // which the judgement refuses as malformed.
        juce::var parsed;
        LinkedCommand command;
        if (readRuntimeJsonFile (file, parsed) == RuntimeFileRead::ok)
            command = linkedCommandFromJson (parsed);
        // Deleted whatever the read gave, so a bad file does not come back at every drain. Its
        // default command is still returned, which lets the caller see the refusal.
        file.deleteFile();
        commands.push_back (std::move (command));
    }
    return commands;
}

} // namespace tarvelo
