/*
 * Lets a cue pad start in one instance stop the pads of others in its group, using stop commands
 * that carry sequence numbers. A local start notes its number for the group and, if the settings
 * ask for it, writes a command to each selected peer; the inbox drain judges incoming commands
 * against the noted number and stops the pads here. Both directions share
 * lastLinkedSequenceByGroup, which decides which start is the latest. Switching the profile
 * replaces the action, group and protection level they read.
 */
#include "app/instances/InstanceFlows.h"

#include "app/settings/AppSettingsFlows.h"
#include "app/support/InstanceStatus.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/MtDiagnosticsLog.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
constexpr const char* stopReason = "latest_playback_started";
} // namespace

InstanceFlows::InstanceFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c)) {}

void InstanceFlows::linkedLocalStart (int cartId, const juce::String& commandSource, std::int64_t pressSequence)
{
    auto& runtime = services.runtime;
    const auto& settings = services.appSettings;
    MtDiagnosticsSpan span (&runtime.diagnostics, "linked.local_start");

    // A positive number, such as the one linkedLocalPress returned, is used again, so the start
    // keeps its place from the moment of the press: pressed as 41, it is sent as 41 even if 42 has
    // been handed out since. Zero or less draws a new number.
    const auto sequence = pressSequence > 0 ? pressSequence : runtime.mailbox.nextSequence();
    const auto action = settings.getCoordinationAction();
    const auto group = settings.getCoordinationGroup();
    runtime.coordinationLog.logPlaybackStartedLocal (sequence, group, cartId, coordinationActionName (action),
                                                     commandSource);
    // The latest start of the group is this one: a stop a peer sent for an
    // earlier start of its own (its sequence not above this one) is stale
    // when it arrives, and must not silence what the operator just started
    // here (pressed while the peer's stop still waited in the inbox, both
    // instances went silent).
    noteLatestStart (group, sequence);
    // Checked only after the start was noted: an instance that sends no stops still needs the
    // number to judge those it receives.
    if (! shouldSendRemoteStops (action, group))
    {
        span.suppress();
        return;
    }

    std::vector<SessionRecord> peers;
    {
        MtDiagnosticsSpan scan (&runtime.diagnostics, "coord.peer_scan");
        peers = runtime.instanceRuntime.scanPeerSessions();
        scan.addDetail ("peers", (std::int64_t) peers.size());
    }
    const auto targets = selectLinkedStopTargets (peers, group, runtimeNowMs(), runtime.identity.host);

    std::int64_t sent = 0;
    {
        MtDiagnosticsSpan send (&runtime.diagnostics, "linked.remote_stop.send");
        const auto commands = runtime.getPaths().commandsFolder();
        for (const auto& target : targets)
        {
            // A command that could not be written is neither logged nor counted, and the remaining
            // peers still get theirs: three targets with one failure give `targets` 3 and `sent`
            // 2.
            if (! runtime.mailbox.writeStopCommand (commands, target, group, sequence, stopReason))
                continue;
            ++sent;
            runtime.coordinationLog.logRemoteStopSent (sequence, target.instanceId, target.instanceNumber, group);
        }
        send.addDetail ("targets", (std::int64_t) targets.size());
        send.addDetail ("sent", sent);
    }
    span.addDetail ("targets", (std::int64_t) targets.size());
    span.addDetail ("sent", sent);
}

// Takes the number at the press, ahead of the start itself, so an older stop drained between the
// two is already measured against this press. The caller hands the number on to linkedLocalStart.
std::int64_t InstanceFlows::linkedLocalPress()
{
    const auto sequence = services.runtime.mailbox.nextSequence();
    noteLatestStart (services.appSettings.getCoordinationGroup(), sequence);
    return sequence;
}

void InstanceFlows::noteLatestStart (const juce::String& group, std::int64_t sequence)
{
    if (group.isEmpty())
        return;
    // A group seen for the first time begins at 0. The larger number is kept, so a start reported
    // late cannot turn the order back: with 12 stored, 9 leaves 12.
    auto& last = lastLinkedSequenceByGroup[group];
    last = std::max (last, sequence);
}

void InstanceFlows::drainLinkedInbox()
{
    auto& runtime = services.runtime;
    MtDiagnosticsSpan span (&runtime.diagnostics, "linked.inbox_drain");

    const auto commands = runtime.mailbox.drainInbox();
    if (commands.empty())
    {
        span.suppress();
        return;
    }

    const auto& settings = services.appSettings;
    std::int64_t applied = 0, ignored = 0;
    for (const auto& command : commands)
    {
        // Built anew for each command, because an applied one raises the stored number for the
        // next: with 5 stored and 7 and 6 waiting in that order, 6 is judged against 7.
        LinkedCommandContext context;
        context.ownInstanceId = runtime.identity.instanceId;
        context.ownGroup = settings.getCoordinationGroup();
        context.ownAction = settings.getCoordinationAction();
        context.ownProtection = settings.getProtectionLevel();
        context.setOpen = callbacks.isSetOpen();
        const auto last = lastLinkedSequenceByGroup.find (context.ownGroup);
        // Looked up without adding an entry; 0 stands for a group with no start or stop noted so
        // far.
        context.lastAppliedSequence = last != lastLinkedSequenceByGroup.end() ? last->second : 0;
        context.nowMs = runtimeNowMs();

        const auto verdict = evaluateLinkedCommand (command, context);
        if (! verdict.accepted)
        {
            // A refused command changes nothing but the log and the count; the stored number
            // stays, and the loop goes on to the next.
            runtime.coordinationLog.logRemoteStopIgnored (command.sequence, command.sourceInstanceId,
                                                          command.coordinationGroup, verdict.reason);
            ++ignored;
            continue;
        }
        {
            MtDiagnosticsSpan apply (&runtime.diagnostics, "linked.remote_stop.apply");
            callbacks.stopAllCarts();
            apply.setResult ("applied");
        }
        // Stored by plain assignment, not as the larger of two as in noteLatestStart, so it relies
        // on the verdict having refused numbers that are not above the stored one.
        lastLinkedSequenceByGroup[context.ownGroup] = command.sequence;
        runtime.coordinationLog.logRemoteStopApplied (command.sequence, command.sourceInstanceId,
                                                      command.sourceInstanceNumber, command.coordinationGroup);
        ++applied;
    }
    span.addDetail ("count", (std::int64_t) commands.size());
    span.addDetail ("applied", applied);
    span.addDetail ("ignored", ignored);
}

void InstanceFlows::saveActiveProfileSettings()
{
    services.appSettings.saveActiveProfileSettings();
}

void InstanceFlows::setActiveProfileId (const juce::String& requestedId)
{
    // The id names the profile's file: one that cannot (e.g. from a
    // restored backup) stands for the default profile.
    const auto profileId = safeInstanceProfileId (requestedId);
    auto& settings = services.appSettings;
    // Compared after the id was made usable, so an unusable id changes nothing while the default
    // profile is active.
    if (profileId == settings.getActiveProfileId())
        return;

    services.settings.setString (settings_key::activeProfileId, profileId);
    services.runtime.sessionStore.setActiveProfileId (profileId);
    const auto profile = loadInstanceProfile (settings.getProfilesFolder(), profileId);
    // The numbers in lastLinkedSequenceByGroup are not cleared with the switch; they are kept by
    // group, so a return to an earlier group goes on from its last number.
    settings.adoptActiveProfile (profileId, profile.coordinationAction, profile.coordinationGroup,
                                 profile.protectionLevel);
    // The session record and the instance status (title and status bars).
    settings.publishCoordination();
    // Comes after the new profile was adopted; any earlier, the settings would still hold the
    // previous profile's action, group and protection level.
    saveActiveProfileSettings();
}

} // namespace tarvelo
