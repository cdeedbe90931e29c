// Linked playback and the active profile on the main controller, with the
// real runtime services of several instances sharing one application-data
// folder: the commands travel as files between their inboxes, and the
// journal, the diagnostics spans, the session files and the profile files
// are read back as written.
#include "app/settings/AppSettingsFlows.h"
#include "app/instances/InstanceFlows.h"
#include "app/support/InstanceStatus.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/RuntimeFiles.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "runtime/RuntimeTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// One running instance: its runtime services registered in the shared
// folder, its settings mirrors and its instance flows, with the engine's
// stop and the open Set stood in for.
struct Instance
{
    explicit Instance (const juce::File& root)
        : runtime (RuntimePaths { root, root.getChildFile ("Diagnostics") })
    {
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (root));
        runtime.startCoordination ({ true });
        runtime.registerInstance();
        settings.publishCoordination();
    }

    void configure (CoordinationAction action, const juce::String& group,
                    InstanceProtectionLevel level = InstanceProtectionLevel::normal)
    {
        settings.setCoordinationGroup (group);
        settings.setCoordinationAction (action);
        settings.setProtectionLevel (level);
    }

    juce::String id() const { return runtime.identity.instanceId; }
    int inboxFileCount() const
    {
        return runtime.mailbox.getInbox().getNumberOfChildFiles (juce::File::findFiles, "*.cmd.json");
    }

    juce::ScopedJuceInitialiser_GUI gui;
    RuntimeServices runtime;
    juce::ApplicationProperties properties;
    AppSettingsStore store { properties };
    InstanceStatusModel status;
    AppSettingsFlows settings { { store, runtime, status, runtime.getPaths().profilesFolder() }, {} };
    int stops = 0;
    bool setOpen = true;
    InstanceFlows flows { { runtime, settings, store, status }, { [this] { ++stops; }, [this] { return setOpen; } } };
};

class InstanceFlowsTest : public ::testing::Test
{
protected:
    std::unique_ptr<Instance> add()
    {
        auto instance = std::make_unique<Instance> (root);
        instance->runtime.getPaths().profilesFolder().createDirectory();
        return instance;
    }

    // The journal's records as (kind, data) pairs, in order.
    std::vector<std::pair<juce::String, juce::var>> journal (const juce::String& kind) const
    {
        std::vector<std::pair<juce::String, juce::var>> records;
        for (const auto& line : juce::StringArray::fromLines (textWithoutZeroBytes (root.getChildFile ("coordination.log"))))
        {
            const auto record = juce::JSON::parse (line);
            if (record["kind"].toString() == kind)
                records.emplace_back (kind, record["data"]);
        }
        return records;
    }

    // Each linked as "stop others" in "Main Show", once their session files
    // say so (the peers' scan reads them).
    static bool linkInMainShow (std::initializer_list<Instance*> instances)
    {
        for (auto* instance : instances)
            instance->configure (CoordinationAction::stopOthers, "Main Show");
        return published (instances);
    }

    // Whether each instance's session file carries its coordination.
    static bool published (std::initializer_list<Instance*> instances)
    {
        for (auto* instance : instances)
            if (! eventually ([&] {
                    const auto r = parseSessionFile (instance->runtime.sessionStore.getSessionFile());
                    return r.coordinationGroup == instance->settings.getCoordinationGroup()
                        && r.coordinationAction == instance->settings.getCoordinationAction();
                }))
                return false;
        return true;
    }

    // Two starts in one millisecond have equal sequences, and neither is
    // later: the clock is moved past one sequence before the next start.
    static bool clockPast (std::int64_t sequence)
    {
        return eventually ([=] { return runtimeNowMs() > sequence; });
    }

    std::int64_t lastStartSequence() const
    {
        return (std::int64_t) (juce::int64) journal ("playback.started_local").back().second["sequence"];
    }

    static juce::String spans (const Instance& instance)
    {
        return instance.runtime.diagnostics.getFile().loadFileAsString();
    }

    TempDir dir;
    juce::File root = dir.file ("Tarvelo");
};
} // namespace

TEST_F (InstanceFlowsTest, AStartInAStopOthersInstanceStopsEveryLivePeerOfItsGroupOnce)
{
    auto a = add();
    auto b = add();       // same group, status only: obeys
    auto other = add();   // another group
    auto alone = add();   // independent
    a->configure (CoordinationAction::stopOthers, "Main Show");
    b->configure (CoordinationAction::statusOnly, "Main Show");
    other->configure (CoordinationAction::stopOthers, "Backup");
    alone->configure (CoordinationAction::independent, "Main Show");
    // The session files carry each instance's coordination at once.
    ASSERT_TRUE (published ({ a.get(), b.get(), other.get(), alone.get() }));

    a->flows.linkedLocalStart (7, "user");

    EXPECT_EQ (b->inboxFileCount(), 1);
    EXPECT_EQ (other->inboxFileCount(), 0);
    EXPECT_EQ (alone->inboxFileCount(), 0);
    EXPECT_EQ (a->inboxFileCount(), 0);

    const auto started = journal ("playback.started_local");
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0].second["cart_id"].toString(), "7");
    EXPECT_EQ (started[0].second["coordination_action"].toString(), "stop_others");
    EXPECT_EQ (started[0].second["command_source"].toString(), "user");
    const auto sequence = (std::int64_t) (juce::int64) started[0].second["sequence"];
    const auto sent = journal ("remote_stop.sent");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].second["target_instance_id"].toString(), b->id());

    for (auto* instance : { b.get(), other.get(), alone.get(), a.get() })
        instance->flows.drainLinkedInbox();
    EXPECT_EQ (b->stops, 1);
    EXPECT_EQ (other->stops + alone->stops + a->stops, 0);
    EXPECT_EQ (b->inboxFileCount(), 0);
    EXPECT_EQ (b->flows.getLastLinkedSequenceByGroup().at ("Main Show"), sequence);
    const auto applied = journal ("remote_stop.applied");
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].second["source_instance_id"].toString(), a->id());
    EXPECT_EQ ((std::int64_t) (juce::int64) applied[0].second["sequence"], sequence);

    // The spans with their details; an empty drain writes none.
    EXPECT_TRUE (eventually ([&] {
        const auto text = spans (*a);
        return text.contains ("linked.local_start") && text.contains ("targets=1 sent=1")
            && text.contains ("coord.peer_scan") && text.contains ("peers=3");
    })) << spans (*a);
    EXPECT_TRUE (eventually ([&] {
        const auto text = spans (*b);
        return text.contains ("linked.remote_stop.apply") && text.contains ("result=applied")
            && text.contains ("count=1 applied=1 ignored=0");
    })) << spans (*b);
    EXPECT_FALSE (spans (*a).contains ("linked.inbox_drain"));
}

TEST_F (InstanceFlowsTest, OtherActionsAndAnEmptyGroupJournalTheStartButSendNothing)
{
    auto a = add();
    auto b = add();
    b->configure (CoordinationAction::stopOthers, "Main Show");
    for (const auto& [action, group] : { std::pair { CoordinationAction::duckOthers, juce::String ("Main Show") },
                                         std::pair { CoordinationAction::stopOthers, juce::String() } })
    {
        a->configure (action, group);
        a->flows.linkedLocalStart (1, "user");
    }
    EXPECT_EQ (journal ("playback.started_local").size(), 2u);
    EXPECT_TRUE (journal ("remote_stop.sent").empty());
    EXPECT_EQ (b->inboxFileCount(), 0);
    // Give the diagnostics writer time to show anything it was handed.
    a->runtime.diagnostics.logEvent ("test.marker");
    ASSERT_TRUE (eventually ([&] { return spans (*a).contains ("test.marker"); }));
    EXPECT_FALSE (spans (*a).contains ("linked.local_start"));
}

TEST_F (InstanceFlowsTest, ARefusedCommandIsJournalledWithItsReasonAndStopsNothing)
{
    auto a = add();
    auto c = add();
    auto b = add();
    a->configure (CoordinationAction::stopOthers, "Main Show");
    c->configure (CoordinationAction::stopOthers, "Main Show");
    b->configure (CoordinationAction::stopOthers, "Main Show");

    // Two senders with the same sequence in one pass: the second is stale.
    SessionRecord target;
    target.instanceId = b->id();
    const auto commands = root.getChildFile ("instances/commands");
    ASSERT_TRUE (a->runtime.mailbox.writeStopCommand (commands, target, "Main Show", 500, "latest_playback_started"));
    ASSERT_TRUE (c->runtime.mailbox.writeStopCommand (commands, target, "Main Show", 500, "latest_playback_started"));
    b->flows.drainLinkedInbox();
    EXPECT_EQ (b->stops, 1);
    auto ignored = journal ("remote_stop.ignored");
    ASSERT_EQ (ignored.size(), 1u);
    EXPECT_EQ (ignored[0].second["reason"].toString(), "stale_sequence");

    // No Set open: refused last of all.
    b->setOpen = false;
    ASSERT_TRUE (a->runtime.mailbox.writeStopCommand (commands, target, "Main Show", 501, "latest_playback_started"));
    b->flows.drainLinkedInbox();
    // A protected receiver refuses even with a Set open.
    b->setOpen = true;
    b->configure (CoordinationAction::stopOthers, "Main Show", InstanceProtectionLevel::protected_);
    ASSERT_TRUE (a->runtime.mailbox.writeStopCommand (commands, target, "Main Show", 502, "latest_playback_started"));
    b->flows.drainLinkedInbox();
    // A command for another group.
    b->configure (CoordinationAction::stopOthers, "Main Show");
    ASSERT_TRUE (a->runtime.mailbox.writeStopCommand (commands, target, "main show", 503, "latest_playback_started"));
    b->flows.drainLinkedInbox();

    EXPECT_EQ (b->stops, 1);
    ignored = journal ("remote_stop.ignored");
    ASSERT_EQ (ignored.size(), 4u);
    EXPECT_EQ (ignored[1].second["reason"].toString(), "no_set");
    EXPECT_EQ (ignored[2].second["reason"].toString(), "protected");
    EXPECT_EQ (ignored[3].second["reason"].toString(), "wrong_group");
    EXPECT_EQ (b->inboxFileCount(), 0);
}

TEST_F (InstanceFlowsTest, ChoosingAProfileTakesOverItsCoordinationAndPublishesItAtOnce)
{
    auto a = add();
    const auto profiles = a->runtime.getPaths().profilesFolder();
    auto backup = loadInstanceProfile (profiles, "backup-rig");
    backup.profileId = "backup-rig";
    backup.coordinationAction = CoordinationAction::stopOthers;
    backup.coordinationGroup = "Backup";
    backup.protectionLevel = InstanceProtectionLevel::protected_;
    backup.lastSetPath = "/shows/backup.tarvelo";
    ASSERT_TRUE (saveInstanceProfile (profiles, backup));

    a->flows.setActiveProfileId ("backup-rig");
    EXPECT_EQ (a->settings.getActiveProfileId(), "backup-rig");
    EXPECT_EQ (a->settings.getCoordinationGroup(), "Backup");
    EXPECT_EQ (a->store.getString (settings_key::activeProfileId, {}), "backup-rig");
    const auto status = a->status.getStatus();
    EXPECT_EQ (status.coordinationAction, CoordinationAction::stopOthers);
    EXPECT_EQ (status.coordinationGroup, "Backup");
    EXPECT_EQ (status.protectionLevel, InstanceProtectionLevel::protected_);
    const auto session = a->runtime.sessionStore.getSessionFile();
    ASSERT_TRUE (eventually ([&] {
        const auto r = parseSessionFile (session);
        return r.activeProfileId == "backup-rig" && r.coordinationGroup == "Backup"
            && r.coordinationAction == CoordinationAction::stopOthers;
    }));
    // The profile's own file keeps its last Set.
    EXPECT_EQ (loadInstanceProfile (profiles, "backup-rig").lastSetPath, "/shows/backup.tarvelo");

    // A group changed afterwards reaches the session file and the profile.
    a->settings.setCoordinationGroup ("Backup B");
    ASSERT_TRUE (eventually ([&] { return parseSessionFile (session).coordinationGroup == "Backup B"; }));
    EXPECT_EQ (loadInstanceProfile (profiles, "backup-rig").coordinationGroup, "Backup B");

    // The same id again changes nothing; an id that cannot name a file is
    // the default profile.
    const auto modified = instanceProfileFile (profiles, "backup-rig").getLastModificationTime();
    a->flows.setActiveProfileId ("backup-rig");
    EXPECT_EQ (instanceProfileFile (profiles, "backup-rig").getLastModificationTime(), modified);
    a->flows.setActiveProfileId ("../elsewhere");
    EXPECT_EQ (a->settings.getActiveProfileId(), "default");
    EXPECT_FALSE (root.getChildFile ("elsewhere.json").exists());
}

// The latest start wins: a stop a peer sent for an earlier start of its own,
// still in the inbox when this instance starts, is refused as stale when it
// is drained (the new start plays on); a stop for a start after it applies.
TEST_F (InstanceFlowsTest, AStopSentBeforeThisInstancesOwnLaterStartDoesNotSilenceIt)
{
    auto a = add();
    auto b = add();
    ASSERT_TRUE (linkInMainShow ({ a.get(), b.get() }));

    b->flows.linkedLocalStart (1, "user");
    ASSERT_EQ (a->inboxFileCount(), 1);
    // A is pressed before its next drain, the clock past B's start.
    ASSERT_TRUE (clockPast (lastStartSequence()));
    a->flows.linkedLocalStart (2, "user");
    a->flows.drainLinkedInbox();
    b->flows.drainLinkedInbox();
    EXPECT_EQ (a->stops, 0) << "A's own start came after B's";
    EXPECT_EQ (b->stops, 1);
    const auto ignored = journal ("remote_stop.ignored");
    ASSERT_EQ (ignored.size(), 1u);
    EXPECT_EQ (ignored[0].second["source_instance_id"].toString(), b->id());
    EXPECT_EQ (ignored[0].second["reason"].toString(), "stale_sequence");

    // B again, after A (the clock past A's start, which the sequences
    // follow): A stops.
    ASSERT_TRUE (clockPast (lastStartSequence()));
    b->flows.linkedLocalStart (1, "user");
    a->flows.drainLinkedInbox();
    EXPECT_EQ (a->stops, 1);
    EXPECT_EQ (a->inboxFileCount(), 0);
}

// A start is as late as its press: the engine reports it (and it is
// announced) a heartbeat or more after. A peer's stop drained in between is
// judged against the press, in both orders: for a peer's start before the
// press it is stale (the press plays on, and its announcement stops the
// peer); for one after it, it applies, and the press's announcement, coming
// later but for an earlier start, leaves the peer playing. Judged by the
// report's time instead, the first order silenced the press and the second
// silenced both.
TEST_F (InstanceFlowsTest, AStartIsJudgedByItsPressNotByTheEnginesLaterReportOfIt)
{
    auto a = add();
    auto b = add();
    ASSERT_TRUE (linkInMainShow ({ a.get(), b.get() }));

    // B starts, then A is pressed; A drains B's stop before its report.
    b->flows.linkedLocalStart (1, "user");
    ASSERT_TRUE (clockPast (lastStartSequence()));
    const auto press = a->flows.linkedLocalPress();
    a->flows.drainLinkedInbox();
    EXPECT_EQ (a->stops, 0) << "A was pressed after B started";
    ASSERT_TRUE (clockPast (press));
    a->flows.linkedLocalStart (2, "user", press);
    EXPECT_EQ (lastStartSequence(), press);
    b->flows.drainLinkedInbox();
    EXPECT_EQ (b->stops, 1);

    // A is pressed, then B starts; A drains B's stop before its report.
    const auto secondPress = a->flows.linkedLocalPress();
    ASSERT_TRUE (clockPast (secondPress));
    b->flows.linkedLocalStart (1, "user");
    a->flows.drainLinkedInbox();
    EXPECT_EQ (a->stops, 1) << "B started after A's press";
    a->flows.linkedLocalStart (2, "user", secondPress);
    b->flows.drainLinkedInbox();
    EXPECT_EQ (b->stops, 1) << "B's start is the latest";
    const auto ignored = journal ("remote_stop.ignored");
    ASSERT_EQ (ignored.size(), 2u);
    EXPECT_EQ (ignored[0].second["source_instance_id"].toString(), b->id());
    EXPECT_EQ (ignored[1].second["source_instance_id"].toString(), a->id());
    EXPECT_EQ (ignored[1].second["reason"].toString(), "stale_sequence");
}
